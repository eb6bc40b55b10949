#pragma once

#include "ui/cli/CliOptions.h"

#include <string>

namespace quavine {

/// The exit status of a mode.
enum TCliStatus : int
{
    csAllDone = 0,
    csSomeKept = 1, ///< some file refused or kept, or the run was stopped
    csUsage = 2,
    csNotStarted = 3, ///< the history cannot take the run, or nothing could be started
};

/// Where a mode keeps its history; the user's own unless a test gives another.
struct TCliPlaces
{
    std::string HistoryFolder;
    /// The home whose trash an undo's copies go to; the user's when empty.
    std::string TrashHome;
};

/// Runs the mode of `request` (already read without error) with no window: its output on the
/// standard output, its problems on the standard error stream. Gives the exit status.
int RunCliMode(const TCliRequest& request, const TCliPlaces& places);

} // namespace quavine
