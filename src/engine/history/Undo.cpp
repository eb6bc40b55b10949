#include "engine/history/Undo.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/FileIdentity.h"
#include "engine/names/NameTable.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

namespace quavine {
namespace {

const std::string NoName;
// How many names ahead a loop over the folder's table asks for their slots: far enough for the
// memory to answer, near enough for the slots to stay in the cache.
constexpr std::size_t LookAhead = 12;

/// Whether an undo leaves nothing of its run to try again: it is still going, or it ended having
/// put back every change it weighed. One stopped, cut short or that kept changes leaves the run
/// undoable, and the next undo tries what is left.
bool UndoesAll(const TJournalRecord& undo)
{
    return undo.State == TRecordState::rsInProgress ||
           (undo.State == TRecordState::rsClosed && !undo.Stopped && undo.RefusedCount == 0);
}

/// The folder's names and inodes, kept up to date with the undo as it is planned, so that each
/// change is judged by the folder as the later changes will have left it. The names are those of
/// the listing and of the record, which outlive the planning.
class TFolderState
{
public:
    /// `moves`: how many names the planning may move, so that the table never grows.
    TFolderState(const TListing& listing, std::size_t moves)
        : m_Table(listing.Names.size() + moves + 16)
    {
        const std::size_t count = listing.Names.size();
        std::vector<std::uint64_t> hashes;
        hashes.reserve(count);
        m_Names.reserve(count);
        m_Inodes.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            hashes.push_back(HashName(listing.Names[i]));
            m_Names.emplace_back(listing.Names[i]);
            m_Inodes.push_back(i < listing.Inodes.size() ? listing.Inodes[i] : 0);
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (i + LookAhead < count)
                m_Table.Prefetch(hashes[i + LookAhead]);
            m_Table.Add(hashes[i], static_cast<std::uint32_t>(i));
        }
    }

    /// Brings what a look at `name` reads into the cache, a few entries before the look, in
    /// three steps: its slots, then the view of the name they lead to, then that name's bytes.
    void Prefetch(std::string_view name, int step) const
    {
        const std::uint64_t hash = HashName(name);
        if (step == 0) {
            m_Table.Prefetch(hash);
            return;
        }
        const std::uint32_t id = m_Table.Candidate(hash);
        if (id == TNameTable::None)
            return;
        if (step == 1)
            __builtin_prefetch(&m_Names[id]);
        else
            __builtin_prefetch(m_Names[id].data());
    }

    /// A name looked up, kept so that a move of it needs no second look.
    struct TSpot
    {
        std::uint64_t Hash = 0;
        std::uint32_t Id = TNameTable::None;
    };

    TSpot Look(std::string_view name) const
    {
        const std::uint64_t hash = HashName(name);
        return {hash, IdOf(name, hash)};
    }

    /// The inode of the file at `spot`, or null when no file has the name.
    const std::uint64_t* Inode(const TSpot& spot) const
    {
        return spot.Id == TNameTable::None ? nullptr : &m_Inodes[spot.Id];
    }

    /// The file at `from` takes the name `to`, which no file has; `to` is `toSpot`'s name.
    void Move(const TSpot& from, std::string_view to, const TSpot& toSpot)
    {
        m_Table.Remove(from.Hash, from.Id);
        m_Names[from.Id] = to;
        m_Table.Add(toSpot.Hash, from.Id);
    }

    void Remove(std::string_view name)
    {
        const std::uint64_t hash = HashName(name);
        if (const std::uint32_t id = IdOf(name, hash); id != TNameTable::None)
            m_Table.Remove(hash, id);
    }

private:
    std::uint32_t IdOf(std::string_view name, std::uint64_t hash) const
    {
        return m_Table.Find(name, hash, [this](std::uint32_t id) { return m_Names[id]; });
    }

