/*
 * Builds the report of an undo one outcome at a time. Each Add raises a count and, while there is
 * room, appends a name and the row that points to it. Take hands both over and leaves a fresh
 * pair, so the object can gather another undo.
 */
#include "engine/history/UndoRows.h"

#include <utility>

namespace quavine {

TUndoRows::TUndoRows(std::size_t rowLimit)
    : m_report(TPlan::UndoReport()), m_names(std::make_shared<std::vector<std::string>>()),
      m_rowLimit(rowLimit)
{}

void TUndoRows::Add(const TUndoOutcome& outcome)
{
    const bool rename = outcome.Kind == TChangeKind::ckRename;
    if (outcome.Reason != TUndoReason::urNone)
        ++m_report.Refused;
    else if (rename)
        ++m_report.Renamed;
    else
        ++m_report.Copied;
    // The counts are raised before this check: with a limit of 2, three outcomes give two rows and
    // counts that add up to 3.
    if (m_report.Rows.size() >= m_rowLimit) {
        m_report.Truncated = true;
        return;
    }
    m_names->push_back(outcome.Name);
    TPlanRow row;
    row.Index = static_cast<std::uint32_t>(m_names->size() - 1);
    row.Action = rename ? TPlanAction::paPutBack : TPlanAction::paTrash;
    row.Kept = outcome.Reason;
    row.Error = outcome.Error;
    row.NewName = outcome.Target;
    m_report.Rows.push_back(std::move(row));
}

TPlan TUndoRows::Take(const TUndoResult& result)
{
    TPlan report = std::exchange(m_report, TPlan::UndoReport());
    // The report shares this list from here on; without a new one, a later Add would change the
    // names of a report already given out.
    report.Names = std::exchange(m_names, std::make_shared<std::vector<std::string>>());
    if (!result) {
        // What the undo weighed before it was refused was never done, nor kept by it.
        TPlan refused = TPlan::UndoReport();
        refused.Names = std::make_shared<const std::vector<std::string>>();
        refused.RefusedAsWhole = true;
        return refused;
    }
    report.Stopped = result->Stopped;
    return report;
}

} // namespace quavine
