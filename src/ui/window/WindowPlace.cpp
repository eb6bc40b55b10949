#include "ui/window/WindowPlace.h"

#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace quavine {

QPoint PlaceByOwner(const QWidget& owner, QSize size)
{
    const QRect ownerFrame = owner.frameGeometry();
    const QScreen* screen = owner.screen();
    const QRect room = screen != nullptr ? screen->availableGeometry() : ownerFrame;
    // The window's own frame is not known before it is first shown; the owner's is a fair guess.
    const QMargins frame(owner.geometry().left() - ownerFrame.left(),
                         owner.geometry().top() - ownerFrame.top(),
                         ownerFrame.right() - owner.geometry().right(),
                         ownerFrame.bottom() - owner.geometry().bottom());
    QRect placed(QPoint(), size.grownBy(frame));
    placed.moveTop(ownerFrame.top());
    // Beside the owner, on the side with more room; where the screen is too narrow for both,
    // brought back onto the screen over as little of the owner as it can.
    if (room.right() - ownerFrame.right() >= ownerFrame.left() - room.left())
        placed.moveLeft(ownerFrame.right() + 1);
    else
        placed.moveRight(ownerFrame.left() - 1);
    placed.moveLeft(std::clamp(placed.left(), room.left(),
                               std::max(room.left(), room.right() - placed.width() + 1)));
    placed.moveTop(std::clamp(placed.top(), room.top(),
                              std::max(room.top(), room.bottom() - placed.height() + 1)));
    return placed.topLeft();
}

} // namespace quavine
