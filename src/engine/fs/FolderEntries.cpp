#include "engine/fs/FolderEntries.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quavine {
namespace {

enum class TFound
{
    File,
    Folder,
    Gone,
};

// A folder's entries read straight from the system in large batches: readdir's own buffer of
// 32 KiB costs a system call for every thousand names or so, which a folder of a million feels.
class TEntryReader
{
public:
    explicit TEntryReader(int fd) : m_fd(fd), m_buffer(std::make_unique<char[]>(BufferSize)) {}
    ~TEntryReader() { ::close(m_fd); }
    TEntryReader(const TEntryReader&) = delete;
    TEntryReader& operator=(const TEntryReader&) = delete;

    int Fd() const { return m_fd; }

    /// The next entry, or null at the end or on an error (then Error() is set).
    const dirent64* Next()
    {
        if (m_at >= m_filled) {
            const ssize_t read = ::getdents64(m_fd, m_buffer.get(), BufferSize);
            if (read <= 0) {
                m_error = read < 0 ? errno : 0;
                return nullptr;
            }
            m_filled = static_cast<std::size_t>(read);
            m_at = 0;
        }
        const auto* entry = reinterpret_cast<const dirent64*>(m_buffer.get() + m_at);
        m_at += entry->d_reclen;
        return entry;
    }
    int Error() const { return m_error; }
    /// Whether the names of the batch read last are all taken: a good moment to tell progress.
    bool BatchEnded() const { return m_at >= m_filled; }

private:
    static constexpr std::size_t BufferSize = 1 << 20;
    int m_fd;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_filled = 0;
    std::size_t m_at = 0;
    int m_error = 0;
};

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

TFound KindOf(int dir, const dirent64& entry)
{
    if (entry.d_type == DT_DIR)
        return TFound::Folder;
    // Some file systems (older XFS, several FUSE and network ones) leave d_type unknown; a link
    // to a folder belongs with the folders, not among the files.
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK)
        return TFound::File;
    struct stat status;
    if (::fstatat(dir, entry.d_name, &status, 0) == 0)
        return S_ISDIR(status.st_mode) ? TFound::Folder : TFound::File;
    // A dangling link is still a file of the folder; an entry removed since readdir is not.
    return ::fstatat(dir, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 ? TFound::File
                                                                           : TFound::Gone;
}

TEntryType TypeOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return TEntryType::etFile;
    if (S_ISDIR(mode))
        return TEntryType::etFolder;
    return S_ISSOCK(mode) ? TEntryType::etSocket : TEntryType::etSpecial;
}

TEntryType TypeOf(int dir, const dirent64& entry)
{
    switch (entry.d_type) {
    case DT_REG:
        return TEntryType::etFile;
    case DT_DIR:
        return TEntryType::etFolder;
    case DT_SOCK:
        return TEntryType::etSocket;
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
        return TEntryType::etSpecial;
    default:
        break; // a link, or a file system that leaves the type unknown
    }
    struct stat status;
    if (::fstatat(dir, entry.d_name, &status, 0) == 0)
        return TypeOfMode(status.st_mode);
    return errno == ELOOP ? TEntryType::etLoop : TEntryType::etDangling;
}

} // namespace

namespace {

// One pass over a folder's entries of one kind, each name handed to `add` with its inode; an
// errno from `add` ends the pass with it.
template <typename TAdd>
int ReadKind(int readFd, TEntryKind wanted, TListingProgress* progress, const TAdd& add)
{
    TEntryReader reader(readFd);
    const TFound kept = wanted == TEntryKind::ekFolder ? TFound::Folder : TFound::File;
    std::size_t counted = 0;
    while (const dirent64* entry = reader.Next()) {
        if (!IsDotOrDotDot(entry->d_name) && KindOf(reader.Fd(), *entry) == kept) {
            if (const int error = add(std::string_view(entry->d_name), entry->d_ino); error != 0)
                return error;
            ++counted;
        }
        if (progress != nullptr && reader.BatchEnded()) {
            progress->Counted.store(counted, std::memory_order_relaxed);
            if (progress->Stop.stop_requested())
                return ECANCELED;
        }
    }
    if (progress != nullptr)
        progress->Counted.store(counted, std::memory_order_relaxed);
    return reader.Error();
}

} // namespace

TExpected<TListing> ReadEntries(int readFd, TEntryKind wanted, TListingProgress* progress)
{
    TListing listing;
    const int error =
        ReadKind(readFd, wanted, progress, [&](std::string_view name, std::uint64_t inode) {
            listing.Names.emplace_back(name);
            listing.Inodes.push_back(inode);
            return 0;
        });
    if (error != 0)
        return Failed(error);
    return listing;
}

TExpected<TCompactListing> ReadEntriesCompact(int readFd, TEntryKind wanted,
                                              TListingProgress* progress)
{
    TCompactListing listing;
    const int error =
        ReadKind(readFd, wanted, progress, [&](std::string_view name, std::uint64_t inode) {
            if (!listing.Names.Add(name))
                return ENOMEM;
            listing.Inodes.push_back(inode);
            return 0;
        });
    if (error != 0)
        return Failed(error);
    return listing;
}

namespace {

std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

bool FolderChangedSince(const std::string& folder, const TFolderEntries& entries)
{
    struct stat status
    {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &status) != 0)
        return true;
    return status.st_ino != entries.FolderInode ||
           Nanoseconds(status.st_mtim) != entries.ModifiedNs ||
           Nanoseconds(status.st_ctim) != entries.ChangedNs;
}

TFolderEntries ReadFolderEntries(const std::string& folder, TRulesProber* prober)
{
    TFolderEntries entries;
    const int readFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readFd < 0) {
        entries.Error = errno;
        return entries;
    }
    // The limit belongs to the folder's file system; asked once, while the folder is open.
    errno = 0;
    const long nameMax = ::fpathconf(readFd, _PC_NAME_MAX);
    if (nameMax > 0)
        entries.NameMax = static_cast<std::size_t>(nameMax);
    entries.Rules = prober != nullptr ? prober->Learn(readFd) : TPosixRulesProber().Learn(readFd);
    // Stamped after the probes and before the names: a change made while they are read shows
    // as a change the next time.
    struct stat folderStatus
    {};
    if (::fstat(readFd, &folderStatus) == 0) {
        entries.FolderInode = folderStatus.st_ino;
        entries.ModifiedNs = Nanoseconds(folderStatus.st_mtim);
        entries.ChangedNs = Nanoseconds(folderStatus.st_ctim);
    }
    TEntryReader reader(readFd);
    while (const dirent64* entry = reader.Next()) {
        if (IsDotOrDotDot(entry->d_name))
            continue;
        entries.Names.emplace_back(entry->d_name);
        entries.Types.push_back(TypeOf(reader.Fd(), *entry));
    }
    entries.Error = reader.Error();
    entries.Writable = ::faccessat(readFd, ".", W_OK | X_OK, AT_EACCESS) == 0 || errno != EACCES;
    // Only such folders cost a look at every entry: /tmp and the shared folders made like it.
    const uid_t user = ::geteuid();
    if ((folderStatus.st_mode & S_ISVTX) != 0 && user != 0 && folderStatus.st_uid != user) {
        entries.OthersFiles.assign(entries.Names.size(), 0);
        for (std::size_t i = 0; i < entries.Names.size(); ++i) {
            struct stat status = {};
            if (::fstatat(readFd, entries.Names[i].c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
                entries.OthersFiles[i] = status.st_uid != user ? 1 : 0;
        }
    }
    return entries;
}

} // namespace quavine
