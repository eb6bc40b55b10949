#include "engine/fs/FolderEntries.h"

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

TEntryType TypeOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return TEntryType::etFile;
    if (S_ISDIR(mode))
        return TEntryType::etFolder;
    return S_ISSOCK(mode) ? TEntryType::etSocket : TEntryType::etSpecial;
}

TEntryType TypeOf(int dir, const dirent& entry)
{
    switch (entry.d_type) {
    case DT_REG:
        return TEntryType::etFile;
    case DT_DIR:
        return TEntryType::etFolder;
    case DT_SOCK:
        return TEntryType::etSocket;
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
        return TEntryType::etSpecial;
    default:
        break; // a link, or a file system that leaves the type unknown
    }
    struct stat status;
    if (::fstatat(dir, entry.d_name, &status, 0) == 0)
        return TypeOfMode(status.st_mode);
    return errno == ELOOP ? TEntryType::etLoop : TEntryType::etDangling;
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

namespace {

std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

bool FolderChangedSince(const std::string& folder, const TFolderEntries& entries)
{
    struct stat status
    {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &status) != 0)
        return true;
    return status.st_ino != entries.FolderInode ||
           Nanoseconds(status.st_mtim) != entries.ModifiedNs ||
           Nanoseconds(status.st_ctim) != entries.ChangedNs;
}

TFolderEntries ReadFolderEntries(const std::string& folder, TRulesProber* prober)
{
    TFolderEntries entries;
    const int readFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readFd < 0) {
        entries.Error = errno;
        return entries;
    }
    // The limit belongs to the folder's file system; asked once, while the folder is open.
    errno = 0;
    const long nameMax = ::fpathconf(readFd, _PC_NAME_MAX);
    if (nameMax > 0)
        entries.NameMax = static_cast<std::size_t>(nameMax);
    entries.Rules = prober != nullptr ? prober->Learn(readFd) : TPosixRulesProber().Learn(readFd);
    // Stamped after the probes and before the names: a change made while they are read shows
    // as a change the next time.
    struct stat folderStatus
    {};
    if (::fstat(readFd, &folderStatus) == 0) {
        entries.FolderInode = folderStatus.st_ino;
        entries.ModifiedNs = Nanoseconds(folderStatus.st_mtim);
        entries.ChangedNs = Nanoseconds(folderStatus.st_ctim);
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(readFd), &::closedir);
    if (!dir) {
        entries.Error = errno;
        ::close(readFd);
        return entries;
    }
    const int dirFd = ::dirfd(dir.get());
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            entries.Error = errno;
            break;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        entries.Names.emplace_back(name);
        entries.Types.push_back(TypeOf(dirFd, *entry));
    }
    return entries;
}

} // namespace quavine
