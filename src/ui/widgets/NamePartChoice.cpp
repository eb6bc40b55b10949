/*
 * Rebuilds the combo box from empty, so refilling adds no duplicates, and leaves the first item,
 * "Name", chosen.
 */
#include "ui/widgets/NamePartChoice.h"

#include "engine/names/Operation.h"

#include <QComboBox>

namespace quavine {

void FillNamePartChoice(QComboBox& list)
{
    list.clear();
    list.addItem(QStringLiteral("Name"), npName);
    list.addItem(QStringLiteral("Extension"), npExtension);
    list.addItem(QStringLiteral("Name and extension"), npNameAndExtension);
    list.setCurrentIndex(0);
}

} // namespace quavine
