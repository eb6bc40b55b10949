#include "engine/fs/PosixStatus.h"

#include "engine/fs/PosixFileSystem.h"

#include <cerrno>
#include <fcntl.h>

namespace quavine {

TFileStatus StatusFromStat(const struct stat& status)
{
    TFileStatus result;
    result.Device = static_cast<std::uint64_t>(status.st_dev);
    result.Inode = static_cast<std::uint64_t>(status.st_ino);
    result.Size = static_cast<std::uint64_t>(status.st_size);
    result.ModifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                        static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    result.Regular = S_ISREG(status.st_mode);
    return result;
}

int TPosixFileSystem::Status(const std::string& folder, const std::string& name,
                             TFileStatus& status)
{
    if (!name.empty() && !IsPlainName(name))
        return EINVAL;
    // The folder itself is looked up anew: the question is whether the path still leads to it.
    const int dir = Folder(folder, name.empty());
    if (dir < 0)
        return errno;
    struct stat result = {};
    const int done = name.empty() ? ::fstat(dir, &result)
                                  : ::fstatat(dir, name.c_str(), &result, AT_SYMLINK_NOFOLLOW);
    if (done != 0)
        return errno;
    status = StatusFromStat(result);
    return 0;
}

} // namespace quavine
