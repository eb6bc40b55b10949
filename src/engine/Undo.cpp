/*
 * Takes back a recorded run by planning the reverse steps, journalling them as a record of their
 * own and then carrying them out. Undo holds the journal lock while it checks the record and the
 * folder, lets TUndoPlanner build the plan and begins the new record; the file work itself runs
 * after the lock is gone. The planner walks the record backwards against TFolderState, a model of
 * the folder that takes on each planned rename or removal. Files that can't go back are reported
 * through the Outcome hook and counted as refused, both while planning and while carrying out.
 * LatestUndoable picks a record worth offering from the history.
 */
#include "Undo.h"

#include <cerrno>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quavine {
namespace {

// An undo in any other state, such as one cut short, doesn't count, so the run it was taking back
// can be undone again.
bool Counts(TRecordState state)
{
    return state == TRecordState::rsClosed || state == TRecordState::rsInProgress;
}

/// The folder's names and inodes, kept up to date with the undo as it is planned, so that each
/// change is judged by the folder as the later changes will have left it.
class TFolderState
{
public:
    explicit TFolderState(const TListing& listing)
    {
        m_Inodes.reserve(listing.Names.size() * 2);
        // A name without an inode in the listing gets 0, which PlanRename accepts only for an
        // entry whose own inode is 0 too.
        for (std::size_t i = 0; i < listing.Names.size(); ++i)
            m_Inodes.emplace(listing.Names[i], i < listing.Inodes.size() ? listing.Inodes[i] : 0);
    }

    // Null means that the name is free at this point of the plan.
    const std::uint64_t* Find(const std::string& name) const
    {
        const auto it = m_Inodes.find(name);
        return it == m_Inodes.end() ? nullptr : &it->second;
    }

    void Move(const std::string& from, const std::string& to)
    {
        // Extracting the node changes the key and keeps the inode with it. The insert would drop
        // the node if `to` were taken, so the caller must have found that name free.
        auto node = m_Inodes.extract(from);
        if (node.empty())
            return;
        node.key() = to;
        m_Inodes.insert(std::move(node));
    }

    void Remove(const std::string& name) { m_Inodes.erase(name); }

private:
    std::unordered_map<std::string, std::uint64_t> m_Inodes;
};

/// Plans an undo of one record: what goes back, in which order, and what is kept and why.
class TUndoPlanner
{
public:
    TUndoPlanner(const TJournalRecord& record, const TListing& listing, TFileSystem& fileSystem,
                 const TUndoHooks& hooks)
        : m_Record(record), m_Folder(listing), m_FileSystem(fileSystem), m_Hooks(hooks),
          m_Settle(record.State != TRecordState::rsClosed)
    {}

    std::vector<TJournalEntry> Plan()
    {
        // Last change first. If a run did b to c and then a to b, the way back is b to a, which
        // frees b, and then c to b; in forward order c would find b still occupied. Marks[i]
        // belongs to Entries[i].
        for (std::size_t i = m_Record.Entries.size(); i-- > 0;) {
            const TJournalEntry& entry = m_Record.Entries[i];
            const TEntryMark& mark = m_Record.Marks[i];
            if (mark.State == TEntryState::esRefused)
                continue;
            if (mark.State == TEntryState::esUnmarked && !m_Settle)
                continue; // a closed record marks all it did
            switch (entry.Kind) {
            case TChangeKind::ckRename:
                PlanRename(entry, mark.State == TEntryState::esDone);
                break;
            case TChangeKind::ckCopy:
                PlanCopy(entry, mark);
                break;
            case TChangeKind::ckTrash:
                // A trashed file isn't brought back here; it is only reported as kept.
                if (mark.State == TEntryState::esDone)
                    Keep(TChangeKind::ckTrash, entry.OldName, {}, TUndoReason::urInTrash, 0);
                break;
            }
        }
        // The move empties the member, so Plan gives its result once. Refused is complete only
        // after it has run.
        return std::move(m_Plan);
    }

    std::size_t Refused() const { return m_Refused; }

private:
    void Keep(TChangeKind kind, const std::string& name, const std::string& target,
              TUndoReason reason, int error)
    {
        ++m_Refused;
        if (m_Hooks.Outcome)
            m_Hooks.Outcome(TUndoOutcome{kind, name, target, reason, error});
    }

