/*
 * Filters the window's drag and drop events and turns dropped local files into a folder to open. A
 * drag is only accepted or refused; a drop has its paths copied out, and they are resolved and
 * opened from the event loop afterwards. Busy, Open and Tell are hooks that may be left empty, and
 * each is tested before it is called.
 */
#include "ui/window/FileDrop.h"

#include "ui/base/ErrorBox.h"
#include "ui/base/StartProblems.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace quavine {

TFileDrop::TFileDrop(QWidget& window) : QObject(&window), m_window(window)
{
    Tell = [this](const QString& message) { ShowErrorBox(&m_window, message); };
    m_window.setAcceptDrops(true);
    m_window.installEventFilter(this);
}

std::vector<std::string> TFileDrop::LocalPaths(const QMimeData& data)
{
    std::vector<std::string> paths;
    if (!data.hasUrls())
        return paths;
    for (const QUrl& url : data.urls()) {
        // The bytes of the name as the file system holds them, whatever their encoding.
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    return paths;
}

void TFileDrop::Take(const std::vector<std::string>& paths)
{
    const TStartPaths start = ResolveStartPaths(paths);
    // Gathered from both the opening and the resolving, so that one drop gives at most one
    // message.
    QStringList problems;
    if (!start.Folder.empty() && Open) {
        if (const int error = Open(start.Folder, start.Selected); error != 0)
            problems.append(FolderErrorText(start.Folder, error));
    }
    if (const QString text = StartProblemText(start); !text.isEmpty())
        problems.append(text);
    if (!problems.isEmpty() && Tell)
        Tell(problems.join(u'\n'));
}

bool TFileDrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if ((!Busy || !Busy()) && !LocalPaths(*drag->mimeData()).empty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Copied now, because the mime data need not outlive the event while Take runs later.
        const std::vector<std::string> paths = LocalPaths(*drop->mimeData());
        // Asked again here, since a run may have begun after the last drag event was accepted.
        if ((Busy && Busy()) || paths.empty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // Taken once the drop is over: a box shown in it would hold up the file manager.
        QTimer::singleShot(0, this, [this, paths] { Take(paths); });
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace quavine
