#include "ui/widgets/ListRows.h"

namespace quavine {

TListRows::TListRows(int rowHeight, QObject* parent)
    : TFocusMarkedRows(parent), m_rowHeight(rowHeight)
{}

QSize TListRows::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const
{
    // The picture's width alone: a list in one column stretches every row to its own width.
    return {option.decorationSize.width(), m_rowHeight};
}

} // namespace quavine
