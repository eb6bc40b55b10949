#pragma once

#include "engine/fs/FileSystem.h"
#include "engine/fs/FolderEntries.h"
#include "engine/fs/FolderRules.h"
#include "engine/names/NameTable.h"
#include "engine/outcome/PlanReason.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quavine {

/// A name as a file system that ignores case compares it: ASCII letters folded by hand, any
/// other name through Unicode's lower case.
std::string FoldCase(std::string_view name);
/// A name as a file system that ignores case by `folding` compares it: two names are one to it
/// exactly when these are equal.
std::string FoldCase(std::string_view name, TCaseFolding folding);

/// A folder's entries looked up by name. Built once per reading of the folder and shared by every
/// plan made on it; it never changes, so plans on other threads may read it at once.
class TFolderIndex
{
public:
    /// `listNames`, when given, are the names the plans will be made for: each is matched with
    /// its entry once here, so that no plan looks up an old name again.
    explicit TFolderIndex(TFolderEntries entries,
                          std::shared_ptr<const std::vector<std::string>> listNames = {});
    TFolderIndex(const TFolderIndex&) = delete;
    TFolderIndex& operator=(const TFolderIndex&) = delete;

    const TFolderEntries& Entries() const { return m_entries; }
    /// The entry's position in Entries(), or -1; `hash` is HashName(name).
    std::ptrdiff_t Find(std::string_view name, std::uint64_t hash) const;
    /// For each of `names`, its entry's position or NoEntry; empty unless `names` are the very
    /// list names the index was built with.
    std::span<const std::uint32_t> PositionsOf(std::span<const std::string> names) const;

    /// Where names compare without case: the entry whose name folds as `folded` does, or -1.
    std::ptrdiff_t FindFolded(std::string_view folded, std::uint64_t hash) const;
    /// The entries' names, with room for as many names again: a plan adds the names it takes.
    const TNameFilter& Filter() const { return m_filter; }

    static constexpr std::uint32_t NoEntry = 0xFFFFFFFFU;

private:
    /// The folded names of the entries, filled only where names compare without case.
    std::vector<std::string> m_folded;
    TNameTable m_foldedPositions;
    TFolderEntries m_entries;
    TNameTable m_positions;
    /// The entries' names again, in a size that stays in the cache where the table does not:
    /// most new names of a plan are no entry's.
    TNameFilter m_filter;
    std::shared_ptr<const std::vector<std::string>> m_listNames;
    std::vector<std::uint32_t> m_listPositions;
};

/// What a rename's or copy's old name tells beside its new one, before the folder's books are
/// asked: the thread that names the files works it out while the old name is in its cache, so
/// that the one that answers never reads the old name's scattered bytes.
struct TPreparedCall
{
    bool OldPlain = false;        ///< the old name is a plain name
    bool SameAsOld = false;       ///< the name to be stored is the old name itself
    bool ShownAsOld = false;      ///< the new name as the plan shows it is the old name
    std::uint32_t StoredSize = 0; ///< of the name to be stored, a prefix of the new name
    std::uint64_t StoredHash = 0; ///< HashName of the name to be stored
};

TPreparedCall PrepareCall(const TFolderRules& rules, std::string_view oldName,
                          std::string_view newName);

/// Why the plan's layer refused a rename or copy: the plan's reason, and where the refused
/// character starts in the new name for a refusal of prCharacter.
struct TPlanRefusal
{
    TPlanReason Reason = TPlanReason::prNone;
    std::uint32_t At = 0; ///< four bytes, so that the answer comes back in registers
};

/// The plan's layer's answer to a rename or copy.
using TPlanAnswer = TExpected<void, TPlanRefusal>;

/// A file-system layer that changes nothing: it answers every rename and copy as the real layer
/// would on the folder of the index, and keeps what the run did so far in its own books, so that
/// later files of the same run meet the names earlier ones took or freed. It follows the folder's
/// rules as its reading learnt them; what it cannot know (permissions, a change made since the
/// reading) it answers as allowed.
class TPlanFileSystem final : public TFileSystem
{
public:
    /// `names` are the run's names: the executor hands them back as the old names, and those the
    /// index already matched with their entries are not looked up again.
    TPlanFileSystem(const TFolderIndex& index, std::span<const std::string> names = {},
                    std::size_t expectedNames = 0);

