#include "engine/fs/TemporaryNames.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/FileIo.h"
#include "engine/fs/StateFolder.h"
#include "engine/names/NameText.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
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

std::uint64_t Mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

/// Reads the user's key, or makes it the first time; false where neither can be done.
bool ReadOrMakeKey(const std::string& folder, std::array<std::uint64_t, 2>& key)
{
    // A key that another user could read or have chosen proves nothing.
    if (CheckStateFolder(folder).Distrust != TDistrust::dtNone || MakeFolders(folder) != 0)
        return false;
    const std::string path = folder + "/copy-key";
    const std::string_view bytes(reinterpret_cast<const char*>(key.data()), sizeof key);
    if (TFd made(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        made.IsOpen()) {
        if (::getrandom(key.data(), sizeof key, 0) == static_cast<ssize_t>(sizeof key) &&
            WriteAll(made.Get(), bytes) == 0 && made.Close() == 0)
            return true;
        ::unlink(path.c_str());
        return false;
    }
    const TFd kept(OpenOwnFile(path, O_RDONLY));
    return kept.IsOpen() &&
           ReadSome(kept.Get(), key.data(), sizeof key) == static_cast<ssize_t>(sizeof key);
}

/// The user's own secret, kept in the program's state folder: a copy's temporary name carries
/// a check made with it, which proves that this user's copies made the file. A name that only
/// matches the pattern fails the check but once in four billion. Where no key can be kept, one
/// for this process alone proves only its own copies.
const std::array<std::uint64_t, 2>& Key()
{
    static const std::array<std::uint64_t, 2> key = [] {
        std::array<std::uint64_t, 2> made{};
        if (ReadOrMakeKey(ProgramStateFolder(), made))
            return made;
        return std::array<std::uint64_t, 2>{RandomNumber(), RandomNumber()};
    }();
    return key;
}

std::uint32_t CheckOf(std::uint32_t random)
{
    const std::array<std::uint64_t, 2>& key = Key();
    return static_cast<std::uint32_t>(Mix(Mix(random ^ key[0]) ^ key[1]) >> 32);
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
    // The owner a mount shows proves nothing (bindfs and FUSE drivers mounted by root show every
    // file as one user's); the name's check does.
    if (!IsOwnCopyName(name) || ::fstatat(dir, name, &byName, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(byName.st_mode) || byName.st_nlink != 1)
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
    if (kind == TTemporaryKind::tkCopy) {
        const auto random = static_cast<std::uint32_t>(value);
        value = (static_cast<std::uint64_t>(CheckOf(random)) << 32) | random;
    }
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

bool IsOwnCopyName(std::string_view name)
{
    if (!IsTemporaryName(name, TTemporaryKind::tkCopy))
        return false;
    // The digits stand lowest first.
    std::uint64_t value = 0;
    const std::string_view digits = name.substr(CopyPrefix.size());
    for (std::size_t i = digits.size(); i-- > 0;)
        value = (value << 4) | static_cast<std::uint64_t>(HexDigitValue(digits[i]));
    const auto random = static_cast<std::uint32_t>(value);
    return static_cast<std::uint32_t>(value >> 32) == CheckOf(random);
}

namespace {

/// Removes the entries of the folder open as `dir` that `removeIf` removes, read through a
/// listing of its own so that the caller's descriptor keeps its place: how many it removed.
template <typename TRemoveIf>
int RemoveEntries(int dir, TRemoveIf removeIf)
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
        removed += removeIf(entry->d_name) ? 1 : 0;
    return removed;
}

} // namespace

int RemoveLeftoverCopies(int dir)
{
    return RemoveEntries(dir, [dir](const char* name) {
        return IsTemporaryName(name, TTemporaryKind::tkCopy) && RemoveIfLeftover(dir, name);
    });
}

bool HoldsProbeName(std::string_view name)
{
    for (std::size_t at = name.find(ProbePrefix); at != std::string_view::npos;
         at = name.find(ProbePrefix, at + 1))
        if (IsTemporaryName(name.substr(at, ProbePrefix.size() + RandomDigits),
                            TTemporaryKind::tkProbe))
            return true;
    return false;
}

int RemoveLeftoverProbes(int dir)
{
    return RemoveEntries(dir, [dir](const char* name) {
        // A probe is made empty and removed at once: only an empty file with one name is one
        // that a kill left.
        struct stat status = {};
        return HoldsProbeName(name) && ::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(status.st_mode) && status.st_size == 0 && status.st_nlink == 1 &&
               ::unlinkat(dir, name, 0) == 0;
    });
}

} // namespace quavine
