#include "engine/fs/PosixFileSystem.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/FileIdentity.h"
#include "engine/fs/FileIo.h"
#include "engine/fs/FolderEntries.h"
#include "engine/fs/TemporaryNames.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quavine {
namespace {

const char* FolderPath(const std::string& folder)
{
    return folder.empty() ? "." : folder.c_str();
}

int ErrnoUnless(bool ok)
{
    return ok ? 0 : errno;
}

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::int64_t Nanoseconds(const statx_timestamp& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

timespec TimeOf(const statx_timestamp& time)
{
    return {static_cast<time_t>(time.tv_sec), static_cast<long>(time.tv_nsec)};
}

/// fstat of `fd`, with the file's birth where the file system keeps it (-1 where not), in the
/// one call.
int StatusWithBirth(int fd, struct stat& status, std::int64_t& bornNs)
{
    struct statx full = {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &full) != 0) {
        // ENOSYS: a kernel before 4.11, or a sandbox that hides the call.
        bornNs = -1;
        return ::fstat(fd, &status) == 0 ? 0 : errno;
    }
    status = {};
    status.st_dev = makedev(full.stx_dev_major, full.stx_dev_minor);
    status.st_ino = full.stx_ino;
    status.st_mode = full.stx_mode;
    status.st_nlink = full.stx_nlink;
    status.st_uid = full.stx_uid;
    status.st_gid = full.stx_gid;
    status.st_size = static_cast<off_t>(full.stx_size);
    status.st_atim = TimeOf(full.stx_atime);
    status.st_mtim = TimeOf(full.stx_mtime);
    status.st_ctim = TimeOf(full.stx_ctime);
    bornNs = (full.stx_mask & STATX_BTIME) != 0 ? Nanoseconds(full.stx_btime) : -1;
    return 0;
}

bool NoHardLinks(int error)
{
    // EPERM: vfat, and exFAT and FAT through FUSE; ENOSYS: a FUSE driver without a link
    // operation; EOPNOTSUPP: network file systems that have none.
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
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

bool MetadataRefused(int error)
{
    // FAT through FUSE has no permissions to set (ENOSYS), vfat and some network shares refuse
    // them (EPERM, EOPNOTSUPP).
    return error == ENOSYS || error == EPERM || error == EOPNOTSUPP;
}

} // namespace

bool IsPlainName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // One pass over the bytes: the plan asks this of every name of a run.
    for (const char c : name) {
        if (c == '/' || c == '\0')
            return false;
    }
    return true;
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
    m_LeftoversRemoved = false;
    m_RulesKnown = false;
    m_InodesIdentify.reset();
    m_FineTimes.reset();
    m_Listed.reset();
    m_Shown.reset();
}

void TPosixFileSystem::ShareFolder(const TPosixFileSystem& other)
{
    CloseFolder();
    if (other.m_FolderFd < 0)
        return;
    // Without a duplicate the folder is opened by its path at first use.
    m_FolderFd = ::fcntl(other.m_FolderFd, F_DUPFD_CLOEXEC, 0);
    if (m_FolderFd >= 0) {
        m_FolderPath = other.m_FolderPath;
        m_Listed = other.m_Listed;
        m_Shown = other.m_Shown;
    }
}

bool TPosixFileSystem::StampOf(int fd, TStamp& stamp)
{
    struct stat status
    {};
    if (::fstat(fd, &status) != 0)
        return false;
    const auto ns = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    stamp = {static_cast<std::uint64_t>(status.st_ino), ns(status.st_mtim), ns(status.st_ctim)};
    return true;
}

