#pragma once

#include <QWidget>

class QShowEvent;
class QTextBrowser;

namespace quavine {

/// The program's own help viewer: shows the HTML help file, or says that it cannot be opened.
/// It opens beside the window that owns it where the screen has room, else over it, and closes
/// on Escape and Ctrl+W.
class THelpWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THelpWindow)

public:
    explicit THelpWindow(QWidget* parent = nullptr);

    /// Shows the file at its start; a file that cannot be read is said in the window.
    void OpenFile(const QString& path);

    QTextBrowser& Browser() const { return *m_browser; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void PlaceByOwner();

    QTextBrowser* m_browser;
};

} // namespace quavine
