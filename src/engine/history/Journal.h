#pragma once

#include "engine/fs/FileSystem.h"
#include "engine/names/Parameters.h"
#include "engine/run/Executor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quavine {

/// What one line of a record's plan changes.
enum class TChangeKind : char
{
    ckRename = 'R', ///< OldName renamed to NewName
    ckCopy = 'C',   ///< OldName copied to NewName
    ckTrash = 'T',  ///< OldName, a copy made by an earlier run, moved to the trash
};

/// One planned change. Inode is the file's as the listing gave it (0 where unknown); a trash
/// line also holds the size and modification time the copy had when it was made.
struct TJournalEntry
{
    TChangeKind Kind = TChangeKind::ckRename;
    std::uint64_t Inode = 0;
    std::string OldName;
    std::string NewName;
    std::uint64_t Size = 0;
    std::int64_t ModifiedNs = 0;
};

enum class TEntryState : std::uint8_t
{
    esUnmarked, ///< nothing recorded: not reached, or done after the last batch of a run cut short
    esDone,
    esRefused,
};

/// What the record says of one entry; a copy made holds the copy's status taken right after.
struct TEntryMark
{
    TEntryState State = TEntryState::esUnmarked;
    int Error = 0;
    TFileStatus Made;
};

/// The head of a record: when, where, what. Undoes names the record an undo undoes.
struct TJournalHeader
{
    std::int64_t Time = 0; ///< seconds since the epoch
    std::string Folder;
    std::uint64_t FolderDevice = 0;
    std::uint64_t FolderInode = 0;
    std::int32_t Operation = 0;
    TParameters Parameters;
    std::string Undoes;

    bool IsUndo() const { return !Undoes.empty(); }
};

enum class TRecordState : std::uint8_t
{
    rsInProgress, ///< its writer still holds it
    rsClosed,
    rsInterrupted, ///< cut short by a crash or a kill, found later
    rsOpen,        ///< not closed and no longer held: not yet marked interrupted
};

/// A record as read back.
struct TJournalRecord
{
    std::string Id;
    TJournalHeader Header;
    std::vector<TJournalEntry> Entries; ///< empty when read without them
    std::vector<TEntryMark> Marks;      ///< parallel to Entries when read with them
    std::size_t EntryCount = 0;
    std::size_t DoneCount = 0;
    std::size_t RefusedCount = 0;
    bool Stopped = false;
    TRecordState State = TRecordState::rsOpen;
};

/// The plan of a record as it goes on disk: each entry's line, already written out, and its kind.
/// A run's plan is made straight into it, so that no name of it is kept twice; given somewhere
/// to write, it hands its lines over a megabyte at a time, so that a plan of any length takes
/// the same memory.
class TRecordPlan
{
public:
    TRecordPlan() = default;
    /// `write` takes the lines and gives 0 or an errno; the first errno stops the writing.
    explicit TRecordPlan(std::function<int(std::string_view)> write);

    void Reserve(std::size_t entries);
    void Add(TChangeKind kind, std::uint64_t inode, std::string_view oldName,
             std::string_view newName, std::uint64_t size = 0, std::int64_t modifiedNs = 0);
    void Add(const TJournalEntry& entry);
    /// Every entry of `other`, after these.
    void Append(const TRecordPlan& other);
    /// Hands the lines held so far to the writer; 0 or the first errno it gave.
    int Flush();

    std::size_t Size() const { return m_Kinds.size(); }
    bool Empty() const { return m_Kinds.empty(); }
    /// The lines not yet handed over.
    const std::string& Lines() const { return m_Lines; }
    const std::vector<TChangeKind>& Kinds() const { return m_Kinds; }

private:
    std::string m_Lines;
    std::vector<TChangeKind> m_Kinds;
    std::function<int(std::string_view)> m_Write;
    int m_Error = 0;
};

class TJournalWriter;

/// The history of runs: one text file per record in a folder of its own, shared by every
/// instance of the program (a lock file is held around each change of the folder).
class TJournal
{
public:
    static constexpr std::size_t DefaultMaxRecords = 100;
    static constexpr std::uint64_t DefaultMaxBytes = 50ULL * 1024 * 1024;

