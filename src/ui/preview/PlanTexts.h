#pragma once

#include "engine/names/Replace.h"
#include "engine/names/Template.h"
#include "engine/run/Plan.h"

#include <QString>
#include <string_view>

namespace quavine {

/// The first status panel's line for a plan ("998 to rename · 2 refused") or for a run's report
/// ("Renamed 998 of 1,000 · 2 refused").
QString SummaryText(const TPlan& plan);

/// The Preview's counts under its list.
QString CountsText(const TPlan& plan);

/// What happens to a row, with the reason of a refusal in words.
QString OutcomeText(const TPlan& plan, const TPlanRow& row);

/// What stops the Replace page's texts from running and where, in the field's own name
/// ("Find: missing closing parenthesis at character 5"); `parameters` are those it was found in.
QString ReplaceErrorText(const TReplaceError& error, const TParameters& parameters);

/// A name template's fault: "New name: an unknown field at character 2".
QString TemplateErrorText(const TTemplateError& error, std::string_view text);

} // namespace quavine
