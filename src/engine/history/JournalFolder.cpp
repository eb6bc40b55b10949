#include "engine/fs/FileDescriptor.h"
#include "engine/fs/FileIo.h"
#include "engine/fs/StateFolder.h"
#include "engine/history/Journal.h"
#include "engine/history/RecordFormat.h"
#include "engine/history/Undo.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quavine {
namespace {

constexpr std::string_view LockName = "lock";

/// Cuts a last line left without its newline, so that the next line written is not read as
/// part of it; false when the file cannot be read or cut.
bool DropHalfLine(const TPosixCalls& calls, int fd)
{
    struct stat status = {};
    if (calls.Fstat(fd, &status) != 0)
        return false;
    off_t end = status.st_size;
    char buffer[4096];
    while (end > 0) {
        const off_t from =
            end > static_cast<off_t>(sizeof buffer) ? end - static_cast<off_t>(sizeof buffer) : 0;
        const ssize_t got = calls.Pread(fd, buffer, static_cast<std::size_t>(end - from), from);
        if (got != end - from)
            return false;
        for (ssize_t i = got; i-- > 0;) {
            if (buffer[i] == '\n') {
                const off_t keep = from + i + 1;
                return keep == status.st_size || calls.Ftruncate(fd, keep) == 0;
            }
        }
        end = from;
    }
    return false;
}

} // namespace

std::string NotOwnRecord(int error)
{
    switch (error) {
    case ELOOP:
        return "a link, not a record";
    case EINVAL:
        return "not a regular file";
    case EPERM:
        return "another user's file, or one that others may write";
    default:
        return std::string("cannot be read: ") + std::to_string(error);
    }
}

// The lock ----------------------------------------------------------------------------------

TJournal::TLock::TLock(const TJournal& journal) : m_Journal(journal)
{
    if (m_Journal.m_LockDepth.Value++ > 0)
        return;
    m_Outer = true;
    if (const int error = m_Journal.Prepare(); error != 0) {
        m_Error = error;
        return;
    }
    const std::string path = m_Journal.m_Folder + "/" + std::string(LockName);
    // A link planted under the lock's name is refused, never followed to create or lock
    // another file.
    m_Fd = m_Journal.m_Calls.Open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_Fd < 0) {
        m_Error = errno;
        return;
    }
    while (m_Journal.m_Calls.Flock(m_Fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            m_Error = errno;
            return;
        }
    }
}

TJournal::TLock::~TLock()
{
    --m_Journal.m_LockDepth.Value;
    if (m_Outer && m_Fd >= 0)
        ::close(m_Fd); // closing lets the lock go
}

TJournal::TJournal(std::string folder, std::size_t maxRecords, std::uint64_t maxBytes,
                   const TPosixCalls& calls)
    : m_Folder(std::move(folder)), m_MaxRecords(maxRecords), m_MaxBytes(maxBytes), m_Calls(calls)
{}

std::string TJournal::DefaultFolder()
{
    return ProgramStateFolder();
}

TFolderTrust TJournal::Trust() const
{
    return CheckStateFolder(m_Folder);
}

int TJournal::Prepare() const
{
    if (*m_Off)
        return ENOTSUP;
    // Looked at before anything is made in it, and again once it is there.
    if (Trust().Distrust != TDistrust::dtNone)
        return EPERM;
    if (const int error = MakeFolders(m_Folder); error != 0)
        return error;
    return Trust().Distrust == TDistrust::dtNone ? 0 : EPERM;
}

std::vector<std::string> TJournal::RecordFiles() const
{
    std::vector<std::string> files;
    // What another user could have put there is no record of this user's runs.
    if (*m_Off || Trust().Distrust != TDistrust::dtNone)
        return files;
    DIR* dir = m_Calls.Opendir(m_Folder.c_str());
    if (dir == nullptr)
        return files;
    while (const dirent* entry = m_Calls.Readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.ends_with(RecordSuffix) || name.ends_with(DamagedSuffix))
            files.emplace_back(name);
    }
    m_Calls.Closedir(dir);
    // The ids begin with the time, zero-filled: the order of the names is the order of the runs.
    std::sort(files.begin(), files.end());
    return files;
}

