#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quavine {

/// A name cut for a page that edits one part of it: what comes before the part, the part, and
/// what comes after it, so that Before + Part + After gives the name back.
struct TNamePieces
{
    std::string Before;
    std::string Part;
    std::string After;
};

/// name cut for the part a page works on (TNamePart): the base name with the extension after
/// it, the whole name, or the extension without its dot. A name without an extension, or one that
/// is an extension alone (".profile"), has no extension to edit: its Part is empty and nothing of
/// it changes. Any other value works on the base name.
TNamePieces CutForPart(std::string_view name, std::int32_t part);

/// The name that an edit of pieces.Part into `edited` gives. An extension edited away takes its
/// dot with it ("photo.jpg" to "photo"), rather than leave a name that ends in a dot; a name with
/// no extension to edit stays as it is.
std::string JoinEdited(const TNamePieces& pieces, std::string_view edited, std::int32_t part);

} // namespace quavine
