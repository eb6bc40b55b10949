#pragma once

#include "engine/names/FileTags.h"
#include "engine/tags/FileWindow.h"

#include <string>

namespace quavine {

/// Whether the file is an ISO media movie (MP4, MOV, M4V, 3GP): a file type box of a movie's
/// brand, or a QuickTime file of old without one. Still pictures of the same family (HEIC, AVIF)
/// are not movies.
bool IsIsoMovie(TFileWindow& window, const std::string& name);

/// The date, picture size and title of an ISO media movie, read from its box tree with every
/// size checked against its parent and the depth and number of boxes bounded, so a file that
/// lies costs a few reads. False when the tree is damaged before the movie's header.
bool ReadMovieTags(TFileWindow& window, TFileTags& tags);

} // namespace quavine
