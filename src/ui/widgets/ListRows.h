#pragma once

#include <QStyledItemDelegate>

namespace quavine {

/// Draws the rows of a list at one height, and never asks for more width than the list shows,
/// so that a long text is elided where its view says instead of running out of sight.
class TListRows : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TListRows)

public:
    TListRows(int rowHeight, QObject* parent);

    int RowHeight() const { return m_rowHeight; }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_rowHeight;
};

} // namespace quavine
