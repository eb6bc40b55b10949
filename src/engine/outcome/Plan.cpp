/*
 * Counts a plan's row, comparing names byte for byte to tell an unchanged name from a rename.
 */
#include "engine/outcome/Plan.h"

namespace quavine {

void CountRow(TPlan& plan, const TPlanRow& row, const std::string& oldName)
{
    CountRowShown(plan, row,
                  !row.IsRefused() && row.Action != TPlanAction::paCopy && row.NewName == oldName);
}

} // namespace quavine
