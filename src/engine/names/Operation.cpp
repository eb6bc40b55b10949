/*
 * Gives the fixed word for an operation number, from an array whose order must match the values of
 * TOperation.
 */
#include "engine/names/Operation.h"

#include <iterator>

namespace quavine {

const char* OperationName(std::int32_t operation)
{
    static constexpr const char* Names[] = {"Insert", "Change",  "Remove", "Rename", "Numbering",
                                            "Copy",   "Replace", "Case",   "Tags"};
    static_assert(std::size(Names) == OperationCount);
    if (operation >= 0 && operation < OperationCount)
        return Names[operation];
    // opSteps equals OperationCount, so the range check above does not catch it.
    if (operation == opSteps)
        return "Steps";
    return "Undo";
}

} // namespace quavine
