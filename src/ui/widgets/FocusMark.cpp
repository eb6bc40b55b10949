/*
 * Paints the row as usual, then lays a dotted frame over it when it is the focused item of a view
 * holding the keyboard focus.
 */
#include "ui/widgets/FocusMark.h"

#include <QPainter>
#include <QPen>
#include <QWidget>

namespace quavine {

void TFocusMarkedRows::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QWidget* view = option.widget;
    if (!option.state.testFlag(QStyle::State_HasFocus) || view == nullptr || !view->hasFocus())
        return;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    QPen pen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    pen.setStyle(Qt::DotLine);
    painter->save();
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past its rectangle's width and height, so both shrink
    // by one to stay inside the row.
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

} // namespace quavine
