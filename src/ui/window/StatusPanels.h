#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>

class QLabel;
class QStatusBar;

namespace quavine {

class TPanelText;

/// The status bar's three panels: the plan's or the run's line, "Selected:" and "Total:".
class TStatusPanels final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStatusPanels)

public:
    /// Lays the panels out on `bar`: the count panels keep their design widths unless the font
    /// needs more for a seven-digit count, and the first takes what they leave.
    TStatusPanels(QStatusBar& bar, QLabel& line, QLabel& selected, QLabel& total);

    void ShowSelected(std::int64_t count);
    /// "Total:" with `count`, also while a big folder is still being read.
    void ShowTotal(std::size_t count);
    /// The first panel's line, in full in its tip: a pattern's fault can be longer than the
    /// panel is wide.
    void ShowLine(const QString& text);
    /// What the user just did, told in front of the line until the selection changes again.
    void Tell(const QString& notice);
    void DropNotice();

private:
    QLabel& m_line;
    TPanelText* m_lineText;
    QLabel& m_selected;
    QLabel& m_total;
};

} // namespace quavine
