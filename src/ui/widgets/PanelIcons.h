#pragma once

#include <QIcon>

namespace quavine {

/// The pictures of the file panel, drawn at 16 and 32 pixels so they stay sharp when scaled.
QIcon PlainFileIcon();
QIcon ExecutableFileIcon();
QIcon ClosedFolderIcon();
QIcon OpenFolderIcon();

} // namespace quavine
