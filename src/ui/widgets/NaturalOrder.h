#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quavine {

/// Puts raw byte names in the natural order of the user's locale: numbers by their value, case
/// aside. Names the collation finds equal go by their bytes, so the order is total. Each name's
/// sort key is made once.
/// `along`, when given and as long as `names`, is put in the same order (a listing's inodes).
void SortNaturally(std::vector<std::string>& names, std::vector<std::uint64_t>* along = nullptr);

} // namespace quavine
