#pragma once

#include "ui/base/BusyCursor.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>
#include <utility>

class QAction;
class QLabel;
class QToolButton;
class QWidget;

namespace quavine {

class TChangeRunner;
struct TRunProgress;

/// The window while a run goes on: the busy cursor at once, and no input reaches a control that
/// starts or changes a run; Escape stops the run. A run that lasts longer than a moment also
/// shows it: those controls out of use, a "Stop" button in Execute's place, the progress in the
/// first status panel. A shorter run shows none of that, as before runs left the window's thread.
class TRunDisplay final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRunDisplay)

public:
    TRunDisplay(QWidget& window, QToolButton& execute, QLabel& panel, TChangeRunner& run);
    ~TRunDisplay() override;

    /// A control that starts or changes a run, out of use while one goes on.
    void AddControl(QWidget& control);

    void Begin();
    /// The run's thread is over but the window still takes in what it left: a window that has not
    /// shown the run does not start to, and there is nothing left to stop.
    void RunOver();
    void End();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Show();
    /// Stop in Execute's place, or Execute back.
    void SwapButtons(bool stop);
    void ShowProgress(const TRunProgress& progress);
    void AskStop();
    /// Whether the object is one of the run's controls or inside one.
    bool InControl(const QObject* object) const;

    QWidget& m_window;
    QToolButton& m_execute;
    QLabel& m_panel;
    TChangeRunner& m_run;
    QToolButton* m_stop = nullptr;
    QAction* m_executeAction = nullptr;
    QAction* m_stopAction = nullptr;
    // Its own child, so that what arms it can be seen from outside.
    QTimer m_delay{this};
    QList<QPointer<QWidget>> m_controls;
    /// The controls as they were before the run, to be put back as they were.
    QList<std::pair<QPointer<QWidget>, bool>> m_before;
    QPointer<QWidget> m_focus;
    QString m_panelText;
    std::optional<TBusyCursor> m_busy;
    bool m_running = false;
    bool m_shown = false;
};

} // namespace quavine