std::optional<TListing> TPosixFileSystem::FreshListing(const std::string& folder)
{
    if (m_FolderFd < 0 || folder != m_FolderPath || !m_Listed)
        return std::nullopt;
    TStamp now;
    if (StampOf(m_FolderFd, now) && now == *m_Listed)
        return std::nullopt;
    const int readFd = ::openat(m_FolderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readFd < 0)
        return std::nullopt;
    // Stamped before the names, as a listing is: a change made while they are read shows the
    // next time.
    TStamp stamp;
    if (StampOf(readFd, stamp))
        m_Listed = stamp;
    TExpected<TListing> listing = ReadEntries(readFd, TEntryKind::ekFile);
    if (!listing)
        return std::nullopt;
    return std::move(*listing);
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

TExpected<TListing> TPosixFileSystem::ListFolder(const std::string& folder)
{
    const int readFd = OpenForListing(folder);
    if (readFd < 0)
        return Failed(errno);
    return ReadEntries(readFd, TEntryKind::ekFile);
}

TExpected<TCompactListing> TPosixFileSystem::ListFolderCompact(const std::string& folder,
                                                               TListingProgress& progress)
{
    const int readFd = OpenForListing(folder);
    if (readFd < 0)
        return Failed(errno);
    return ReadEntriesCompact(readFd, TEntryKind::ekFile, &progress);
}

int TPosixFileSystem::OpenForListing(const std::string& folder)
{
    const int folderFd = Folder(folder, true);
    if (folderFd < 0)
        return -1;
    // Read through the held handle, so that the names come from the folder they will be renamed
    // in.
    const int readFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Stamped before the names, whichever way they are read: a run tells by the stamp whether
    // the folder changed since, and a change made while they are read shows the next time.
    if (TStamp stamp; readFd >= 0 && StampOf(readFd, stamp)) {
        m_Listed = stamp;
        m_Shown = stamp;
    }
    return readFd;
}

const TFolderRules& TPosixFileSystem::RulesOf(int dir)
{
    if (!m_RulesKnown) {
        m_Rules = m_Prober ? m_Prober->Learn(dir) : TFolderRules();
        m_RulesKnown = true;
    }
    return m_Rules;
}

const TFolderRules& TPosixFileSystem::Rules(const std::string& folder)
{
    const int dir = Folder(folder);
    if (dir < 0) {
        static const TFolderRules None;
        return None;
    }
    return RulesOf(dir);
}

int TPosixFileSystem::FolderForChange(const std::string& folder, const std::string& oldName,
                                      const std::string& newName, int& dirFd)
{
    if (!IsPlainName(oldName) || !IsPlainName(newName))
        return EINVAL;
    dirFd = Folder(folder);
    return dirFd < 0 ? errno : 0;
}

TChangeResult TPosixFileSystem::Rename(const std::string& folder, const std::string& oldName,
                                       const std::string& newName)
{
    m_Verdict = {};
    const int error = RenameFile(folder, oldName, newName);
    return TChangeResult::FromError(error, m_Verdict);
}

TChangeResult TPosixFileSystem::Copy(const std::string& folder, const std::string& oldName,
                                     const std::string& newName)
{
    return CopyAsListed(folder, oldName, 0, newName);
}

TChangeResult TPosixFileSystem::CopyAsListed(const std::string& folder, const std::string& oldName,
                                             std::uint64_t listedInode, const std::string& newName)
{
    m_Verdict = {};
    const int error = CopyFile(folder, oldName, listedInode, newName);
    return TChangeResult::FromError(error, m_Verdict);
}

int TPosixFileSystem::RenameFile(const std::string& folder, const std::string& oldName,
                                 const std::string& newName)
{
    int dirFd = -1;
    if (const int error = FolderForChange(folder, oldName, newName, dirFd); error != 0)
        return error;
    if (oldName == newName) {
        struct stat status;
        return ErrnoUnless(::fstatat(dirFd, oldName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0);
    }
    // A driver may drop the old entry before it refuses the new name, so a name it refuses never
    // reaches it.
    const TFolderRules& rules = RulesOf(dirFd);
    if (const TNameVerdict verdict = rules.Judge(newName); verdict.Refused())
        return RefusedByRules(verdict);
    // Asked for by the name it will have: the driver would drop the dots all the same.
    const std::string stored(rules.Stored(newName));
    if (stored == oldName) {
        struct stat status;
        return ErrnoUnless(::fstatat(dirFd, oldName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0);
    }
    const int error = RenameNoReplace(dirFd, oldName.c_str(), stored.c_str());
    if (error == EEXIST && MayBeOneFile(dirFd, oldName.c_str(), stored.c_str()))
        return RenameThroughTemporary(dirFd, oldName.c_str(), stored.c_str());
    return error;
}

int TPosixFileSystem::RefusedByRules(const TNameVerdict& verdict)
{
    m_Verdict = verdict;
    return verdict.Error();
}

int TPosixFileSystem::Refusal(int dir, const char* newName, int error)
{
    // The errors by which drivers refuse a name: EINVAL, EILSEQ and ENAMETOOLONG, EPERM
    // (fusefat), ENOENT (exfat-fuse for a '?'), EBADMSG and EIO (network file systems).
    switch (error) {
    case EINVAL:
    case EILSEQ:
    case ENAMETOOLONG:
    case EPERM:
    case ENOENT:
    case EBADMSG:
    case EIO:
        break;
    default:
        return error;
    }
    RulesOf(dir);
    if (m_Prober)
        m_Prober->LearnFromRefusal(dir, newName, m_Rules);
    const TNameVerdict verdict = m_Rules.Judge(newName);
    return verdict.Refused() ? RefusedByRules(verdict) : error;
}

int TPosixFileSystem::RenameNoReplace(int dir, const char* oldName, const char* newName)
{
    if (m_Calls.Renameat2(dir, oldName, dir, newName, RENAME_NOREPLACE) == 0)
        return 0;
    const int error = errno;
    // EINVAL: the file system does not take the flag (FUSE file systems whose daemon has no
    // rename2, and network and other file systems on kernels before 4.9). ENOSYS: kernels
    // before 3.15, or a container's seccomp filter that hides renameat2.
    if (error == ENOENT)
        return error; // the old name's
    if (error != EINVAL && error != ENOSYS)
        return Refusal(dir, newName, error);
    return RenameByLink(dir, oldName, newName);
}

int TPosixFileSystem::RenameByLink(int dir, const char* oldName, const char* newName)
{
    // A second name is linked first, so a taken name fails and nothing is ever replaced. In a
    // folder with the sticky bit the old name of another user's file cannot be removed once the
    // link is made, so that is asked first.
    if (!CanRemove(dir, oldName))
        return EPERM;
    if (m_Calls.Linkat(dir, oldName, dir, newName, 0) != 0) {
        const int error = errno;
        if (NoHardLinks(error))
            return RenameAfterLookUp(dir, oldName, newName);
        // ENOENT here is the old name's.
        return error == ENOENT ? error : Refusal(dir, newName, error);
    }
    if (m_Calls.Unlinkat(dir, oldName, 0) == 0)
        return 0;
    const int unlinkError = errno;
    // The names are looked at rather than the answers trusted: a network file system may have
    // removed the old name and still report a failure, and then the new name is the file's only
    // one.
    struct stat status;
    if (m_Calls.Fstatat(dir, oldName, &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return 0;
    // The old name still holds the file, so the file was not renamed: that is reported whether
    // or not the new name could be taken back.
    m_Calls.Unlinkat(dir, newName, 0);
    return unlinkError;
}

bool TPosixFileSystem::CanRemove(int dir, const char* name)
{
    struct stat folder;
    if (::fstat(dir, &folder) != 0 || (folder.st_mode & S_ISVTX) == 0)
        return true;
    struct stat file;
    if (m_Calls.Fstatat(dir, name, &file, AT_SYMLINK_NOFOLLOW) != 0)
        return true; // the link reports what is wrong with the name
    const uid_t user = ::geteuid();
    return user == 0 || user == file.st_uid || user == folder.st_uid;
}

int TPosixFileSystem::RenameAfterLookUp(int dir, const char* oldName, const char* newName)
{
    // Neither an atomic no-replace rename nor hard links (exFAT and FAT through FUSE). The new
    // name is taken first by an exclusive create, so that a taken name, or one the driver
    // refuses, fails before the old entry is touched: fusefat removes the old entry before it
    // refuses the new one. The placeholder goes right before the rename; another program could
    // still take the name between the two calls and lose its file to the rename, and on these
    // file systems nothing closes that gap.
    struct stat status;
    if (m_Calls.Fstatat(dir, oldName, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const int placeholder =
        m_Calls.Openat(dir, newName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder < 0)
        return Refusal(dir, newName, errno);
    ::close(placeholder);
    if (m_Calls.Unlinkat(dir, newName, 0) != 0)
        return errno;
    if (m_Calls.Renameat2(dir, oldName, dir, newName, 0) == 0)
        return 0;
    return WhereItWent(dir, oldName, newName, errno, status);
}

int TPosixFileSystem::WhereItWent(int dir, const char* oldName, const char* newName, int error,
                                  const struct stat& before, const char* temporary)
{
    // A failed rename is believed only while the old name still holds the file: a driver may
    // have moved it all the same, or dropped it.
    struct stat status;
    if (m_Calls.Fstatat(dir, oldName, &status, AT_SYMLINK_NOFOLLOW) == 0)
        return error;
    // Kept under the hidden name it was passing through: not renamed, and not lost.
    if (temporary != nullptr && m_Calls.Fstatat(dir, temporary, &status, AT_SYMLINK_NOFOLLOW) == 0)
        return error;
    // The new name holds it when it holds a file like it: a FUSE driver may give each name an
    // inode number of its own.
    if (m_Calls.Fstatat(dir, newName, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        (status.st_mode & S_IFMT) == (before.st_mode & S_IFMT) &&
        status.st_size == before.st_size && status.st_mtim.tv_sec == before.st_mtim.tv_sec)
        return 0;
    // Under neither name: the file is gone from the folder, and the run says so.
    return ENOENT;
}

bool TPosixFileSystem::MayBeOneFile(int dir, const char* oldName, const char* newName)
{
    struct stat oldStatus;
    struct stat newStatus;
    if (m_Calls.Fstatat(dir, oldName, &oldStatus, AT_SYMLINK_NOFOLLOW) != 0 ||
        m_Calls.Fstatat(dir, newName, &newStatus, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // A second hard link has a link count above one.
    if (S_ISDIR(oldStatus.st_mode) || oldStatus.st_dev != newStatus.st_dev ||
        oldStatus.st_nlink != 1 || newStatus.st_nlink != 1)
        return false;
    if (oldStatus.st_ino == newStatus.st_ino)
        return true;
    // FUSE drivers of case-insensitive file systems give each spelling an inode number of its
    // own. A file that looks alike in every other way goes through a temporary name, which
    // tells for certain.
    return oldStatus.st_mode == newStatus.st_mode && oldStatus.st_size == newStatus.st_size &&
           oldStatus.st_uid == newStatus.st_uid && SameTime(oldStatus.st_mtim, newStatus.st_mtim);
}

int TPosixFileSystem::RenameThroughTemporary(int dir, const char* oldName, const char* newName)
{
    // A file system that ignores case treats a rename onto the file's own entry as done and
    // keeps the old spelling, so the file passes through a name of its own. Once it has left
    // the old spelling, a new spelling that still names a file names another file, and the
    // no-replace rename refuses it.
    struct stat before;
    if (m_Calls.Fstatat(dir, oldName, &before, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string temporary = NewTemporaryName(TTemporaryKind::tkRename);
        const int error = RenameNoReplace(dir, oldName, temporary.c_str());
        if (error == EEXIST)
            continue;
        if (error != 0)
            return error;
        const int finalError = RenameNoReplace(dir, temporary.c_str(), newName);
        if (finalError == 0)
            return 0;
        if (RenameNoReplace(dir, temporary.c_str(), oldName) == 0)
            return finalError;
        // The file stays under the temporary name: it was not renamed, and it is not lost.
        return WhereItWent(dir, oldName, newName, finalError, before, temporary.c_str());
    }
    return EEXIST;
}

bool TPosixFileSystem::MadeSinceShown(int dir, std::int64_t bornNs)
{
    // A file system gives a freed inode number to the next file made: the number alone does not
    // tell a file put in place of the listed one. Every entry the listing showed was made before
    // the folder's last change then; one made since is younger.
    return bornNs >= 0 && m_Shown && KeepsFineTimes(dir) && bornNs > m_Shown->ModifiedNs;
}

bool TPosixFileSystem::LinkMadeSinceShown(int dir, const std::string& name)
{
    struct statx status = {};
    if (::statx(dir, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) != 0 ||
        (status.stx_mask & STATX_BTIME) == 0)
        return false;
    return MadeSinceShown(dir, Nanoseconds(status.stx_btime));
}

bool TPosixFileSystem::KeepsFineTimes(int dir)
{
    // FAT keeps a folder's time to two seconds and a file's birth to ten milliseconds, and an
    // overlay gives a file written since a new birth as it copies it up: only where both are
    // kept to the nanosecond does the comparison tell.
    if (!m_FineTimes) {
        struct statfs system = {};
        m_FineTimes = false;
        if (::fstatfs(dir, &system) == 0) {
            switch (static_cast<unsigned long>(system.f_type)) {
            case 0xEF53UL:     // ext2, ext3, ext4
            case 0x58465342UL: // xfs
            case 0x9123683EUL: // btrfs
            case 0x01021994UL: // tmpfs
            case 0xF2F52010UL: // f2fs
                m_FineTimes = true;
                break;
            default:
                break;
            }
        }
    }
    return *m_FineTimes;
}

bool TPosixFileSystem::InodesIdentify(int dir)
{
    if (!m_InodesIdentify)
        m_InodesIdentify = InodesIdentifyFiles(dir);
    return *m_InodesIdentify;
}

int TPosixFileSystem::CopyFile(const std::string& folder, const std::string& oldName,
                               std::uint64_t listedInode, const std::string& newName)
{
    int dirFd = -1;
    if (const int error = FolderForChange(folder, oldName, newName, dirFd); error != 0)
        return error;
    // The entry's type is looked at before it is opened: opening a pipe releases a writer that
    // waits for a reader, and opening a device node may set the device going.
    struct stat entry;
    if (m_Calls.Fstatat(dirFd, oldName.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // Whatever took the name since the listing, a link to a file the user may not read above
    // all, is not the file the Preview promised a copy of.
    const bool link = S_ISLNK(entry.st_mode);
    const bool checked = listedInode != 0 && InodesIdentify(dirFd);
    if (checked && (entry.st_ino != listedInode || (link && LinkMadeSinceShown(dirFd, oldName))))
        return ESTALE;
    struct stat target = entry;
    if (link && m_Calls.Fstatat(dirFd, oldName.c_str(), &target, 0) != 0)
        return errno;
    if (S_ISDIR(target.st_mode))
        return EISDIR;
    if (!S_ISREG(target.st_mode))
        return EINVAL;
    const TFolderRules& rules = RulesOf(dirFd);
    if (const TNameVerdict verdict = rules.Judge(newName); verdict.Refused())
        return RefusedByRules(verdict);
    const std::string stored(rules.Stored(newName));
    if (const int error = CheckNewName(dirFd, stored); error != 0)
        return error;
    // O_NONBLOCK: should a pipe take the name in between, the open still returns at once.
    const int noLink = link ? 0 : O_NOFOLLOW;
    const TFd source(m_Calls.Openat(dirFd, oldName.c_str(),
                                    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noLink, 0));
    if (!source.IsOpen())
        return errno == ELOOP && !link ? ESTALE : errno;
    struct stat status;
    std::int64_t born = -1;
    if (const int error = StatusWithBirth(source.Get(), status, born); error != 0)
        return error;
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    // What the name held when it was looked at, and nothing that took it in between.
    if (status.st_dev != target.st_dev || status.st_ino != target.st_ino ||
        (checked && !link && MadeSinceShown(dirFd, born)))
        return ESTALE;
    return CopyToUnnamed(dirFd, source.Get(), status, stored.c_str());
}

int TPosixFileSystem::CheckNewName(int dir, const std::string& newName)
{
    // Only spares copying the data of a file whose copy would be refused anyway; the name is
    // checked again when the copy is published.
    struct stat status;
    if (m_Calls.Fstatat(dir, newName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return errno == ENOENT ? 0 : errno;
}

int TPosixFileSystem::CopyMetadata(int target, const struct stat& status)
{
    // Where the file system refuses them the copy is kept all the same: its data is what was
    // asked for.
    if (m_Calls.Fchmod(target, status.st_mode & 07777) != 0 && !MetadataRefused(errno))
        return errno;
    const std::array<timespec, 2> times{status.st_atim, status.st_mtim};
    if (m_Calls.Futimens(target, times.data()) != 0 && !MetadataRefused(errno))
        return errno;
    return 0;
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
    // linkat never replaces a file.
    const std::string procPath = "/proc/self/fd/" + std::to_string(target.Get());
    if (m_Calls.Linkat(AT_FDCWD, procPath.c_str(), dir, newName, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    const int error = errno;
    if (error != ENOENT)
        return error;
    // Without /proc mounted; older kernels grant AT_EMPTY_PATH only with CAP_DAC_READ_SEARCH.
    return ErrnoUnless(m_Calls.Linkat(target.Get(), "", dir, newName, AT_EMPTY_PATH) == 0);
}

int TPosixFileSystem::CopyToExclusive(int dir, int source, const struct stat& status,
                                      const char* newName)
{
    // The copy is written under a hidden name of its own and given the new name only when
    // complete, so a run killed in the middle leaves no file that looks finished. What such a
    // run left is removed here the next time.
    if (!m_LeftoversRemoved) {
        RemoveLeftoverCopies(dir);
        m_LeftoversRemoved = true;
    }
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = NewTemporaryName(TTemporaryKind::tkCopy);
        fd = m_Calls.Openat(dir, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    TFd target(fd);
    // The lock tells another run that looks for leftovers that this copy is still being made;
    // where there are no locks, that run removes nothing.
    ::flock(target.Get(), LOCK_EX | LOCK_NB);
    struct stat created
    {};
    int error = ErrnoUnless(::fstat(target.Get(), &created) == 0);
    if (error == 0)
        error = CopyData(source, target.Get(), status.st_size);
    if (error == 0)
        error = CopyMetadata(target.Get(), status);
    if (error == 0)
        error = target.Close();
    if (error == 0)
        error = RenameNoReplace(dir, temporary.c_str(), newName);
    if (error == 0)
        KeepTimesAfterRename(dir, newName, status);
    if (error != 0) {
        // Removed only if the name still holds the file made here.
        struct stat current;
        if (m_Calls.Fstatat(dir, temporary.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 &&
            current.st_dev == created.st_dev && current.st_ino == created.st_ino)
            m_Calls.Unlinkat(dir, temporary.c_str(), 0);
    }
    return error;
}

void TPosixFileSystem::KeepTimesAfterRename(int dir, const char* newName, const struct stat& status)
{
    // fusefat gives a renamed file the time of the rename. The copy is complete and named by
    // now, so a refusal here no longer undoes it; a difference within FAT's two seconds is only
    // rounding.
    struct stat published;
    if (m_Calls.Fstatat(dir, newName, &published, AT_SYMLINK_NOFOLLOW) != 0 ||
        std::abs(published.st_mtim.tv_sec - status.st_mtim.tv_sec) <= 2)
        return;
    const std::array<timespec, 2> times{status.st_atim, status.st_mtim};
    ::utimensat(dir, newName, times.data(), AT_SYMLINK_NOFOLLOW);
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
        const ssize_t got = ReadSome(from, buffer.get(), BufferSize, m_Calls.Read);
        if (got == 0)
            return 0;
        if (got < 0)
            return errno;
        const std::string_view data(buffer.get(), static_cast<std::size_t>(got));
        if (const int error = WriteAll(to, data, m_Calls.Write); error != 0)
            return error;
        copied += got;
        if (!GoOn(copied, size))
            return ECANCELED;
    }
}

} // namespace quavine
