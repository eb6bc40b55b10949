#include "engine/run/Plan.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace quavine {

TPlanReason ReasonOfError(int error)
{
    // The errors that the layer gives only for these refusals of the folder's rules.
    switch (error) {
    case 0:
        return TPlanReason::prNone;
    case ENAMETOOLONG:
        return TPlanReason::prTooLong;
    case EILSEQ:
        return TPlanReason::prNotUtf8;
    case EROFS:
        return TPlanReason::prReadOnly;
    case TooCostlyError:
        // No rename or copy gives it: only the executor's refusal before it does.
        return TPlanReason::prTooCostly;
    default:
        return TPlanReason::prSystem;
    }
}

void CountRow(TPlan& plan, const TPlanRow& row, const std::string& oldName)
{
    if (row.Reason == TPlanReason::prTooCostly)
        ++plan.TooCostly;
    if (row.IsRefused())
        ++plan.Refused;
    else if (row.Action == TPlanAction::paCopy)
        ++plan.Copied;
    else if (row.NewName == oldName)
        ++plan.Unchanged;
    else
        ++plan.Renamed;
}

TPlan MakePlan(const TExecuteInput& input, const TFolderIndex& index,
               std::shared_ptr<const std::vector<std::string>> names, std::stop_token stop,
               std::size_t rowLimit)
{
    TPlan plan;
    plan.Names = std::move(names);
    std::size_t selected = 0;
    for (std::size_t i = 0; i < input.Names.size() && i < input.Selected.size(); ++i)
        selected += input.Selected[i] != 0 ? 1 : 0;
    const std::size_t copies =
        input.Operation == opCopy
            ? static_cast<std::size_t>(std::max(input.Parameters.CopyCount, 0))
            : 1;
    const std::size_t expected = std::min(rowLimit, selected * copies);
    TPlanFileSystem fileSystem(index, input.Names, expected);
    const TFolderRules& rules = index.Entries().Rules;
    // The run stops for a newer plan, and at the row limit.
    std::stop_source limit;
    const std::stop_callback forward(stop, [&limit] { limit.request_stop(); });
    TRunHooks hooks;
    hooks.Stop = limit.get_token();
    plan.Rows.reserve(expected);
    std::uint64_t callsSeen = 0;
    hooks.Done = [&](TFileOutcome&& outcome) {
        TPlanRow row;
        row.Index = static_cast<std::uint32_t>(outcome.Index);
        row.Error = outcome.Error;
        row.NewName = std::move(outcome.NewName);
        // Shown as the file system will store it.
        if (const std::string_view stored = rules.Stored(row.NewName);
            !stored.empty() && stored.size() != row.NewName.size())
            row.NewName.resize(stored.size());
        if (fileSystem.Calls() != callsSeen) {
            callsSeen = fileSystem.Calls();
            row.Action = fileSystem.LastWasCopy() ? TPlanAction::paCopy : TPlanAction::paRename;
            row.Reason = fileSystem.LastReason();
            row.At = static_cast<std::uint16_t>(std::min<std::size_t>(fileSystem.LastAt(), 0xFFFF));
        } else {
            // Refused by the executor itself, before any layer was asked.
            row.Reason = outcome.Error == EINVAL           ? TPlanReason::prNotAllowed
                         : outcome.Error == TooCostlyError ? TPlanReason::prTooCostly
                                                           : TPlanReason::prSystem;
        }
        CountRow(plan, row, input.Names[outcome.Index]);
        plan.Rows.push_back(std::move(row));
        if (plan.Rows.size() >= rowLimit)
            limit.request_stop();
    };
    const TRunSummary summary = ExecuteWith(input, fileSystem, hooks);
    plan.RefusedAsWhole =
        summary.Beeps > 0 && static_cast<std::size_t>(summary.Beeps) > summary.Refused;
    if (summary.Stopped) {
        plan.Stopped = stop.stop_requested();
        plan.Truncated = !plan.Stopped;
    }
    return plan;
}

TRunReport::TRunReport(bool copies, std::size_t rowLimit)
    : m_names(std::make_shared<std::vector<std::string>>()),
      m_action(copies ? TPlanAction::paCopy : TPlanAction::paRename), m_rowLimit(rowLimit)
{
    m_report.IsReport = true;
}

TRunReport::TRunReport(bool copies, std::shared_ptr<const std::vector<std::string>> names,
                       std::size_t rowLimit)
    : TRunReport(copies, rowLimit)
{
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
        row.At = static_cast<std::uint16_t>(std::min<std::size_t>(outcome.Refusal.At, 0xFFFF));
    } else {
        row.Reason = ReasonOfError(outcome.Error);
    }
    // Counted by its new name: a file given its own name again is unchanged, not renamed.
    row.NewName = std::move(outcome.NewName);
    const std::lock_guard guard(m_lock);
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
    TPlan report = std::exchange(m_report, TPlan());
    m_report.IsReport = true;
    report.Names = std::exchange(m_names, std::make_shared<std::vector<std::string>>());
    if (m_runNames)
        report.Names = m_runNames;
    m_lastIndex = static_cast<std::size_t>(-1);
    report.RefusedAsWhole =
        summary.Beeps > 0 && static_cast<std::size_t>(summary.Beeps) > summary.Refused;
    report.Stopped = summary.Stopped;
    return report;
}

} // namespace quavine