    void PlanRename(const TJournalEntry& entry, bool marked)
    {
        if (entry.OldName == entry.NewName)
            return;
        const std::uint64_t* atNew = m_Folder.Find(entry.NewName);
        const std::uint64_t* atOld = m_Folder.Find(entry.OldName);
        // An entry without an inode accepts whatever file now has the new name.
        const bool sameFile = atNew != nullptr && (entry.Inode == 0 || *atNew == entry.Inode);
        if (!marked) {
            // Cut short before it was recorded: done if the old name is gone and the new one
            // holds the very file.
            if (atOld != nullptr || !sameFile || entry.Inode == 0)
                return;
        }
        // Only marked entries get here without a file at the new name, since unmarked ones needed
        // sameFile above.
        if (atNew == nullptr) {
            // An undo cut short may already have put it back.
            if (atOld == nullptr || entry.Inode == 0 || *atOld != entry.Inode)
                Keep(entry.Kind, entry.NewName, entry.OldName, TUndoReason::urMissing, ENOENT);
            return;
        }
        if (!sameFile) {
            Keep(entry.Kind, entry.NewName, entry.OldName, TUndoReason::urReplaced, 0);
            return;
        }
        // Judged by the modelled folder: an old name that an earlier step of this plan vacates
        // already counts as free.
        if (atOld != nullptr) {
            Keep(entry.Kind, entry.NewName, entry.OldName, TUndoReason::urOccupied, EEXIST);
            return;
        }
        // The names are swapped: a recorded a to b becomes b to a, so OldName is the name the file
        // has now.
        m_Plan.push_back(
            TJournalEntry{TChangeKind::ckRename, entry.Inode, entry.NewName, entry.OldName, 0, 0});
        m_Folder.Move(entry.NewName, entry.OldName);
    }

    void PlanCopy(const TJournalEntry& entry, const TEntryMark& mark)
    {
        TFileStatus now;
        const int error = m_FileSystem.Status(m_Record.Header.Folder, entry.NewName, now);
        if (mark.State == TEntryState::esUnmarked) {
            // Cut short before it was recorded: a copy keeps its source's size and time, and
            // is a file of its own.
            TFileStatus source;
            // A second hard link to the source would match it in size and time as well, so
            // SameFile rules it out. An unmarked copy that fails a test is passed over without
            // being reported or counted.
            if (error != 0 || !now.Regular ||
                m_FileSystem.Status(m_Record.Header.Folder, entry.OldName, source) != 0 ||
                source.SameFile(now) || source.Size != now.Size ||
                source.ModifiedNs != now.ModifiedNs)
                return;
        } else if (error != 0) {
            Keep(entry.Kind, entry.NewName, {}, TUndoReason::urMissing, error);
            return;
        } else if (mark.Made.Inode == 0 || now.Inode != mark.Made.Inode) {
            // An unknown inode is refused here, whereas PlanRename lets it pass.
            Keep(entry.Kind, entry.NewName, {}, TUndoReason::urReplaced, 0);
            return;
        } else if (now.Size != mark.Made.Size || now.ModifiedNs != mark.Made.ModifiedNs) {
            // A copy made with 10 bytes that now has 12 was edited since, so it stays.
            Keep(entry.Kind, entry.NewName, {}, TUndoReason::urChanged, 0);
            return;
        }
        // Undoing a copy means trashing it. Inode, size and time go into the entry so that Undo
        // can compare them again just before the move.
        m_Plan.push_back(TJournalEntry{
            TChangeKind::ckTrash, now.Inode, entry.NewName, {}, now.Size, now.ModifiedNs});
        m_Folder.Remove(entry.NewName);
    }

    const TJournalRecord& m_Record;
    TFolderState m_Folder;
    TFileSystem& m_FileSystem;
    const TUndoHooks& m_Hooks;
    // True for a record that isn't closed: its unmarked entries may have happened and are checked
    // against the files.
    const bool m_Settle;
    std::vector<TJournalEntry> m_Plan;
    std::size_t m_Refused = 0;
};

/// Whether a record is undone, or being undone, by another.
bool IsUndone(const TJournal& journal, const std::string& id)
{
    for (const TJournalRecord& record : journal.History())
        if (record.Header.Undoes == id && Counts(record.State))
            return true;
    return false;
}

} // namespace

std::optional<TJournalRecord> LatestUndoable(const std::vector<TJournalRecord>& history)
{
    // The views point into `history`, which must stay unchanged while the set is in use.
    std::unordered_set<std::string_view> undone;
    for (const TJournalRecord& record : history)
        if (record.Header.IsUndo() && Counts(record.State))
            undone.insert(record.Header.Undoes);
    // The first match is returned, so the history has to come newest first for it to be the
    // latest.
    for (const TJournalRecord& record : history) {
        if (record.Header.IsUndo() || record.State == TRecordState::rsInProgress ||
            undone.contains(record.Id))
            continue;
        // A record that was cut short passes even with a count of 0, because a change may have
        // happened before it could be marked.
        if (record.State == TRecordState::rsClosed && record.DoneCount == 0)
            continue;
        return record;
    }
    return std::nullopt;
}

