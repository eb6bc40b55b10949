/*
 * Clicks a registered button when its access key is pressed alone on a watched control. The
 * control's key presses pass through the event filter, which takes the first visible, enabled
 * button with that letter and otherwise lets the key go on to the control.
 */
#include "ui/window/AccessKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace quavine {

TAccessKeys::TAccessKeys(QObject* parent) : QObject(parent) {}

// Only the pointer is kept, so the button must outlive the key presses.
void TAccessKeys::AddButton(QAbstractButton& button)
{
    m_buttons.append(&button);
}

void TAccessKeys::AddControl(QWidget& control)
{
    control.installEventFilter(this);
}

bool TAccessKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift only changes the letter's case, which does not matter; other modifiers make no
    // access key here.
    const Qt::KeyboardModifiers others =
        key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (others != Qt::NoModifier)
        return false;
    for (QAbstractButton* button : m_buttons) {
        const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
        if (mnemonic.isEmpty())
            continue;
        // The mnemonic of "&Undo" is Alt+U; key() leaves out the Alt.
        const int letter = mnemonic[0].key();
        if (letter == key->key() && button->isVisible() && button->isEnabled()) {
            button->animateClick();
            return true;
        }
    }
    return false;
}

} // namespace quavine