    explicit TJournal(std::string folder, std::size_t maxRecords = DefaultMaxRecords,
                      std::uint64_t maxBytes = DefaultMaxBytes);

    /// $XDG_STATE_HOME/Belvarn/Quavine, by default ~/.local/state/Belvarn/Quavine.
    static std::string DefaultFolder();

    const std::string& Folder() const { return m_Folder; }

    /// Writes and syncs the record of a run before it starts; nullptr with the errno when it
    /// cannot, and then the run must not start. The header's time, device and inode are filled
    /// in here.
    std::unique_ptr<TJournalWriter> Begin(TJournalHeader header, const TRecordPlan& plan,
                                          int& error) const;
    /// The same, with the plan's `entries` lines written by `fill` as it makes them.
    std::unique_ptr<TJournalWriter> Begin(TJournalHeader header, std::size_t entries,
                                          const std::function<void(TRecordPlan&)>& fill,
                                          int& error) const;
    std::unique_ptr<TJournalWriter> Begin(TJournalHeader header,
                                          const std::vector<TJournalEntry>& plan, int& error) const;

    /// Marks every record cut short as interrupted, and sets aside every record that cannot be
    /// read so that it is reported only once; gives one line per record set aside.
    std::vector<std::string> Recover() const;

    /// Every readable record, newest first, without entries.
    std::vector<TJournalRecord> History() const;

    /// One record with its entries and marks; nullopt when it is gone or cannot be read.
    std::optional<TJournalRecord> Read(const std::string& id) const;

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
    std::optional<TJournalRecord> ReadSummary(const std::string& file) const;
    std::optional<TJournalRecord> ReadFile(const std::string& file, bool withEntries,
                                           std::string* problem, bool checkLock = true) const;

    /// How deep this object's own lock is taken; a copy starts without it.
    struct TDepth
    {
        int Value = 0;
        TDepth() = default;
        TDepth(const TDepth&) {}
        TDepth& operator=(const TDepth&) { return *this; }
    };

    std::string m_Folder;
    std::size_t m_MaxRecords;
    std::uint64_t m_MaxBytes;
    mutable TDepth m_LockDepth;
};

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

    /// Writes the outcomes held so far; 0 or an errno.
    int Flush();

    /// Writes the last outcomes and the end of the record, then trims the history; 0 or an
    /// errno, in which case the record stays open.
    int Close(bool stopped);

    /// The first failed write's errno, or 0.
    int Error() const;

private:
    friend class TJournal;
    TJournalWriter(TJournal journal, std::string id, int fd, int folderFd,
                   std::vector<TChangeKind> kinds);

    void FlushRange();
    int WriteHeld();

    mutable std::mutex m_Mutex;
    TJournal m_Journal;
    std::string m_Id;
    int m_Fd;
    int m_FolderFd;
    std::vector<TChangeKind> m_Kinds;
    std::size_t m_Next = 0;
    std::size_t m_RangeFirst = 0;
    std::size_t m_RangeCount = 0;
    std::size_t m_HeldCount = 0;
    std::size_t m_DoneCount = 0;
    std::size_t m_RefusedCount = 0;
    std::int64_t m_LastWriteMs = 0;
    std::string m_Held;
    int m_Error = 0;
    bool m_Closed = false;
};

/// Whether the run leaves the file of `outcome` as it is: a rename to the very same name. Such
/// files are neither recorded nor undone.
bool LeavesAsItIs(TChangeKind kind, const TFileOutcome& outcome);

/// The changes a run of `input` will attempt, in run order, added to `plan`: the executor's own
/// names, computed without touching a file. `inodes` is parallel to input.Names (or empty).
void PlanEntries(const TExecuteInput& input, std::span<const std::uint64_t> inodes,
                 TRecordPlan& plan);
/// How many changes a run of `input` will attempt.
std::size_t CountEntries(const TExecuteInput& input);

/// The name of an operation as the journal and the undo box give it ("Insert", "Rename"...).
const char* OperationName(std::int32_t operation);

} // namespace quavine
