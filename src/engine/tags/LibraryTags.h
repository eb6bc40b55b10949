#pragma once

#include "engine/names/FileTags.h"
#include "engine/tags/FileWindow.h"

#include <string>
#include <vector>

namespace quavine {

/// Readies exiv2 once for the whole program: its XMP parser and its log.
void PrepareImageTags();

/// Whether a file of this name is read as audio.
bool IsAudioName(const std::string& name);

/// The tags of a photo or video through exiv2, with the values of `keys` ("Exif.Photo.FNumber",
/// "Xmp.dc.title") found in tags.Keyed; false when the file is damaged. A file of a type exiv2
/// does not know is tried as audio.
bool ReadImageTags(TFileWindow& window, const std::string& name,
                   const std::vector<std::string>& keys, TFileTags& tags);

/// Whether the file is a HEIF picture (HEIC, AVIF), read through libheif.
bool IsHeifPicture(TFileWindow& window);
/// The picture's size and tags through libheif; false when the file is damaged.
bool ReadHeifTags(TFileWindow& window, const std::vector<std::string>& keys, TFileTags& tags);

/// The creation time a PNG's text chunks give, where its EXIF block gave no date taken.
void ReadPngText(TFileWindow& window, TFileTags& tags);

/// The tags of an audio file through TagLib; false when the file is damaged. A file of a format
/// TagLib does not know, by its name or its content, holds no tags.
bool ReadAudioTags(TFileWindow& window, const std::string& name,
                   const std::vector<std::string>& keys, TFileTags& tags);

/// The tags of any file by the reader for its kind: audio, ISO movie, or photo; false when the
/// file is damaged.
bool ReadFileTags(TFileWindow& window, const std::string& name,
                  const std::vector<std::string>& keys, TFileTags& tags);

} // namespace quavine
