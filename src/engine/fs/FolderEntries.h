#pragma once

#include "engine/fs/FileSystem.h"
#include "engine/fs/FolderRules.h"
#include "engine/fs/RulesProber.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quavine {

/// What a folder's entry is, links followed: a link to a folder counts as a folder, a dangling
/// link as a file.
enum class TEntryKind
{
    ekFile,
    ekFolder,
};

/// Reads the folder open as `readFd` (taken over and closed) and gives the names and inodes of the
/// entries of one kind, "." and ".." left out, in the order the system gave them; or the errno of
/// a reading that failed part-way, ECANCELED for one stopped through `progress`.
TExpected<TListing> ReadEntries(int readFd, TEntryKind wanted,
                                TListingProgress* progress = nullptr);
/// ReadEntries with the names kept compact; ENOMEM when the names find no room.
TExpected<TCompactListing> ReadEntriesCompact(int readFd, TEntryKind wanted,
                                              TListingProgress* progress = nullptr);

/// What an entry of a folder is, as a copy of it and a name clash with it would find it: links
/// are followed, the link's own failure kept.
enum class TEntryType : std::uint8_t
{
    etFile,     ///< a regular file, or a link to one
    etFolder,   ///< a folder, or a link to one
    etSpecial,  ///< a pipe or a device, or a link to one
    etSocket,   ///< a socket, or a link to one
    etDangling, ///< a link that leads nowhere
    etLoop,     ///< a link that leads back to itself
};

/// Every entry of a folder with its type, and what its file system allows in names.
struct TFolderEntries
{
    std::vector<std::string> Names;
    std::vector<TEntryType> Types; ///< parallel to Names
    std::size_t NameMax = 255;
    TFolderRules Rules;
    /// The folder's identity and change times when it was read, to tell whether it changed.
    std::uint64_t FolderInode = 0;
    std::int64_t ModifiedNs = -1;
    std::int64_t ChangedNs = -1;
    int Error = 0;
    /// Whether the user may make and rename entries in the folder, as the system answers asked
    /// ahead: the plan foresees the refusal, the real layer asks again for each file.
    bool Writable = true;
    /// Where the folder keeps each file to its owner (sticky, and neither the user's nor is the
    /// user the administrator), nonzero for the entries of other users, parallel to Names; empty
    /// elsewhere.
    std::vector<std::uint8_t> OthersFiles;
};

/// True when `folder` is no longer as `entries` found it: another folder, or one whose entries
/// changed since (its modification or change time moved). A folder that cannot be looked at
/// counts as changed.
bool FolderChangedSince(const std::string& folder, const TFolderEntries& entries);

/// Reads every entry of `folder` in one pass of its listing; "." and ".." left out. The rules
/// are learnt first through `prober` (the system's when none is given), so that the probes'
/// traces are behind the reading.
TFolderEntries ReadFolderEntries(const std::string& folder, TRulesProber* prober = nullptr);

} // namespace quavine
