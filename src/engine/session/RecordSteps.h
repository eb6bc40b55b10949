#pragma once

#include "engine/history/JournalRecord.h"
#include "engine/run/Steps.h"

#include <vector>

namespace quavine {

/// The recipe of a past run as a list of steps, so that it can be used again: the steps of a run
/// of several, or the one page of a run of a page that can be a step (also from a record made
/// before runs had steps). Empty for an undo, a run of copies, or a page that is no step.
std::vector<TRunStep> StepsOfRecord(const TJournalHeader& header);

} // namespace quavine
