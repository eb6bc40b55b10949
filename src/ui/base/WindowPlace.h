#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace quavine {

/// Where a window of `size` (without its frame) opens by `owner`: beside it on the side of its
/// screen with more room, else over as little of it as the screen allows, always on that screen
/// and level with its top.
QPoint PlaceByOwner(const QWidget& owner, QSize size);

/// Where, and how large, a companion window of `size` (without its frame) first opens by
/// `owner`: of the places beside, below and above it, the one that covers least of `keepClear`
/// (global), then least of the owner, then is largest. Along the side it opens on, it gives up
/// size down to `minimum` to stay clear of the owner. The window's place and size without its
/// frame.
QRect PlaceClearOf(const QWidget& owner, QSize size, QSize minimum, const QRect& keepClear);

/// The frame a window manager gives a window, known once it is shown; before, `fallback`'s (the
/// frames of one program's windows are alike).
QMargins FrameMargins(const QWidget& window, const QWidget* fallback);

/// `place` (a window without its `frame`) moved, and made smaller where it must be, so that the
/// window and its frame lie wholly within `room`; never below `minimum` unless the room is less.
QRect KeptWithin(const QRect& place, const QMargins& frame, const QRect& room, QSize minimum);

} // namespace quavine
