#include "ui/widgets/NumberField.h"

#include "engine/names/Parameters.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

namespace quavine {

TNumberField::TNumberField(QWidget* parent) : QAbstractSpinBox(parent)
{
    // Every text is kept as it stands; nothing is interpreted while typing.
    setKeyboardTracking(false);
}

void TNumberField::SetRange(std::int32_t minValue, std::int32_t maxValue)
{
    m_minValue = minValue;
    m_maxValue = maxValue;
}

std::int32_t TNumberField::Value() const
{
    return ReadNumber(text().toUtf8().toStdString(), m_minValue);
}

void TNumberField::SetValue(std::int32_t v)
{
    const std::string shown = NumberText(ClampNumber(v, m_minValue, m_maxValue));
    lineEdit()->setText(QString::fromStdString(shown));
}

void TNumberField::stepBy(int steps)
{
    // 32-bit arithmetic wraps, as everywhere in the name rules.
    const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(Value()) +
                                                static_cast<std::uint32_t>(steps));
    SetValue(next);
    selectAll();
}

QValidator::State TNumberField::validate(QString& /*input*/, int& /*pos*/) const
{
    return QValidator::Acceptable;
}

void TNumberField::fixup(QString& /*input*/) const {}

QAbstractSpinBox::StepEnabled TNumberField::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    return StepUpEnabled | StepDownEnabled;
}

bool TNumberField::IsAcceptedKeyText(const QString& text) const
{
    const QString decimalPoint = locale().decimalPoint();
    for (const QChar c : text) {
        const bool accepted = c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
                              decimalPoint.contains(c);
        if (!accepted)
            return false;
    }
    return true;
}

void TNumberField::keyPressEvent(QKeyEvent* event)
{
    // Steps are of 1 only.
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        event->ignore();
        return;
    }
    const QString typed = event->text();
    const bool command =
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) !=
        Qt::NoModifier;
    if (!command && !typed.isEmpty() && typed.at(0).isPrint() && !IsAcceptedKeyText(typed)) {
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TNumberField::focusOutEvent(QFocusEvent* event)
{
    QAbstractSpinBox::focusOutEvent(event);
    // Only moving to another control leaves the field; another window or a context menu taking
    // the focus for a moment leaves the text as typed.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    const std::int32_t v = Value();
    if (ClampNumber(v, m_minValue, m_maxValue) != v)
        SetValue(v);
}

} // namespace quavine
