#include "ui/order/ListOrder.h"

#include "ui/tags/TagController.h"
#include "ui/widgets/FileListView.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QShortcut>
#include <numeric>

namespace quavine {

TListOrder::TListOrder(TFileListView& list, TTagController& tags, QObject* parent)
    : QObject(parent), m_list(list), m_tags(tags), m_menu(new QMenu(&list))
{
    QMenu* sortBy = m_menu->addMenu(QStringLiteral("Sort by"));
    auto* group = new QActionGroup(sortBy);
    for (const QString& text : {QStringLiteral("Name"), QStringLiteral("Date modified"),
                                QStringLiteral("Date taken"), QStringLiteral("Size")}) {
        QAction* action = sortBy->addAction(text);
        action->setCheckable(true);
        group->addAction(action);
        const auto by = static_cast<std::int32_t>(m_actions.size());
        connect(action, &QAction::triggered, this, [this, by] { SetSortBy(by); });
        m_actions.push_back(action);
    }
    m_actions[sbName]->setChecked(true);

    // The menu key reaches the list as a context menu too.
    m_list.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_list, &QWidget::customContextMenuRequested, this, &TListOrder::ShowMenu);
    // Shift+F10 is the desktops' other key for it, which Qt leaves to the program; the menu opens
    // by the current row, as the menu key's does.
    auto* shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &m_list);
    shiftF10->setContext(Qt::WidgetShortcut);
    connect(shiftF10, &QShortcut::activated, this, [this] {
        const QRect row = m_list.visualRect(m_list.currentIndex());
        ShowMenu(row.isValid() ? row.center() : m_list.viewport()->rect().center());
    });
    connect(&m_list, &TFileListView::FolderRead, this, &TListOrder::FolderRead);
    connect(&m_tags, &TTagController::Ready, this, [this] {
        if (m_pending)
            Arrange();
    });
}

void TListOrder::SetSortBy(std::int32_t by)
{
    m_by = by >= 0 && by < SortByCount ? static_cast<TSortBy>(by) : sbName;
    m_actions[static_cast<std::size_t>(m_by)]->setChecked(true);
    m_pending = true;
    Arrange();
}

bool TListOrder::Pending() const
{
    return m_pending && m_tags.Reading();
}

void TListOrder::FolderRead()
{
    // Every reading comes in name order.
    std::vector<std::uint32_t>().swap(m_rank);
    m_rows = static_cast<std::size_t>(m_list.Count());
    m_pending = m_by != sbName;
    if (m_pending)
        Arrange();
}

void TListOrder::Arrange()
{
    if (m_rows != static_cast<std::size_t>(m_list.Count()))
        return;
    std::shared_ptr<const std::vector<TTagRead>> readings;
    if (SortNeedsReading(m_by)) {
        const TTagWants wants{SortNeedsTags(m_by), {}};
        readings = m_tags.Readings(wants);
        if (!readings) {
            // Arranged again when the reading is complete.
            m_tags.Need(wants);
            return;
        }
    }
    m_pending = false;
    if (m_rank.empty() && m_by == sbName)
        return; // already in the order it was read
    if (m_rank.empty()) {
        m_rank.resize(m_rows);
        std::iota(m_rank.begin(), m_rank.end(), std::uint32_t{0});
    }
    static const std::vector<TTagRead> None;
    const std::vector<std::uint32_t> order = ListOrder(m_by, m_rank, readings ? *readings : None);
    bool same = true;
    for (std::size_t row = 0; row < order.size() && same; ++row)
        same = order[row] == row;
    if (same)
        return; // nothing moves, so the plan and the list stay as they are
    std::vector<std::uint32_t> rank(order.size());
    for (std::size_t row = 0; row < order.size(); ++row)
        rank[row] = m_rank[order[row]];
    m_rank = std::move(rank);
    m_list.ShowInOrder(order);
    m_tags.Reordered(m_list.SharedNames(), order);
    Q_EMIT Reordered();
}

void TListOrder::ShowMenu(const QPoint& at)
{
    m_menu->popup(m_list.viewport()->mapToGlobal(at));
}

} // namespace quavine
