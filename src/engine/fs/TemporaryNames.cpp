#include "engine/fs/TemporaryNames.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavine {
namespace {

constexpr std::string_view CopyPrefix = ".quavine-copy-";
constexpr std::string_view RenamePrefix = ".quavine-rename-";
constexpr std::string_view ProbePrefix = ".quavine-probe-";
constexpr std::size_t RandomDigits = 16;

std::string_view PrefixOf(TTemporaryKind kind)
{
    switch (kind) {
    case TTemporaryKind::tkCopy:
        return CopyPrefix;
    case TTemporaryKind::tkRename:
        break;
    case TTemporaryKind::tkProbe:
        return ProbePrefix;
    }
    return RenamePrefix;
}

std::uint64_t RandomNumber()
{
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value))
        return value;
    // Without getrandom (seccomp, very old kernels) the process, a counter and the clock still
    // keep names apart; the exclusive create catches what is left.
    static std::uint64_t counter = 0;
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++counter << 20) ^ now;
}

bool IsLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

struct TDirCloser
{
    void operator()(DIR* d) const { ::closedir(d); }
};

/// Removes `name` if it is a leftover copy: ours, a regular file with one name, and not locked
/// by a copy still being written (the writer holds an exclusive flock until it is done).
bool RemoveIfLeftover(int dir, const char* name)
{
    struct stat byName;
    if (::fstatat(dir, name, &byName, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(byName.st_mode) ||
        byName.st_nlink != 1 || byName.st_uid != ::geteuid())
        return false;
    // O_NONBLOCK: should a pipe take the name in between, the open returns at once. Written
    // for the lock where possible: a network file system grants an exclusive lock only there.
    constexpr int Flags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dir, name, O_WRONLY | Flags);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dir, name, O_RDONLY | Flags); // its mode was copied before the kill
    if (fd < 0)
        return false;
    struct stat opened;
    bool removed = false;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == byName.st_dev &&
        opened.st_ino == byName.st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
        removed = ::unlinkat(dir, name, 0) == 0;
    ::close(fd);
    return removed;
}

} // namespace

std::string NewTemporaryName(TTemporaryKind kind)
{
    static constexpr std::array<char, 16> Digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::uint64_t value = RandomNumber();
    std::string name(PrefixOf(kind));
    for (std::size_t i = 0; i < RandomDigits; ++i, value >>= 4)
        name.push_back(Digits[value & 0xF]);
    return name;
}

bool IsTemporaryName(std::string_view name, TTemporaryKind kind)
{
    const std::string_view prefix = PrefixOf(kind);
    if (name.size() != prefix.size() + RandomDigits || !name.starts_with(prefix))
        return false;
    for (const char c : name.substr(prefix.size()))
        if (!IsLowerHex(c))
            return false;
    return true;
}

int RemoveLeftoverCopies(int dir)
{
    const int readFd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readFd < 0)
        return 0;
    const std::unique_ptr<DIR, TDirCloser> stream(::fdopendir(readFd));
    if (!stream) {
        ::close(readFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(stream.get()))
        if (IsTemporaryName(entry->d_name, TTemporaryKind::tkCopy) &&
            RemoveIfLeftover(dir, entry->d_name))
            ++removed;
    return removed;
}

} // namespace quavine