    TNameTable m_Table;
    std::vector<std::string_view> m_Names; ///< by id
    std::vector<std::uint64_t> m_Inodes;   ///< by id
};

/// One change of an undo, its names those of its entry in the record: a rename back, or a copy
/// to the trash while it is still the file with this inode, size and time. A change the planning
/// keeps is recorded too, refused, so that the history knows the run is not all undone.
struct TUndoStep
{
    TChangeKind Kind = TChangeKind::ckRename;
    std::size_t Entry = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    int KeptError = 0;
};

/// Plans an undo of one record: what goes back, in which order, and what is kept and why.
class TUndoPlanner
{
public:
    /// `putBack`: the new names of the changes that earlier undos of the record put back.
    /// `byInode`: whether the folder's inodes identify its files; where not, a file is known by
    /// its size and time as the run recorded them, and a copy by its bytes against its source.
    TUndoPlanner(const TJournalRecord& record, const TListing& listing, TFileSystem& fileSystem,
                 const TUndoHooks& hooks, const std::unordered_set<std::string>& putBack,
                 bool byInode)
        : m_Record(record), m_Folder(listing, record.Entries.size()), m_FileSystem(fileSystem),
          m_Hooks(hooks), m_PutBack(putBack), m_Settle(record.State != TRecordState::rsClosed),
          m_ByInode(byInode)
    {}

    /// The steps, newest change first.
    std::vector<TUndoStep> Plan()
    {
        m_Steps.reserve(m_Record.Entries.size());
        for (std::size_t i = m_Record.Entries.size(); i-- > 0;) {
            if (i >= LookAhead) {
                const TJournalEntry& ahead = m_Record.Entries[i - LookAhead];
                m_Folder.Prefetch(ahead.NewName, 0);
                m_Folder.Prefetch(ahead.OldName, 0);
            }
            if (i >= LookAhead / 2)
                m_Folder.Prefetch(m_Record.Entries[i - LookAhead / 2].NewName, 1);
            if (i >= LookAhead / 4)
                m_Folder.Prefetch(m_Record.Entries[i - LookAhead / 4].NewName, 2);
            const TJournalEntry& entry = m_Record.Entries[i];
            const TEntryMark& mark = m_Record.Marks[i];
            if (mark.State == TEntryState::esRefused)
                continue;
            if (mark.State == TEntryState::esUnmarked && !m_Settle)
                continue; // a closed record marks all it did
            if (!m_PutBack.empty() && m_PutBack.contains(entry.NewName))
                continue;
            switch (entry.Kind) {
            case TChangeKind::ckRename:
                if (m_ByInode)
                    PlanRename(i, mark.State == TEntryState::esDone);
                else
                    PlanRenameByStatus(i, mark);
                break;
            case TChangeKind::ckCopy:
                PlanCopy(i, mark);
                break;
            case TChangeKind::ckTrash:
                if (mark.State == TEntryState::esDone)
                    Keep(i, entry.OldName, {}, TUndoReason::urInTrash, 0);
                break;
            }
        }
        return std::move(m_Steps);
    }

    std::size_t Refused() const { return m_Refused; }
    /// What the planning kept that a later undo may yet put back, in the order it was told.
    std::vector<TUndoStep> TakeKept() { return std::move(m_Kept); }

private:
    void Keep(std::size_t index, const std::string& name, const std::string& target,
              TUndoReason reason, int error)
    {
        const TJournalEntry& entry = m_Record.Entries[index];
        const TChangeKind kind = entry.Kind;
        ++m_Refused;
        // A file that is gone, or in the trash already, is no more there for the next undo:
        // it does not keep the run undoable.
        if (reason != TUndoReason::urMissing && reason != TUndoReason::urInTrash)
            m_Kept.push_back(TUndoStep{kind == TChangeKind::ckRename ? kind : TChangeKind::ckTrash,
                                       index, entry.Inode, 0, 0, error != 0 ? error : ECANCELED});
        if (m_Hooks.Outcome)
            m_Hooks.Outcome(TUndoOutcome{kind, name, target, reason, error});
    }

