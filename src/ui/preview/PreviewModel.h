#pragma once

#include "engine/run/Plan.h"

#include <QAbstractTableModel>
#include <cstdint>
#include <memory>
#include <vector>

namespace quavine {

/// The rows of a plan or a run's report for the Preview: old name, new name, what happens. The
/// plan's own rows are shown as they are; nothing is copied per row.
class TPreviewModel final : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPreviewModel)

public:
    enum TColumn
    {
        cOldName,
        cNewName,
        cOutcome,
        ColumnCount,
    };
    /// True for a refused row.
    static constexpr int RefusedRole = Qt::UserRole;

    explicit TPreviewModel(QObject* parent = nullptr);

    void SetPlan(std::shared_ptr<const TPlan> plan);
    const TPlan& Plan() const { return *m_plan; }
    /// Only the refused rows, or all.
    void SetRefusedOnly(bool refusedOnly);
    bool RefusedOnly() const { return m_refusedOnly; }

    // The view lays out every row once per plan, on the event loop, and asks these of each:
    // answered here without the base classes' rounds of virtual calls.
    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    const TPlanRow& RowAt(int row) const;
    void Filter();

    std::shared_ptr<const TPlan> m_plan;
    bool m_refusedOnly = false;
    std::vector<std::uint32_t> m_refused; ///< the positions of the refused rows, when filtered
};

} // namespace quavine
