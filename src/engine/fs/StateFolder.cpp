#include "engine/fs/StateFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace quavine {
namespace {

std::string Parent(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string RealPath(const std::string& path)
{
    const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr),
                                                      &std::free);
    return real ? std::string(real.get()) : std::string();
}

/// The first folder of `path`'s chain, from `path` up to the root, that others could use to put
/// something of theirs in the state folder's place. `own`: `path` is the state folder itself,
/// which must be the user's alone; the folders above may be the administrator's, and writable by
/// others where the sticky bit keeps them from what is not theirs.
TFolderTrust CheckChain(std::string path, bool own)
{
    const uid_t user = ::geteuid();
    for (; !path.empty(); own = false) {
        struct stat status = {};
        if (::lstat(path.c_str(), &status) == 0) {
            if (status.st_uid != user && (own || status.st_uid != 0))
                return {TDistrust::dtOwner, path, status.st_uid};
            // A link's own mode means nothing; who may change it is the folder above's matter.
            const bool open =
                !S_ISLNK(status.st_mode) && (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
            if (open && (own || (status.st_mode & S_ISVTX) == 0))
                return {TDistrust::dtWritable, path, status.st_uid};
        }
        if (path == "/")
            break;
        path = Parent(path);
    }
    return {};
}

} // namespace

std::string ProgramStateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.local/state";
    }
    return base + "/Belvarn/Quavine";
}

int MakeFolders(const std::string& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int error = MakeFolders(path.substr(0, slash)); error != 0)
            return error;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

bool IsOwnOnly(const struct stat& status)
{
    return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int OpenOwnFolder(int parent, const std::string& name, int& error, const struct stat* like)
{
    constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent, name.c_str(), Flags);
    if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
            error = errno;
            return -1;
        }
        fd = ::openat(parent, name.c_str(), Flags);
    }
    if (fd < 0) {
        error = errno == ELOOP ? ENOTDIR : errno;
        return -1;
    }
    struct stat status = {};
    const auto asOpenAsLike = [&status, like] {
        constexpr mode_t Others = S_IWGRP | S_IWOTH;
        return like != nullptr && like->st_uid == ::geteuid() && status.st_uid == like->st_uid &&
               (status.st_mode & Others & ~like->st_mode) == 0;
    };
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode) ||
        (!IsOwnOnly(status) && !asOpenAsLike())) {
        ::close(fd);
        error = EPERM;
        return -1;
    }
    error = 0;
    return fd;
}

int OpenOwnFile(const std::string& path, int flags, const TPosixCalls& calls)
{
    // Looked at before it is opened: opening a device may set it going.
    struct stat status = {};
    if (calls.Fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (S_ISLNK(status.st_mode)) {
        errno = ELOOP;
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int fd =
        calls.Open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Whatever took the name between the look and the opening is looked at again.
    int error = 0;
    if (calls.Fstat(fd, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EINVAL;
    else if (!IsOwnOnly(status))
        error = EPERM;
    if (error == 0)
        return fd;
    ::close(fd);
    errno = error;
    return -1;
}

TFolderTrust CheckStateFolder(const std::string& folder)
{
    // The folders still to be made will be made for the user alone: what matters is the nearest
    // one that is there.
    std::string there = folder;
    bool made = true;
    struct stat status = {};
    while (!there.empty() && ::lstat(there.c_str(), &status) != 0) {
        there = Parent(there);
        made = false;
    }
    if (there.empty())
        return {};
    // The path as given, whose links others could change, and the folders it leads to.
    if (TFolderTrust given = CheckChain(there, made); given.Distrust != TDistrust::dtNone)
        return given;
    const std::string real = RealPath(there);
    return real.empty() ? TFolderTrust{} : CheckChain(real, made);
}

} // namespace quavine