TUndoResult Undo(const TJournal& journal, const std::string& id, TFileSystem& fileSystem,
                 TTrash& trash, const TUndoHooks& hooks)
{
    TUndoResult result;
    std::vector<TJournalEntry> plan;
    // Declared outside the block because the writer is needed after the lock has been released.
    std::unique_ptr<TJournalWriter> writer;
    std::string folder;
    {
        // Chosen and journalled under the lock, so that two instances never undo one run twice.
        const TJournal::TLock lock(journal);
        if (lock.Error() != 0) {
            result.Block = TUndoBlock::ubJournal;
            result.Error = lock.Error();
            return result;
        }
        const std::optional<TJournalRecord> record = journal.Read(id);
        if (!record) {
            result.Block = TUndoBlock::ubGone;
            return result;
        }
        if (record->State == TRecordState::rsInProgress) {
            result.Block = TUndoBlock::ubBusy;
            return result;
        }
        // Checked under the same lock that covers Begin below; otherwise two instances could both
        // pass this test.
        if (IsUndone(journal, id)) {
            result.Block = TUndoBlock::ubUndone;
            return result;
        }
        folder = record->Header.Folder;
        TFileStatus folderStatus;
        // The empty name asks for the status of the folder itself.
        if (const int error = fileSystem.Status(folder, {}, folderStatus); error != 0) {
            result.Block = TUndoBlock::ubFolderGone;
            result.Error = error;
            return result;
        }
        // Another folder may now stand at the same path, so device and inode must both match. A
        // record without a folder inode can't be checked and is refused.
        if (record->Header.FolderInode == 0 || folderStatus.Device != record->Header.FolderDevice ||
            folderStatus.Inode != record->Header.FolderInode) {
            result.Block = TUndoBlock::ubFolderChanged;
            return result;
        }
        const TListing listing = fileSystem.ListFolder(folder);
        if (listing.Error != 0) {
            result.Block = TUndoBlock::ubFolderGone;
            result.Error = listing.Error;
            return result;
        }
        TUndoPlanner planner(*record, listing, fileSystem, hooks);
        // The Outcome hook already runs here for files that are kept, while the lock is still
        // held.
        plan = planner.Plan();
        result.Refused = planner.Refused();

        TJournalHeader header;
        header.Folder = folder;
        header.Operation = record->Header.Operation;
        header.Undoes = id;
        int error = 0;
        // The whole plan is journalled before the first file is touched. An empty plan gets a
        // record as well.
        writer = journal.Begin(header, plan, error);
        if (!writer) {
            result.Block = TUndoBlock::ubJournal;
            result.Error = error;
            return result;
        }
        result.Id = writer->Id();
    }

    for (std::size_t k = 0; k < plan.size(); ++k) {
        // Asked only between entries, so a stop never interrupts a single rename or move to the
        // trash.
        if (hooks.Stop.stop_requested()) {
            result.Stopped = true;
            break;
        }
        const TJournalEntry& entry = plan[k];
        TUndoOutcome outcome{entry.Kind, entry.OldName, entry.NewName, TUndoReason::urNone, 0};
        if (entry.Kind == TChangeKind::ckRename) {
            // Rename doesn't replace anything, so a name taken since planning comes back as
            // EEXIST.
            outcome.Error = fileSystem.Rename(folder, entry.OldName, entry.NewName);
            if (outcome.Error != 0)
                outcome.Reason =
                    outcome.Error == EEXIST ? TUndoReason::urOccupied : TUndoReason::urFailed;
        } else {
            // Looked at again right before: the copy may have changed since the plan.
            TFileStatus now;
            const int error = fileSystem.Status(folder, entry.OldName, now);
            if (error != 0) {
                outcome.Reason = TUndoReason::urMissing;
                outcome.Error = error;
            } else if (now.Inode != entry.Inode) {
                outcome.Reason = TUndoReason::urReplaced;
                // Status succeeded, so an errno is supplied here: with Error left at 0 the entry
                // would be journalled and counted as done.
                outcome.Error = ESTALE;
            } else if (now.Size != entry.Size || now.ModifiedNs != entry.ModifiedNs) {
                outcome.Reason = TUndoReason::urChanged;
                outcome.Error = ESTALE;
            } else if ((outcome.Error = trash.MoveToTrash(folder, entry.OldName)) != 0) {
                outcome.Reason = TUndoReason::urTrashFailed;
            }
        }
        // Failures are recorded too, under k, the entry's position in the plan given to Begin.
        writer->Done(TFileOutcome{k, entry.OldName, entry.NewName, outcome.Error});
        if (outcome.Error == 0)
            ++result.Done;
        else
            ++result.Refused;
        if (hooks.Outcome)
            hooks.Outcome(outcome);
    }
    writer->Close(result.Stopped);
    return result;
}

} // namespace quavine
