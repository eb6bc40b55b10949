#pragma once

#include "engine/outcome/FileOutcome.h"
#include "engine/outcome/Plan.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quavine {

/// Counts and rows of a real run, fed with its outcomes as they end, from any thread.
class TRunReport
{
public:
    /// The report of a run of the page `operation`.
    explicit TRunReport(std::int32_t operation, std::size_t rowLimit = ReportRowLimit);
    /// The report of a run given `names`: the rows point into them instead of copying each old
    /// name.
    TRunReport(std::int32_t operation, std::shared_ptr<const std::vector<std::string>> names,
               std::size_t rowLimit = ReportRowLimit);

    /// Takes one outcome; safe to call from the thread that runs while another reads.
    void Add(const TFileOutcome& outcome);
    /// The same, taking the outcome's new name over.
    void Add(TFileOutcome&& outcome);
    /// The report, once the run has ended, with the run's summary; the report starts anew.
    TPlan Take(const TRunSummary& summary);

private:
    mutable std::mutex m_lock;
    TPlan m_report;
    /// The old names the rows point into: the run's own, or copies made as outcomes come.
    std::shared_ptr<std::vector<std::string>> m_names;
    std::shared_ptr<const std::vector<std::string>> m_runNames;
    std::size_t m_lastIndex = static_cast<std::size_t>(-1);
    std::int32_t m_operation;
    TPlanAction m_action;
    std::size_t m_rowLimit;
};

} // namespace quavine
