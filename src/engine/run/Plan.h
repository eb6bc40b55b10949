#pragma once

#include "engine/outcome/Plan.h"
#include "engine/run/Executor.h"
#include "engine/run/PlanFileSystem.h"
#include "engine/base/WorkerPool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace quavine {

/// What a run of `input` would do on the folder of `index`: the executor itself runs against a
/// simulated layer, so the plan follows its logic exactly. `names` holds input.Names and is kept
/// in the plan. A stop asked through `stop` ends the plan early, marked Stopped. The files are
/// named on a thread of `pool` beside the calling one.
TPlan MakePlan(const TExecuteInput& input, const TFolderIndex& index,
               std::shared_ptr<const std::vector<std::string>> names, std::stop_token stop = {},
               std::size_t rowLimit = PlanRowLimit, TWorkerPool& pool = TWorkerPool::Shared());

} // namespace quavine
