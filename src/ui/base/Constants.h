#pragma once

#include <QString>

namespace quavine {

/// The texts that the program itself puts on controls at run time, kept apart from the layouts.
enum class TProgramText
{
    SInsertAdd,
    SChange,
    SRemove,
    SRename,
    SCopy,
    SHelpFile,
    STitle,
    SSelected,
    STotal,
};

/// The program text of that name, looked up at every use.
QString LoadStr(TProgramText id);

} // namespace quavine
