#pragma once

#include "engine/fs/FileSystem.h"
#include "engine/history/Journal.h"
#include "engine/history/Trash.h"
#include "engine/outcome/UndoReason.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quavine {

/// One change put back, or kept with its reason. Name is the file's name now; Target the name
/// it goes back to (empty for a copy, which goes to the trash).
struct TUndoOutcome
{
    TChangeKind Kind = TChangeKind::ckRename;
    std::string Name;
    std::string Target;
    TUndoReason Reason = TUndoReason::urNone;
    int Error = 0;
};

/// Why an undo did not start at all.
enum class TUndoBlock : std::uint8_t
{
    ubNone,
    ubGone,          ///< the record is no longer in the history, or cannot be read
    ubDamaged,       ///< the record is damaged and was set aside (Problem)
    ubBusy,          ///< the run is still going, in this or another instance
    ubUndone,        ///< already undone, in this or another instance
    ubFolderGone,    ///< the folder cannot be reached (Error)
    ubFolderChanged, ///< the path leads to another folder than the one the run changed
    ubJournal,       ///< the undo's own record cannot be written (Error)
    ubFolderBusy,    ///< a run or an undo of another instance is going on in the folder
    ubRemounted,     ///< the folder's file system was mounted again, and the run's files differ
};

/// What an undo that started did.
struct TUndoDone
{
    std::size_t Done = 0;
    std::size_t Refused = 0;
    bool Stopped = false;
    /// The trash refused a copy for want of room, and the undo ended there.
    bool TrashFull = false;
    std::string Id; ///< the undo's own record
};

/// Why an undo did not start, beside the errno where a system call tells it.
struct TUndoRefusal
{
    TUndoBlock Block = TUndoBlock::ubNone;
    std::string Problem; ///< what is wrong with a damaged record
};

using TUndoResult = TExpected<TUndoDone, TUndoRefusal>;

/// The block of `result`: ubNone for an undo that started.
inline TUndoBlock BlockOf(const TUndoResult& result)
{
    return result ? TUndoBlock::ubNone : result.Reason().Block;
}

struct TUndoHooks
{
    /// Each change as it is put back or kept, kept ones first.
    std::function<void(const TUndoOutcome&)> Outcome;
    /// Told once the undo is recorded, before its first change, with how many changes it will
    /// try; the outcomes after it are those changes.
    std::function<void(std::size_t)> Planned;
    std::stop_token Stop;
};

/// The record the Undo command takes: the most recent run that is not undone and is not an undo
/// itself; one cut short counts even when it recorded nothing, as it may have done some.
std::optional<TJournalRecord> LatestUndoable(const std::vector<TJournalRecord>& history);

/// How many changes an undo of `run` would try now, told from the ends of the records in
/// `history` (newest first) alone: what the run did, or what a run cut short planned and did not
/// record as refused, less what its earlier undos put back or found gone.
std::size_t LeftToUndo(const TJournalRecord& run, const std::vector<TJournalRecord>& history);

/// Puts back what record `id` did, newest change first, journalled ahead as a run of its own:
/// a rename goes back only while the file under the new name is the one renamed and the old
/// name is free; a copy goes to the trash only while it is the very file made, unchanged.
/// Entries of a record cut short that it did not mark are settled by the folder as it is.
TUndoResult Undo(const TJournal& journal, const std::string& id, TFileSystem& fileSystem,
                 TTrash& trash, const TUndoHooks& hooks);

} // namespace quavine
