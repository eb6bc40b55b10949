/*
 * Paints the panel's icons in code instead of loading image files. Each public function hands
 * DrawIcon a drawing routine, which runs once per pixmap size under a scaled painter, so the
 * routines know only one set of coordinates. Nothing is cached: each call paints anew, so a caller
 * should keep the icon, and the application object must exist before pixmaps are made.
 */
#include "ui/widgets/PanelIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace quavine {
namespace {

// Every picture is drawn on a 16 x 16 grid and scaled for the larger size.
QIcon DrawIcon(const std::function<void(QPainter&)>& draw)
{
    QIcon icon;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        // A new pixmap's contents are undefined until filled; transparency lets the row's
        // background show around the picture.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The factor is 1 for 16 pixels and 2 for 32. Pens scale too, so a 1.0 line is one pixel
        // wide in the first and two in the second.
        painter.scale(size / 16.0, size / 16.0);
        draw(painter);
        // Painting must end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

void DrawSheet(QPainter& painter)
{
    QPainterPath sheet;
    // Coordinates ending in .5 centre a 1.0 pen on a pixel: a vertical line at 3.5 covers 3 to 4
    // and stays crisp despite antialiasing.
    sheet.moveTo(3.5, 1.5);
    sheet.lineTo(9.5, 1.5);
    sheet.lineTo(12.5, 4.5);
    sheet.lineTo(12.5, 14.5);
    sheet.lineTo(3.5, 14.5);
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.0));
    painter.setBrush(Qt::white);
    painter.drawPath(sheet);
    // These two lines close the triangle left by the cut corner, which makes it look folded over.
    painter.drawLine(QPointF(9.5, 1.5), QPointF(9.5, 4.5));
    painter.drawLine(QPointF(9.5, 4.5), QPointF(12.5, 4.5));
}

void DrawFolder(QPainter& painter, bool open)
{
    const QColor edge(0x9a, 0x74, 0x18);
    painter.setPen(QPen(edge, 1.0));
    painter.setBrush(QColor(0xe8, 0xb8, 0x3a));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6.0, 3.5);
    back.lineTo(7.5, 5.0);
    back.lineTo(14.5, 5.0);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    painter.drawPath(back);
    painter.setBrush(QColor(0xf6, 0xd3, 0x6b));
    // The front is painted over the back and shares its bottom edge at 13.5. Open, it is a
    // parallelogram leaning 2 units to the right; closed, it is an upright rectangle.
    if (open) {
        QPainterPath flap;
        flap.moveTo(3.5, 7.5);
        flap.lineTo(15.5, 7.5);
        flap.lineTo(13.5, 13.5);
        flap.lineTo(1.5, 13.5);
        flap.closeSubpath();
        painter.drawPath(flap);
    } else {
        painter.drawRect(QRectF(1.5, 6.5, 13.0, 7.0));
    }
}

} // namespace

QIcon PlainFileIcon()
{
    return DrawIcon([](QPainter& painter) {
        DrawSheet(painter);
        // Replaces the darker outline pen that DrawSheet leaves set on the painter.
        painter.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1.0));
        for (const double y : {6.5, 8.5, 10.5, 12.5})
            painter.drawLine(QPointF(5.0, y), QPointF(11.0, y));
    });
}

QIcon ExecutableFileIcon()
{
    return DrawIcon([](QPainter& painter) {
        // A small window with a title bar: something that runs.
        painter.setPen(QPen(QColor(0x30, 0x40, 0x70), 1.0));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(1.5, 2.5, 13.0, 11.0));
        painter.setBrush(QColor(0x2a, 0x5d, 0xb0));
        painter.drawRect(QRectF(1.5, 2.5, 13.0, 3.0));
        // The three strokes below form a ">" and an underscore, like a shell prompt.
        painter.setPen(QPen(QColor(0x2a, 0x8a, 0x3a), 1.5));
        painter.drawLine(QPointF(4.0, 8.0), QPointF(6.0, 10.0));
        painter.drawLine(QPointF(6.0, 10.0), QPointF(4.0, 12.0));
        painter.drawLine(QPointF(7.5, 12.0), QPointF(11.0, 12.0));
    });
}

QIcon ClosedFolderIcon()
{
    return DrawIcon([](QPainter& painter) { DrawFolder(painter, false); });
}

QIcon OpenFolderIcon()
{
    return DrawIcon([](QPainter& painter) { DrawFolder(painter, true); });
}

} // namespace quavine
