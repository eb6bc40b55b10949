/*
 * Arranges three labels in the status bar and writes their texts. The two count panels get their
 * widths once, in the constructor, so a growing count does not shift the layout; their setters
 * then rebuild caption and number together. The line and the notices both pass through one
 * TPanelText. The object is a child of the bar and is deleted with it.
 */
#include "ui/window/StatusPanels.h"

#include "ui/base/Constants.h"
#include "ui/widgets/PanelText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStatusBar>
#include <algorithm>
#include <utility>

namespace quavine {
namespace {

/// A status panel's width for its text, a blank and the widest seven-digit count.
int CountPanelWidth(const QLabel& panel, const QString& text)
{
    const QFontMetrics metrics = panel.fontMetrics();
    // Digits can differ in width in a proportional font, so the widest one stands for all seven.
    int digit = 0;
    for (char16_t c = u'0'; c <= u'9'; ++c)
        digit = std::max(digit, metrics.horizontalAdvance(QChar(c)));
    const int padding = 2 * panel.frameWidth() + metrics.averageCharWidth();
    // With a text and blank of 50 pixels, digits of 8, a frame of 1 and an average character of 7:
    // 50 + 56 + 9 = 115.
    return metrics.horizontalAdvance(text + QLatin1Char(' ')) + 7 * digit + padding;
}

} // namespace

TStatusPanels::TStatusPanels(QStatusBar& bar, QLabel& line, QLabel& selected, QLabel& total)
    : QObject(&bar), m_line(line), m_lineText(new TPanelText(line, this)), m_selected(selected),
      m_total(total)
{
    const std::pair<QLabel*, TProgramText> counts[] = {
        {&m_selected, TProgramText::SSelected},
        {&m_total, TProgramText::STotal},
    };
    m_line.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar.addWidget(&m_line, 1);
    for (const auto& [panel, text] : counts) {
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Comes after setFrameStyle, since the frame's width enters the sum.
        panel->setFixedWidth(std::max(panel->width(), CountPanelWidth(*panel, LoadStr(text))));
        bar.addWidget(panel);
    }
}

void TStatusPanels::ShowSelected(std::int64_t count)
{
    m_selected.setText(LoadStr(TProgramText::SSelected) + QLatin1Char(' ') +
                       QString::number(count));
}

void TStatusPanels::ShowTotal(std::size_t count)
{
    m_total.setText(LoadStr(TProgramText::STotal) + QLatin1Char(' ') + QString::number(count));
}

void TStatusPanels::ShowLine(const QString& text)
{
    m_lineText->SetLine(text);
}

void TStatusPanels::Tell(const QString& notice)
{
    m_lineText->Tell(notice);
}

void TStatusPanels::DropNotice()
{
    m_lineText->DropNotice();
}

} // namespace quavine
