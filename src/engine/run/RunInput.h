#pragma once

#include "engine/names/FileTags.h"
#include "engine/names/Parameters.h"
#include "engine/run/Executor.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quavine {

/// What a run works on, read once from the window: the same value makes the plan, the run and
/// the run's record, and the window may change while either goes on.
struct TRunInput
{
    std::string Folder;
    /// Shared with the list that showed them: a re-read replaces the list's names, never these.
    std::shared_ptr<const std::vector<std::string>> Names;
    std::vector<std::uint8_t> Selected; ///< parallel to Names
    std::int32_t Operation = opInsert;
    TParameters Parameters;
    /// The list of steps, for opSteps.
    std::vector<TRunStep> Steps;
    /// What the files hold, parallel to Names, when the page needs it.
    std::shared_ptr<const std::vector<TTagRead>> Tags;
    /// How many of Tags, from the first, are read; those after them are still being read and
    /// must not be looked at.
    std::size_t TagsIn = SIZE_MAX;

    /// What the executor is given, pointing into this input.
    TExecuteInput View() const
    {
        TExecuteInput input;
        input.Folder = Folder;
        if (Names)
            input.Names = *Names;
        input.Selected = Selected;
        input.Operation = Operation;
        input.Parameters = Parameters;
        input.Steps = Steps;
        if (Tags)
            input.Tags = std::span<const TTagRead>(*Tags).first(std::min(TagsIn, Tags->size()));
        return input;
    }
};

} // namespace quavine
