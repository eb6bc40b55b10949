#include "HelpWindow.h"

#include <QDir>
#include <QFile>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace quavine {

THelpWindow::THelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("HelpWindow"));
    m_browser->setObjectName(QStringLiteral("HelpText"));
    m_browser->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
}

void THelpWindow::OpenFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setWindowTitle(tr("Help"));
        m_browser->setPlainText(tr("The help file %1 cannot be opened: %2.")
                                    .arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    file.close();
    // Set afresh each time so that the file opens at its start, re-read if it has changed.
    m_browser->setSource(QUrl(), QTextDocument::HtmlResource);
    m_browser->setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
    m_browser->clearHistory();
    setWindowTitle(m_browser->documentTitle().isEmpty() ? tr("Help") : m_browser->documentTitle());
}

} // namespace quavine
