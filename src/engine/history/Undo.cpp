#include "engine/history/Undo.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/FileIdentity.h"
#include "engine/fs/TemporaryNames.h"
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

/// What a rename cut short by a kill leaves in the folder, settled through the folder the undo
/// holds: a name reserved by an empty file, or one file under both names.
class TLeftovers
{
public:
    TLeftovers(const TPosixCalls& calls, int folderFd) : m_Calls(calls), m_Folder(folderFd) {}

    /// Removes `name` when it is an empty regular file with one name, as a reservation is.
    bool ClearReservation(const std::string& name) const
    {
        struct stat status = {};
        if (m_Folder < 0 ||
            m_Calls.Fstatat(m_Folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode) || status.st_size != 0 || status.st_nlink != 1)
            return false;
        return m_Calls.Unlinkat(m_Folder, name.c_str(), 0) == 0;
    }

    /// Removes the name `extra` when it and `keep` are one file, or look like one where the
    /// drive counts no links (`alike`: both proven to be the run's file).
    bool DropSecondName(const std::string& keep, const std::string& extra, bool alike) const
    {
        struct stat kept = {};
        struct stat dropped = {};
        if (m_Folder < 0 ||
            m_Calls.Fstatat(m_Folder, keep.c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0 ||
            m_Calls.Fstatat(m_Folder, extra.c_str(), &dropped, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(kept.st_mode) || !S_ISREG(dropped.st_mode))
            return false;
        // Either name may tell the count of names: a driver that caches what it was told of a
        // file may show the count from before the link on one of them.
        const bool oneFile = kept.st_dev == dropped.st_dev && kept.st_ino == dropped.st_ino &&
                             std::max(kept.st_nlink, dropped.st_nlink) >= 2;
        const bool countsNoLinks = kept.st_nlink == 1 && dropped.st_nlink == 1;
        if (!oneFile && !(alike && (countsNoLinks || kept.st_nlink >= 2)))
            return false;
        return m_Calls.Unlinkat(m_Folder, extra.c_str(), 0) == 0;
    }

private:
    const TPosixCalls& m_Calls;
    int m_Folder;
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
    /// A rename back of a file known by its proof: what it must still be right before.
    TFileProof Proof{};
    bool HasProof = false;
};

/// Plans an undo of one record: what goes back, in which order, and what is kept and why.
class TUndoPlanner
{
public:
    /// `putBack`: the new names of the changes that earlier undos of the record put back.
    /// `byInode`: whether the folder's inodes identify its files; where not, a file is known by
    /// its size and time as the run recorded them, and a copy by its bytes against its source.
    /// `cutShort`: the names that earlier undos cut short were about to put files back under.
    TUndoPlanner(const TJournalRecord& record, const TListing& listing, TFileSystem& fileSystem,
                 const TUndoHooks& hooks, const std::unordered_set<std::string>& putBack,
                 const std::unordered_set<std::string>& cutShort, const TLeftovers& leftovers,
                 bool byInode)
        : m_Record(record), m_Folder(listing, record.Entries.size()), m_FileSystem(fileSystem),
          m_Hooks(hooks), m_PutBack(putBack), m_CutShort(cutShort), m_Leftovers(leftovers),
          m_Settle(record.State != TRecordState::rsClosed), m_ByInode(byInode)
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
            if (!entry.Folder.empty()) {
                // A row of a sub-folder is put back only by an undo that looks into it.
                Keep(i, entry.NewName, entry.OldName, TUndoReason::urUnproven, 0);
                continue;
            }
            switch (entry.Kind) {
            case TChangeKind::ckRename:
                if (m_Record.Header.Proves)
                    PlanRenameByProof(i, mark);
                else if (m_ByInode)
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
        if (atOld != nullptr && sameFile && entry.Inode != 0 && *atOld == entry.Inode &&
            m_Leftovers.DropSecondName(entry.OldName, entry.NewName, false)) {
            // A rename by a link, or an undo of one, cut short between the link and the removal
            // of the name it leaves: as not renamed.
            m_Folder.Remove(entry.NewName);
            return;
        }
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

    /// Both names of a row hold a file, and a change of it was cut short: a rename that had
    /// reserved the new name with an empty file, or one that had linked the file under the new
    /// name and not yet removed the old. Settled as if the change had not been made (the file
    /// under its old name), which is where an undo puts it; true when settled so.
    bool SettleBothNames(const TJournalEntry& entry, bool marked)
    {
        TFileProof atOld;
        if (m_FileSystem.Prove(m_Record.Header.Folder, entry.OldName, atOld) != 0 ||
            !entry.Proof.Proves(atOld))
            return false;
        if (!marked && m_Leftovers.ClearReservation(entry.NewName)) {
            m_Folder.Remove(entry.NewName);
            return true;
        }
        TFileProof atNew;
        const bool alike = m_FileSystem.Prove(m_Record.Header.Folder, entry.NewName, atNew) == 0 &&
                           entry.Proof.Proves(atNew);
        if (alike && m_Leftovers.DropSecondName(entry.OldName, entry.NewName, true)) {
            m_Folder.Remove(entry.NewName);
            return true;
        }
        return false;
    }

    /// A rename back in a folder whose files the run proved right before it renamed them: the
    /// file under the new name must be what the proof says. A change cut short by a kill is
    /// known the same way: the proof is on disk before the rename, and a row without one was
    /// never reached.
    void PlanRenameByProof(std::size_t index, const TEntryMark& mark)
    {
        const TJournalEntry& entry = m_Record.Entries[index];
        if (entry.OldName == entry.NewName)
            return;
        const bool marked = mark.State == TEntryState::esDone;
        if (!marked && !mark.Reached)
            return;
        const TFolderState::TSpot newSpot = m_Folder.Look(entry.NewName);
        const TFolderState::TSpot oldSpot = m_Folder.Look(entry.OldName);
        const bool atNew = m_Folder.Inode(newSpot) != nullptr;
        bool atOld = m_Folder.Inode(oldSpot) != nullptr;
        if (!atNew) {
            // Not renamed before the kill, or put back by an undo cut short.
            if (marked && !atOld)
                Keep(index, entry.NewName, entry.OldName, TUndoReason::urMissing, ENOENT);
            return;
        }
        if (atOld && entry.HasProof && (!marked || m_CutShort.contains(entry.OldName)) &&
            SettleBothNames(entry, marked))
            return;
        if (!marked && atOld)
            return; // cut short before the rename: the file keeps its old name
        if (!entry.HasProof) {
            Keep(index, entry.NewName, entry.OldName, TUndoReason::urUnproven, 0);
            return;
        }
        TFileProof now;
        if (const int error = m_FileSystem.Prove(m_Record.Header.Folder, entry.NewName, now);
            error != 0) {
            Keep(index, entry.NewName, entry.OldName, TUndoReason::urUnproven, error);
            return;
        }
        if (!entry.Proof.Proves(now)) {
            Keep(index, entry.NewName, entry.OldName, TUndoReason::urReplaced, 0);
            return;
        }
        if (atOld && m_CutShort.contains(entry.OldName) &&
            m_Leftovers.ClearReservation(entry.OldName)) {
            // An undo cut short had reserved the old name; the file is still the run's.
            m_Folder.Remove(entry.OldName);
            atOld = false;
        }
        if (atOld) {
            Keep(index, entry.NewName, entry.OldName, TUndoReason::urOccupied, EEXIST);
            return;
        }
        TUndoStep step{TChangeKind::ckRename, index, 0, 0, 0};
        step.Proof = now;
        step.HasProof = true;
        m_Steps.push_back(step);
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
    const std::unordered_set<std::string>& m_CutShort;
    const TLeftovers& m_Leftovers;
    const bool m_Settle;
    const bool m_ByInode;
    std::vector<TUndoStep> m_Steps;
    std::vector<TUndoStep> m_Kept;
    std::size_t m_Refused = 0;
};

/// Whether record `id` is undone, or being undone, by another; otherwise `putBack` gets the new
/// names of the changes that its earlier undos put back.
bool IsUndone(const TJournal& journal, const std::string& id,
              std::unordered_set<std::string>& putBack, std::unordered_set<std::string>& cutShort)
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
        for (std::size_t i = 0; i < undo->Entries.size(); ++i) {
            const TEntryMark& mark = undo->Marks[i];
            if (mark.State == TEntryState::esDone)
                putBack.insert(undo->Entries[i].OldName);
            else if (mark.Reached && mark.State == TEntryState::esUnmarked &&
                     undo->Entries[i].Kind == TChangeKind::ckRename)
                cutShort.insert(undo->Entries[i].NewName);
        }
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
        // A renamed file's proof tells its size and time as well; its ends are weighed by the
        // planning.
        if (entry.Kind == TChangeKind::ckRename && entry.HasProof &&
            !entry.Proof.Proves(
                TFileProof{now.Size, now.ModifiedNs, entry.Proof.Digest, now.Regular}))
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
    // Of an undo cut short, a change it was about to make and did not mark is most likely made.
    for (const TJournalRecord& record : history)
        if (record.Header.Undoes == run.Id)
            return record.EntryCount -
                   std::min(record.DoneCount + (record.State == TRecordState::rsClosed
                                                    ? 0
                                                    : record.ReachedUnmarked),
                            record.EntryCount);
    if (run.State != TRecordState::rsClosed) {
        // A run that proves its files wrote which it was about to change before each; one that
        // does not may have done any entry of its plan that it did not record as refused.
        if (run.Header.Proves)
            return std::min(run.DoneCount + run.ReachedUnmarked, run.EntryCount);
        return run.EntryCount - std::min(run.RefusedCount, run.EntryCount);
    }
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
        std::unordered_set<std::string> cutShort;
        if (IsUndone(journal, id, putBack, cutShort)) {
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
        // What a kill left while the folder's rules were learnt blocks names and looks like the
        // user's files.
        if (record->State != TRecordState::rsClosed)
            RemoveLeftoverProbes(held->Get());
        // A copy cut short leaves its data under a hidden name, which is no file of the user's.
        if (record->State != TRecordState::rsClosed &&
            std::any_of(
                record->Entries.begin(), record->Entries.end(),
                [](const TJournalEntry& entry) { return entry.Kind == TChangeKind::ckCopy; }))
            RemoveLeftoverCopies(held->Get());
        const TLeftovers leftovers(calls, held->Get());
        TUndoPlanner planner(*record, *listing, fileSystem, hooks, putBack, cutShort, leftovers,
                             byInode);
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
                        lines.Add(TChangeKind::ckRename, step.Inode, entry.NewName, entry.OldName,
                                  0, 0, TRowFields{.Proof = step.HasProof ? &step.Proof : nullptr});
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
        // Proven again right before, as the run proves its files: a file may have been put in
        // its place since the plan.
        TFileProof proof;
        const int proofError = writer->Proves() ? writer->Prove(entry.NewName, proof) : ENOSYS;
        if (writer->Error() != 0) {
            result.Stopped = true;
            break;
        }
        if (step.Kind == TChangeKind::ckRename && step.HasProof && proofError != ENOSYS &&
            (proofError != 0 || !step.Proof.Proves(proof))) {
            reason = proofError == ENOENT ? TUndoReason::urMissing : TUndoReason::urReplaced;
            error = proofError != 0 ? proofError : ESTALE;
        } else if (step.Kind == TChangeKind::ckRename) {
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
        // A full trash takes nothing more: the copies left are tried by a later undo, once
        // there is room, instead of each being refused in turn.
        if (reason == TUndoReason::urTrashFailed && (error == ENOSPC || error == EDQUOT)) {
            result.Stopped = k + 1 < plan.size();
            result.TrashFull = true;
            break;
        }
    }
    writer->Close(result.Stopped);
    return result;
}

} // namespace quavine