    void PlanRename(std::size_t index, bool marked)
    {
        const TJournalEntry& entry = m_Record.Entries[index];
        if (entry.OldName == entry.NewName)
            return;
        const TFolderState::TSpot newSpot = m_Folder.Look(entry.NewName);
        const TFolderState::TSpot oldSpot = m_Folder.Look(entry.OldName);
        const std::uint64_t* atNew = m_Folder.Inode(newSpot);
        const std::uint64_t* atOld = m_Folder.Inode(oldSpot);
        const bool sameFile = atNew != nullptr && (entry.Inode == 0 || *atNew == entry.Inode);
        if (!marked) {
            // Cut short before it was recorded: done if the old name is gone and the new one
            // holds the very file.
            if (atOld != nullptr || !sameFile || entry.Inode == 0)
                return;
        }
        if (atNew == nullptr) {
            // An undo cut short may already have put it back.
            if (atOld == nullptr || entry.Inode == 0 || *atOld != entry.Inode)
                Keep(index, entry.NewName, entry.OldName, TUndoReason::urMissing, ENOENT);
            return;
        }
        if (!sameFile) {
            Keep(index, entry.NewName, entry.OldName, TUndoReason::urReplaced, 0);
            return;
        }
        if (atOld != nullptr) {
            Keep(index, entry.NewName, entry.OldName, TUndoReason::urOccupied, EEXIST);
            return;
        }
        m_Steps.push_back(TUndoStep{TChangeKind::ckRename, index, entry.Inode, 0, 0});
        m_Folder.Move(newSpot, entry.OldName, oldSpot);
    }

    /// A rename back in a folder whose inodes tell nothing: the file under the new name must
    /// have the size and time the run saw right after it renamed it.
    void PlanRenameByStatus(std::size_t index, const TEntryMark& mark)
    {
        const TJournalEntry& entry = m_Record.Entries[index];
        if (entry.OldName == entry.NewName)
            return;
        const TFolderState::TSpot newSpot = m_Folder.Look(entry.NewName);
        const TFolderState::TSpot oldSpot = m_Folder.Look(entry.OldName);
        const bool atNew = m_Folder.Inode(newSpot) != nullptr;
        const bool atOld = m_Folder.Inode(oldSpot) != nullptr;
        if (mark.State == TEntryState::esUnmarked && (atOld || !atNew))
            return; // not reached by the run cut short, or put back by an undo cut short
        if (!atNew) {
            if (!atOld)
                Keep(index, entry.NewName, entry.OldName, TUndoReason::urMissing, ENOENT);
            return;
        }
        TFileStatus now;
        if (!mark.Made.Regular ||
            m_FileSystem.Status(m_Record.Header.Folder, entry.NewName, now) != 0) {
            Keep(index, entry.NewName, entry.OldName, TUndoReason::urUnproven, 0);
            return;
        }
        if (!now.Regular || now.Size != mark.Made.Size || now.ModifiedNs != mark.Made.ModifiedNs) {
            Keep(index, entry.NewName, entry.OldName, TUndoReason::urReplaced, 0);
            return;
        }
        if (atOld) {
            Keep(index, entry.NewName, entry.OldName, TUndoReason::urOccupied, EEXIST);
            return;
        }
        m_Steps.push_back(TUndoStep{TChangeKind::ckRename, index, 0, 0, 0});
        m_Folder.Move(newSpot, entry.OldName, oldSpot);
    }

    /// Whether the copy under `entry`'s new name holds exactly its source's bytes; an error
    /// when that cannot be told.
    int SameAsSource(const TJournalEntry& entry, bool& same)
    {
        same = false;
        TFileStatus source;
        if (m_FileSystem.Status(m_Record.Header.Folder, entry.OldName, source) != 0)
            return ENOENT;
        return m_FileSystem.SameContent(m_Record.Header.Folder, entry.NewName, entry.OldName, same);
    }

