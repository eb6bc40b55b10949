#include "engine/fs/FileIdentity.h"

#include "engine/fs/FileDescriptor.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace quavine {
namespace {

// Enough entries to see a driver's habit, few enough to cost nothing beside a run.
constexpr int Sample = 32;

} // namespace

bool InodesIdentifyFiles(int folderFd)
{
    // A listing of its own: the caller's descriptor keeps its place.
    const int listed = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return true;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(listed), &::closedir);
    if (!folder) {
        ::close(listed);
        return true;
    }
    // The most names any entry of a number claimed: a driver that caches what it was told of a
    // file (bindfs does) may show an older count on one of two names of one file.
    std::unordered_map<ino_t, nlink_t> seen;
    int looked = 0;
    while (looked < Sample) {
        const dirent* entry = ::readdir(folder.get());
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        ++looked;
        struct stat status = {};
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        // Two names of one file share its number rightly: a hard link, or a rename by a link
        // cut short.
        if (status.st_ino != entry->d_ino)
            return false;
        const auto [at, first] = seen.try_emplace(entry->d_ino, status.st_nlink);
        if (!first && at->second < 2 && status.st_nlink < 2)
            return false;
        at->second = std::max(at->second, status.st_nlink);
    }
    return true;
}

bool TimesInWholeSeconds(int folderFd)
{
    const int listed = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return false;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(listed), &::closedir);
    if (!folder) {
        ::close(listed);
        return false;
    }
    int whole = 0;
    for (int looked = 0; looked < Sample;) {
        const dirent* entry = ::readdir(folder.get());
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        ++looked;
        struct stat status = {};
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // One time with a fraction is enough: that file system keeps them.
        if (status.st_mtim.tv_nsec != 0)
            return false;
        ++whole;
    }
    return whole > 0;
}

bool InodesIdentifyFiles(const std::string& path)
{
    const TFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return !folder.IsOpen() || InodesIdentifyFiles(folder.Get());
}

} // namespace quavine
