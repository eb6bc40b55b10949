#pragma once

#include "engine/names/Parameters.h"
#include "engine/tags/ListOrder.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quavine {

/// What a command line without a window asks for.
enum class TCliMode : std::uint8_t
{
    cmNone,   ///< no mode option: the window opens
    cmDryRun, ///< the plan, nothing changed
    cmRun,
    cmUndo,
    cmHistory,
};

/// A command line read for a mode that needs no display. Texts are kept as the bytes given.
struct TCliRequest
{
    TCliMode Mode = TCliMode::cmNone;
    /// With --undo: show what the undo would do, change nothing.
    bool DryRun = false;
    bool Json = false;
    bool Quiet = false;
    std::int32_t Operation = -1; ///< the page, -1 when none was given
    /// Every value not given keeps its first-run value, never the settings file's.
    TParameters Parameters = FirstRunParameters();
    TSortBy Sort = sbName;
    std::vector<std::string> Paths;
    /// The one line of a usage error (without the program's name), empty when the line reads.
    std::string Error;
};

/// True when `arguments` (the program first) hold one of the modes that need no display, before
/// any "--"; the window's own command line is read otherwise.
bool WantsCliMode(std::span<const char* const> arguments);

/// Reads the whole command line of a mode.
TCliRequest ReadCliRequest(std::span<const char* const> arguments);

/// Every option the modes take, for the completion and the help.
std::span<const std::string_view> CliOptionNames();

/// The help's section on the modes, ending in a line break.
std::string_view CliHelpText();

} // namespace quavine
