#pragma once

#include "engine/fs/FolderRules.h"

#include <cerrno>
#include <cstddef>
#include <string>

namespace quavine {

/// The error of a name that the Replace page's pattern costs the matcher too much for: the
/// executor refuses it before the file system is asked, and no rename or copy gives this error.
inline constexpr int TooCostlyError = ETIME;

/// One rename or copy that a run asked for.
struct TFileOutcome
{
    std::size_t Index = 0; ///< the item's position in the run's names
    std::string OldName;
    std::string NewName;
    int Error = 0; ///< 0 on success, else the errno of the refusal
    /// The rule of the folder's file system behind the refusal, where one was.
    TNameVerdict Refusal{};
    /// Of a run of several steps, the step (from 0, in the whole list) that refused the name
    /// before the file system was asked; -1 otherwise.
    std::int32_t Step = -1;
};

/// The counts of a run.
struct TRunSummary
{
    std::size_t Done = 0;    ///< renames and copies that succeeded
    std::size_t Refused = 0; ///< renames and copies refused
    int Beeps = 0;           ///< one per refusal, and one for a run refused as a whole
    bool Stopped = false;    ///< ended by the stop token before its last file
};

} // namespace quavine
