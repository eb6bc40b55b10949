#pragma once

#include "FormControls.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <QTreeView>

namespace quavine::test {

/// The text of every cell of the Preview's list in `form`, row by row, columns joined by " | ".
inline QStringList PreviewRows(const QWidget& form)
{
    QStringList rows;
    const QAbstractItemModel& model = *Control<QTreeView>(form, "PreviewList")->model();
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells.append(model.index(row, column).data().toString());
        rows.append(cells.join(QStringLiteral(" | ")));
    }
    return rows;
}

} // namespace quavine::test
