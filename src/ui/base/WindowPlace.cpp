/*
 * Computes where windows go, in global coordinates, without moving them. The placing functions add
 * the frame to a window's size, fit that outer rectangle into a room, usually the screen's
 * available area, and return it without the frame, or in PlaceByOwner just its outer corner.
 * PlaceByOwner and PlaceClearOf take the owner's frame for that of the window to come. Where the
 * room is too small, the clamps favour the left and top edges.
 */
#include "ui/base/WindowPlace.h"

#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <tuple>

namespace quavine {
namespace {

/// The window's own frame is not known before it is first shown; the owner's is a fair guess.
QMargins FrameOf(const QWidget& owner)
{
    // frameGeometry() includes the window manager's frame and geometry() does not, so the
    // differences are the widths of the four borders.
    const QRect outer = owner.frameGeometry();
    const QRect inner = owner.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

} // namespace

QMargins FrameMargins(const QWidget& window, const QWidget* fallback)
{
    const QMargins own = FrameOf(window);
    // A visible window may still report no frame, for instance before the window manager has added
    // one; the fallback serves then too.
    if (window.isVisible() && !own.isNull())
        return own;
    return fallback != nullptr ? FrameOf(*fallback) : own;
}

QRect KeptWithin(const QRect& place, const QMargins& frame, const QRect& room, QSize minimum)
{
    QRect outer = place.marginsAdded(frame);
    // The minimum is itself cut to the room, so growing back to it cannot exceed the room: in a
    // room 800 wide, a minimum of 1008 with its frame counts as 800.
    const QSize least = minimum.grownBy(frame).boundedTo(room.size());
    outer.setSize(outer.size().boundedTo(room.size()).expandedTo(least));
    // QRect's right() is left + width - 1, hence the + 1: a room from 0 to 999 and a width of 300
    // allow a left edge up to 700. The max() keeps the upper bound from falling below the lower,
    // which std::clamp does not allow.
    outer.moveLeft(std::clamp(outer.left(), room.left(),
                              std::max(room.left(), room.right() - outer.width() + 1)));
    outer.moveTop(std::clamp(outer.top(), room.top(),
                             std::max(room.top(), room.bottom() - outer.height() + 1)));
    return outer.marginsRemoved(frame);
}

QPoint PlaceByOwner(const QWidget& owner, QSize size)
{
    const QRect ownerFrame = owner.frameGeometry();
    const QScreen* screen = owner.screen();
    const QRect room = screen != nullptr ? screen->availableGeometry() : ownerFrame;
    const QMargins frame = FrameOf(owner);
    QRect placed(QPoint(), size.grownBy(frame));
    placed.moveTop(ownerFrame.top());
    // Beside the owner, on the side with more room; where the screen is too narrow for both,
    // brought back onto the screen over as little of the owner as it can.
    if (room.right() - ownerFrame.right() >= ownerFrame.left() - room.left())
        placed.moveLeft(ownerFrame.right() + 1);
    else
        placed.moveRight(ownerFrame.left() - 1);
    // With a room from 0 to 1919, an owner from 400 to 1499 and a width of 500, the right side
    // wins by 420 to 400; the left edge moves from 1500 back to 1420 and covers 80 pixels of the
    // owner.
    placed.moveLeft(std::clamp(placed.left(), room.left(),
                               std::max(room.left(), room.right() - placed.width() + 1)));
    placed.moveTop(std::clamp(placed.top(), room.top(),
                              std::max(room.top(), room.bottom() - placed.height() + 1)));
    // The corner of the frame, as QWidget::move() takes it for a window; the functions that return
    // a QRect leave the frame out, as setGeometry() does.
    return placed.topLeft();
}

namespace {

qint64 Area(const QRect& r)
{
    // Widened before the multiplication, which could overflow an int; rectangles that do not meet
    // intersect in an empty one and count 0.
    return r.isEmpty() ? 0 : qint64{r.width()} * r.height();
}

} // namespace

QRect PlaceClearOf(const QWidget& owner, QSize size, QSize minimum, const QRect& keepClear)
{
    const QRect ownerFrame = owner.frameGeometry();
    const QScreen* screen = owner.screen();
    const QRect room = screen != nullptr ? screen->availableGeometry() : ownerFrame;
    const QMargins frame = FrameOf(owner);
    const QSize whole = size.grownBy(frame).boundedTo(room.size());
    // Bounded by whole, so a minimum above the wished size or the room cannot ask for more than is
    // placed.
    const QSize least = minimum.grownBy(frame).boundedTo(whole);

    enum class TSide
    {
        Right,
        Left,
        Below,
        Above
    };
    QRect best;
    std::tuple<qint64, qint64, qint64> bestScore{};
    for (const TSide side : {TSide::Right, TSide::Left, TSide::Below, TSide::Above}) {
        const bool beside = side == TSide::Right || side == TSide::Left;
        const int space = side == TSide::Right   ? room.right() - ownerFrame.right()
                          : side == TSide::Left  ? ownerFrame.left() - room.left()
                          : side == TSide::Below ? room.bottom() - ownerFrame.bottom()
                                                 : ownerFrame.top() - room.top();
        QSize placedSize = whole;
        // Smaller, down to the least that is still of use, rather than over the owner.
        if (beside && space < whole.width() && space >= least.width())
            placedSize.setWidth(space);
        // For a wish of 400 and a least of 250, 300 pixels below the owner give a height of 300.
        // With only 200 there the height stays 400, and the clamp below moves the window up over
        // the owner.
        if (!beside && space < whole.height() && space >= least.height())
            placedSize.setHeight(space);
        QRect placed(QPoint(), placedSize);
        switch (side) {
        case TSide::Right:
            placed.moveTopLeft({ownerFrame.right() + 1, ownerFrame.top()});
            break;
        case TSide::Left:
            placed.moveTopRight({ownerFrame.left() - 1, ownerFrame.top()});
            break;
        case TSide::Below:
            placed.moveTopLeft({ownerFrame.left(), ownerFrame.bottom() + 1});
            break;
        case TSide::Above:
            placed.moveBottomLeft({ownerFrame.left(), ownerFrame.top() - 1});
            break;
        }
        placed.moveLeft(std::clamp(placed.left(), room.left(),
                                   std::max(room.left(), room.right() - placed.width() + 1)));
        placed.moveTop(std::clamp(placed.top(), room.top(),
                                  std::max(room.top(), room.bottom() - placed.height() + 1)));
        // Tuples compare from the first element on: any overlap with keepClear outweighs the
        // owner's, and size only breaks ties, negated because the lowest score wins. So (0, 5000,
        // -90000) beats (1, 0, -120000).
        const std::tuple<qint64, qint64, qint64> score{Area(placed.intersected(keepClear)),
                                                       Area(placed.intersected(ownerFrame)),
                                                       -Area(placed)};
        // Strictly less, so equal scores keep the earlier side in the order of the loop; the null
        // best lets the first candidate in.
        if (best.isNull() || score < bestScore) {
            best = placed;
            bestScore = score;
        }
    }
    return best.marginsRemoved(frame);
}

} // namespace quavine
