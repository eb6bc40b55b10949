#include "ui/widgets/ListSelection.h"

#include <QAbstractItemModel>
#include <QItemSelection>
#include <algorithm>
#include <cstring>

namespace quavine {
namespace {

// Rows beyond those shown on either side that Qt's ranges cover: a scroll of a page or two meets
// rows it holds already, and a window of them makes at most a few hundred ranges.
constexpr int MirrorMargin = 256;

// The rows of `ranges` selected, deselected or turned around: Deselect outranks Toggle, which
// outranks Select, as in Qt's own merge of a part being made.
void MergeInto(std::vector<std::uint8_t>& flags, const std::vector<std::pair<int, int>>& ranges,
               QItemSelectionModel::SelectionFlags command)
{
    for (const auto& [top, bottom] : ranges) {
        const auto begin = flags.begin() + top;
        const auto end = flags.begin() + bottom + 1;
        if (command.testFlag(QItemSelectionModel::Deselect))
            std::fill(begin, end, std::uint8_t{0});
        else if (command.testFlag(QItemSelectionModel::Toggle))
            std::transform(begin, end, begin, [](std::uint8_t f) { return f != 0 ? 0 : 1; });
        else
            std::fill(begin, end, std::uint8_t{1});
    }
}

} // namespace

TListSelection::TListSelection(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent)
{
    const auto rows = static_cast<std::size_t>(RowCount());
    m_kept.assign(rows, 0);
    m_selected.assign(rows, 0);
    if (model != nullptr) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &TListSelection::InsertRows);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TListSelection::RemoveRows);
    }
}

int TListSelection::RowCount() const
{
    return model() != nullptr ? model()->rowCount() : 0;
}

void TListSelection::select(const QItemSelection& selection, SelectionFlags command)
{
    if (m_mirroring) {
        QItemSelectionModel::select(selection, command);
        return;
    }
    if (command == NoUpdate)
        return;
    if (command.testFlag(Clear)) {
        std::fill(m_kept.begin(), m_kept.end(), std::uint8_t{0});
        m_making.clear();
    } else if (!command.testFlag(Current)) {
        Finalize();
    }
    if (command & (Select | Deselect | Toggle)) {
        // The flags' own size, not the model's: a model being reset has its new rows before the
        // flags are made anew for them.
        const auto rows = static_cast<int>(m_kept.size());
        m_making.clear();
        for (const QItemSelectionRange& range : selection) {
            if (!range.isValid() || range.model() != model() || range.parent().isValid())
                continue;
            const int top = std::max(0, range.top());
            const int bottom = std::min(rows - 1, range.bottom());
            if (top <= bottom)
                m_making.emplace_back(top, bottom);
        }
        // Overlapping ranges count once: a toggle would otherwise turn a row back.
        std::sort(m_making.begin(), m_making.end());
        TRows merged;
        for (const auto& range : m_making) {
            if (!merged.empty() && range.first <= merged.back().second + 1)
                merged.back().second = std::max(merged.back().second, range.second);
            else
                merged.push_back(range);
        }
        m_making = std::move(merged);
        m_makingCommand = command;
    }
    Apply();
}

void TListSelection::clear()
{
    if (m_mirroring) {
        QItemSelectionModel::clear();
        return;
    }
    const bool any = m_count > 0;
    std::fill(m_kept.begin(), m_kept.end(), std::uint8_t{0});
    std::fill(m_selected.begin(), m_selected.end(), std::uint8_t{0});
    m_making.clear();
    m_count = 0;
    m_mirrorValid = false;
    m_mirroring = true;
    QItemSelectionModel::clear();
    m_mirroring = false;
    if (any)
        Q_EMIT Altered();
}

void TListSelection::reset()
{
    // The model was reset: its rows are new, and none is selected; Qt says nothing of it either.
    const auto rows = static_cast<std::size_t>(RowCount());
    m_kept.assign(rows, 0);
    m_selected.assign(rows, 0);
    std::vector<std::uint8_t>().swap(m_spare);
    m_making.clear();
    m_count = 0;
    m_mirrorValid = false;
    m_mirrorFirst = 0;
    m_mirroring = true;
    QItemSelectionModel::reset();
    m_mirroring = false;
}

std::vector<std::uint8_t>& TListSelection::Spare()
{
    m_spare.resize(m_selected.size());
    return m_spare;
}

void TListSelection::SelectAll()
{
    std::vector<std::uint8_t>& spare = Spare();
    std::fill(spare.begin(), spare.end(), std::uint8_t{1});
    Settle();
}

void TListSelection::Invert()
{
    std::vector<std::uint8_t>& spare = Spare();
    std::transform(m_selected.begin(), m_selected.end(), spare.begin(),
                   [](std::uint8_t f) { return f != 0 ? 0 : 1; });
    Settle();
}

void TListSelection::SelectExactly(std::span<const std::uint8_t> rows)
{
    Spare();
    for (std::size_t i = 0; i < m_spare.size(); ++i)
        m_spare[i] = i < rows.size() && rows[i] != 0 ? 1 : 0;
    Settle();
}

