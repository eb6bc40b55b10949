#pragma once

#include "engine/names/FileTags.h"
#include "engine/tags/FileWindow.h"

namespace quavine {

/// Whether the file is a Matroska or WebM file: an EBML header of either document type.
bool IsMatroska(TFileWindow& window);

/// The date, length, picture size and title of a Matroska or WebM file, read element by element
/// with every size checked against its parent and the number of elements bounded; the clusters
/// of media are never read, a seek head leads to what stands after them. False when the file is
/// damaged before its segment's information.
bool ReadMatroskaTags(TFileWindow& window, TFileTags& tags);

} // namespace quavine