    void PlanCopy(std::size_t index, const TEntryMark& mark)
    {
        const TJournalEntry& entry = m_Record.Entries[index];
        TFileStatus now;
        const int error = m_FileSystem.Status(m_Record.Header.Folder, entry.NewName, now);
        if (mark.State == TEntryState::esUnmarked) {
            // Cut short before it was recorded. A name taken when the run began was refused by
            // it. Otherwise the copy keeps its source's size and time and is a file of its own;
            // a copy that keeps times is all that too, so only the same bytes prove it the run's.
            TFileStatus source;
            if (entry.Taken || error != 0 || !now.Regular ||
                m_FileSystem.Status(m_Record.Header.Folder, entry.OldName, source) != 0 ||
                source.SameFile(now) || source.Size != now.Size ||
                source.ModifiedNs != now.ModifiedNs)
                return;
            bool same = false;
            if (const int compared = m_FileSystem.SameContent(m_Record.Header.Folder, entry.NewName,
                                                              entry.OldName, same);
                compared != 0) {
                Keep(index, entry.NewName, {}, TUndoReason::urUnproven, compared);
                return;
            }
            if (!same)
                return;
        } else if (error != 0) {
            Keep(index, entry.NewName, {}, TUndoReason::urMissing, error);
            return;
        } else if (m_ByInode && (mark.Made.Inode == 0 || now.Inode != mark.Made.Inode)) {
            Keep(index, entry.NewName, {}, TUndoReason::urReplaced, 0);
            return;
        } else if (!now.Regular || now.Size != mark.Made.Size ||
                   now.ModifiedNs != mark.Made.ModifiedNs) {
            Keep(index, entry.NewName, {},
                 m_ByInode ? TUndoReason::urChanged : TUndoReason::urReplaced, 0);
            return;
        } else if (!m_ByInode) {
            // Size and time alone are what any copy that keeps times has: the bytes decide.
            bool same = false;
            if (const int compared = SameAsSource(entry, same); compared != 0 || !same) {
                Keep(index, entry.NewName, {}, TUndoReason::urUnproven, compared);
                return;
            }
        }
        // An inode of 0 tells the step to know the copy by its size and time alone.
        m_Steps.push_back(TUndoStep{TChangeKind::ckTrash, index, m_ByInode ? now.Inode : 0,
                                    now.Size, now.ModifiedNs});
        m_Folder.Remove(entry.NewName);
    }

    const TJournalRecord& m_Record;
    TFolderState m_Folder;
    TFileSystem& m_FileSystem;
    const TUndoHooks& m_Hooks;
    const std::unordered_set<std::string>& m_PutBack;
    const bool m_Settle;
    const bool m_ByInode;
    std::vector<TUndoStep> m_Steps;
    std::vector<TUndoStep> m_Kept;
    std::size_t m_Refused = 0;
};

/// Whether record `id` is undone, or being undone, by another; otherwise `putBack` gets the new
/// names of the changes that its earlier undos put back.
bool IsUndone(const TJournal& journal, const std::string& id,
              std::unordered_set<std::string>& putBack)
{
    std::vector<std::string> earlier;
    for (const TJournalRecord& record : journal.History()) {
        if (record.Header.Undoes != id)
            continue;
        if (UndoesAll(record))
            return true;
        earlier.push_back(record.Id);
    }
    for (const std::string& undoId : earlier) {
        const TRecordRead undo = journal.Read(undoId);
        if (!undo)
            continue;
        for (std::size_t i = 0; i < undo->Entries.size(); ++i)
            if (undo->Marks[i].State == TEntryState::esDone)
                putBack.insert(undo->Entries[i].OldName);
    }
    return false;
}

/// Whether every file that the record says its run made or renamed, and no earlier undo put
/// back (`putBack`), is in its folder under the name the run gave, with the size and time it had
/// right after, where the record holds them.
bool HoldsWhatTheRunLeft(const TJournalRecord& record, TFileSystem& fileSystem,
                         const std::unordered_set<std::string>& putBack)
{
    for (std::size_t i = 0; i < record.Entries.size(); ++i) {
        const TJournalEntry& entry = record.Entries[i];
        const TEntryMark& mark = record.Marks[i];
        // What an earlier undo put back is no longer under the run's name, and rightly so.
        if (mark.State != TEntryState::esDone || entry.Kind == TChangeKind::ckTrash ||
            entry.OldName == entry.NewName || putBack.contains(entry.NewName))
            continue;
        TFileStatus now;
        if (fileSystem.Status(record.Header.Folder, entry.NewName, now) != 0)
            return false;
        if (mark.Made.Regular &&
            (!now.Regular || now.Size != mark.Made.Size || now.ModifiedNs != mark.Made.ModifiedNs))
            return false;
    }
    return true;
}

TFailure<TUndoRefusal> Blocked(TUndoBlock block, int error = 0, std::string problem = {})
{
    return Failed(error, TUndoRefusal{block, std::move(problem)});
}

} // namespace

