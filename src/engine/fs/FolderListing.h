#pragma once

#include "engine/fs/FileSystem.h"

#include <string>
#include <vector>

// The read-only half of the file-system layer: what the folder list and the file pictures need.
// Nothing here changes a file; renames and copies go through TFileSystem.

namespace quavine {

/// The folders inside `folder` as raw byte names, "." and ".." left out, in the order the system
/// gave them, or the errno that stopped the reading; a link to a folder counts as one, since it
/// opens like one.
TExpected<TListing> ListSubfolders(const std::string& folder);

/// `folder` as an absolute path written the one way: no empty, "." or ".." parts, no final "/"
/// but for the root. A relative path is taken from the process's current folder.
std::string NormalFolderPath(const std::string& folder);

/// The folders from the root down to `folder` (a normal path), `folder` last.
std::vector<std::string> FolderChain(const std::string& folder);

/// Whether `folder` names a folder that exists (links followed).
bool FolderExists(const std::string& folder);

/// Whether the file `name` of `folder` carries an execute permission for anyone; false when it
/// cannot be looked at.
bool HasExecutePermission(const std::string& folder, const std::string& name);

} // namespace quavine
