#pragma once

#include "engine/fs/FileProof.h"
#include "engine/fs/FileSystem.h"
#include "engine/names/Parameters.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quavine {

/// What one line of a record's plan changes.
enum class TChangeKind : char
{
    ckRename = 'R', ///< OldName renamed to NewName
    ckCopy = 'C',   ///< OldName copied to NewName
    ckTrash = 'T',  ///< OldName, a copy made by an earlier run, moved to the trash
};

/// A row without a place in the list's order.
inline constexpr std::size_t NoOrder = std::numeric_limits<std::size_t>::max();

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
    /// A copy's name that another file had when the run was planned: the run refused it, so
    /// the file under it is never the run's.
    bool Taken = false;
    /// The folder of the file below the run's folder, empty for the run's folder itself.
    std::string Folder;
    /// The file's place in the list's order, where the run followed one.
    std::size_t Order = NoOrder;
    /// What the file was right before its change: from the row itself, or from the line the run
    /// wrote right before it changed the file.
    TFileProof Proof;
    bool HasProof = false;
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
    /// The run wrote that it was about to change the file: in a record that proves its files,
    /// an entry without it was never reached.
    bool Reached = false;
};

/// One step of a run of several, in the order they apply to each name.
struct TRecordStep
{
    std::int32_t Operation = 0;
    TParameters Parameters;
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
    /// The steps of a run of several; empty for a run of one page.
    std::vector<TRecordStep> Steps;
    /// Each file is proven right before its change, and the record says so before the change:
    /// the folder's inode numbers or times cannot tell its files apart.
    bool Proves = false;

    /// Whether this is an undo's record, which names the run it undoes.
    bool UndoesRun() const { return !Undoes.empty(); }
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
    /// Entries the run wrote it was about to change and did not mark: of a record cut short,
    /// those it may have changed after its last batch of marks.
    std::size_t ReachedUnmarked = 0;
    int Version = 0;
    bool Stopped = false;
    TRecordState State = TRecordState::rsOpen;
};

} // namespace quavine
