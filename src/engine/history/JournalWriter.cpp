#include "engine/history/JournalWriter.h"

#include "engine/fs/FileIo.h"
#include "engine/fs/FileProof.h"
#include "engine/fs/PosixStatus.h"
#include "engine/history/RecordFormat.h"
#include "engine/history/RecordPlan.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace quavine {
namespace {

// A run writes what it did at least this often, and at most this many outcomes at a time.
constexpr std::int64_t BatchMs = 200;
constexpr std::size_t BatchOutcomes = 4096;

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

TJournalWriter::TJournalWriter(std::string id, int fd, int folderFd, std::vector<TChangeKind> kinds,
                               std::function<void()> afterClose, bool proves,
                               const TPosixCalls& calls)
    : m_Calls(calls), m_Id(std::move(id)), m_Fd(fd), m_FolderFd(folderFd),
      m_Kinds(std::move(kinds)), m_AfterClose(std::move(afterClose)), m_LastWriteMs(NowMs()),
      m_Proves(proves)
{}

TJournalWriter::~TJournalWriter()
{
    const std::lock_guard lock(m_Mutex);
    if (!m_Closed) {
        FlushRange();
        WriteHeld();
    }
}

int TJournalWriter::Error() const
{
    const std::lock_guard lock(m_Mutex);
    return m_Error;
}

void TJournalWriter::FlushRange()
{
    if (m_RangeCount == 0)
        return;
    AppendDoneRange(m_Held, m_RangeFirst, m_RangeCount);
    m_RangeCount = 0;
}

int TJournalWriter::WriteHeld()
{
    if (m_Error == 0 && !m_Held.empty())
        m_Error = WriteAll(m_Fd.Get(), m_Held, m_Calls.Write);
    m_Held.clear();
    m_HeldCount = 0;
    m_LastWriteMs = NowMs();
    return m_Error;
}

bool TJournalWriter::Done(const TFileOutcome& outcome)
{
    {
        const std::lock_guard lock(m_Mutex);
        // Not in the record's plan either, which was made by the same names.
        if (!m_Kinds.empty() && LeavesAsItIs(m_Kinds.front(), outcome))
            return m_Error == 0;
    }
    return Done(outcome.Error, outcome.NewName);
}

bool TJournalWriter::Done(int error, const std::string& newName)
{
    const std::lock_guard lock(m_Mutex);
    if (m_Closed || m_Next >= m_Kinds.size())
        return m_Error == 0;
    const std::size_t k = m_Next++;
    if (error != 0) {
        FlushRange();
        AppendRefused(m_Held, k, error);
        ++m_RefusedCount;
    } else if (m_Kinds[k] == TChangeKind::ckCopy) {
        // What the copy is right after it was made, so that an undo trashes only that very file.
        FlushRange();
        struct stat made = {};
        if (m_Calls.Fstatat(m_FolderFd.Get(), newName.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0)
            AppendCopyMade(m_Held, k, StatusFromStat(made));
        else
            AppendDoneRange(m_Held, k, 1);
        ++m_DoneCount;
    } else {
        if (m_RangeCount > 0 && m_RangeFirst + m_RangeCount == k) {
            ++m_RangeCount;
        } else {
            FlushRange();
            m_RangeFirst = k;
            m_RangeCount = 1;
        }
        ++m_DoneCount;
    }
    if (++m_HeldCount >= BatchOutcomes || NowMs() - m_LastWriteMs >= BatchMs) {
        FlushRange();
        WriteHeld();
    }
    return m_Error == 0;
}

int TJournalWriter::Prove(const std::string& name, TFileProof& proof)
{
    const std::lock_guard lock(m_Mutex);
    if (!m_Proves || m_Closed || m_Next >= m_Kinds.size())
        return ENOSYS;
    const int error = ProveFile(m_Calls, m_FolderFd.Get(), name.c_str(), proof);
    AppendProof(m_Held, m_Next, error == 0 ? &proof : nullptr);
    // Written now, with the marks held so far: the change comes right after.
    FlushRange();
    WriteHeld();
    return error;
}

int TJournalWriter::Close(bool stopped)
{
    {
        const std::lock_guard lock(m_Mutex);
        if (m_Closed)
            return m_Error;
        FlushRange();
        // A record whose outcomes could not all be written stays open: the folder, not the
        // record, then tells what was done.
        if (m_Error == 0)
            AppendEnd(m_Held, m_DoneCount, m_RefusedCount, stopped);
        WriteHeld();
        m_Closed = true;
    }
    if (m_AfterClose)
        m_AfterClose();
    return Error();
}

} // namespace quavine
