#include "engine/run/PlanFileSystem.h"

#include "engine/fs/PosixFileSystem.h"
#include "engine/names/LetterCase.h"
#include "engine/names/Operation.h"
#include "engine/names/UpCaseTable.h"

#include <cerrno>
#include <functional>
#include <utility>

namespace quavine {

std::string FoldCase(std::string_view name)
{
    // ASCII and the letters of Latin-1 are folded by hand: Unicode's lower case costs a
    // microsecond a name, and the plan folds every new name where names ignore case.
    std::string folded(name);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const auto c = static_cast<unsigned char>(folded[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                folded[i] = static_cast<char>(c - 'A' + 'a');
            continue;
        }
        const auto next = i + 1 < folded.size() ? static_cast<unsigned char>(folded[i + 1]) : 0U;
        if ((c != 0xC2 && c != 0xC3) || next < 0x80 || next > 0xBF)
            return ApplyCase(name, cmLower);
        // U+00C0 to U+00DE but for the multiplication sign.
        if (c == 0xC3 && next <= 0x9E && next != 0x97)
            folded[i + 1] = static_cast<char>(next + 0x20);
        ++i;
    }
    return folded;
}

std::string FoldCase(std::string_view name, TCaseFolding folding)
{
    return folding == TCaseFolding::cfUpCaseTable ? UpCaseNameByTable(name) : FoldCase(name);
}

TPreparedCall PrepareCall(const TFolderRules& rules, std::string_view oldName,
                          std::string_view newName)
{
    TPreparedCall prepared;
    prepared.OldPlain = IsPlainName(oldName);
    const std::string_view stored = rules.Stored(newName);
    prepared.StoredSize = static_cast<std::uint32_t>(stored.size());
    prepared.StoredHash = HashName(stored);
    prepared.SameAsOld = stored == oldName;
    prepared.ShownAsOld = (stored.empty() ? newName : stored) == oldName;
    return prepared;
}

TFolderIndex::TFolderIndex(TFolderEntries entries,
                           std::shared_ptr<const std::vector<std::string>> listNames)
    : m_entries(std::move(entries)), m_positions(m_entries.Names.size()),
      m_filter(m_entries.Names.size() * 2), m_listNames(std::move(listNames))
{
    for (std::size_t i = 0; i < m_entries.Names.size(); ++i) {
        const std::uint64_t hash = HashName(m_entries.Names[i]);
        m_positions.Add(hash, static_cast<std::uint32_t>(i));
        m_filter.Add(hash);
    }
    if (m_entries.Rules.IgnoresCase) {
        m_folded.reserve(m_entries.Names.size());
        m_foldedPositions = TNameTable(m_entries.Names.size());
        for (std::size_t i = 0; i < m_entries.Names.size(); ++i) {
            m_folded.push_back(FoldCase(m_entries.Names[i], m_entries.Rules.Folding));
            m_foldedPositions.Add(HashName(m_folded.back()), static_cast<std::uint32_t>(i));
        }
    }
    if (!m_listNames)
        return;
    m_listPositions.reserve(m_listNames->size());
    for (const std::string& name : *m_listNames) {
        const std::ptrdiff_t position = Find(name, HashName(name));
        m_listPositions.push_back(position < 0 ? NoEntry : static_cast<std::uint32_t>(position));
    }
}

std::ptrdiff_t TFolderIndex::Find(std::string_view name, std::uint64_t hash) const
{
    if (!m_filter.MayHold(hash))
        return -1;
    const std::uint32_t found = m_positions.Find(
        name, hash, [this](std::uint32_t id) -> std::string_view { return m_entries.Names[id]; });
    return found == TNameTable::None ? -1 : static_cast<std::ptrdiff_t>(found);
}

std::ptrdiff_t TFolderIndex::FindFolded(std::string_view folded, std::uint64_t hash) const
{
    // Empty when names compare with case, and also for a folder without entries; both mean no
    // match.
    if (m_folded.empty())
        return -1;
    const std::uint32_t found = m_foldedPositions.Find(
        folded, hash, [this](std::uint32_t id) -> std::string_view { return m_folded[id]; });
    return found == TNameTable::None ? -1 : static_cast<std::ptrdiff_t>(found);
}

std::span<const std::uint32_t> TFolderIndex::PositionsOf(std::span<const std::string> names) const
{
    // The list is recognised by its address and length, not by its contents. An equal copy of the
    // names gets an empty span, and its names are then looked up by hash instead.
    if (!m_listNames || names.data() != m_listNames->data() || names.size() != m_listNames->size())
        return {};
    return m_listPositions;
}

TPlanFileSystem::TPlanFileSystem(const TFolderIndex& index, std::span<const std::string> names,
                                 std::size_t expectedNames)
    : m_index(index), m_names(names), m_positions(index.PositionsOf(names)),
      m_freed(index.Entries().Names.size(), 0), m_taken(expectedNames), m_known(index.Filter()),
      m_ignoresCase(index.Entries().Rules.IgnoresCase), m_folding(index.Entries().Rules.Folding)
{
    m_takenEnds.reserve(expectedNames);
    m_takenTypes.reserve(expectedNames);
    m_takenBytes.reserve(expectedNames * 24);
}

std::string_view TPlanFileSystem::TakenName(std::uint32_t id) const
{
    // A name begins where the one before it ends. After "ab.jpg" and "c.jpg" the ends are 6 and
    // 11, so number 1 starts at 6 and is 5 bytes long. The view points into m_takenBytes, and a
    // later Take may move that buffer.
    const std::uint32_t begin = id == 0 ? 0 : m_takenEnds[id - 1];
    return std::string_view(m_takenBytes).substr(begin, m_takenEnds[id] - begin);
}

TExpected<TListing> TPlanFileSystem::ListFolder(const std::string&)
{
    const TFolderEntries& entries = m_index.Entries();
    if (entries.Error != 0)
        return Failed(entries.Error);
    TListing listing;
    for (std::size_t i = 0; i < entries.Names.size(); ++i) {
        if (entries.Types[i] != TEntryType::etFolder)
            listing.Names.push_back(entries.Names[i]);
    }
    return listing;
}

TPlanFileSystem::TFound TPlanFileSystem::Find(std::string_view name, std::uint64_t hash)
{
    if (!m_known.MayHold(hash))
        return {};
    PlacePending();
    const auto takenName = [this](std::uint32_t id) { return TakenName(id); };
    if (const std::uint32_t taken = m_taken.Find(name, hash, takenName); taken != TNameTable::None)
        return {true, true, m_takenTypes[taken], taken};
    const std::ptrdiff_t position = m_index.Find(name, hash);
    if (position < 0 || m_freed[static_cast<std::size_t>(position)] != 0)
        return {};
    const auto entry = static_cast<std::uint32_t>(position);
    return {true, false, m_index.Entries().Types[entry], entry};
}

TPlanFileSystem::TFound TPlanFileSystem::FindSource(const std::string& name, std::uint64_t& hash)
{
    // The executor hands the run's own names back by reference. An entry the index matched with
    // the name and the run has not renamed away is the name as it stands: the run can take a name
    // only while nothing holds it, so it holds none of those.
    const std::less<const std::string*> before;
    if (!m_positions.empty() && !before(&name, m_names.data()) &&
        before(&name, m_names.data() + m_names.size())) {
        const auto position = static_cast<std::size_t>(&name - m_names.data());
        LookAhead(position);
        const std::uint32_t entry = m_positions[position];
        if (entry != TFolderIndex::NoEntry && m_freed[entry] == 0)
            return {true, false, m_index.Entries().Types[entry], entry};
    }
    hash = HashName(name);
    return Find(name, hash);
}

void TPlanFileSystem::LookAhead(std::size_t position) const
{
    // The entries lie in the order the folder was read, the run's names in the list's: without
    // this each file would wait for its entry's flags, and the executor for its name's bytes.
    constexpr std::size_t Distance = 16;
    const bool backwards = position < m_lastPosition;
    m_lastPosition = position;
    if (backwards ? position < Distance : position + Distance >= m_names.size())
        return;
    const std::size_t ahead = backwards ? position - Distance : position + Distance;
    __builtin_prefetch(m_names[ahead].data());
    if (const std::uint32_t entry = m_positions[ahead]; entry != TFolderIndex::NoEntry) {
        __builtin_prefetch(&m_freed[entry]);
        __builtin_prefetch(&m_index.Entries().Types[entry]);
    }
}

void TPlanFileSystem::Take(std::string_view name, std::uint64_t hash, TEntryType type)
{
    if (m_ignoresCase)
        TakeFolded(name);
    const auto id = static_cast<std::uint32_t>(m_takenEnds.size());
    m_known.Add(hash);
    m_taken.Prefetch(hash);
    if (m_pendingCount == PendingTakes) {
        const auto [oldest, oldestId] = m_pending[m_pendingFirst];
        m_taken.Add(oldest, oldestId);
        m_pending[m_pendingFirst] = {hash, id};
        m_pendingFirst = (m_pendingFirst + 1) % PendingTakes;
    } else {
        m_pending[(m_pendingFirst + m_pendingCount) % PendingTakes] = {hash, id};
        ++m_pendingCount;
    }
    m_takenBytes.append(name);
    m_takenEnds.push_back(static_cast<std::uint32_t>(m_takenBytes.size()));
    m_takenTypes.push_back(type);
}

void TPlanFileSystem::PlacePending()
{
    for (; m_pendingCount > 0; --m_pendingCount) {
        const auto [hash, id] = m_pending[m_pendingFirst];
        m_taken.Add(hash, id);
        m_pendingFirst = (m_pendingFirst + 1) % PendingTakes;
    }
}

void TPlanFileSystem::TakeFolded(std::string_view name)
{
    // The very bytes just looked at, when the name was checked first.
    if (name.data() != m_lastFoldedOf.data() || name.size() != m_lastFoldedOf.size()) {
        m_lastFolded = FoldCase(name, m_folding);
        m_lastFoldedHash = HashName(m_lastFolded);
    }
    m_lastFoldedOf = {};
    m_takenFolded.push_back(std::move(m_lastFolded));
    m_foldedTaken.Add(m_lastFoldedHash, static_cast<std::uint32_t>(m_takenFolded.size() - 1));
}

void TPlanFileSystem::FreeFolded(const TFound& found)
{
    // An entry of the index needs nothing here: its m_freed flag is checked after the folded
    // lookup as well as after the exact one.
    if (found.ByRun)
        m_foldedTaken.Remove(HashName(m_takenFolded[found.Id]), found.Id);
}

bool TPlanFileSystem::TakenInOtherCase(std::string_view newName, const TFound* source)
{
    m_lastFolded = FoldCase(newName, m_folding);
    m_lastFoldedOf = newName;
    m_lastFoldedHash = HashName(m_lastFolded);
    const std::string& folded = m_lastFolded;
    const std::uint64_t hash = m_lastFoldedHash;
    const auto foldedName = [this](std::uint32_t id) -> std::string_view {
        return m_takenFolded[id];
    };
    if (const std::uint32_t taken = m_foldedTaken.Find(folded, hash, foldedName);
        taken != TNameTable::None)
        return source == nullptr || !(source->ByRun && source->Id == taken);
    const std::ptrdiff_t position = m_index.FindFolded(folded, hash);
    if (position < 0 || m_freed[static_cast<std::size_t>(position)] != 0)
        return false;
    // A new spelling of the file's own name is no clash.
    return source == nullptr || source->ByRun || static_cast<std::uint32_t>(position) != source->Id;
}

void TPlanFileSystem::Free(const TFound& found, std::uint64_t hash)
{
    if (m_ignoresCase)
        FreeFolded(found);
    if (found.ByRun) {
        PlacePending();
        m_taken.Remove(hash, found.Id);
    } else
        m_freed[found.Id] = 1;
}

void TPlanFileSystem::PrefetchTarget(std::uint64_t hash) const
{
    // Asked for while the rules judge the name.
    m_known.Prefetch(hash);
}

TPlanAnswer TPlanFileSystem::Refuse(int error, TPlanReason reason, std::uint32_t at)
{
    return TPlanAnswer::FromError(error, {reason, at});
}

TPlanAnswer TPlanFileSystem::Taken(const TFound& found)
{
    if (found.ByRun)
        return Refuse(EEXIST, TPlanReason::prTakenByRun);
    return Refuse(EEXIST, found.Type == TEntryType::etFolder ? TPlanReason::prFolderExists
                                                             : TPlanReason::prFileExists);
}

std::optional<TPlanAnswer> TPlanFileSystem::Start(bool copy, const std::string& oldName,
                                                  const std::string& newName,
                                                  const TPreparedCall& prepared, TFound& source,
                                                  std::uint64_t& oldHash)
{
    ++m_calls;
    m_lastWasCopy = copy;
    if (!prepared.OldPlain || !IsPlainName(newName))
        return Refuse(EINVAL, TPlanReason::prNotAllowed);
    source = FindSource(oldName, oldHash);
    if (!source.Exists)
        return Refuse(ENOENT, TPlanReason::prGone);
    return std::nullopt;
}

std::optional<TPlanAnswer> TPlanFileSystem::RefuseTarget(std::string_view newName,
                                                         const TPreparedCall& prepared,
                                                         const TFound* source)
{
    // The rules come first, as the real layer judges them before it asks anything.
    if (const TNameVerdict verdict = m_index.Entries().Rules.Judge(newName); verdict.Refused()) {
        return Refuse(verdict.Error(), ReasonOf(verdict.Refusal), verdict.At);
    }
    if (const TFound target = Find(newName, prepared.StoredHash); target.Exists)
        return Taken(target);
    if (m_ignoresCase && TakenInOtherCase(newName, source))
        return Refuse(EEXIST, TPlanReason::prOtherCase);
    return std::nullopt;
}

std::optional<TPlanAnswer> TPlanFileSystem::RefuseChange(const TFound* source) const
{
    // Asked of the system after the names, as the kernel looks at a taken name first.
    const TFolderEntries& entries = m_index.Entries();
    if (!entries.Writable)
        return Refuse(EACCES, TPlanReason::prNoWrite);
    if (source != nullptr && !source->ByRun && source->Id < entries.OthersFiles.size() &&
        entries.OthersFiles[source->Id] != 0)
        return Refuse(EPERM, TPlanReason::prNotYours);
    return std::nullopt;
}

TChangeResult TPlanFileSystem::Rename(const std::string&, const std::string& oldName,
                                      const std::string& newName)
{
    return TChangeResult::FromError(
        Rename(oldName, newName, PrepareCall(m_index.Entries().Rules, oldName, newName)).Error());
}

TChangeResult TPlanFileSystem::Copy(const std::string&, const std::string& oldName,
                                    const std::string& newName)
{
    return TChangeResult::FromError(
        Copy(oldName, newName, PrepareCall(m_index.Entries().Rules, oldName, newName)).Error());
}

TPlanAnswer TPlanFileSystem::Rename(const std::string& oldName, const std::string& newName,
                                    const TPreparedCall& prepared)
{
    TFound source;
    std::uint64_t oldHash = 0;
    if (const std::optional<TPlanAnswer> refused =
            Start(false, oldName, newName, prepared, source, oldHash))
        return *refused;
    // Where the file system drops trailing dots and blanks, the name it will store is the one
    // that meets the folder's names.
    if (prepared.SameAsOld)
        return TPlanAnswer();
    const std::string_view target = std::string_view(newName).substr(0, prepared.StoredSize);
    PrefetchTarget(prepared.StoredHash);
    if (const std::optional<TPlanAnswer> refused = RefuseTarget(target, prepared, &source))
        return *refused;
    if (const std::optional<TPlanAnswer> refused = RefuseChange(&source))
        return *refused;
    Free(source, oldHash);
    Take(target, prepared.StoredHash, source.Type);
    return TPlanAnswer();
}

TPlanAnswer TPlanFileSystem::Copy(const std::string& oldName, const std::string& newName,
                                  const TPreparedCall& prepared)
{
    TFound source;
    std::uint64_t oldHash = 0;
    if (const std::optional<TPlanAnswer> refused =
            Start(true, oldName, newName, prepared, source, oldHash))
        return *refused;
    // The errors of opening the source and finding it no regular file, as the real copy meets
    // them.
    switch (source.Type) {
    case TEntryType::etFile:
        break;
    case TEntryType::etFolder:
        return Refuse(EISDIR, TPlanReason::prNotRegular);
    case TEntryType::etSpecial:
        return Refuse(EINVAL, TPlanReason::prNotRegular);
    case TEntryType::etSocket:
        return Refuse(EINVAL, TPlanReason::prNotRegular); // as for a pipe: not opened at all
    case TEntryType::etDangling:
        return Refuse(ENOENT, TPlanReason::prNotRegular);
    case TEntryType::etLoop:
        return Refuse(ELOOP, TPlanReason::prNotRegular);
    }
    const std::string_view target = std::string_view(newName).substr(0, prepared.StoredSize);
    PrefetchTarget(prepared.StoredHash);
    if (const std::optional<TPlanAnswer> refused = RefuseTarget(target, prepared, nullptr))
        return *refused;
    if (const std::optional<TPlanAnswer> refused = RefuseChange(nullptr))
        return *refused;
    Take(target, prepared.StoredHash, TEntryType::etFile);
    return TPlanAnswer();
}

} // namespace quavine
