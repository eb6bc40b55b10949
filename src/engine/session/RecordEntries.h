#pragma once

#include "engine/history/RecordPlan.h"
#include "engine/run/Executor.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quavine {

/// The changes a run of `input` will attempt, in run order, added to `plan`: the executor's own
/// names, computed without touching a file. `inodes` is parallel to input.Names (or empty);
/// `present`, when given, holds the folder's names as read since the listing.
void PlanEntries(const TExecuteInput& input, std::span<const std::uint64_t> inodes,
                 TRecordPlan& plan, const std::vector<std::string>* present = nullptr);
/// How many changes a run of `input` will attempt.
std::size_t CountEntries(const TExecuteInput& input);

} // namespace quavine
