#include "ui/run/RunDisplay.h"

#include "ui/changes/ChangeRunner.h"
#include "ui/changes/RunProgress.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace quavine {
namespace {

// Shorter runs look as they always did: no Stop, no controls greyed for a blink.
constexpr int ShowAfterMs = 250;

bool IsInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

TRunDisplay::TRunDisplay(QWidget& window, QToolButton& execute, QLabel& panel, TChangeRunner& run)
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
        if (m_executeAction != nullptr) {
            m_stopAction = bar->insertWidget(m_executeAction, m_stop);
            m_stopAction->setVisible(false);
        }
    }
    if (m_stopAction == nullptr)
        m_stop->hide();
    connect(m_stop, &QToolButton::clicked, this, &TRunDisplay::AskStop);

    m_delay.setSingleShot(true);
    m_delay.setInterval(ShowAfterMs);
    connect(&m_delay, &QTimer::timeout, this, &TRunDisplay::Show);
    connect(&run, &TChangeRunner::ProgressChanged, this, &TRunDisplay::ShowProgress);
}

TRunDisplay::~TRunDisplay()
{
    if (m_running)
        qApp->removeEventFilter(this);
}

void TRunDisplay::AddControl(QWidget& control)
{
    m_controls.append(&control);
}

bool TRunDisplay::InControl(const QObject* object) const
{
    for (; object != nullptr; object = object->parent()) {
        if (object == &m_execute)
            return true;
        for (const QPointer<QWidget>& control : m_controls) {
            if (object == control)
                return true;
        }
        if (object == &m_window)
            return false;
    }
    return false;
}

void TRunDisplay::Begin()
{
    m_busy.emplace();
    m_running = true;
    // Until the controls are out of use, their input is held back here; the window does not
    // change its looks for a run that may end within a moment.
    qApp->installEventFilter(this);
    m_delay.start();
}

bool TRunDisplay::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!IsInput(type) || !watched->isWidgetType() ||
        static_cast<QWidget*>(watched)->window() != &m_window)
        return false;
    // Escape stops the run from whatever control has the focus.
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        AskStop();
        return true;
    }
    return InControl(watched);
}

void TRunDisplay::Show()
{
    m_shown = true;
    // The focus waits on the window, as while a menu is open: a field keeps its text as typed.
    m_focus = m_window.focusWidget();
    if (m_focus != nullptr && InControl(m_focus))
        m_window.setFocus(Qt::PopupFocusReason);
    else
        m_focus = nullptr;
    m_before.clear();
    m_before.append({&m_execute, m_execute.isEnabled()});
    for (const QPointer<QWidget>& control : std::as_const(m_controls)) {
        if (control != nullptr)
            m_before.append({control, control->isEnabled()});
    }
    for (const auto& entry : std::as_const(m_before))
        entry.first->setEnabled(false);

    m_panelText = m_panel.text();
    // The same size, so that no other button moves.
    m_stop->setFixedSize(m_execute.size());
    m_stop->setIconSize(m_execute.iconSize());
    m_stop->setToolButtonStyle(m_execute.toolButtonStyle());
    m_stop->setEnabled(!m_run.StopAsked());
    SwapButtons(true);
    ShowProgress(m_run.Progress());
}

void TRunDisplay::SwapButtons(bool stop)
{
    if (m_stopAction != nullptr) {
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
    // Until the run has counted its changes (as it writes its record), the panel keeps its line.
    if (m_shown && progress.Total > 0)
        m_panel.setText(RunProgressText(progress));
}

void TRunDisplay::AskStop()
{
    m_stop->setEnabled(false);
    m_run.Stop();
}

void TRunDisplay::RunOver()
{
    m_delay.stop();
    m_stop->setEnabled(false);
}

void TRunDisplay::End()
{
    if (!m_running)
        return;
    m_running = false;
    m_delay.stop();
    qApp->removeEventFilter(this);
    if (m_shown) {
        SwapButtons(false);
        m_panel.setText(m_panelText);
        for (const auto& [control, enabled] : std::as_const(m_before)) {
            if (control != nullptr)
                control->setEnabled(enabled);
        }
        m_before.clear();
        if (m_focus != nullptr && m_focus->isEnabled())
            m_focus->setFocus(Qt::PopupFocusReason);
        m_focus = nullptr;
        m_shown = false;
    }
    m_busy.reset();
}

} // namespace quavine
