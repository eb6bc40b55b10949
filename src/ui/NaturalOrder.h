#pragma once

#include <QCollator>
#include <string>
#include <vector>

namespace quavine {

/// The comparison of the panel's lists: the user's locale, numbers by their value, case aside.
QCollator NaturalCollator();

/// Puts raw byte names in natural order; names the collator finds equal go by their bytes, so the
/// order is total. Each name's key is made once.
void SortNaturally(std::vector<std::string>& names);

} // namespace quavine
