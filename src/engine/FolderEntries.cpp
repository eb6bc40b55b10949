#include "FolderEntries.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace quavine {
namespace {

enum class TFound
{
    File,
    Folder,
    Gone,
};

TFound KindOf(int dir, const dirent& entry)
{
    if (entry.d_type == DT_DIR)
        return TFound::Folder;
    // Some file systems (older XFS, several FUSE and network ones) leave d_type unknown; a link
    // to a folder belongs with the folders, not among the files.
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK)
        return TFound::File;
    struct stat status;
    if (::fstatat(dir, entry.d_name, &status, 0) == 0)
        return S_ISDIR(status.st_mode) ? TFound::Folder : TFound::File;
    // A dangling link is still a file of the folder; an entry removed since readdir is not.
    return ::fstatat(dir, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 ? TFound::File
                                                                           : TFound::Gone;
}

} // namespace

TListing ReadEntries(int readFd, TEntryKind wanted)
{
    TListing listing;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(readFd), &::closedir);
    if (!dir) {
        listing.Error = errno;
        ::close(readFd);
        return listing;
    }
    const TFound kept = wanted == TEntryKind::ekFolder ? TFound::Folder : TFound::File;
    const int dirFd = ::dirfd(dir.get());
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            listing.Error = errno;
            break;
        }
        const std::string_view name(entry->d_name);
        if (name != "." && name != ".." && KindOf(dirFd, *entry) == kept) {
            listing.Names.emplace_back(name);
            listing.Inodes.push_back(entry->d_ino);
        }
    }
    return listing;
}

} // namespace quavine
