/*
 * Gathers the outcomes of a run into a TPlan, with one mutex over the report and its names. Add
 * turns an outcome into a row, counts it and keeps the row while there is room; Take hands the
 * report over and starts an empty one. Rows hold an index into a list of old names, which is
 * either the run's own or one that Add fills.
 */
#include "engine/outcome/RunReport.h"

#include <algorithm>
#include <utility>

namespace quavine {

TRunReport::TRunReport(std::int32_t operation, std::size_t rowLimit)
    : m_report(TPlan::Of(TPlanKind::pkRunReport, operation)),
      m_names(std::make_shared<std::vector<std::string>>()), m_operation(operation),
      m_action(m_report.Copies ? TPlanAction::paCopy : TPlanAction::paRename), m_rowLimit(rowLimit)
{}

TRunReport::TRunReport(std::int32_t operation,
                       std::shared_ptr<const std::vector<std::string>> names, std::size_t rowLimit)
    : TRunReport(operation, rowLimit)
{
    // A null list leaves Add copying the old names itself.
    m_runNames = std::move(names);
}

void TRunReport::Add(const TFileOutcome& outcome)
{
    TFileOutcome copy = outcome;
    Add(std::move(copy));
}

void TRunReport::Add(TFileOutcome&& outcome)
{
    TPlanRow row;
    row.Action = m_action;
    row.Error = outcome.Error;
    if (outcome.Refusal.Refused()) {
        row.Reason = ReasonOf(outcome.Refusal.Refusal);
        // At has 16 bits, so a farther offset is held at 65535 rather than wrapping to a wrong
        // place.
        row.At = static_cast<std::uint16_t>(std::min<std::size_t>(outcome.Refusal.At, 0xFFFF));
    } else {
        row.Reason = ReasonOfError(outcome.Error);
    }
    // Counted by its new name: a file given its own name again is unchanged, not renamed.
    row.NewName = std::move(outcome.NewName);
    const std::lock_guard guard(m_lock);
    // Comes before the row limit, so that the counts include outcomes whose rows are dropped.
    CountRow(m_report, row, outcome.OldName);
    if (m_report.Rows.size() >= m_rowLimit) {
        m_report.Truncated = true;
        return;
    }
    if (m_runNames) {
        // A run's outcome always points into its names.
        if (outcome.Index >= m_runNames->size())
            return;
        row.Index = static_cast<std::uint32_t>(outcome.Index);
    } else {
        // The copies of one file share its old name.
        if (outcome.Index != m_lastIndex || m_names->empty()) {
            // Only outcomes that follow each other share a copy; an index that returns later gets
            // a second entry, and its rows still find the right name.
            m_names->push_back(outcome.OldName);
            m_lastIndex = outcome.Index;
        }
        row.Index = static_cast<std::uint32_t>(m_names->size() - 1);
    }
    m_report.Rows.push_back(std::move(row));
}

TPlan TRunReport::Take(const TRunSummary& summary)
{
    const std::lock_guard guard(m_lock);
    TPlan report = std::exchange(m_report, TPlan::Of(TPlanKind::pkRunReport, m_operation));
    // A fresh list is needed because the report now holds the old one, which later calls to Add
    // must not change.
    report.Names = std::exchange(m_names, std::make_shared<std::vector<std::string>>());
    if (m_runNames)
        report.Names = m_runNames;
    m_lastIndex = static_cast<std::size_t>(-1);
    // Beeps is checked to be positive before the cast, which would turn a negative count into a
    // huge one. One beep with no refusal sets the flag.
    report.RefusedAsWhole =
        summary.Beeps > 0 && static_cast<std::size_t>(summary.Beeps) > summary.Refused;
    report.Stopped = summary.Stopped;
    return report;
}

} // namespace quavine
