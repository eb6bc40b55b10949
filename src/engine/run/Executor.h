#pragma once

#include "engine/fs/FileSystem.h"
#include "engine/names/FileTags.h"
#include "engine/names/Parameters.h"
#include "engine/outcome/FileOutcome.h"
#include "engine/run/Steps.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace quavine {

struct TExecuteResult
{
    std::vector<TFileOutcome> Files;
    int Beeps = 0;
};

/// What Execute works on: the folder and its items in display order with their selected flags.
struct TExecuteInput
{
    std::string Folder;
    std::span<const std::string> Names;
    std::span<const std::uint8_t> Selected; ///< nonzero: selected; same length as Names
    /// The page showing; Numbering and any value outside 0..8 do nothing. opSteps runs Steps
    /// and leaves Parameters unused.
    std::int32_t Operation = opInsert;
    TParameters Parameters;
    std::span<const TRunStep> Steps = {};
    /// The Tags page's readings, parallel to Names; a file past its end counts as not yet read.
    std::span<const TTagRead> Tags = {};
    /// The inode of each name as the listing gave it, parallel to Names: a copy is made of the
    /// listed file or not at all. Empty, or 0 for a name, where the listing gave none.
    std::span<const std::uint64_t> Inodes = {};
};

/// What a run tells as it goes; any member may be left empty.
struct TRunHooks
{
    std::function<void()> Beep; ///< once per refusal
    /// A list of steps refused as a whole, before any file: why, and the step at fault (-1 for
    /// the list itself). Beep is called too.
    std::function<void(TStepsFault, std::int32_t)> StepsRefused;
    /// Each rename or copy as it ends, in the order of the run; nothing is kept by the run
    /// itself, so a run of any length takes the same memory. The outcome is the hook's to keep.
    std::function<void(TFileOutcome&&)> Done;
    /// Asked before each rename or copy: a run asked to stop ends before the next one. A copy
    /// that the layer abandons for the stop (ECANCELED) left nothing behind; it is neither done
    /// nor refused, and Done is not told of it.
    std::stop_token Stop;
};

/// Renames or copies every selected item as the page says, telling each outcome to the hooks.
TRunSummary ExecuteWith(const TExecuteInput& input, TFileSystem& fileSystem,
                        const TRunHooks& hooks);

/// ExecuteWith, keeping every outcome; beeps once per refusal.
TExecuteResult Execute(const TExecuteInput& input, TFileSystem& fileSystem,
                       const std::function<void()>& beep);

} // namespace quavine
