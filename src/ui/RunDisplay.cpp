#include "RunDisplay.h"

#include "RunController.h"
#include "RunProgress.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace quavine {
namespace {

// Shorter runs look as they always did: no Stop, no controls greyed for a blink.
constexpr int ShowAfterMs = 250;

} // namespace

TRunDisplay::TRunDisplay(QWidget& window, QToolButton& execute, QLabel& panel, TRunController& run)
    : QObject(&window), m_window(window), m_execute(execute), m_panel(panel), m_run(run)
{
    m_stop = new QToolButton(execute.parentWidget());
    m_stop->setObjectName(QStringLiteral("StopBtn"));
    m_stop->setText(QStringLiteral("Stop"));
    m_stop->setAccessibleName(QStringLiteral("Stop"));
    m_stop->setIcon(QIcon(QStringLiteral(":/icons/stop.svg")));
    m_stop->setFocusPolicy(Qt::NoFocus);
    m_stop->setAutoRaise(true);
    // On a toolbar the button stands in Execute's slot of the bar, shown and hidden through its
    // action as the bar wants.
    if (auto* bar = qobject_cast<QToolBar*>(execute.parentWidget())) {
        for (QAction* action : bar->actions()) {
            if (bar->widgetForAction(action) == &execute)
                m_executeAction = action;
        }
    }
    if (m_executeAction != nullptr) {
        auto* bar = static_cast<QToolBar*>(execute.parentWidget());
        m_stopAction = bar->insertWidget(m_executeAction, m_stop);
        m_stopAction->setVisible(false);
    } else {
        m_stop->hide();
    }
    connect(m_stop, &QToolButton::clicked, this, [this] {
        m_stop->setEnabled(false);
        m_run.Stop();
    });

    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), &window);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, [this] {
        m_stop->setEnabled(false);
        m_run.Stop();
    });

    m_delay.setSingleShot(true);
    m_delay.setInterval(ShowAfterMs);
    connect(&m_delay, &QTimer::timeout, this, &TRunDisplay::Show);
    connect(&run, &TRunController::ProgressChanged, this, &TRunDisplay::ShowProgress);
}

void TRunDisplay::AddControl(QWidget& control)
{
    m_controls.append(&control);
}

void TRunDisplay::Begin()
{
    m_busy.emplace();
    m_lock.emplace(m_window);
    // The focus waits on the window, as while a menu is open: a field keeps its text as typed,
    // and Escape reaches the window whatever had the focus.
    m_focus = m_window.focusWidget();
    m_window.setFocus(Qt::PopupFocusReason);
    m_before.clear();
    m_before.append({&m_execute, m_execute.isEnabled()});
    for (const QPointer<QWidget>& control : std::as_const(m_controls)) {
        if (control != nullptr)
            m_before.append({control, control->isEnabled()});
    }
    for (const auto& entry : std::as_const(m_before))
        entry.first->setEnabled(false);
    m_escape->setEnabled(true);
    m_delay.start();
}

void TRunDisplay::Show()
{
    m_shown = true;
    m_panelText = m_panel.text();
    // The same size, so that no other button moves.
    m_stop->setFixedSize(m_execute.size());
    m_stop->setIconSize(m_execute.iconSize());
    m_stop->setToolButtonStyle(m_execute.toolButtonStyle());
    m_stop->setEnabled(true);
    SwapButtons(true);
    ShowProgress(m_run.Progress());
    m_lock.reset();
}

void TRunDisplay::SwapButtons(bool stop)
{
    if (m_executeAction != nullptr) {
        m_executeAction->setVisible(!stop);
        m_stopAction->setVisible(stop);
    } else {
        m_stop->setGeometry(m_execute.geometry());
        m_execute.setVisible(!stop);
        m_stop->setVisible(stop);
    }
}

void TRunDisplay::ShowProgress(const TRunProgress& progress)
{
    if (m_shown)
        m_panel.setText(RunProgressText(progress));
}

void TRunDisplay::End()
{
    m_delay.stop();
    m_escape->setEnabled(false);
    if (m_shown) {
        SwapButtons(false);
        m_panel.setText(m_panelText);
        m_shown = false;
    }
    for (const auto& [control, enabled] : std::as_const(m_before)) {
        if (control != nullptr)
            control->setEnabled(enabled);
    }
    m_before.clear();
    if (m_focus != nullptr && m_focus->isEnabled())
        m_focus->setFocus(Qt::PopupFocusReason);
    m_focus = nullptr;
    m_lock.reset();
    m_busy.reset();
}

} // namespace quavine