std::optional<TJournalRecord> LatestUndoable(const std::vector<TJournalRecord>& history)
{
    std::unordered_set<std::string_view> undone;
    for (const TJournalRecord& record : history)
        if (record.Header.UndoesRun() && UndoesAll(record))
            undone.insert(record.Header.Undoes);
    for (const TJournalRecord& record : history) {
        if (record.Header.UndoesRun() || record.State == TRecordState::rsInProgress ||
            undone.contains(record.Id))
            continue;
        if (record.State == TRecordState::rsClosed && record.DoneCount == 0)
            continue;
        return record;
    }
    return std::nullopt;
}

std::size_t LeftToUndo(const TJournalRecord& run, const std::vector<TJournalRecord>& history)
{
    // Each undo weighs all that the earlier ones did not put back, and its record holds what it
    // kept and what it planned, but not what it found gone, which no later undo can put back:
    // what the latest one did not do is all that is left.
    for (const TJournalRecord& record : history)
        if (record.Header.Undoes == run.Id)
            return record.EntryCount - std::min(record.DoneCount, record.EntryCount);
    // A run cut short may have done any entry of its plan that it did not record as refused.
    if (run.State != TRecordState::rsClosed)
        return run.EntryCount - std::min(run.RefusedCount, run.EntryCount);
    return run.DoneCount;
}

