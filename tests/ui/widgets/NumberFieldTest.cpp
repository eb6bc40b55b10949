/*
 * Drives one number field the way a user does, by typing, pasting, stepping and moving the focus,
 * and checks its text and its value apart from each other. The text may hold something that is no
 * number or lies out of range; reading it does not alter it, while leaving the field may. The
 * tests share one window and one field, so they set the range and the text before they rely on
 * them. A range of 0 to 0 stands for no range.
 */
#include "ui/widgets/NumberField.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <limits>

using quavine::TNumberField;

namespace {
constexpr std::int32_t Billion = 1000000000;
}

class NumberFieldTest : public QObject
{
    Q_OBJECT

private:
    // Parent of both controls, which it deletes when it goes.
    QWidget m_window;
    TNumberField* m_field = nullptr;
    // A second place for the focus, so that the field can really lose it.
    QLineEdit* m_other = nullptr;

    // Gives the shared field a new range and text. The text goes straight into the inner line
    // edit, so the filter for typed keys does not see it. The field ends up focused, which keys
    // and a later Leave() depend on.
    void Prepare(std::int32_t minValue, std::int32_t maxValue, const QString& text)
    {
        m_field->SetRange(minValue, maxValue);
        m_field->findChild<QLineEdit*>()->setText(text);
        m_field->setFocus();
        QVERIFY(m_field->hasFocus());
    }

    // Replaces the whole text through the clipboard. This brings in characters that typing drops,
    // such as "$" or letters.
    void Paste(const QString& text)
    {
        QApplication::clipboard()->setText(text);
        m_field->selectAll();
        QTest::keyClick(m_field, Qt::Key_V, Qt::ControlModifier);
    }

    // Moves the focus for real, so the field handles a genuine focus-out event.
    void Leave()
    {
        m_other->setFocus();
        QVERIFY(m_other->hasFocus());
    }

private Q_SLOTS:
    void initTestCase()
    {
        auto* layout = new QVBoxLayout(&m_window);
        m_field = new TNumberField(&m_window);
        m_other = new QLineEdit(&m_window);
        layout->addWidget(m_field);
        layout->addWidget(m_other);
        m_window.show();
        // A widget reports hasFocus() only in the active window, so the tests cannot begin before
        // this.
        QVERIFY(QTest::qWaitForWindowActive(&m_window));
    }

    // Where the text is no number, these rows expect the lower end of the range: 1 for 1 to 100, 0
    // for 0 to Billion.
    void readsTheTextByTheNumberRule_data()
    {
        QTest::addColumn<int>("minValue");
        QTest::addColumn<int>("maxValue");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("leading blank") << 0 << Billion << QStringLiteral(" 7") << 7;
        // Blanks count differently on each side: " 7" reads as 7, but "7 " is no number and gives
        // the minimum, 1.
        QTest::newRow("trailing blank") << 1 << 100 << QStringLiteral("7 ") << 1;
        QTest::newRow("plus sign") << 0 << Billion << QStringLiteral("+7") << 7;
        QTest::newRow("leading zeros") << 0 << Billion << QStringLiteral("007") << 7;
        QTest::newRow("hexadecimal") << 0 << Billion << QStringLiteral("$10") << 16;
        // The 32 set bits are taken as a signed number, which makes -1.
        QTest::newRow("hexadecimal all ones") << 0 << 0 << QStringLiteral("$FFFFFFFF") << -1;
        QTest::newRow("empty") << 1 << 100 << QString() << 1;
        QTest::newRow("largest") << 0 << 0 << QStringLiteral("2147483647")
                                 << std::numeric_limits<std::int32_t>::max();
        QTest::newRow("one past largest") << 1 << 100 << QStringLiteral("2147483648") << 1;
        // This value would fit 32 bits, yet it is refused; the lowest number read is one higher,
        // -2147483647.
        QTest::newRow("lowest 32-bit") << 1 << 100 << QStringLiteral("-2147483648") << 1;
        QTest::newRow("lowest allowed, no range")
            << 0 << 0 << QStringLiteral("-2147483647") << -2147483647;
        // Reading leaves 500 alone; it is cut to 100 only when the field is left or stepped.
        QTest::newRow("out of range is not clamped") << 1 << 100 << QStringLiteral("500") << 500;
        QTest::newRow("decimal separator") << 0 << Billion << QStringLiteral("1.5") << 0;
    }

