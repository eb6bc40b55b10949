/*
 * Names the textless buttons present when it is called, leaving an accessible name that is already
 * set.
 */
#include "ui/window/ToolBarNames.h"

#include <QToolBar>
#include <QToolButton>

namespace quavine {

void NameTextlessToolBarButtons(QToolBar& toolBar)
{
    for (QToolButton* button : toolBar.findChildren<QToolButton*>()) {
        if (button->text().isEmpty() && button->accessibleName().isEmpty())
            button->setAccessibleName(QStringLiteral("More buttons"));
    }
}

} // namespace quavine
