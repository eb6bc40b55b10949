#pragma once

#include "engine/tags/ListOrder.h"

#include <QObject>
#include <cstdint>
#include <vector>

class QAction;
class QMenu;
class QPoint;

namespace quavine {

class TFileListView;
class TTagController;

/// The order the file list is shown in, and its "Sort by" menu on the list's context menu.
/// A reading of the folder comes in name order; any other order waits for the files' sizes and
/// times (and their dates taken) to be read, then is put in place at once, the selection kept.
class TListOrder final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TListOrder)

public:
    /// Connects to the list's readings and the controller's; the list's own readings must reach
    /// the controller before this order hears of them.
    TListOrder(TFileListView& list, TTagController& tags, QObject* parent = nullptr);

    TSortBy SortBy() const { return m_by; }
    /// Shows the list in that order, now or once the files are read; a value outside the orders
    /// is taken as name order.
    void SetSortBy(std::int32_t by);
    /// Whether the list is waiting for the files to be read to take its order.
    bool Pending() const;
    /// The list's context menu, which holds "Sort by".
    QMenu& Menu() const { return *m_menu; }

Q_SIGNALS:
    /// The list now shows the same files in another order.
    void Reordered();

private:
    void FolderRead();
    void Arrange();
    void ShowMenu(const QPoint& at);

    TFileListView& m_list;
    TTagController& m_tags;
    TSortBy m_by = sbName;
    // Each row's place in name order, so that any order can go back to it without collation;
    // empty while the list is in the order it was read, so that a big folder shown by name
    // holds no second array of its rows.
    std::vector<std::uint32_t> m_rank;
    std::size_t m_rows = 0; ///< the rows the ranks are for
    bool m_pending = false;
    QMenu* m_menu;
    std::vector<QAction*> m_actions;
};

} // namespace quavine
