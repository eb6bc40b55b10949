#pragma once

#include <QAbstractSpinBox>
#include <cstdint>

namespace quavine {

/// A number field that keeps whatever was typed or pasted and reads its value by the engine's
/// number rule on every read. Its range applies only when it is set, stepped or left; equal
/// bounds mean no range.
class TNumberField final : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    Q_DISABLE_COPY_MOVE(TNumberField)

public:
    explicit TNumberField(QWidget* parent = nullptr);

    std::int32_t MinValue() const { return m_minValue; }
    std::int32_t MaxValue() const { return m_maxValue; }
    void SetRange(std::int32_t minValue, std::int32_t maxValue);

    /// The text read by the number rule, unclamped; MinValue for a text that is not a number.
    std::int32_t Value() const;
    /// Shows v brought within the range, in decimal.
    void SetValue(std::int32_t v);

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool IsAcceptedKeyText(const QString& text) const;

    std::int32_t m_minValue = 0;
    std::int32_t m_maxValue = 0;
};

} // namespace quavine
