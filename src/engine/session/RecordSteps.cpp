/*
 * Rebuilds steps from a record's header: from its Steps list for opSteps, else from the header's
 * own operation and parameters.
 */
#include "engine/session/RecordSteps.h"

namespace quavine {

std::vector<TRunStep> StepsOfRecord(const TJournalHeader& header)
{
    std::vector<TRunStep> steps;
    if (header.UndoesRun())
        return steps;
    if (header.Operation != opSteps) {
        if (CanBeStep(header.Operation))
            steps.push_back(TRunStep{header.Operation, true, header.Parameters});
        return steps;
    }
    // Entries that cannot be steps are skipped; the rest keep their order.
    for (const TRecordStep& step : header.Steps)
        if (CanBeStep(step.Operation))
            steps.push_back(TRunStep{step.Operation, true, step.Parameters});
    return steps;
}

} // namespace quavine
