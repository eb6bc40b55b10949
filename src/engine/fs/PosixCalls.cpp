/*
 * Fills a table of function pointers with the C library's calls. Most entries take the library
 * function's address directly; openat, open and copy_file_range go through wrappers with the
 * table's signatures. The table is returned by value, so replacing an entry in one copy leaves the
 * others alone.
 */
#include "engine/fs/PosixCalls.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace quavine {
namespace {

// open and openat take their mode as a variadic argument: a table of calls needs a fixed one.
int SystemOpenat(int dir, const char* name, int flags, mode_t mode)
{
    // The mode counts only with O_CREAT or O_TMPFILE; for other flags it is ignored and callers
    // can pass 0.
    return ::openat(dir, name, flags, mode);
}

int SystemOpen(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

ssize_t SystemCopyFileRange(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length,
                            unsigned flags)
{
    return ::copy_file_range(in, inOffset, out, outOffset, length, flags);
}

} // namespace

TPosixCalls TPosixCalls::System()
{
    // The braces null every pointer, so an entry left unassigned below would be null, not
    // indeterminate.
    TPosixCalls calls{};
    calls.Renameat2 = &::renameat2;
    calls.Linkat = &::linkat;
    calls.Unlinkat = &::unlinkat;
    calls.Fstatat = &::fstatat;
    calls.Openat = &SystemOpenat;
    calls.Fchmod = &::fchmod;
    calls.Futimens = &::futimens;
    calls.CopyFileRange = &SystemCopyFileRange;
    calls.Read = &::read;
    calls.Write = &::write;
    calls.Open = &SystemOpen;
    calls.Fstat = &::fstat;
    calls.Stat = &::stat;
    calls.Fdatasync = &::fdatasync;
    calls.Fsync = &::fsync;
    calls.Flock = &::flock;
    calls.Unlink = &::unlink;
    calls.Rename = &::rename;
    calls.Pread = &::pread;
    calls.Ftruncate = &::ftruncate;
    calls.Lseek = &::lseek;
    calls.Fallocate = &::fallocate;
    calls.Opendir = &::opendir;
    calls.Readdir = &::readdir;
    calls.Closedir = &::closedir;
    return calls;
}

} // namespace quavine