    void readsTheTextByTheNumberRule()
    {
        QFETCH(int, minValue);
        QFETCH(int, maxValue);
        QFETCH(QString, text);
        QFETCH(int, value);
        Prepare(minValue, maxValue, QString());
        Paste(text);
        // Shows that the paste arrived unchanged, so the value below is judged on the row's exact
        // text.
        QCOMPARE(m_field->text(), text);
        QCOMPARE(m_field->Value(), value);
    }

    void typingTakesDigitsSignsAndTheDecimalSeparatorOnly()
    {
        Prepare(0, Billion, QString());
        // The letters, "$" and the blank are dropped, and signs are let through at any place. What
        // remains, "1-2+9", is no number, so the value is the minimum, 0.
        QTest::keyClicks(m_field, QStringLiteral("a1b-2$+ x9"));
        QCOMPARE(m_field->text(), QStringLiteral("1-2+9"));
        QCOMPARE(m_field->Value(), 0);

        // The separator follows the field's locale. German keeps the comma of "3,5.1" and drops
        // the dot; the C locale does the reverse. The field stays in the C locale for the tests
        // after this one.
        m_field->setLocale(QLocale(QLocale::German));
        Prepare(0, Billion, QString());
        QTest::keyClicks(m_field, QStringLiteral("3,5.1"));
        QCOMPARE(m_field->text(), QStringLiteral("3,51"));
        m_field->setLocale(QLocale::c());
        Prepare(0, Billion, QString());
        QTest::keyClicks(m_field, QStringLiteral("3,5.1"));
        QCOMPARE(m_field->text(), QStringLiteral("35.1"));
    }

    // Only a number outside the range is rewritten. "007" keeps its zeros because 7 lies within 1
    // to 100, and "$FF" is 255, so it becomes the decimal "100".
    void leavingClampsANumberAndKeepsAnyOtherText_data()
    {
        QTest::addColumn<int>("minValue");
        QTest::addColumn<int>("maxValue");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("left");
        QTest::newRow("above the range")
            << 1 << 100 << QStringLiteral("500") << QStringLiteral("100");
        QTest::newRow("below the range") << 1 << 100 << QStringLiteral("0") << QStringLiteral("1");
        QTest::newRow("within the range")
            << 1 << 100 << QStringLiteral("007") << QStringLiteral("007");
        QTest::newRow("no range, negative")
            << 0 << 0 << QStringLiteral("-3") << QStringLiteral("-3");
        QTest::newRow("pasted, min 0")
            << 0 << Billion << QStringLiteral("1-2") << QStringLiteral("1-2");
        // Read as a value, "1-2" would give the minimum, 0 or 1 in these two rows. Neither may
        // replace the text.
        QTest::newRow("pasted, min 1")
            << 1 << Billion << QStringLiteral("1-2") << QStringLiteral("1-2");
        QTest::newRow("pasted words") << 1 << 100 << QStringLiteral("abc") << QStringLiteral("abc");
        QTest::newRow("hexadecimal above")
            << 1 << 100 << QStringLiteral("$FF") << QStringLiteral("100");
    }

    void leavingClampsANumberAndKeepsAnyOtherText()
    {
        QFETCH(int, minValue);
        QFETCH(int, maxValue);
        QFETCH(QString, text);
        QFETCH(QString, left);
        Prepare(minValue, maxValue, QString());
        Paste(text);
        QCOMPARE(m_field->text(), text);
        Leave();
        QCOMPARE(m_field->text(), left);
    }

