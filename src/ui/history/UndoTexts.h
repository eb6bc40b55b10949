#pragma once

#include "engine/history/Undo.h"
#include "engine/run/Plan.h"

#include <QString>

namespace quavine {

/// The words for a change refused with `error` where the system's own would not say what to do
/// (a folder the user may not write in, another user's file, a read-only file system, no trash
/// of the user's); empty for any other error.
QString RefusalWords(int error);

/// Why an undo kept a change as it is, in words.
QString UndoReasonText(TUndoReason reason, int error);

/// What a run did, as the undo question names it before its count of files: the page's name
/// and "of" ("Replace of"), or for a run of several steps their pages and "on" ("3 steps
/// (Replace, Case, Insert / Add) on").
QString UndoWhatText(const TJournalHeader& header);

/// The first status panel's line for an undo's report ("Undone 998 of 1,000 · 2 kept").
QString UndoSummaryText(const TPlan& report);

/// What an undo did with a row of its report.
QString UndoOutcomeText(const TPlanRow& row);

} // namespace quavine
