/*
 * Answers questions about files named within a folder: the status of one, its proof, and whether
 * two hold the same bytes. The names are checked first, then resolved against the handle that
 * Folder gives, so a path with a slash cannot lead out of the folder. Status and SameContent
 * return 0 or an errno value and put the answer in the out parameter, which counts only when 0
 * comes back.
 */
#include "engine/fs/PosixStatus.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/FileIo.h"
#include "engine/fs/PosixFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <vector>

namespace quavine {

TFileStatus StatusFromStat(const struct stat& status)
{
    TFileStatus result;
    result.Device = static_cast<std::uint64_t>(status.st_dev);
    result.Inode = static_cast<std::uint64_t>(status.st_ino);
    result.Size = static_cast<std::uint64_t>(status.st_size);
    // Seconds are widened before the multiplication, so a narrower time_t cannot overflow; 2 s and
    // 5 ns give 2'000'000'005.
    result.ModifiedNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                        static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    result.Regular = S_ISREG(status.st_mode);
    return result;
}

int TPosixFileSystem::Status(const std::string& folder, const std::string& name,
                             TFileStatus& status)
{
    // An empty name is allowed here, unlike in Prove and SameContent: it asks about the folder
    // itself.
    if (!name.empty() && !IsPlainName(name))
        return EINVAL;
    // The folder itself is looked up anew: the question is whether the path still leads to it.
    const int dir = Folder(folder, name.empty());
    if (dir < 0)
        return errno;
    struct stat result = {};
    // A link is reported as itself, so its Regular is false even when it leads to a regular file.
    const int done = name.empty() ? ::fstat(dir, &result)
                                  : ::fstatat(dir, name.c_str(), &result, AT_SYMLINK_NOFOLLOW);
    if (done != 0)
        return errno;
    status = StatusFromStat(result);
    return 0;
}

int TPosixFileSystem::Prove(const std::string& folder, const std::string& name, TFileProof& proof)
{
    // Cleared first, so that an early return leaves no proof of an earlier file behind.
    proof = {};
    if (!IsPlainName(name))
        return EINVAL;
    const int dir = Folder(folder);
    if (dir < 0)
        return errno;
    return ProveFile(m_Calls, dir, name.c_str(), proof);
}

int TPosixFileSystem::SameContent(const std::string& folder, const std::string& name,
                                  const std::string& other, bool& same)
{
    same = false;
    if (!IsPlainName(name) || !IsPlainName(other))
        return EINVAL;
    const int dir = Folder(folder);
    if (dir < 0)
        return errno;
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the type is
    // checked once both are open.
    const TFd first(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (first.Get() < 0)
        return errno;
    const TFd second(::openat(dir, other.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (second.Get() < 0)
        return errno;
    struct stat a = {};
    struct stat b = {};
    if (::fstat(first.Get(), &a) != 0 || ::fstat(second.Get(), &b) != 0)
        return errno;
    if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode))
        return EINVAL;
    // Different sizes are an answer, not an error: 0 with `same` still false, and no data read.
    if (a.st_size != b.st_size)
        return 0;
    std::vector<char> left(64 * 1024);
    std::vector<char> right(left.size());
    for (;;) {
        const ssize_t got = ReadSome(first.Get(), left.data(), left.size());
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        // The second is read to the same length, however its reads come.
        std::size_t filled = 0;
        // A read may come short: for 65536 bytes of the first, the second may give 40000 and then
        // 25536.
        while (filled < static_cast<std::size_t>(got)) {
            const ssize_t more = ReadSome(second.Get(), right.data() + filled,
                                          static_cast<std::size_t>(got) - filled);
            if (more < 0)
                return errno;
            if (more == 0)
                return 0; // shorter than it said: not the same
            filled += static_cast<std::size_t>(more);
        }
        if (std::memcmp(left.data(), right.data(), filled) != 0)
            return 0;
    }
    // The first has ended; a byte still to come means the second grew after its size was taken.
    // Two empty files reach this at once and are the same.
    char extra = 0;
    const ssize_t tail = ReadSome(second.Get(), &extra, 1);
    if (tail < 0)
        return errno;
    same = tail == 0;
    return 0;
}

} // namespace quavine
