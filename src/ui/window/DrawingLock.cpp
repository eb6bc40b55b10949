/*
 * Switches a widget's updates off, and back on only if they were on and it still exists.
 */
#include "ui/window/DrawingLock.h"

namespace quavine {

TDrawingLock::TDrawingLock(QWidget& widget)
    : m_widget(&widget), m_wasEnabled(widget.updatesEnabled())
{
    widget.setUpdatesEnabled(false);
}

TDrawingLock::~TDrawingLock()
{
    if (m_widget != nullptr && m_wasEnabled)
        m_widget->setUpdatesEnabled(true);
}

} // namespace quavine
