#pragma once

#include "engine/fs/StartPaths.h"

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

namespace quavine {

/// Files and folders dropped on the window from a file manager are taken as the command line
/// takes them: a folder opens, files open their folder with exactly those files selected, and
/// what cannot be shown is said. Nothing is taken while `Busy` says so (during a run).
class TFileDrop final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFileDrop)

public:
    explicit TFileDrop(QWidget& window);

    /// The local paths a drop holds, as bytes, in its order; empty when it holds none.
    static std::vector<std::string> LocalPaths(const QMimeData& data);

    /// Opens what `paths` ask for, and tells what could not be shown.
    void Take(const std::vector<std::string>& paths);

    std::function<bool()> Busy;
    /// Shows the folder with these files selected; 0 or the errno of a folder not read.
    std::function<int(const std::string& folder, const std::vector<std::string>& selected)> Open;
    /// Tells what could not be shown (the error box unless replaced).
    std::function<void(const QString&)> Tell;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
};

} // namespace quavine
