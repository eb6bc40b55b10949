#pragma once

#include <cstddef>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace quavine {

/// The system calls through which the engine looks at and changes files: the file-system layer,
/// the run's record and the undo. Tests replace single entries to make a call fail where a real
/// file system cannot be made to (in the middle of a copy, a rollback that is refused, a file
/// system without RENAME_NOREPLACE, hard links or O_TMPFILE), or to see that a call is made at
/// all (the record's sync before the first change).
struct TPosixCalls
{
    int (*Renameat2)(int oldDir, const char* oldName, int newDir, const char* newName,
                     unsigned flags);
    int (*Linkat)(int oldDir, const char* oldName, int newDir, const char* newName, int flags);
    int (*Unlinkat)(int dir, const char* name, int flags);
    int (*Fstatat)(int dir, const char* name, struct stat* status, int flags);
    int (*Openat)(int dir, const char* name, int flags, mode_t mode);
    int (*Fchmod)(int fd, mode_t mode);
    int (*Futimens)(int fd, const struct timespec times[2]);
    ssize_t (*CopyFileRange)(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length,
                             unsigned flags);
    ssize_t (*Read)(int fd, void* buffer, size_t length);
    ssize_t (*Write)(int fd, const void* buffer, size_t length);
    int (*Open)(const char* path, int flags, mode_t mode);
    int (*Fstat)(int fd, struct stat* status);
    int (*Stat)(const char* path, struct stat* status);
    int (*Fdatasync)(int fd);
    int (*Fsync)(int fd);
    int (*Flock)(int fd, int operation);
    int (*Unlink)(const char* path);
    int (*Rename)(const char* oldPath, const char* newPath);
    ssize_t (*Pread)(int fd, void* buffer, size_t length, off_t at);
    int (*Ftruncate)(int fd, off_t length);
    off_t (*Lseek)(int fd, off_t offset, int whence);
    int (*Fallocate)(int fd, int mode, off_t offset, off_t length);
    DIR* (*Opendir)(const char* path);
    struct dirent* (*Readdir)(DIR* folder);
    int (*Closedir)(DIR* folder);

    /// The real calls of the C library.
    static TPosixCalls System();
};

} // namespace quavine
