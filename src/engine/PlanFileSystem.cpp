/*
 * Plays renames and copies against a folder index held in memory, so a run can be tried without
 * touching a file. The index itself stays as it was: m_freed marks the entries whose names were
 * given up, and the taken tables hold names the run has created. Find lays the two over the index,
 * and Rename and Copy check everything before they change any of it. The folder argument is
 * ignored.
 */
#include "PlanFileSystem.h"

#include <cerrno>
#include <utility>

namespace quavine {
namespace {

/// The layer's own rule for a name it accepts (IsPlainName), in one pass over the bytes.
bool IsAllowedName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        if (c == '/' || c == '\0')
            return false;
    }
    return true;
}

} // namespace

TFolderIndex::TFolderIndex(TFolderEntries entries)
    : m_entries(std::move(entries)), m_positions(m_entries.Names.size())
{
    for (std::size_t i = 0; i < m_entries.Names.size(); ++i)
        m_positions.Add(HashName(m_entries.Names[i]), static_cast<std::uint32_t>(i));
}

std::ptrdiff_t TFolderIndex::Find(std::string_view name, std::uint64_t hash) const
{
    // The table stores positions only, so the lambda turns an id back into its name for the
    // comparison.
    const std::uint32_t found = m_positions.Find(
        name, hash, [this](std::uint32_t id) -> std::string_view { return m_entries.Names[id]; });
    return found == TNameTable::None ? -1 : static_cast<std::ptrdiff_t>(found);
}

TPlanFileSystem::TPlanFileSystem(const TFolderIndex& index)
    : m_index(index), m_freed(index.Entries().Names.size(), 0)
{}

// Gives the folder as indexed, without folders; renames and copies made in the plan do not show,
// and Inodes stays empty.
TListing TPlanFileSystem::ListFolder(const std::string&)
{
    TListing listing;
    const TFolderEntries& entries = m_index.Entries();
    for (std::size_t i = 0; i < entries.Names.size(); ++i) {
        if (entries.Types[i] != TEntryType::etFolder)
            listing.Names.push_back(entries.Names[i]);
    }
    listing.Error = entries.Error;
    return listing;
}

TPlanFileSystem::TFound TPlanFileSystem::Find(std::string_view name, std::uint64_t hash) const
{
    const auto takenName = [this](std::uint32_t id) -> std::string_view {
        return m_takenNames[id];
    };
    // The run's own names come first. After "a" becomes "b" and "c" becomes "a", the index entry
    // for "a" is still marked freed, yet the name is in use again.
    if (const std::uint32_t taken = m_taken.Find(name, hash, takenName); taken != TNameTable::None)
        return {true, true, m_takenTypes[taken], taken};
    const std::ptrdiff_t position = m_index.Find(name, hash);
    if (position < 0 || m_freed[static_cast<std::size_t>(position)] != 0)
        return {};
    const auto entry = static_cast<std::uint32_t>(position);
    return {true, false, m_index.Entries().Types[entry], entry};
}

// The id is the name's place in m_takenNames, so it must be read before the name is appended.
void TPlanFileSystem::Take(std::string_view name, std::uint64_t hash, TEntryType type)
{
    m_taken.Add(hash, static_cast<std::uint32_t>(m_takenNames.size()));
    m_takenNames.emplace_back(name);
    m_takenTypes.push_back(type);
}

// Id means a place in m_takenNames or in the index, depending on ByRun. A name the run gives up
// leaves the table but stays in the vector, so later ids do not shift.
void TPlanFileSystem::Free(const TFound& found, std::uint64_t hash)
{
    if (found.ByRun)
        m_taken.Remove(hash, found.Id);
    else
        m_freed[found.Id] = 1;
}

// Rename and Copy return through here on every path, which keeps m_lastReason in step with the
// latest call.
int TPlanFileSystem::Answer(int error, TPlanReason reason)
{
    m_lastReason = reason;
    return error;
}

int TPlanFileSystem::Taken(const TFound& found)
{
    if (found.ByRun)
        return Answer(EEXIST, TPlanReason::prTakenByRun);
    return Answer(EEXIST, found.Type == TEntryType::etFolder ? TPlanReason::prFolderExists
                                                             : TPlanReason::prFileExists);
}

int TPlanFileSystem::Rename(const std::string&, const std::string& oldName,
                            const std::string& newName)
{
    ++m_calls;
    m_lastWasCopy = false;
    if (!IsAllowedName(oldName) || !IsAllowedName(newName))
        return Answer(EINVAL, TPlanReason::prNotAllowed);
    const std::uint64_t oldHash = HashName(oldName);
    const TFound source = Find(oldName, oldHash);
    if (!source.Exists)
        return Answer(ENOENT, TPlanReason::prGone);
    // Has to come before the search for the target, which would find the source itself and answer
    // EEXIST.
    if (oldName == newName)
        return Answer(0, TPlanReason::prNone);
    const std::uint64_t newHash = HashName(newName);
    if (const TFound target = Find(newName, newHash); target.Exists)
        return Taken(target);
    // The size is in bytes: with a NameMax of 255, a name of 255 bytes passes and one of 256 is
    // refused.
    if (newName.size() > m_index.Entries().NameMax)
        return Answer(ENAMETOOLONG, TPlanReason::prTooLong);
    // Reached only when nothing can refuse any more, so a failed rename leaves the plan unchanged.
    // The old name is free from here on: "a" to "b" is refused while "b" exists, but passes after
    // "b" has become "c".
    Free(source, oldHash);
    Take(newName, newHash, source.Type);
    return Answer(0, TPlanReason::prNone);
}

int TPlanFileSystem::Copy(const std::string&, const std::string& oldName,
                          const std::string& newName)
{
    ++m_calls;
    m_lastWasCopy = true;
    if (!IsAllowedName(oldName) || !IsAllowedName(newName))
        return Answer(EINVAL, TPlanReason::prNotAllowed);
    const TFound source = Find(oldName, HashName(oldName));
    if (!source.Exists)
        return Answer(ENOENT, TPlanReason::prGone);
    // The errors of opening the source and finding it no regular file, as the real copy meets
    // them.
    switch (source.Type) {
    case TEntryType::etFile:
        break;
    case TEntryType::etFolder:
        return Answer(EISDIR, TPlanReason::prNotRegular);
    case TEntryType::etSpecial:
        return Answer(EINVAL, TPlanReason::prNotRegular);
    case TEntryType::etSocket:
        return Answer(ENXIO, TPlanReason::prNotRegular);
    case TEntryType::etDangling:
        return Answer(ENOENT, TPlanReason::prNotRegular);
    case TEntryType::etLoop:
        return Answer(ELOOP, TPlanReason::prNotRegular);
    }
    const std::uint64_t newHash = HashName(newName);
    // Copying a file onto its own name finds the source here and gives EEXIST, where Rename
    // answers 0.
    if (const TFound target = Find(newName, newHash); target.Exists)
        return Taken(target);
    if (newName.size() > m_index.Entries().NameMax)
        return Answer(ENAMETOOLONG, TPlanReason::prTooLong);
    // The source is not freed, and the copy is always etFile because the switch has turned back
    // every other type.
    Take(newName, newHash, TEntryType::etFile);
    return Answer(0, TPlanReason::prNone);
}

} // namespace quavine
