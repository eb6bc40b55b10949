#pragma once

#include <cstdint>

namespace quavine {

/// Why a change of a run is not put back.
enum class TUndoReason : std::uint8_t
{
    urNone,
    urMissing,     ///< no file has the name the run gave any more
    urReplaced,    ///< the file under that name is not the one the run renamed or made
    urChanged,     ///< the copy was changed after the run made it
    urOccupied,    ///< another file has the name to go back to
    urInTrash,     ///< an undo put it in the trash; it is brought back from there
    urFailed,      ///< the system refused the rename (Error)
    urTrashFailed, ///< the trash refused it (Error)
    urUnproven,    ///< nothing tells whether the file under the name is the one the run made
};

} // namespace quavine
