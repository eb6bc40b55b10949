/*
 * Checks the way between stored parameters and the main window's controls. The parameter table
 * links each name to a kind, a range and a member of TParameters; the tests walk it or look up
 * single entries, write through WriteParameters() or SetParameter(), and read back with
 * ReadParameters(). Each test builds its own window and never shows it.
 */
#include "ui/widgets/ParameterFields.h"

#include "ui/widgets/NumberField.h"
#include "ui/widgets/RadioGroup.h"
#include "ui/window/MainWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace quavine;

class ParameterFieldsTest : public QObject
{
    Q_OBJECT

private:
    const TParamDef& Def(std::string_view name)
    {
        // A misspelt name in a test stops the whole program here, so the reference returned is
        // valid. The name is copied to a string because a view need not end with the null that
        // "%s" needs.
        const TParamDef* def = FindParameter(name);
        if (def == nullptr)
            qFatal("no parameter %s", std::string(name).c_str());
        return *def;
    }

private Q_SLOTS:
    void everyParameterHasAControlOfItsKind()
    {
        TMainForm form;
        for (const TParamDef& def : ParameterTable()) {
            QWidget* control = FindParameterControl(form, def);
            QVERIFY2(control != nullptr, def.Name.data());
            // The remaining kinds have no single control class: they may be a drop-down list or a
            // radio group, which the null pointer marks. inherits() compares class names as text,
            // so the namespace belongs in them.
            const char* expected = def.Kind == TParamKind::pkText     ? "QLineEdit"
                                   : def.Kind == TParamKind::pkNumber ? "quavine::TNumberField"
                                   : def.Kind == TParamKind::pkFlag   ? "QCheckBox"
                                                                      : nullptr;
            if (expected != nullptr)
                QVERIFY2(control->inherits(expected), def.Name.data());
            else
                QVERIFY2(control->inherits("QComboBox") ||
                             control->inherits("quavine::TRadioGroup"),
                         def.Name.data());
            if (auto* field = qobject_cast<TNumberField*>(control)) {
                QCOMPARE(field->MinValue(), def.MinValue);
                QCOMPARE(field->MaxValue(), def.MaxValue);
            }
            // The entries are numbered from 0, so a highest value of 5 needs six entries.
            if (auto* list = qobject_cast<QComboBox*>(control))
                QCOMPARE(list->count(), def.MaxValue + 1);
        }
    }

    void writtenValuesReadBack()
    {
        TMainForm form;
        // The values changed below include text beyond ASCII, blanks at both ends of a separator,
        // and negative numbers.
        TParameters p = FirstRunParameters();
        p.InsertString = "Ünïcode ☂";
        p.RenameSeparator = " - ";
        p.RenameStep = -3;
        p.RenameScheme = nsCounterSeparatorName;
        p.RenameOrder = roEnd;
        p.RemoveStartFrom = rsEnd;
        p.CopyNameUnused = true;
        p.CopyCount = 42;
        p.NumberingPlus = -7;
        WriteParameters(form, p);
        const TParameters read = ReadParameters(form);
        // Only members listed in the table are compared. A failed check leaves just the lambda, so
        // the loop goes on to the remaining parameters.
        for (const TParamDef& def : ParameterTable()) {
            std::visit([&](auto member) { QVERIFY2(read.*member == p.*member, def.Name.data()); },
                       def.Field);
        }
    }

    // Numbers and radio groups go to the nearest allowed value, so 7 becomes 2 in a group that
    // runs from -1 to 2. A list does not: an index it lacks, such as 9, becomes -1.
    void settingAValueUsesTheRuleOfItsKind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("read");
        QTest::newRow("digits 0 comes up 1") << QStringLiteral("RenameDigits") << 0 << 1;
        QTest::newRow("count above the range") << QStringLiteral("CopyCount") << 100001 << 100000;
        QTest::newRow("step without range") << QStringLiteral("RenameStep") << -3 << -3;
        QTest::newRow("radio group above 2") << QStringLiteral("RemoveStartFrom") << 7 << 2;
        QTest::newRow("radio group below -1") << QStringLiteral("RemoveStartFrom") << -5 << -1;
        QTest::newRow("list outside") << QStringLiteral("RenameScheme") << 9 << -1;
        QTest::newRow("list negative") << QStringLiteral("RenameOrder") << -2 << -1;
        QTest::newRow("list within") << QStringLiteral("CopyScheme") << 5 << 5;
        QTest::newRow("flag") << QStringLiteral("CopyNameUnused") << 1 << 1;
    }

    void settingAValueUsesTheRuleOfItsKind()
    {
        QFETCH(QString, name);
        QFETCH(int, stored);
        QFETCH(int, read);
        TMainForm form;
        // A named string, because Def() takes a view into it.
        const std::string key = name.toStdString();
        SetParameter(form, Def(key), stored);
        const TParameters p = ReadParameters(form);
        const auto member = Def(key).Field;
        std::int32_t value = 0;
        std::visit(
            [&](auto m) {
                // Decided at compile time, since a std::string member could not be cast to a
                // number in the other branch.
                if constexpr (std::is_same_v<decltype(m), std::string TParameters::*>)
                    QFAIL("a text parameter");
                else
                    value = static_cast<std::int32_t>(p.*m);
            },
            member);
        QCOMPARE(value, read);
    }

    void aStoredPositionChoiceShowsThePositionField()
    {
        TMainForm form;
        auto* label = form.findChild<QLabel*>(QStringLiteral("RemoveFromLabel"));
        auto* field = form.findChild<TNumberField*>(QStringLiteral("RemoveFromPosition"));
        SetParameter(form, Def("RemoveStartFrom"), 0);
        // isHidden() tells whether the label itself was hidden; isVisible() would be false
        // throughout, as the window is never shown.
        QVERIFY(label->isHidden());
        SetParameter(form, Def("RemoveStartFrom"), 2);
        QVERIFY(!label->isHidden());
        QVERIFY(!field->isHidden());
        // Follows 2, with the label already showing: -1 must not hide it.
        SetParameter(form, Def("RemoveStartFrom"), -1);
        QVERIFY(!label->isHidden());
        SetParameter(form, Def("RemoveStartFrom"), 0);
        QVERIFY(field->isHidden());
    }

    void aTextIsPutInAsItStands()
    {
        TMainForm form;
        SetParameter(form, Def("CopySeparator"), std::string_view("  $10 "));
        QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("CopySeparator"))->text(),
                 QStringLiteral("  $10 "));
        // The number field takes the text as well, and reads "$10" as hexadecimal, 16.
        SetParameter(form, Def("CopyStart"), std::string_view("$10"));
        QCOMPARE(ReadParameters(form).CopyStart, 16);
    }
};

QTEST_MAIN(ParameterFieldsTest)
#include "ParameterFieldsTest.moc"
