/*
 * Serves a plan to the Preview's list as a read-only table of old name, new name and outcome. The
 * plan is shared and not copied, and each cell's text is made when the view asks for it. Table
 * rows are the plan's rows one to one, or go through a list of the refused rows' positions while
 * only those are shown. A new plan or a change of that filter rebuilds the list within a model
 * reset, so that views drop their old indexes.
 */
#include "ui/preview/PreviewModel.h"

#include "ui/base/VisibleText.h"
#include "ui/preview/PlanTexts.h"

#include <QColor>
#include <QFont>
#include <limits>

namespace quavine {

TPreviewModel::TPreviewModel(QObject* parent)
    : QAbstractTableModel(parent), m_plan(std::make_shared<const TPlan>())
{}

void TPreviewModel::SetPlan(std::shared_ptr<const TPlan> plan)
{
    beginResetModel();
    // Null becomes an empty plan, because the other methods read m_plan without a check.
    m_plan = plan ? std::move(plan) : std::make_shared<const TPlan>();
    Filter();
    endResetModel();
}

void TPreviewModel::SetRefusedOnly(bool refusedOnly)
{
    // A reset costs the view its selection, so setting the same value again does nothing.
    if (refusedOnly == m_refusedOnly)
        return;
    beginResetModel();
    m_refusedOnly = refusedOnly;
    Filter();
    endResetModel();
}

// Must run after each change of plan or filter, or RowAt would use positions of another plan.
// Positions keep the plan's order: if rows 1 and 3 are refused, m_refused is {1, 3} and table row
// 1 shows plan row 3.
void TPreviewModel::Filter()
{
    m_refused.clear();
    if (!m_refusedOnly)
        return;
    for (std::size_t i = 0; i < m_plan->Rows.size(); ++i) {
        if (m_plan->Rows[i].IsRefused())
            m_refused.push_back(static_cast<std::uint32_t>(i));
    }
}

// Checks no bounds: the row must be from 0 to below rowCount().
const TPlanRow& TPreviewModel::RowAt(int row) const
{
    const auto position = static_cast<std::size_t>(row);
    return m_plan->Rows[m_refusedOnly ? m_refused[position] : position];
}

QModelIndex TPreviewModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || column >= ColumnCount || row >= rowCount())
        return {};
    return createIndex(row, column);
}

bool TPreviewModel::hasChildren(const QModelIndex& parent) const
{
    return !parent.isValid() && rowCount() > 0;
}

Qt::ItemFlags TPreviewModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

int TPreviewModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    const std::size_t rows = m_refusedOnly ? m_refused.size() : m_plan->Rows.size();
    // Qt counts rows in int, so a longer plan is cut at the largest int instead of turning
    // negative.
    return static_cast<int>(std::min<std::size_t>(rows, std::numeric_limits<int>::max()));
}

int TPreviewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TPreviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TPlanRow& row = RowAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // The tooltip repeats the cell's text, so a name cut off by a narrow column can still be
        // read whole.
        switch (index.column()) {
        case cOldName:
            return VisibleName(m_plan->OldName(row));
        case cNewName:
            return VisibleName(row.NewName);
        default:
            return OutcomeText(*m_plan, row);
        }
    case Qt::BackgroundRole:
        // Half see-through, so that it reads on a light and on a dark base alike.
        if (row.IsRefused())
            return QColor(220, 40, 40, 72);
        return {};
    case Qt::FontRole:
        if (row.IsRefused() && index.column() == cOutcome) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case RefusedRole:
        return row.IsRefused();
    default:
        return {};
    }
}

QVariant TPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case cOldName:
        return QStringLiteral("Old name");
    case cNewName:
        return QStringLiteral("New name");
    case cOutcome:
        return QStringLiteral("What happens");
    default:
        return {};
    }
}

} // namespace quavine
