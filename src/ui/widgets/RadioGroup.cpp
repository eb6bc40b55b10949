/*
 * Keeps the box's radio buttons in a button group whose ids are their positions from 0, so an
 * index is looked up directly as an id. Until CollectItems has run the group is empty: the count
 * is 0 and no item is found.
 */
#include "ui/widgets/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace quavine {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), m_items(new QButtonGroup(this))
{
    connect(m_items, &QButtonGroup::idToggled, this, [this](int /*id*/, bool checked) {
        // Moving the choice toggles two buttons, one off and one on; passing on just the second
        // gives one signal per move.
        if (checked)
            Q_EMIT Clicked();
    });
}

void TRadioGroup::CollectItems()
{
    for (QAbstractButton* b : m_items->buttons())
        m_items->removeButton(b);
    int id = 0;
    for (QRadioButton* b : findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        m_items->addButton(b, id++);
}

int TRadioGroup::ItemCount() const
{
    return static_cast<int>(m_items->buttons().size());
}

QRadioButton* TRadioGroup::Item(int index) const
{
    return qobject_cast<QRadioButton*>(m_items->button(index));
}

std::int32_t TRadioGroup::ItemIndex() const
{
    return m_items->checkedId();
}

void TRadioGroup::SetItemIndex(std::int32_t index)
{
    if (QAbstractButton* b = m_items->button(index); b != nullptr) {
        b->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last checked button.
    m_items->setExclusive(false);
    for (QAbstractButton* b : m_items->buttons())
        b->setChecked(false);
    m_items->setExclusive(true);
}

} // namespace quavine
