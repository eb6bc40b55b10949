#pragma once

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/PosixCalls.h"
#include "engine/history/JournalRecord.h"
#include "engine/outcome/FileOutcome.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quavine {

/// The writer of one record, made by TJournal::Begin after the record's plan is on disk. Done is
/// called for each outcome of the run in run order, from whichever thread runs it; outcomes
/// are written in batches, never synced one by one. A writer dropped without Close leaves the
/// record open, to be found interrupted.
class TJournalWriter
{
public:
    ~TJournalWriter();
    TJournalWriter(const TJournalWriter&) = delete;
    TJournalWriter& operator=(const TJournalWriter&) = delete;

    const std::string& Id() const { return m_Id; }

    /// Records one outcome; false once a write has failed (the record then stays open, so the
    /// next start settles it from the folder instead of trusting it).
    /// A rename to the very same name changes nothing and is passed over, as in the plan.
    bool Done(const TFileOutcome& outcome);
    /// The same, told by the errno and the name the change gave (a copy's, looked at once made).
    bool Done(int error, const std::string& newName);

    /// Proves the file `name` of the run's folder, which the next change of the run is about to
    /// change, and writes its proof before returning, so that a change cut short by a kill is
    /// still known by it. Does nothing where the record does not prove its files. 0 with the
    /// proof in `proof`, or why the file could not be proven; a failed write shows in Error().
    int Prove(const std::string& name, TFileProof& proof);
    bool Proves() const { return m_Proves; }

    /// Writes the last outcomes and the end of the record, then trims the history; 0 or an
    /// errno, in which case the record stays open.
    int Close(bool stopped);

    /// The first failed write's errno, or 0.
    int Error() const;

private:
    friend class TJournal;
    /// `fd` is the record, `folderFd` the run's folder (where a copy made is looked at);
    /// `afterClose` trims the history. Where the record proves its files (`proves`), each
    /// is proven by Prove before its change. Its writes and looks go through `calls`.
    TJournalWriter(std::string id, int fd, int folderFd, std::vector<TChangeKind> kinds,
                   std::function<void()> afterClose, bool proves, const TPosixCalls& calls);

    void FlushRange();
    int WriteHeld();

    mutable std::mutex m_Mutex;
    TPosixCalls m_Calls;
    std::string m_Id;
    TFd m_Fd;
    TFd m_FolderFd;
    std::vector<TChangeKind> m_Kinds;
    std::function<void()> m_AfterClose;
    std::size_t m_Next = 0;
    std::size_t m_RangeFirst = 0;
    std::size_t m_RangeCount = 0;
    std::size_t m_HeldCount = 0;
    std::size_t m_DoneCount = 0;
    std::size_t m_RefusedCount = 0;
    std::int64_t m_LastWriteMs = 0;
    std::string m_Held;
    int m_Error = 0;
    bool m_Proves = false;
    bool m_Closed = false;
};

} // namespace quavine
