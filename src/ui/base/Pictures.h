#pragma once

#include <QIcon>

namespace quavine {

/// The program's icon, also the icon of its windows and of its desktop entry.
QIcon ProgramIcon();

/// Picture `index` (0 to 9) of the operation tree's image list; picture k shows operation k, and
/// the last belongs to no node.
QIcon OperationPicture(int index);

inline constexpr int OperationPictureCount = 10;

} // namespace quavine
