#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace quavine {

/// Where a window of `size` (without its frame) opens by `owner`: beside it on the side of its
/// screen with more room, else over as little of it as the screen allows, always on that screen
/// and level with its top.
QPoint PlaceByOwner(const QWidget& owner, QSize size);

} // namespace quavine