TUndoResult Undo(const TJournal& journal, const std::string& id, TFileSystem& fileSystem,
                 TTrash& trash, const TUndoHooks& hooks)
{
    TUndoDone result;
    std::optional<TJournalRecord> record;
    std::vector<TUndoStep> plan;
    std::vector<TUndoStep> kept;
    std::unique_ptr<TJournalWriter> writer;
    std::string folder;
    // The folder as the undo found it: copies go to the trash through this handle, so that a
    // folder put at the path meanwhile loses nothing.
    std::optional<TFd> held;
    {
        // Chosen and journalled under the lock, so that two instances never undo one run twice.
        const TJournal::TLock lock(journal);
        if (lock.Error() != 0) {
            return Blocked(TUndoBlock::ubJournal, lock.Error());
        }
        TRecordRead read = journal.Read(id);
        if (!read)
            return read.Reason().Damaged ? Blocked(TUndoBlock::ubDamaged, 0, read.Reason().Problem)
                                         : Blocked(TUndoBlock::ubGone);
        record = std::move(*read);
        if (record->State == TRecordState::rsInProgress) {
            return Blocked(TUndoBlock::ubBusy);
        }
        std::unordered_set<std::string> putBack;
        if (IsUndone(journal, id, putBack)) {
            return Blocked(TUndoBlock::ubUndone);
        }
        folder = record->Header.Folder;
        TFileStatus folderStatus;
        if (const int error = fileSystem.Status(folder, {}, folderStatus); error != 0) {
            return Blocked(TUndoBlock::ubFolderGone, error);
        }
        const bool byInode = InodesIdentifyFiles(folder);
        if (record->Header.FolderInode == 0) {
            return Blocked(TUndoBlock::ubFolderChanged);
        }
        if (folderStatus.Device != record->Header.FolderDevice ||
            folderStatus.Inode != record->Header.FolderInode) {
            // A file system mounted again comes with new numbers; one whose numbers tell
            // nothing has new ones at any time. Either is the run's folder while the run's
            // files are there as it left them. Another folder on the same file system is not.
            if (byInode && folderStatus.Device == record->Header.FolderDevice) {
                return Blocked(TUndoBlock::ubFolderChanged);
            }
            if (!HoldsWhatTheRunLeft(*record, fileSystem, putBack)) {
                return Blocked(TUndoBlock::ubRemounted);
            }
        }
        // Another instance's run in the folder would change it under the undo's feet, and
        // the undo's under its.
        for (const TJournalRecord& other : journal.History())
            if (other.State == TRecordState::rsInProgress && other.Id != id &&
                (other.Header.Folder == folder ||
                 (other.Header.FolderInode != 0 &&
                  other.Header.FolderDevice == record->Header.FolderDevice &&
                  other.Header.FolderInode == record->Header.FolderInode))) {
                return Blocked(TUndoBlock::ubFolderBusy);
            }
        const TPosixCalls& calls = journal.Calls();
        held.emplace(calls.Open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
        struct stat heldStatus = {};
        if (!held->IsOpen() || calls.Fstat(held->Get(), &heldStatus) != 0) {
            return Blocked(TUndoBlock::ubFolderGone, errno);
        }
        if (heldStatus.st_dev != folderStatus.Device || heldStatus.st_ino != folderStatus.Inode) {
            return Blocked(TUndoBlock::ubFolderChanged);
        }
        // Only renames are judged by the folder's names as the undo will leave them; copies
        // are looked at one by one, so a record of copies alone needs no listing held beside it.
        const bool renames = std::any_of(
            record->Entries.begin(), record->Entries.end(),
            [](const TJournalEntry& entry) { return entry.Kind == TChangeKind::ckRename; });
        const TExpected<TListing> listing =
            renames ? fileSystem.ListFolder(folder) : TExpected<TListing>(TListing());
        if (!listing) {
            return Blocked(TUndoBlock::ubFolderGone, listing.Error());
        }
        TUndoPlanner planner(*record, *listing, fileSystem, hooks, putBack, byInode);
        plan = planner.Plan();
        result.Refused = planner.Refused();
        kept = planner.TakeKept();

        TJournalHeader header;
        header.Folder = folder;
        header.Operation = record->Header.Operation;
        header.Undoes = id;
        // Its plan is written out as it is made from the steps, never held whole.
        const auto write = [&plan, &kept, &record](TRecordPlan& lines) {
            for (const std::vector<TUndoStep>* steps : {&kept, &plan})
                for (const TUndoStep& step : *steps) {
                    const TJournalEntry& entry = record->Entries[step.Entry];
                    if (step.Kind == TChangeKind::ckRename)
                        lines.Add(TChangeKind::ckRename, step.Inode, entry.NewName, entry.OldName);
                    else
                        lines.Add(TChangeKind::ckTrash, step.Inode, entry.NewName, {}, step.Size,
                                  step.ModifiedNs);
                }
        };
        TExpected<std::unique_ptr<TJournalWriter>> begun =
            journal.Begin(header, kept.size() + plan.size(), write);
        if (!begun)
            return Blocked(TUndoBlock::ubJournal, begun.Error());
        writer = std::move(*begun);
        result.Id = writer->Id();
    }
    for (const TUndoStep& step : kept)
        writer->Done(step.KeptError, NoName);
    if (hooks.Planned)
        hooks.Planned(plan.size());

    for (std::size_t k = 0; k < plan.size(); ++k) {
        if (hooks.Stop.stop_requested()) {
            result.Stopped = true;
            break;
        }
        const TUndoStep& step = plan[k];
        const TJournalEntry& entry = record->Entries[step.Entry];
        TUndoReason reason = TUndoReason::urNone;
        int error = 0;
        if (step.Kind == TChangeKind::ckRename) {
            error = fileSystem.Rename(folder, entry.NewName, entry.OldName).Error();
            if (error != 0)
                reason = error == EEXIST ? TUndoReason::urOccupied : TUndoReason::urFailed;
        } else {
            // Looked at again right before: the copy may have changed since the plan.
            TFileStatus now;
            if (const int statusError = fileSystem.Status(folder, entry.NewName, now);
                statusError != 0) {
                reason = TUndoReason::urMissing;
                error = statusError;
            } else if (step.Inode != 0 && now.Inode != step.Inode) {
                reason = TUndoReason::urReplaced;
                error = ESTALE;
            } else if (now.Size != step.Size || now.ModifiedNs != step.ModifiedNs) {
                reason = TUndoReason::urChanged;
                error = ESTALE;
            } else if ((error = trash.MoveToTrash(held->Get(), folder, entry.NewName)) != 0) {
                reason = TUndoReason::urTrashFailed;
            }
        }
        const std::string& target = step.Kind == TChangeKind::ckRename ? entry.OldName : NoName;
        writer->Done(error, target);
        if (error == 0)
            ++result.Done;
        else
            ++result.Refused;
        if (hooks.Outcome)
            hooks.Outcome(TUndoOutcome{step.Kind, entry.NewName, target, reason, error});
    }
    writer->Close(result.Stopped);
    return result;
}

} // namespace quavine
