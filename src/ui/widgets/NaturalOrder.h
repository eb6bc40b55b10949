#pragma once

#include "engine/fs/NameStore.h"
#include "engine/base/WorkerPool.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quavine {

/// Puts raw byte names in the natural order of the user's locale: numbers by their value, case
/// aside. Names the collation finds equal go by their bytes, so the order is total. Each name's
/// sort key is made once.
/// `along`, when given and as long as `names`, is put in the same order (a listing's inodes).
/// A big list's keys are made and sorted in parts on `pool`.
void SortNaturally(std::vector<std::string>& names, std::vector<std::uint64_t>* along = nullptr,
                   TWorkerPool& pool = TWorkerPool::Shared());

/// The natural order of `names` as SortNaturally gives it, without moving them: position i of
/// the sorted list takes names[from[i]]. Only the order and the keys take memory meanwhile.
std::vector<std::uint32_t> NaturalOrder(const TNameStore& names,
                                        TWorkerPool& pool = TWorkerPool::Shared());

/// Puts `items` (as many as the order has places) in the order NaturalOrder gave, in place.
void PutInOrder(std::vector<std::string>& items, std::vector<std::uint32_t> from);

} // namespace quavine
