#pragma once

#include "engine/base/Expected.h"
#include "engine/fs/PosixCalls.h"
#include "engine/fs/StateFolder.h"
#include "engine/history/JournalRecord.h"
#include "engine/history/JournalWriter.h"
#include "engine/history/RecordPlan.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quavine {

/// Why a record cannot be read: gone or unreadable (with the errno), or damaged.
struct TRecordFault
{
    /// The record's text does not read as a record; Read sets such a record aside.
    bool Damaged = false;
    std::string Problem; ///< what is wrong with it, in words
};

using TRecordRead = TExpected<TJournalRecord, TRecordFault>;

/// The history of runs: one text file per record in a folder of its own, shared by every
/// instance of the program (a lock file is held around each change of the folder).
class TJournal
{
public:
    static constexpr std::size_t DefaultMaxRecords = 100;
    static constexpr std::uint64_t DefaultMaxBytes = 50ULL * 1024 * 1024;

    /// Every system call on the history and on the record of a run goes through `calls`.
    explicit TJournal(std::string folder, std::size_t maxRecords = DefaultMaxRecords,
                      std::uint64_t maxBytes = DefaultMaxBytes,
                      const TPosixCalls& calls = TPosixCalls::System());

    /// $XDG_STATE_HOME/Belvarn/Quavine, by default ~/.local/state/Belvarn/Quavine.
    static std::string DefaultFolder();

    const std::string& Folder() const { return m_Folder; }
    const TPosixCalls& Calls() const { return m_Calls; }

    /// Whether the folder can be trusted with the records read back from it (CheckStateFolder).
    /// A folder that cannot is never read, and no record is begun in it.
    TFolderTrust Trust() const;
    /// Keeps no records from now on, in this journal and every copy of it: runs go without one,
    /// and nothing is offered to undo. For a session whose folder cannot be trusted.
    void KeepNoRecords() const { *m_Off = true; }
    bool KeepsRecords() const { return !*m_Off; }

    /// Writes and syncs the record of a run before it starts, its plan's `entries` lines
    /// written by `fill` as it makes them, and gives its writer; the errno when it cannot, and
    /// then the run must not start. The header's time, device and inode are filled in here.
    TExpected<std::unique_ptr<TJournalWriter>>
    Begin(TJournalHeader header, std::size_t entries,
          const std::function<void(TRecordPlan&)>& fill) const;

    /// Marks every record cut short as interrupted, and sets aside every record that cannot be
    /// read so that it is reported only once; gives one line per record set aside.
    std::vector<std::string> Recover() const;

    /// Every readable record, newest first, without entries.
    std::vector<TJournalRecord> History() const;

    /// One record with its entries and marks, or why it cannot be read. A record found damaged
    /// is set aside.
    TRecordRead Read(const std::string& id) const;

    /// Drops the oldest records beyond the limits; a record still being written stays.
    void Trim() const;

    /// The lock around a change of the history; taken by Begin, Recover and Trim themselves,
    /// and by whoever must choose a record and begin another without a change in between.
    class TLock
    {
    public:
        explicit TLock(const TJournal& journal);
        ~TLock();
        TLock(const TLock&) = delete;
        TLock& operator=(const TLock&) = delete;
        int Error() const { return m_Error; }

    private:
        const TJournal& m_Journal;
        int m_Fd = -1;
        int m_Error = 0;
        bool m_Outer = false;
    };

private:
    int Prepare() const;
    std::vector<std::string> RecordFiles() const;
    /// The record without its entries, its counts taken from its last line when it is closed.
    TRecordRead ReadSummary(const std::string& file) const;
    /// A record still being written (its lock held, when `checkLock`) whose text does not read
    /// is not damaged: it may have been read between two of its writes.
    TRecordRead ReadFile(const std::string& file, bool withEntries, bool checkLock = true) const;
    /// Renames a damaged record so that it is no longer read as one.
    void SetAside(const std::string& file) const;

    /// How deep this object's own lock is taken; a copy starts without it.
    struct TDepth
    {
        int Value = 0;
        TDepth() = default;
        TDepth(const TDepth&) {}
        TDepth& operator=(const TDepth&) { return *this; }
    };

    std::string m_Folder;
    /// Shared by the copies: the window's controllers each hold one.
    std::shared_ptr<std::atomic<bool>> m_Off = std::make_shared<std::atomic<bool>>(false);
    std::size_t m_MaxRecords;
    std::uint64_t m_MaxBytes;
    TPosixCalls m_Calls;
    mutable TDepth m_LockDepth;
};

/// Why a file named like a record is not read as one: opened as OpenOwnFile opens records, it
/// failed with `error`.
std::string NotOwnRecord(int error);

} // namespace quavine
