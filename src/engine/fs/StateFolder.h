#pragma once

#include <string>

namespace quavine {

/// The program's own state folder: $XDG_STATE_HOME/Belvarn/Quavine, by default
/// ~/.local/state/Belvarn/Quavine. It holds the run history and the key of the copies' names.
std::string ProgramStateFolder();

/// Makes `path` and the folders above it that are missing, each for its owner only; 0 or an
/// errno (ENOTDIR where something else holds a name of the path).
int MakeFolders(const std::string& path);

} // namespace quavine
