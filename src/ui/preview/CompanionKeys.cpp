#include "ui/preview/CompanionKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace quavine {
namespace {

QKeySequence SequenceOf(const QKeyEvent& event)
{
    // The keypad flag is no part of a key a user names ("Ctrl+Z" on either side).
    return QKeySequence(QKeyCombination(event.modifiers() & ~Qt::KeypadModifier,
                                        static_cast<Qt::Key>(event.key())));
}

} // namespace

TCompanionKeys::TCompanionKeys(QWidget& companion, QWidget& owner)
    : QObject(&companion), m_companion(companion), m_owner(owner)
{
    // The keys go to whichever control of the companion has the focus: the application sees
    // them first, before that control and before the companion's own shortcuts are missed.
    qApp->installEventFilter(this);
}

TCompanionKeys::~TCompanionKeys()
{
    qApp->removeEventFilter(this);
}

void TCompanionKeys::AddButton(QAbstractButton& button)
{
    m_buttons.append(&button);
}

void TCompanionKeys::AddKey(const QKeySequence& key, std::function<void()> action)
{
    m_keys.append({key, std::move(action)});
}

std::function<void()> TCompanionKeys::ActionOf(const QKeySequence& key) const
{
    for (const auto& [sequence, action] : m_keys) {
        if (sequence == key)
            return action;
    }
    for (QAbstractButton* button : m_buttons) {
        if (QKeySequence::mnemonic(button->text()) == key) {
            return [button] {
                if (button->isEnabled() && button->isVisible())
                    button->click();
            };
        }
    }
    return {};
}

void TCompanionKeys::CloseCompanion()
{
    m_companion.close();
    m_owner.activateWindow();
}

bool TCompanionKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) ||
        !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != &m_companion)
        return false;
    // A box opened over the companion keeps its keys.
    if (QApplication::activeModalWidget() != nullptr)
        return false;
    const auto& keyEvent = *static_cast<QKeyEvent*>(event);
    const QKeySequence key = SequenceOf(keyEvent);
    std::function<void()> action;
    if (keyEvent.key() == Qt::Key_Escape && keyEvent.modifiers() == Qt::NoModifier)
        action = [this] {
            if (!Stop || !Stop())
                CloseCompanion();
        };
    else if (key == QKeySequence(Qt::CTRL | Qt::Key_W) || (!m_toggle.isEmpty() && key == m_toggle))
        action = [this] { CloseCompanion(); };
    else
        action = ActionOf(key);
    if (!action)
        return false;
    // Claimed at the override, so that no control of the companion takes it as its own.
    event->accept();
    if (type == QEvent::KeyPress)
        action();
    return true;
}

} // namespace quavine
