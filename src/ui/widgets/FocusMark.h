#pragma once

#include <QStyledItemDelegate>

namespace quavine {

/// Draws rows as the style does, and a frame around the current row while its view has the
/// keyboard focus. The style draws its own only after a key has moved the focus, and a list
/// whose selection keeps its colour without the focus would otherwise look the same with it.
class TFocusMarkedRows : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFocusMarkedRows)

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace quavine
