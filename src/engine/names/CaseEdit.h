#pragma once

#include "engine/names/Parameters.h"

#include <string>
#include <string_view>

namespace quavine {

/// The Case page's edit of a base name, or with `extension` of an extension: its letters first
/// written as the page's options ask (accents stripped, Latin letters), then put in the page's
/// letter case, so that a name written in another script can be given Title Case.
std::string ApplyCaseEdit(std::string_view text, const TParameters& parameters, bool extension);

} // namespace quavine
