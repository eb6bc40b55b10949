#pragma once

#include "ui/widgets/FocusMark.h"

namespace quavine {

/// Draws the rows of a list at one height, and never asks for more width than the list shows,
/// so that a long text is elided where its view says instead of running out of sight; the focus
/// is marked on the current row.
class TListRows : public TFocusMarkedRows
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
