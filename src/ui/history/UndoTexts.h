#pragma once

#include "engine/history/Undo.h"
#include "engine/run/Plan.h"

#include <QString>

namespace quavine {

/// Why an undo kept a change as it is, in words.
QString UndoReasonText(TUndoReason reason, int error);

/// The first status panel's line for an undo's report ("Undone 998 of 1,000 · 2 kept").
QString UndoSummaryText(const TPlan& report);

/// What an undo did with a row of its report.
QString UndoOutcomeText(const TPlanRow& row);

} // namespace quavine
