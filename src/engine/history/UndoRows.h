#pragma once

#include "engine/history/Undo.h"
#include "engine/outcome/Plan.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quavine {

/// The report of an undo, shown as a run's is: one row for each change put back or kept, up to
/// a bound, and counts that cover every change.
class TUndoRows
{
public:
    explicit TUndoRows(std::size_t rowLimit = PlanRowLimit);

    /// Takes one outcome, as the undo's hook gives it.
    void Add(const TUndoOutcome& outcome);
    /// The report once the undo has ended; a refused undo reports nothing done and no row.
    TPlan Take(const TUndoResult& result);

private:
    TPlan m_report;
    std::shared_ptr<std::vector<std::string>> m_names;
    std::size_t m_rowLimit;
};

} // namespace quavine
