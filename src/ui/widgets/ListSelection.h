#pragma once

#include <QItemSelectionModel>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quavine {

/// The file list's selection: one flag per row, which every reader of the selection reads (the
/// counts, the plan, the run). Qt's own ranges hold only the rows around those shown, so that
/// drawing and the view's mouse and key handling see the selection as always, while a scattered
/// selection of a million rows costs a pass over a million bytes, not half a million ranges. They
/// also hold the first selected run wherever it is, so that Qt's own tests of an empty selection
/// (clearSelection, hasSelection) agree with the flags.
///
/// The view's mouse and keys come in through Qt's `select`, whose meaning is kept exactly: the
/// selection made so far, and the part being made (a Shift range, a drag) that the next `Current`
/// command replaces.
class TListSelection final : public QItemSelectionModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TListSelection)

public:
    explicit TListSelection(QAbstractItemModel* model, QObject* parent = nullptr);

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, SelectionFlags command) override;
    void clear() override;
    void reset() override;

    void SelectAll();
    void Invert();
    /// Exactly the rows flagged; `rows` is parallel to the model's rows.
    void SelectExactly(std::span<const std::uint8_t> rows);
    /// Adds the rows flagged, or takes them out.
    void SelectRows(std::span<const std::uint8_t> rows, bool select);

    /// Nonzero for each selected row, in the model's order.
    std::span<const std::uint8_t> Flags() const { return m_selected; }
    std::int64_t Count() const { return m_count; }

    /// The rows the view shows now, so that Qt's ranges cover them.
    void ShowRows(int first, int last);

Q_SIGNALS:
    /// After every change of the selection, whatever made it; never when nothing changed.
    void Altered();

private:
    using TRows = std::vector<std::pair<int, int>>;

    int RowCount() const;
    /// m_spare at the size of the flags; what it holds is to be overwritten.
    std::vector<std::uint8_t>& Spare();
    /// The flags made anew from those kept and the part being made; tells when anything changed.
    void Apply();
    /// Takes the part being made into those kept.
    void Finalize();
    /// After a change made straight on the flags.
    void Settle();
    void InsertRows(const QModelIndex& parent, int first, int last);
    void RemoveRows(const QModelIndex& parent, int first, int last);
    /// Qt's ranges made to match the flags around the rows shown.
    void Mirror();

    std::vector<std::uint8_t> m_kept;     ///< the selection before the part being made
    std::vector<std::uint8_t> m_selected; ///< what is selected, the part being made included
    /// Scratch of the same size once a command needed it, kept to spare allocations; none until
    /// then, so that a big folder shown with nothing selected does not hold it.
    std::vector<std::uint8_t> m_spare;
    TRows m_making; ///< the part being made, sorted, not overlapping
    SelectionFlags m_makingCommand = NoUpdate;
    std::int64_t m_count = 0;
    int m_shownFirst = 0;
    int m_shownLast = 0;
    int m_mirrorFirst = 0;
    std::vector<std::uint8_t> m_mirror;      ///< the flags Qt's ranges hold, from m_mirrorFirst on
    std::pair<int, int> m_mirrorRun{-1, -1}; ///< the first selected run Qt's ranges hold too
    bool m_mirrorValid = false;              ///< Qt's ranges hold what m_mirror says
    bool m_mirroring = false;                ///< Qt's own ranges are being changed
};

} // namespace quavine
