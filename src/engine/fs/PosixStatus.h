#pragma once

#include "engine/fs/FileSystem.h"

#include <sys/stat.h>

namespace quavine {

/// The parts of a stat result that tell a file and its changes.
TFileStatus StatusFromStat(const struct stat& status);

} // namespace quavine
