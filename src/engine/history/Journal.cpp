#include "engine/history/Journal.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/FileIdentity.h"
#include "engine/fs/FileIo.h"
#include "engine/fs/StateFolder.h"
#include "engine/history/RecordFormat.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quavine {
namespace {

std::string MakeId()
{
    static std::atomic<unsigned> sequence{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    char id[64];
    std::snprintf(id, sizeof id, "%020lld-%d-%u", static_cast<long long>(ns),
                  static_cast<int>(::getpid()), sequence.fetch_add(1));
    return id;
}

/// Sets aside, behind the record's end, the room its outcomes can take at most, so that a disk
/// too full for them refuses the run before its first file rather than in its middle.
int ReserveOutcomes(const TPosixCalls& calls, int fd, const std::vector<TChangeKind>& kinds,
                    bool proves)
{
    // A mark that carries what a file is right after its change: "+entry inode size time".
    constexpr std::uint64_t LookedAtMark = 72;
    // A bare mark, or a refusal with its errno.
    constexpr std::uint64_t BareMark = 28;
    // What a file was right before its change: "?entry size,time,digest,x".
    constexpr std::uint64_t ProofLine = 88;
    constexpr std::uint64_t EndLine = 64;
    std::uint64_t room = EndLine;
    for (const TChangeKind kind : kinds)
        room += (kind == TChangeKind::ckCopy ? LookedAtMark : BareMark) + (proves ? ProofLine : 0);
    const off_t end = calls.Lseek(fd, 0, SEEK_END);
    if (end < 0)
        return errno;
    if (calls.Fallocate(fd, FALLOC_FL_KEEP_SIZE, end, static_cast<off_t>(room)) == 0)
        return 0;
    // A file system that cannot reserve gives no such promise; the run still goes.
    return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
}

} // namespace

TExpected<std::unique_ptr<TJournalWriter>>
TJournal::Begin(TJournalHeader header, std::size_t entries,
                const std::function<void(TRecordPlan&)>& fill) const
{
    // A session that keeps no records runs without one.
    if (!KeepsRecords())
        return std::unique_ptr<TJournalWriter>();
    const TLock lock(*this);
    if (lock.Error() != 0)
        return Failed(lock.Error());
    // A folder moved or removed since it was listed still gets its run, in the folder the names
    // were read from; its record then names no folder identity, and an undo refuses it.
    TFd folder(m_Calls.Open(header.Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
    struct stat folderStatus = {};
    if (folder.Get() >= 0 && m_Calls.Fstat(folder.Get(), &folderStatus) == 0) {
        header.FolderDevice = static_cast<std::uint64_t>(folderStatus.st_dev);
        header.FolderInode = static_cast<std::uint64_t>(folderStatus.st_ino);
    }
    if (header.Time == 0)
        header.Time = static_cast<std::int64_t>(std::time(nullptr));
    // Where neither inode numbers nor times tell two files apart, each is proven before it is
    // changed, and the record says so in its head.
    header.Proves = folder.Get() >= 0 &&
                    (!InodesIdentifyFiles(folder.Get()) || TimesInWholeSeconds(folder.Get()));

    const std::string id = MakeId();
    const std::string path = m_Folder + "/" + id + std::string(RecordSuffix);
    TFd record(
        m_Calls.Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
    if (record.Get() < 0)
        return Failed(errno);
    int error = 0;
    // Held for as long as the run goes: a record whose lock can be taken was cut short.
    if (m_Calls.Flock(record.Get(), LOCK_EX | LOCK_NB) != 0)
        error = errno;
    if (error == 0)
        error = WriteAll(record.Get(), RecordHead(header, entries), m_Calls.Write);
    TRecordPlan plan([fd = record.Get(), write = m_Calls.Write](std::string_view lines) {
        return WriteAll(fd, lines, write);
    });
    if (error == 0) {
        plan.Reserve(entries);
        fill(plan);
        error = plan.Flush();
        // A plan that does not hold what its head says would be read as damaged.
        if (error == 0 && plan.Size() != entries)
            error = EIO;
    }
    if (error == 0)
        error = WriteAll(record.Get(), StartLine, m_Calls.Write);
    if (error == 0)
        error = ReserveOutcomes(m_Calls, record.Get(), plan.Kinds(), header.Proves);
    if (error == 0 && m_Calls.Fdatasync(record.Get()) != 0)
        error = errno;
    if (error == 0) {
        // The record's name must last as well as its text.
        TFd dir(m_Calls.Open(m_Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
        if (dir.Get() < 0 || m_Calls.Fsync(dir.Get()) != 0)
            error = errno;
    }
    if (error != 0) {
        m_Calls.Unlink(path.c_str());
        return Failed(error);
    }
    // The writer trims the history once its record is closed, with a journal of its own.
    return std::unique_ptr<TJournalWriter>(new TJournalWriter(
        id, record.Release(), folder.Release(), plan.Kinds(), [journal = *this] { journal.Trim(); },
        header.Proves, m_Calls));
}

TRecordRead TJournal::ReadFile(const std::string& file, bool withEntries, bool checkLock) const
{
    const std::string path = m_Folder + "/" + file;
    TFd fd(OpenOwnFile(path, O_RDONLY, m_Calls));
    if (fd.Get() < 0) {
        const int error = errno;
        return Failed(error, TRecordFault{false, NotOwnRecord(error)});
    }
    const bool inProgress =
        checkLock && m_Calls.Flock(fd.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // No more than the file held when it was opened: one still being written is read as between
    // two of its writes.
    struct stat status = {};
    std::string text;
    if (m_Calls.Fstat(fd.Get(), &status) != 0 ||
        !ReadAll(fd.Get(), text, m_Calls.Read, static_cast<std::size_t>(status.st_size))) {
        const int error = errno;
        return Failed(error, TRecordFault{false, "cannot be read: " + std::to_string(error)});
    }
    std::string why;
    std::optional<TJournalRecord> record = ParseRecord(text, withEntries, why);
    if (!record)
        return Failed(0, TRecordFault{!inProgress, std::move(why)});
    record->Id = file.substr(0, file.size() - RecordSuffix.size());
    if (inProgress)
        record->State = TRecordState::rsInProgress;
    return std::move(*record);
}

TRecordRead TJournal::ReadSummary(const std::string& file) const
{
    // A closed record tells its counts on its last line, so a long one needs only its head and
    // its tail read; any other, or one whose ends do not read right, is read whole.
    constexpr std::size_t HeadBytes = 64 * 1024;
    constexpr std::size_t TailBytes = 4096;
    const std::string path = m_Folder + "/" + file;
    const TFd fd(OpenOwnFile(path, O_RDONLY, m_Calls));
    struct stat status = {};
    if (fd.Get() < 0 || m_Calls.Fstat(fd.Get(), &status) != 0 ||
        static_cast<std::size_t>(status.st_size) <= 4 * HeadBytes)
        return ReadFile(file, false);
    const bool inProgress = m_Calls.Flock(fd.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    const auto readAt = [&fd, this](std::size_t size, off_t at) {
        std::string bytes(size, '\0');
        const ssize_t got = m_Calls.Pread(fd.Get(), bytes.data(), size, at);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    };
    const std::string head = readAt(HeadBytes, 0);
    const std::string tail =
        readAt(TailBytes, static_cast<off_t>(static_cast<std::size_t>(status.st_size) - TailBytes));
    TJournalRecord record;
    std::string why;
    if (inProgress || !ParseRecordHead(head, record, why) || tail.empty() || tail.back() != '\n')
        return ReadFile(file, false);
    const std::size_t from = tail.rfind('\n', tail.size() - 2);
    if (from == std::string::npos)
        return ReadFile(file, false);
    if (!ParseEndLine(std::string_view(tail).substr(from + 1, tail.size() - from - 2), record))
        return ReadFile(file, false);
    record.Id = file.substr(0, file.size() - RecordSuffix.size());
    return record;
}

std::vector<TJournalRecord> TJournal::History() const
{
    std::vector<TJournalRecord> records;
    std::vector<std::string> files = RecordFiles();
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (!it->ends_with(RecordSuffix))
            continue;
        if (TRecordRead record = ReadSummary(*it))
            records.push_back(std::move(*record));
    }
    return records;
}

TRecordRead TJournal::Read(const std::string& id) const
{
    if (!KeepsRecords() || Trust().Distrust != TDistrust::dtNone)
        return Failed(EPERM, TRecordFault{false, "the history's folder is not the user's own"});
    const std::string file = id + std::string(RecordSuffix);
    TRecordRead record = ReadFile(file, true);
    if (!record && record.Reason().Damaged)
        SetAside(file);
    return record;
}

void TJournal::SetAside(const std::string& file) const
{
    const std::string path = m_Folder + "/" + file;
    m_Calls.Rename(path.c_str(), (path + std::string(DamagedSuffix)).c_str());
}

} // namespace quavine
