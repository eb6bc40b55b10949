/*
 * Composes a label's text from a standing line and a notice; the setters store their part, then
 * `Show` rewrites both text and tip.
 */
#include "ui/widgets/PanelText.h"

#include <QLabel>

namespace quavine {

TPanelText::TPanelText(QLabel& panel, QObject* parent) : QObject(parent), m_panel(panel) {}

void TPanelText::SetLine(const QString& line)
{
    m_line = line;
    Show();
}

void TPanelText::Tell(const QString& notice)
{
    m_notice = notice;
    Show();
}

void TPanelText::DropNotice()
{
    if (m_notice.isEmpty())
        return;
    m_notice.clear();
    // Text from another writer stays; the notice is already forgotten, so the next `SetLine` shows
    // the line alone.
    if (m_panel.text() == m_shown)
        Show();
}

void TPanelText::Show()
{
    if (m_notice.isEmpty())
        m_shown = m_line;
    else if (m_line.isEmpty())
        m_shown = m_notice;
    else
        m_shown = m_notice + QStringLiteral(" \u00b7 ") + m_line;
    m_panel.setText(m_shown);
    m_panel.setToolTip(m_shown);
}

} // namespace quavine
