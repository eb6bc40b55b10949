/*
 * Shows a local HTML file in a text browser that fills a window of its own, or a plain message
 * when the file cannot be opened. Each time the program shows the window, it is placed by its
 * owner.
 */
#include "ui/help/HelpWindow.h"

#include "ui/base/WindowPlace.h"

#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QShortcut>
#include <QShowEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace quavine {
namespace {

const char* const HelpTitle = "Quavine Help";

} // namespace

THelpWindow::THelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QString::fromUtf8(HelpTitle));
    m_browser->setObjectName(QStringLiteral("HelpText"));
    m_browser->setAccessibleName(windowTitle());
    m_browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);

    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ControlModifier | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

void THelpWindow::OpenFile(const QString& path)
{
    // Opened only to learn whether it can be read, and if not, why; the browser then loads the
    // file itself.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_browser->setPlainText(tr("The help file %1 cannot be opened: %2.")
                                    .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    file.close();
    // Set afresh each time so that the file opens at its start, re-read if it has changed.
    m_browser->setSource(QUrl(), QTextDocument::HtmlResource);
    m_browser->setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
    // Going back must not lead from the newly opened file to pages seen before it.
    m_browser->clearHistory();
}

void THelpWindow::showEvent(QShowEvent* event)
{
    // A spontaneous show comes from the window system, as when a minimised window is restored; the
    // window then stays where the user had it.
    if (!event->spontaneous())
        PlaceByOwner();
    QWidget::showEvent(event);
}

void THelpWindow::PlaceByOwner()
{
    const QWidget* owner = parentWidget();
    if (owner == nullptr || !owner->isVisible())
        return;
    // Qualified because the bare name would find this method, which takes no arguments.
    move(quavine::PlaceByOwner(*owner, size()));
}

} // namespace quavine
