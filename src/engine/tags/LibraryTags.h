#pragma once

#include "engine/names/FileTags.h"
#include "engine/tags/FileWindow.h"

#include <string>

namespace quavine {

/// Readies exiv2 once for the whole program: its XMP parser and its log.
void PrepareImageTags();

/// Whether a file of this name is read as audio.
bool IsAudioName(const std::string& name);

/// The tags of a photo or video through exiv2; false when the file is damaged. A file of a type
/// exiv2 does not know holds no tags.
bool ReadImageTags(TFileWindow& window, const std::string& name, TFileTags& tags);

/// The tags of an audio file through TagLib; false when the file is damaged.
bool ReadAudioTags(TFileWindow& window, const std::string& name, TFileTags& tags);

/// The tags of any file by the reader for its kind: audio, ISO movie, or photo; false when the
/// file is damaged.
bool ReadFileTags(TFileWindow& window, const std::string& name, TFileTags& tags);

} // namespace quavine
