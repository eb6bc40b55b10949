#pragma once

#include "engine/run/Steps.h"
#include "settings/SettingsStore.h"

#include <QStringList>
#include <span>
#include <string_view>
#include <vector>

namespace quavine {

/// The section that holds the list of steps, in the settings file and in a preset.
inline constexpr std::string_view StepsSection = "Steps";

/// A list of steps as read back, with a line for each value that fell back and each step that
/// was dropped.
struct TStepsRead
{
    std::vector<TRunStep> Steps;
    QStringList Messages;
};

/// Writes the list as settings arrays are written: "size", then for step N (from 1) "N\Page",
/// "N\On" and the keys of the step's page as its own section stores them; the two free texts no
/// section stores are "N\String" (Insert / Add) and "N\Name" (Rename).
void WriteSteps(TSettingsStore& store, std::span<const TRunStep> steps,
                std::string_view section = StepsSection);

/// The list read back. A value that is not one its parameter can take falls back to the
/// first-run value, a step of no page that can be a step is dropped, and a size beyond the
/// longest list reads nothing; each with a message, never an exception.
TStepsRead ReadSteps(const TSettingsStore& store, std::string_view section = StepsSection);

} // namespace quavine
