#include "engine/fs/FileProof.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/PosixStatus.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavine {
namespace {

/// A 64-bit digest, eight bytes at a time: not a defence against someone who builds a
/// collision, only against a file that happens to look like another.
class TDigest
{
public:
    void Add(const unsigned char* bytes, std::size_t size)
    {
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + i, 8);
            Mix(word);
        }
        std::uint64_t rest = 0;
        std::memcpy(&rest, bytes + i, size - i);
        Mix(rest ^ (static_cast<std::uint64_t>(size - i) << 56));
    }

    void Add(std::uint64_t value) { Mix(value); }

    std::uint64_t Value() const
    {
        std::uint64_t x = m_State;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return x;
    }

private:
    void Mix(std::uint64_t word)
    {
        word *= 0x87c37b91114253d5ULL;
        word = (word << 31) | (word >> 33);
        word *= 0x4cf5ad432745937fULL;
        m_State ^= word;
        m_State = ((m_State << 27) | (m_State >> 37)) * 5 + 0x52dce729;
    }

    std::uint64_t m_State = 0x9e3779b97f4a7c15ULL;
};

/// Reads up to `size` bytes at `at`; the count read, or -1 with errno.
ssize_t ReadAt(const TPosixCalls& calls, int fd, unsigned char* buffer, std::size_t size, off_t at)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t one = calls.Pread(fd, buffer + got, size - got, at + static_cast<off_t>(got));
        if (one < 0 && errno == EINTR)
            continue;
        if (one < 0)
            return -1;
        if (one == 0)
            break;
        got += static_cast<std::size_t>(one);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

int ProveFile(const TPosixCalls& calls, int folderFd, const char* name, TFileProof& proof)
{
    proof = {};
    // The entry is looked at before it is opened, for the sake of pipes and devices.
    struct stat entry = {};
    if (calls.Fstatat(folderFd, name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    TFileStatus status = StatusFromStat(entry);
    proof.Size = status.Size;
    proof.ModifiedNs = status.ModifiedNs;
    TDigest digest;
    // The time is left out of the digest: it is compared on its own, within the drive's grain.
    digest.Add(static_cast<std::uint64_t>(entry.st_mode & S_IFMT));
    digest.Add(status.Size);
    if (!S_ISREG(entry.st_mode)) {
        proof.Digest = digest.Value();
        return 0;
    }
    const TFd file(
        calls.Openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!file.IsOpen())
        return errno;
    struct stat opened = {};
    if (calls.Fstat(file.Get(), &opened) != 0)
        return errno;
    // Another file put under the name between the two looks is not the one looked at. Inode
    // numbers are not compared: some FUSE drivers hand out new ones for the same file.
    if (opened.st_size != entry.st_size || !S_ISREG(opened.st_mode) ||
        opened.st_mtim.tv_sec != entry.st_mtim.tv_sec ||
        opened.st_mtim.tv_nsec != entry.st_mtim.tv_nsec)
        return ESTALE;
    std::array<unsigned char, 2 * ProvedEnd> bytes{};
    const std::uint64_t size = status.Size;
    const std::size_t head = static_cast<std::size_t>(size < ProvedEnd ? size : ProvedEnd);
    // The tail starts after the head, so that a small file is read once.
    const std::uint64_t tailFrom = size > 2 * ProvedEnd ? size - ProvedEnd : head;
    const std::size_t tail = static_cast<std::size_t>(size - tailFrom);
    const ssize_t gotHead = ReadAt(calls, file.Get(), bytes.data(), head, 0);
    const ssize_t gotTail = tail == 0 ? 0
                                      : ReadAt(calls, file.Get(), bytes.data() + head, tail,
                                               static_cast<off_t>(tailFrom));
    if (gotHead < 0 || gotTail < 0)
        return errno;
    digest.Add(bytes.data(), static_cast<std::size_t>(gotHead + gotTail));
    proof.Digest = digest.Value();
    proof.Regular = true;
    return 0;
}

} // namespace quavine
