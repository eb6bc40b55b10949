#pragma once

#include "FileSystem.h"

namespace quavine {

/// What a folder's entry is, links followed: a link to a folder counts as a folder, a dangling
/// link as a file.
enum class TEntryKind
{
    ekFile,
    ekFolder,
};

/// Reads the folder open as `readFd` (taken over and closed) and gives the names and inodes of the
/// entries of one kind, "." and ".." left out, in the order the system gave them. A reading that
/// fails part-way keeps the names read so far and its errno.
TListing ReadEntries(int readFd, TEntryKind wanted);

} // namespace quavine