    // The events are sent by hand to choose their reason; the focus itself does not move. The same
    // "500" must survive a change of window and be cut to "100" by Tab.
    void switchingWindowsIsNotLeaving()
    {
        Prepare(1, 100, QString());
        Paste(QStringLiteral("500"));
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(m_field, &away);
        QCOMPARE(m_field->text(), QStringLiteral("500"));
        QFocusEvent tab(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(m_field, &tab);
        QCOMPARE(m_field->text(), QStringLiteral("100"));
    }

    void settingClampsAndWritesDecimal()
    {
        m_field->SetRange(1, 100);
        m_field->SetValue(0);
        QCOMPARE(m_field->text(), QStringLiteral("1"));
        m_field->SetValue(250);
        QCOMPARE(m_field->text(), QStringLiteral("100"));
        m_field->SetRange(0, 0);
        m_field->SetValue(-3);
        QCOMPARE(m_field->text(), QStringLiteral("-3"));
        // Goes through the property system by name. Without a declared property of that name, Qt
        // would just attach a dynamic one and Value() would stay at -3.
        m_field->setProperty("Value", 42);
        QCOMPARE(m_field->Value(), 42);
    }

    void upAndDownStepByOneWithinTheRange_data()
    {
        QTest::addColumn<int>("minValue");
        QTest::addColumn<int>("maxValue");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("stepped");
        const int up = Qt::Key_Up;
        const int down = Qt::Key_Down;
        QTest::newRow("up at the top")
            << 1 << 100000 << QStringLiteral("100000") << up << QStringLiteral("100000");
        QTest::newRow("down at the bottom")
            << 1 << 100 << QStringLiteral("1") << down << QStringLiteral("1");
        QTest::newRow("down at zero")
            << 0 << Billion << QStringLiteral("0") << down << QStringLiteral("0");
        QTest::newRow("up without range")
            << 0 << 0 << QStringLiteral("5") << up << QStringLiteral("6");
        QTest::newRow("down to negative")
            << 0 << 0 << QStringLiteral("0") << down << QStringLiteral("-1");
        // "x" reads as the minimum, 1, and one step up from there is 2.
        QTest::newRow("up on a text")
            << 1 << 100 << QStringLiteral("x") << up << QStringLiteral("2");
        // The step must end inside the range, so it gives 100 and not 501.
        QTest::newRow("up from out of range")
            << 1 << 100 << QStringLiteral("500") << up << QStringLiteral("100");
        // Qt's spin boxes move ten steps on Page Up, which would give 15 here.
        QTest::newRow("page up is no step")
            << 1 << 100 << QStringLiteral("5") << int(Qt::Key_PageUp) << QStringLiteral("5");
    }

    void upAndDownStepByOneWithinTheRange()
    {
        QFETCH(int, minValue);
        QFETCH(int, maxValue);
        QFETCH(QString, text);
        QFETCH(int, key);
        QFETCH(QString, stepped);
        Prepare(minValue, maxValue, QString());
        Paste(text);
        QTest::keyClick(m_field, static_cast<Qt::Key>(key));
        QCOMPARE(m_field->text(), stepped);
    }

    void theArrowButtonsStep()
    {
        Prepare(1, 100, QStringLiteral("7"));
        // The style places the arrows by this description, so it has to match the field's real
        // frame and buttons for the clicks to hit them.
        QStyleOptionSpinBox option;
        option.initFrom(m_field);
        option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.buttonSymbols = m_field->buttonSymbols();
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        option.frame = m_field->hasFrame();
        const QRect upArrow = m_field->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                               QStyle::SC_SpinBoxUp, m_field);
        const QRect downArrow = m_field->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                                 QStyle::SC_SpinBoxDown, m_field);
        QTest::mouseClick(m_field, Qt::LeftButton, {}, upArrow.center());
        QCOMPARE(m_field->text(), QStringLiteral("8"));
        QTest::mouseClick(m_field, Qt::LeftButton, {}, downArrow.center());
        QTest::mouseClick(m_field, Qt::LeftButton, {}, downArrow.center());
        QCOMPARE(m_field->text(), QStringLiteral("6"));
    }
};

// Creates the QApplication before the test object, as its QWidget member needs.
QTEST_MAIN(NumberFieldTest)
#include "NumberFieldTest.moc"
