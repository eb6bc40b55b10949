#include "PosixFileSystem.h"

#include "FolderEntries.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quavine {
namespace {

/// An open file descriptor, closed when it goes out of scope.
class TFd
{
public:
    explicit TFd(int fd) noexcept : m_Fd(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }

    int Get() const { return m_Fd; }
    bool IsOpen() const { return m_Fd >= 0; }

    /// Closes now and gives close's answer: a network file system may report a failed write
    /// only there.
    int Close()
    {
        const int result = ::close(std::exchange(m_Fd, -1));
        return result == 0 ? 0 : errno;
    }

private:
    int m_Fd;
};

int SystemOpenat(int dir, const char* name, int flags, mode_t mode)
{
    return ::openat(dir, name, flags, mode);
}

ssize_t SystemCopyFileRange(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length,
                            unsigned flags)
{
    return ::copy_file_range(in, inOffset, out, outOffset, length, flags);
}

const char* FolderPath(const std::string& folder)
{
    return folder.empty() ? "." : folder.c_str();
}

int ErrnoUnless(bool ok)
{
    return ok ? 0 : errno;
}

/// True when both names lead to one and the same directory entry: a file system that ignores
/// case found the file itself under the new name. A second hard link has a link count above one.
bool IsSameEntry(int dir, const char* oldName, const char* newName)
{
    struct stat oldStatus;
    struct stat newStatus;
    return ::fstatat(dir, oldName, &oldStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstatat(dir, newName, &newStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
           oldStatus.st_dev == newStatus.st_dev && oldStatus.st_ino == newStatus.st_ino &&
           oldStatus.st_nlink == 1 && !S_ISDIR(oldStatus.st_mode);
}

bool TmpFileUnsupported(int error)
{
    // EOPNOTSUPP: the file system has no unnamed files (vfat, exFAT, NFS, CIFS, most FUSE
    // ones). EISDIR: a kernel older than 3.11 that reads O_TMPFILE as O_DIRECTORY.
    return error == EOPNOTSUPP || error == EISDIR;
}

bool CopyRangeUnsupported(int error)
{
    // ENOSYS: kernels before 4.5; EXDEV, EINVAL, EOPNOTSUPP: file systems and kernels that do
    // not copy between these two files in the kernel.
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP;
}

int CopyMetadata(int target, const struct stat& status)
{
    if (::fchmod(target, status.st_mode & 07777) != 0)
        return errno;
    const std::array<timespec, 2> times{status.st_atim, status.st_mtim};
    return ErrnoUnless(::futimens(target, times.data()) == 0);
}

/// Gives the unnamed file the name, never replacing anything: linkat fails on a taken name.
int Publish(int dir, int target, const char* newName)
{
    const std::string procPath = "/proc/self/fd/" + std::to_string(target);
    if (::linkat(AT_FDCWD, procPath.c_str(), dir, newName, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int error = errno;
    if (error != ENOENT)
        return error;
    // Without /proc mounted; older kernels grant AT_EMPTY_PATH only with CAP_DAC_READ_SEARCH.
    return ErrnoUnless(::linkat(target, "", dir, newName, AT_EMPTY_PATH) == 0);
}

} // namespace

TPosixCalls TPosixCalls::System()
{
    return {&::renameat2, &SystemOpenat, &SystemCopyFileRange, &::read, &::write};
}

bool IsPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

TPosixFileSystem::~TPosixFileSystem()
{
    CloseFolder();
}

void TPosixFileSystem::CloseFolder()
{
    if (m_FolderFd >= 0)
        ::close(m_FolderFd);
    m_FolderFd = -1;
    m_FolderPath.clear();
}

void TPosixFileSystem::ShareFolder(const TPosixFileSystem& other)
{
    CloseFolder();
    if (other.m_FolderFd < 0)
        return;
    // Without a duplicate the folder is opened by its path at first use.
    m_FolderFd = ::fcntl(other.m_FolderFd, F_DUPFD_CLOEXEC, 0);
    if (m_FolderFd >= 0)
        m_FolderPath = other.m_FolderPath;
}

int TPosixFileSystem::Folder(const std::string& folder, bool reopen)
{
    // Looking the folder up for every file would cost as much as the rename itself.
    if (m_FolderFd >= 0 && !reopen && folder == m_FolderPath)
        return m_FolderFd;
    CloseFolder();
    const int fd = ::open(FolderPath(folder), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    m_FolderFd = fd;
    m_FolderPath = folder;
    return fd;
}

TListing TPosixFileSystem::ListFolder(const std::string& folder)
{
    TListing listing;
    const int folderFd = Folder(folder, true);
    if (folderFd < 0) {
        listing.Error = errno;
        return listing;
    }
    // Read through the held handle, so that the names come from the folder they will be renamed
    // in.
    const int readFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readFd < 0) {
        listing.Error = errno;
        return listing;
    }
    return ReadEntries(readFd, TEntryKind::ekFile);
}

int TPosixFileSystem::Rename(const std::string& folder, const std::string& oldName,
                             const std::string& newName)
{
    if (!IsPlainName(oldName) || !IsPlainName(newName))
        return EINVAL;
    const int dirFd = Folder(folder);
    if (dirFd < 0)
        return errno;
    if (oldName == newName) {
        struct stat status;
        return ErrnoUnless(::fstatat(dirFd, oldName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0);
    }
    const int error = RenameNoReplace(dirFd, oldName.c_str(), newName.c_str());
    if (error == EEXIST && IsSameEntry(dirFd, oldName.c_str(), newName.c_str()))
        return RenameThroughTemporary(dirFd, oldName.c_str(), newName.c_str());
    return error;
}

int TPosixFileSystem::RenameNoReplace(int dir, const char* oldName, const char* newName)
{
    if (m_Calls.Renameat2(dir, oldName, dir, newName, RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // EINVAL: the file system does not take the flag (FUSE file systems whose daemon has no
    // rename2, and network and other file systems on kernels before 4.9). ENOSYS: kernels
    // before 3.15, or a container's seccomp filter that hides renameat2. A second name is
    // linked first, so a taken name fails and nothing is ever replaced.
    if (error != EINVAL && error != ENOSYS)
        return error;
    if (::linkat(dir, oldName, dir, newName, 0) != 0)
        return errno;
    if (::unlinkat(dir, oldName, 0) != 0) {
        const int unlinkError = errno;
        ::unlinkat(dir, newName, 0);
        return unlinkError;
    }
    return 0;
}

int TPosixFileSystem::RenameThroughTemporary(int dir, const char* oldName, const char* newName)
{
    // A file system that ignores case treats a rename onto the file's own entry as done and
    // keeps the old spelling, so the file passes through a name of its own.
    static unsigned sequence = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string temporary =
            ".quavine-rename-" + std::to_string(::getpid()) + "-" + std::to_string(++sequence);
        const int error = RenameNoReplace(dir, oldName, temporary.c_str());
        if (error == EEXIST)
            continue;
        if (error != 0)
            return error;
        const int finalError = RenameNoReplace(dir, temporary.c_str(), newName);
        if (finalError != 0)
            RenameNoReplace(dir, temporary.c_str(), oldName);
        return finalError;
    }
    return EEXIST;
}

int TPosixFileSystem::Copy(const std::string& folder, const std::string& oldName,
                           const std::string& newName)
{
    if (!IsPlainName(oldName) || !IsPlainName(newName))
        return EINVAL;
    const int dirFd = Folder(folder);
    if (dirFd < 0)
        return errno;
    // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
    const TFd source(
        m_Calls.Openat(dirFd, oldName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!source.IsOpen())
        return errno;
    struct stat status;
    if (::fstat(source.Get(), &status) != 0)
        return errno;
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    // The name is checked again when the copy is published; this only spares copying the data
    // of a file whose copy would be refused anyway.
    struct stat targetStatus;
    if (::fstatat(dirFd, newName.c_str(), &targetStatus, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return CopyToUnnamed(dirFd, source.Get(), status, newName.c_str());
}

int TPosixFileSystem::CopyToUnnamed(int dir, int source, const struct stat& status,
                                    const char* newName)
{
    TFd target(m_Calls.Openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!target.IsOpen()) {
        const int error = errno;
        return TmpFileUnsupported(error) ? CopyToExclusive(dir, source, status, newName) : error;
    }
    if (const int error = CopyData(source, target.Get(), status.st_size); error != 0)
        return error;
    if (const int error = CopyMetadata(target.Get(), status); error != 0)
        return error;
    return Publish(dir, target.Get(), newName);
}

int TPosixFileSystem::CopyToExclusive(int dir, int source, const struct stat& status,
                                      const char* newName)
{
    TFd target(
        m_Calls.Openat(dir, newName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!target.IsOpen())
        return errno;
    struct stat created;
    int error = ErrnoUnless(::fstat(target.Get(), &created) == 0);
    if (error == 0)
        error = CopyData(source, target.Get(), status.st_size);
    if (error == 0)
        error = CopyMetadata(target.Get(), status);
    if (error == 0)
        error = target.Close();
    if (error != 0) {
        // Remove the partial copy, and only if the name still holds the file made here.
        struct stat current;
        if (::fstatat(dir, newName, &current, AT_SYMLINK_NOFOLLOW) == 0 &&
            current.st_dev == created.st_dev && current.st_ino == created.st_ino)
            ::unlinkat(dir, newName, 0);
    }
    return error;
}

int TPosixFileSystem::CopyData(int from, int to, off_t size)
{
    // Files of /proc and /sys report a size of 0 and still hold data; for an empty file the
    // read loop costs one call.
    if (size == 0)
        return CopyByReadWrite(from, to, 0, 0);
    // Small enough to stop a copy within a moment on a slow disk, big enough to cost nothing.
    constexpr off_t Chunk = 4 * 1024 * 1024;
    off_t copied = 0;
    while (copied < size) {
        const off_t want = m_CopyProgress ? std::min(size - copied, Chunk) : size - copied;
        const ssize_t done =
            m_Calls.CopyFileRange(from, nullptr, to, nullptr, static_cast<size_t>(want), 0);
        if (done > 0) {
            copied += done;
            if (!GoOn(copied, size))
                return ECANCELED;
            continue;
        }
        if (done == 0)
            return 0; // the file shrank since it was opened
        const int error = errno;
        if (error == EINTR)
            continue;
        // Both file offsets stand where the kernel stopped, so reading carries on from there.
        return CopyRangeUnsupported(error) ? CopyByReadWrite(from, to, copied, size) : error;
    }
    return 0;
}

bool TPosixFileSystem::GoOn(off_t copied, off_t size) const
{
    return !m_CopyProgress ||
           m_CopyProgress(static_cast<std::uint64_t>(copied), static_cast<std::uint64_t>(size));
}

int TPosixFileSystem::CopyByReadWrite(int from, int to, off_t copied, off_t size)
{
    constexpr size_t BufferSize = 128 * 1024;
    const auto buffer = std::make_unique_for_overwrite<char[]>(BufferSize);
    for (;;) {
        const ssize_t got = m_Calls.Read(from, buffer.get(), BufferSize);
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        ssize_t written = 0;
        while (written < got) {
            const ssize_t put =
                m_Calls.Write(to, buffer.get() + written, static_cast<size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (put == 0)
                return EIO;
            written += put;
        }
        copied += got;
        if (!GoOn(copied, size))
            return ECANCELED;
    }
}

} // namespace quavine
