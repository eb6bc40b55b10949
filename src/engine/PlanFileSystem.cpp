#include "PlanFileSystem.h"

#include "PosixFileSystem.h"

#include <cerrno>
#include <utility>

namespace quavine {

TFolderIndex::TFolderIndex(TFolderEntries entries) : m_entries(std::move(entries))
{
    m_positions.reserve(m_entries.Names.size());
    for (std::size_t i = 0; i < m_entries.Names.size(); ++i)
        m_positions.emplace(m_entries.Names[i], static_cast<std::uint32_t>(i));
}

std::ptrdiff_t TFolderIndex::Find(std::string_view name) const
{
    const auto found = m_positions.find(name);
    return found == m_positions.end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

TPlanFileSystem::TPlanFileSystem(const TFolderIndex& index)
    : m_index(index), m_freed(index.Entries().Names.size(), 0)
{}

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

TPlanFileSystem::TFound TPlanFileSystem::Find(std::string_view name) const
{
    if (const auto taken = m_taken.find(name); taken != m_taken.end())
        return {true, true, taken->second};
    const std::ptrdiff_t position = m_index.Find(name);
    if (position < 0 || m_freed[static_cast<std::size_t>(position)] != 0)
        return {};
    return {true, false, m_index.Entries().Types[static_cast<std::size_t>(position)]};
}

void TPlanFileSystem::Take(std::string_view name, TEntryType type)
{
    m_taken.emplace(std::string(name), type);
}

void TPlanFileSystem::Free(std::string_view name)
{
    if (const auto taken = m_taken.find(name); taken != m_taken.end()) {
        m_taken.erase(taken);
        return;
    }
    if (const std::ptrdiff_t position = m_index.Find(name); position >= 0)
        m_freed[static_cast<std::size_t>(position)] = 1;
}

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
    if (!IsPlainName(oldName) || !IsPlainName(newName))
        return Answer(EINVAL, TPlanReason::prNotAllowed);
    const TFound source = Find(oldName);
    if (!source.Exists)
        return Answer(ENOENT, TPlanReason::prGone);
    if (oldName == newName)
        return Answer(0, TPlanReason::prNone);
    if (const TFound target = Find(newName); target.Exists)
        return Taken(target);
    if (newName.size() > m_index.Entries().NameMax)
        return Answer(ENAMETOOLONG, TPlanReason::prTooLong);
    Free(oldName);
    Take(newName, source.Type);
    return Answer(0, TPlanReason::prNone);
}

int TPlanFileSystem::Copy(const std::string&, const std::string& oldName,
                          const std::string& newName)
{
    ++m_calls;
    m_lastWasCopy = true;
    if (!IsPlainName(oldName) || !IsPlainName(newName))
        return Answer(EINVAL, TPlanReason::prNotAllowed);
    const TFound source = Find(oldName);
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
    if (const TFound target = Find(newName); target.Exists)
        return Taken(target);
    if (newName.size() > m_index.Entries().NameMax)
        return Answer(ENAMETOOLONG, TPlanReason::prTooLong);
    Take(newName, TEntryType::etFile);
    return Answer(0, TPlanReason::prNone);
}

} // namespace quavine
