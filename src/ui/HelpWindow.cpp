#include "HelpWindow.h"

#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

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
    m_browser->clearHistory();
}

void THelpWindow::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        PlaceByOwner();
    QWidget::showEvent(event);
}

void THelpWindow::PlaceByOwner()
{
    const QWidget* owner = parentWidget();
    if (owner == nullptr || !owner->isVisible())
        return;
    const QRect ownerFrame = owner->frameGeometry();
    const QScreen* screen = owner->screen();
    const QRect room = screen != nullptr ? screen->availableGeometry() : ownerFrame;
    // The window's own frame is not known before it is first shown; the owner's is a fair guess.
    const QMargins frame(owner->geometry().left() - ownerFrame.left(),
                         owner->geometry().top() - ownerFrame.top(),
                         ownerFrame.right() - owner->geometry().right(),
                         ownerFrame.bottom() - owner->geometry().bottom());
    QRect placed(QPoint(), size().grownBy(frame));
    placed.moveTop(ownerFrame.top());
    // Beside the owner, on the side with more room; where the screen is too narrow for both,
    // brought back onto the screen over as little of the owner as it can.
    if (room.right() - ownerFrame.right() >= ownerFrame.left() - room.left())
        placed.moveLeft(ownerFrame.right() + 1);
    else
        placed.moveRight(ownerFrame.left() - 1);
    placed.moveLeft(std::clamp(placed.left(), room.left(),
                               std::max(room.left(), room.right() - placed.width() + 1)));
    placed.moveTop(std::clamp(placed.top(), room.top(),
                              std::max(room.top(), room.bottom() - placed.height() + 1)));
    move(placed.topLeft());
}

} // namespace quavine