void TJournal::Trim() const
{
    const TLock lock(*this);
    if (lock.Error() != 0)
        return;
    const std::vector<std::string> files = RecordFiles();
    std::vector<std::uint64_t> sizes;
    std::uint64_t total = 0;
    for (const std::string& file : files) {
        struct stat status = {};
        const std::string path = m_Folder + "/" + file;
        // A link named like a record counts as what it is, not as what it leads to.
        const std::uint64_t size =
            m_Calls.Fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
                ? static_cast<std::uint64_t>(status.st_size)
                : 0;
        sizes.push_back(size);
        total += size;
    }
    // The run the Undo command would take is kept whatever its size: the limits are for the
    // older records, and a big run is the one most worth undoing.
    // A run trims as it closes, its record still held: it counts as the run it is about to be.
    std::vector<TJournalRecord> history = History();
    for (TJournalRecord& record : history) {
        if (record.State != TRecordState::rsInProgress)
            continue;
        // The writer that trims has closed its record and still holds it: read past the hold,
        // so that an undo that kept changes is not taken for one that put everything back.
        const std::string file = record.Id + std::string(RecordSuffix);
        if (TRecordRead closed = ReadFile(file, false, false);
            closed && closed->State == TRecordState::rsClosed)
            record = std::move(*closed);
        else
            record.State = TRecordState::rsOpen;
    }
    const std::optional<TJournalRecord> latest = LatestUndoable(history);
    // The run and its undos, which tell what of it is left to undo, whatever their size.
    std::unordered_set<std::string> keep;
    if (latest) {
        keep.insert(latest->Id + std::string(RecordSuffix));
        for (const TJournalRecord& record : history)
            if (record.Header.Undoes == latest->Id)
                keep.insert(record.Id + std::string(RecordSuffix));
    }
    // The limit counts the runs that changed something: refused runs, however many, never push
    // out a run worth undoing. Whatever is older than the last of those that count goes.
    // The run that trims, its record still held, is known by its marks: all refused.
    std::unordered_set<std::string> unchanging;
    for (const TJournalRecord& record : history)
        if (!record.Header.UndoesRun() && record.DoneCount == 0 &&
            (record.State == TRecordState::rsClosed || record.RefusedCount == record.EntryCount))
            unchanging.insert(record.Id + std::string(RecordSuffix));
    std::vector<bool> beyond(files.size(), false);
    std::size_t counted = 0;
    for (std::size_t i = files.size(); i-- > 0;) {
        if (counted >= m_MaxRecords)
            beyond[i] = true;
        else if (!unchanging.contains(files[i]))
            ++counted;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!beyond[i] && total <= m_MaxBytes)
            continue;
        if (keep.contains(files[i]))
            continue;
        const std::string path = m_Folder + "/" + files[i];
        const TFd fd(OpenOwnFile(path, O_RDONLY, m_Calls));
        if (fd.Get() >= 0 && m_Calls.Flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
            continue; // a run still going keeps its record
        if (m_Calls.Unlink(path.c_str()) != 0)
            continue;
        total -= sizes[i];
    }
}

std::vector<std::string> TJournal::Recover() const
{
    std::vector<std::string> report;
    const TLock lock(*this);
    if (lock.Error() != 0)
        return report;
    for (const std::string& file : RecordFiles()) {
        if (!file.ends_with(RecordSuffix))
            continue;
        const std::string path = m_Folder + "/" + file;
        const TFd fd(OpenOwnFile(path, O_RDWR | O_APPEND, m_Calls));
        if (!fd.IsOpen() && (errno == ELOOP || errno == EINVAL || errno == EPERM)) {
            // Never a record this program wrote; told once, like a damaged one.
            const int error = errno;
            SetAside(file);
            report.push_back(file + ": " + NotOwnRecord(error));
            continue;
        }
        if (fd.Get() < 0 || m_Calls.Flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
            continue; // still being written, or gone
        const TRecordRead record = ReadFile(file, false, false);
        if (!record) {
            // Set aside, so that it is told once and the intact records stay in use.
            SetAside(file);
            report.push_back(file + ": " + record.Reason().Problem);
            continue;
        }
        if (record->State == TRecordState::rsOpen && DropHalfLine(m_Calls, fd.Get()) &&
            WriteAll(fd.Get(), InterruptedLine, m_Calls.Write) == 0)
            m_Calls.Fdatasync(fd.Get());
    }
    Trim();
    return report;
}

} // namespace quavine
