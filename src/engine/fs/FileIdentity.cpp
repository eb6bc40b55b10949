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

/// Hands `look` the status of the first entries of the folder open as `folderFd`, read through a
/// listing of its own so that the caller's descriptor keeps its place, until it answers false
/// or the sample is seen: false when the folder cannot be read or `look` answered false.
template <typename TLook>
bool LookAtSample(int folderFd, TLook look)
{
    const int listed = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return false;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(listed), &::closedir);
    if (!folder) {
        ::close(listed);
        return false;
    }
    for (int looked = 0; looked < Sample;) {
        const dirent* entry = ::readdir(folder.get());
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        ++looked;
        struct stat status = {};
        if (::fstatat(folderFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        if (!look(*entry, status))
            return false;
    }
    return true;
}

} // namespace

bool InodesIdentifyFiles(int folderFd)
{
    // The most names any entry of a number claimed: a driver that caches what it was told of a
    // file (bindfs does) may show an older count on one of two names of one file.
    std::unordered_map<ino_t, nlink_t> seen;
    bool identify = true;
    const bool read = LookAtSample(folderFd, [&](const dirent& entry, const struct stat& status) {
        // Two names of one file share its number rightly: a hard link, or a rename by a link
        // cut short.
        const auto [at, first] = seen.try_emplace(entry.d_ino, status.st_nlink);
        identify =
            status.st_ino == entry.d_ino && (first || at->second >= 2 || status.st_nlink >= 2);
        at->second = std::max(at->second, status.st_nlink);
        return identify;
    });
    // A folder that cannot be read tells nothing against its numbers.
    return read || identify;
}

bool TimesInWholeSeconds(int folderFd)
{
    int whole = 0;
    const bool read = LookAtSample(folderFd, [&whole](const dirent&, const struct stat& status) {
        // One time with a fraction is enough: that file system keeps them.
        whole += status.st_mtim.tv_nsec == 0 ? 1 : 0;
        return status.st_mtim.tv_nsec == 0;
    });
    return read && whole > 0;
}

bool InodesIdentifyFiles(const std::string& path)
{
    const TFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return !folder.IsOpen() || InodesIdentifyFiles(folder.Get());
}

} // namespace quavine