void TListSelection::SelectRows(std::span<const std::uint8_t> rows, bool select)
{
    const std::uint8_t mark = select ? 1 : 0;
    Spare();
    for (std::size_t i = 0; i < m_spare.size(); ++i)
        m_spare[i] = i < rows.size() && rows[i] != 0 ? mark : m_selected[i];
    Settle();
}

void TListSelection::Settle()
{
    // A command of the list's own starts no part being made: what it makes is kept at once.
    m_making.clear();
    const bool altered = m_spare != m_selected;
    m_selected.swap(m_spare);
    m_kept = m_selected;
    if (!altered)
        return;
    m_count = std::count(m_selected.begin(), m_selected.end(), std::uint8_t{1});
    Mirror();
    Q_EMIT Altered();
}

void TListSelection::Finalize()
{
    m_kept = m_selected;
    m_making.clear();
}

void TListSelection::Apply()
{
    m_spare = m_kept;
    MergeInto(m_spare, m_making, m_makingCommand);
    if (m_spare == m_selected)
        return;
    m_selected.swap(m_spare);
    m_count = std::count(m_selected.begin(), m_selected.end(), std::uint8_t{1});
    Mirror();
    Q_EMIT Altered();
}

void TListSelection::InsertRows(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    Finalize();
    const auto at = static_cast<std::ptrdiff_t>(first);
    const auto count = static_cast<std::size_t>(last - first + 1);
    for (std::vector<std::uint8_t>* flags : {&m_kept, &m_selected})
        flags->insert(flags->begin() + at, count, std::uint8_t{0});
    m_spare.clear();
    // Qt has moved its own ranges with the rows: what they hold is made anew.
    m_mirrorValid = false;
    Mirror();
}

void TListSelection::RemoveRows(const QModelIndex& parent, int first, int last)
{
    if (parent.isValid())
        return;
    Finalize();
    const auto begin = static_cast<std::ptrdiff_t>(first);
    const auto end = static_cast<std::ptrdiff_t>(last) + 1;
    for (std::vector<std::uint8_t>* flags : {&m_kept, &m_selected})
        flags->erase(flags->begin() + begin, flags->begin() + end);
    m_spare.clear();
    const std::int64_t before = m_count;
    m_count = std::count(m_selected.begin(), m_selected.end(), std::uint8_t{1});
    m_mirrorValid = false;
    Mirror();
    if (m_count != before)
        Q_EMIT Altered();
}

void TListSelection::ShowRows(int first, int last)
{
    m_shownFirst = first;
    m_shownLast = std::max(first, last);
    Mirror();
}

void TListSelection::Mirror()
{
    const int rows = static_cast<int>(m_selected.size());
    const int mirroredLast = m_mirrorFirst + static_cast<int>(m_mirror.size()) - 1;
    int first = m_mirrorFirst;
    int last = std::min(mirroredLast, rows - 1);
    // The window moves only when the rows shown leave it, so that scrolling within it costs
    // nothing.
    if (!m_mirrorValid || m_shownFirst < first || m_shownLast > last) {
        first = std::max(0, m_shownFirst - MirrorMargin);
        last = std::min(rows - 1, m_shownLast + MirrorMargin);
    }
    std::vector<std::uint8_t> window;
    if (first <= last)
        window.assign(m_selected.begin() + first, m_selected.begin() + last + 1);
    std::pair<int, int> run{-1, -1};
    if (const void* found = std::memchr(m_selected.data(), 1, m_selected.size())) {
        const auto top = static_cast<const std::uint8_t*>(found) - m_selected.data();
        auto bottom = top;
        while (bottom + 1 < static_cast<std::ptrdiff_t>(m_selected.size()) &&
               m_selected[static_cast<std::size_t>(bottom + 1)] != 0)
            ++bottom;
        run = {static_cast<int>(top), static_cast<int>(bottom)};
    }
    if (m_mirrorValid && first == m_mirrorFirst && window == m_mirror && run == m_mirrorRun)
        return;
    QItemSelection ranges;
    // Within the window it is one of the window's own ranges.
    if (run.first >= 0 && (run.second < first || run.first > last))
        ranges.select(model()->index(run.first, 0), model()->index(run.second, 0));
    for (int row = first; row <= last;) {
        if (m_selected[static_cast<std::size_t>(row)] == 0) {
            ++row;
            continue;
        }
        const int top = row;
        while (row <= last && m_selected[static_cast<std::size_t>(row)] != 0)
            ++row;
        ranges.select(model()->index(top, 0), model()->index(row - 1, 0));
    }
    m_mirroring = true;
    // Cleared first, so that Qt does not compare every old range with every new one.
    QItemSelectionModel::clearSelection();
    if (!ranges.isEmpty())
        QItemSelectionModel::select(ranges, Select);
    m_mirroring = false;
    m_mirrorFirst = first;
    m_mirror = std::move(window);
    m_mirrorRun = run;
    m_mirrorValid = true;
}

} // namespace quavine