    TExpected<TListing> ListFolder(const std::string& folder) override;
    TChangeResult Rename(const std::string& folder, const std::string& oldName,
                         const std::string& newName) override;
    TChangeResult Copy(const std::string& folder, const std::string& oldName,
                       const std::string& newName) override;
    /// As Rename and Copy, with `prepared` made by PrepareCall on this folder's rules and the
    /// same names.
    TPlanAnswer Rename(const std::string& oldName, const std::string& newName,
                       const TPreparedCall& prepared);
    TPlanAnswer Copy(const std::string& oldName, const std::string& newName,
                     const TPreparedCall& prepared);
    /// Asks for what the call of `prepared` will read first to be brought into the cache: a
    /// caller that has the calls to come in hand asks a few calls ahead.
    void Prefetch(const TPreparedCall& prepared) const { m_known.Prefetch(prepared.StoredHash); }

    /// Renames and copies asked so far.
    std::uint64_t Calls() const { return m_calls; }
    bool LastWasCopy() const { return m_lastWasCopy; }

private:
    struct TFound
    {
        bool Exists = false;
        bool ByRun = false;
        TEntryType Type = TEntryType::etFile;
        std::uint32_t Id = 0; ///< the name's number among the run's names or the entries
    };

    TFound Find(std::string_view name, std::uint64_t hash);
    /// The old name as it stands: through the index's match when the name is one of the run's
    /// own, else looked up; `hash` is set when it had to be computed.
    TFound FindSource(const std::string& name, std::uint64_t& hash);
    std::string_view TakenName(std::uint32_t id) const;
    /// Brings into the cache what the call for the run's name a few places past `position`, in
    /// the direction the run goes, will read.
    void LookAhead(std::size_t position) const;
    void Take(std::string_view name, std::uint64_t hash, TEntryType type);
    /// Puts the names taken but not yet placed into m_taken.
    void PlacePending();
    void Free(const TFound& found, std::uint64_t hash);
    void PrefetchTarget(std::uint64_t hash) const;
    static TPlanAnswer Refuse(int error, TPlanReason reason, std::uint32_t at = 0);
    /// Counts the call and finds its source: the answer when the call is refused there.
    std::optional<TPlanAnswer> Start(bool copy, const std::string& oldName,
                                     const std::string& newName, const TPreparedCall& prepared,
                                     TFound& source, std::uint64_t& oldHash);
    /// The answer when the new name is taken or too long.
    /// `source` is the renamed file, none for a copy.
    std::optional<TPlanAnswer> RefuseTarget(std::string_view newName, const TPreparedCall& prepared,
                                            const TFound* source);
    static TPlanAnswer Taken(const TFound& found);
    /// The answer where the user may not change the folder, or not rename `source` in it
    /// (none for a copy).
    std::optional<TPlanAnswer> RefuseChange(const TFound* source) const;
    /// Where names compare without case: whether another spelling of `newName` is taken, by an
    /// entry other than `source` or by the run.
    /// `newName` folded is kept for the Take that follows, so that each name is folded once.
    bool TakenInOtherCase(std::string_view newName, const TFound* source);
    void TakeFolded(std::string_view name);
    void FreeFolded(const TFound& found);

    const TFolderIndex& m_index;
    std::span<const std::string> m_names;
    std::span<const std::uint32_t> m_positions; ///< by position in m_names; empty if unmatched
    mutable std::size_t m_lastPosition = 0;     ///< of the last old name found through m_positions
    std::vector<std::uint8_t> m_freed;          ///< per entry of the index: renamed away by the run
    // The names the run made so far, end to end in one buffer, with what they are.
    std::string m_takenBytes;
    std::vector<std::uint32_t> m_takenEnds;
    std::vector<TEntryType> m_takenTypes;
    TNameTable m_taken;
    /// The entries' names and those the run made: most new names are neither, and this tells
    /// them with one read that stays in the cache where the tables do not.
    TNameFilter m_known;
    // The last names taken, not yet in m_taken: each is placed some takes after its slot was
    // asked for, so that the slot is in the cache by then. Oldest first from m_pendingFirst.
    static constexpr std::size_t PendingTakes = 16;
    std::array<std::pair<std::uint64_t, std::uint32_t>, PendingTakes> m_pending{};
    std::size_t m_pendingFirst = 0;
    std::size_t m_pendingCount = 0;
    // Where names compare without case: the folded names the run made, by the same numbers.
    std::vector<std::string> m_takenFolded;
    TNameTable m_foldedTaken;
    // The last new name TakenInOtherCase folded: where it lay, its folded form and its hash.
    std::string_view m_lastFoldedOf;
    std::string m_lastFolded;
    std::uint64_t m_lastFoldedHash = 0;
    bool m_ignoresCase = false;
    TCaseFolding m_folding = TCaseFolding::cfLowerCase;
    std::uint64_t m_calls = 0;
    bool m_lastWasCopy = false;
};

} // namespace quavine
