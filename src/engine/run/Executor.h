#pragma once

#include "engine/fs/FileSystem.h"
#include "engine/names/FileTags.h"
#include "engine/names/Parameters.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace quavine {

/// The error of a name that the Replace page's pattern costs the matcher too much for: the
/// executor refuses it before the file system is asked, and no rename or copy gives this error.
inline constexpr int TooCostlyError = ETIME;

/// One rename or copy that a run asked for.
struct TFileOutcome
{
    std::size_t Index = 0; ///< the item's position in TExecuteInput::Names
    std::string OldName;
    std::string NewName;
    int Error = 0; ///< 0 on success, else the errno of the refusal
    /// The rule of the folder's file system behind the refusal, where one was.
    TNameVerdict Refusal{};
};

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
    /// The page showing; Numbering and any value outside 0..8 do nothing.
    std::int32_t Operation = opInsert;
    TParameters Parameters;
    /// The Tags page's readings, parallel to Names; a file past its end counts as not yet read.
    std::span<const TTagRead> Tags = {};
};

/// What a run tells as it goes; any member may be left empty.
struct TRunHooks
{
    std::function<void()> Beep; ///< once per refusal
    /// Each rename or copy as it ends, in the order of the run; nothing is kept by the run
    /// itself, so a run of any length takes the same memory. The outcome is the hook's to keep.
    std::function<void(TFileOutcome&&)> Done;
    /// Asked before each rename or copy: a run asked to stop ends before the next one. A copy
    /// that the layer abandons for the stop (ECANCELED) left nothing behind; it is neither done
    /// nor refused, and Done is not told of it.
    std::stop_token Stop;
};

/// The counts of a run.
struct TRunSummary
{
    std::size_t Done = 0;    ///< renames and copies that succeeded
    std::size_t Refused = 0; ///< renames and copies refused
    int Beeps = 0;           ///< one per refusal, and one for a run refused as a whole
    bool Stopped = false;    ///< ended by the stop token before its last file
};

/// Renames or copies every selected item as the page says, telling each outcome to the hooks.
TRunSummary ExecuteWith(const TExecuteInput& input, TFileSystem& fileSystem,
                        const TRunHooks& hooks);

/// ExecuteWith, keeping every outcome; beeps once per refusal.
TExecuteResult Execute(const TExecuteInput& input, TFileSystem& fileSystem,
                       const std::function<void()>& beep);

} // namespace quavine
