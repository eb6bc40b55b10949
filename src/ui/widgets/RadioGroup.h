#pragma once

#include <QGroupBox>
#include <cstdint>

class QButtonGroup;
class QRadioButton;

namespace quavine {

/// A group box whose radio buttons are its items 0, 1, ...; the chosen item can also be none.
class TRadioGroup final : public QGroupBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRadioGroup)

public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    /// Makes the radio buttons placed in the box its items, in the order they were made.
    void CollectItems();

    int ItemCount() const;
    QRadioButton* Item(int index) const;
    /// The chosen item, or -1 for none.
    std::int32_t ItemIndex() const;
    /// Chooses the item; an index that is no item leaves none chosen.
    void SetItemIndex(std::int32_t index);

Q_SIGNALS:
    /// The chosen item has changed to one of the items, by the user or by SetItemIndex.
    void Clicked();

private:
    QButtonGroup* m_items;
};

} // namespace quavine
