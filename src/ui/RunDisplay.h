#pragma once

#include "BusyCursor.h"
#include "DrawingLock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>
#include <utility>

class QAction;
class QLabel;
class QShortcut;
class QToolButton;
class QWidget;

namespace quavine {

class TRunController;
struct TRunProgress;

/// The window while a run goes on: the busy cursor at once; the controls that start or change
/// a run out of use; Escape and a "Stop" button in Execute's place stop the run; the first
/// status panel shows the progress. A run that ends within a moment shows none of it: until
/// then the window is not drawn, as when the run held it.
class TRunDisplay final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRunDisplay)

public:
    TRunDisplay(QWidget& window, QToolButton& execute, QLabel& panel, TRunController& run);

    /// A control that starts or changes a run, out of use while one goes on.
    void AddControl(QWidget& control);

    void Begin();
    void End();

private:
    void Show();
    /// Stop in Execute's place, or Execute back.
    void SwapButtons(bool stop);
    void ShowProgress(const TRunProgress& progress);

    QWidget& m_window;
    QToolButton& m_execute;
    QLabel& m_panel;
    TRunController& m_run;
    QToolButton* m_stop = nullptr;
    QAction* m_executeAction = nullptr;
    QAction* m_stopAction = nullptr;
    QShortcut* m_escape = nullptr;
    QTimer m_delay;
    QList<QPointer<QWidget>> m_controls;
    /// The controls as they were before the run, to be put back as they were.
    QList<std::pair<QPointer<QWidget>, bool>> m_before;
    QPointer<QWidget> m_focus;
    QString m_panelText;
    std::optional<TBusyCursor> m_busy;
    std::optional<TDrawingLock> m_lock;
    bool m_shown = false;
};

} // namespace quavine
