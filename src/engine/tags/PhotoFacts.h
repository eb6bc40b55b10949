#pragma once

// What a photo's EXIF and XMP blocks say, whichever container they came in (JPEG, TIFF and the
// raw formats through exiv2, HEIC through libheif).

#include "engine/names/FileTags.h"

#include <exiv2/exiv2.hpp>
#include <string>
#include <vector>

namespace quavine {

/// Fills in the photo's tags from its EXIF block, and from its XMP block where the EXIF block
/// lacks them. The picture's size is left to the caller, who knows the picture.
void ReadPhotoFacts(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp, TFileTags& tags);

/// The EXIF block's own claim of the picture's size, for a container that does not tell it.
void ReadClaimedSize(const Exiv2::ExifData& exif, TFileTags& tags);

/// The values of the tags named in `keys` ("Exif.Photo.LensModel", "Xmp.dc.title",
/// "Iptc.Application2.City") as the library prints them, into tags.Keyed; a name the library
/// does not know, or a tag the file lacks, gives nothing.
void ReadKeyedTags(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp,
                   const Exiv2::IptcData* iptc, const std::vector<std::string>& keys,
                   TFileTags& tags);

/// A text of a tag as UTF-8: text that is not UTF-8 is taken for Latin-1, as cameras write it.
std::string TextAsUtf8(std::string text);

} // namespace quavine
