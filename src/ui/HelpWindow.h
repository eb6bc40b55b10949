#pragma once

#include <QWidget>

class QTextBrowser;

namespace quavine {

/// The program's own help viewer: shows the HTML help file, or says that it cannot be opened.
class THelpWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THelpWindow)

public:
    explicit THelpWindow(QWidget* parent = nullptr);

    /// Shows the file at its start; a file that cannot be read is said in the window.
    void OpenFile(const QString& path);

    QTextBrowser& Browser() const { return *m_browser; }

private:
    QTextBrowser* m_browser;
};

} // namespace quavine
