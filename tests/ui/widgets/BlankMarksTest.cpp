// The marks on blanks at either end of a text field: where they stand against the letters, that
// they are drawn, and which of the window's fields have them.

#include "ui/widgets/BlankMarks.h"

#include "tests/ui/fixtures/FormControls.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

using quavine::TBlankMarks;

namespace {

/// The columns of `field` that its letters (not its marks) ink, drawn without them.
QList<int> InkedColumns(QLineEdit& field, TBlankMarks& marks)
{
    marks.hide();
    const QImage image = field.grab().toImage();
    marks.show();
    const QRgb base = image.pixel(image.width() / 2, 3);
    QList<int> columns;
    const QRect inside = field.contentsRect().adjusted(4, 4, -4, -4);
    for (int x = inside.left(); x <= inside.right(); ++x) {
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            if (qGray(image.pixel(x, y)) < qGray(base) - 60) {
                columns.append(x);
                break;
            }
        }
    }
    return columns;
}

} // namespace

class BlankMarksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blanksAtEitherEndAreMarkedBetweenTheLetters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("leading");
        QTest::addColumn<int>("trailing");
        QTest::newRow("none") << QStringLiteral("ab") << 0 << 0;
        QTest::newRow("inner only") << QStringLiteral("a b") << 0 << 0;
        QTest::newRow("trailing") << QStringLiteral("ab  ") << 0 << 2;
        QTest::newRow("leading") << QStringLiteral(" ab") << 1 << 0;
        QTest::newRow("both, inner kept") << QStringLiteral(" a b ") << 1 << 1;
        QTest::newRow("only blanks") << QStringLiteral("   ") << 3 << 0;
        QTest::newRow("tab") << QStringLiteral("ab\t") << 0 << 1;
    }

    void blanksAtEitherEndAreMarkedBetweenTheLetters()
    {
        QFETCH(QString, text);
        QFETCH(int, leading);
        QFETCH(int, trailing);
        QLineEdit field;
        field.resize(300, field.sizeHint().height());
        auto* marks = new TBlankMarks(field);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        // Unfocused, so that no cursor is taken for a letter.
        field.clearFocus();
        field.setText(text);
        // Wherever the cursor stands, the marks stay on the blanks.
        for (const int cursor : {0, static_cast<int>(text.size())}) {
            field.setCursorPosition(cursor);
            const QList<QRect> shown = marks->Marks();
            QCOMPARE(shown.size(), leading + trailing);
            const QList<int> ink = InkedColumns(field, *marks);
            if (ink.isEmpty())
                continue;
            for (int i = 0; i < shown.size(); ++i) {
                const QRect& mark = shown.at(i);
                const QString where = QStringLiteral("mark %1 at %2..%3, letters inked %4..%5")
                                          .arg(i)
                                          .arg(mark.left())
                                          .arg(mark.right())
                                          .arg(ink.first())
                                          .arg(ink.last());
                QVERIFY2(mark.width() > 0, qPrintable(where));
                // Beside the letters, not a few pixels off: a side bearing apart at most.
                constexpr int Bearing = 3;
                if (i < leading)
                    QVERIFY2(mark.right() <= ink.first(), qPrintable(where));
                else
                    QVERIFY2(mark.left() >= ink.last(), qPrintable(where));
                if (i == leading - 1)
                    QVERIFY2(mark.right() >= ink.first() - Bearing, qPrintable(where));
                if (i == leading && trailing > 0)
                    QVERIFY2(mark.left() <= ink.last() + Bearing, qPrintable(where));
            }
        }
    }

    void theMarksAreDrawn()
    {
        QLineEdit field;
        field.resize(300, field.sizeHint().height());
        new TBlankMarks(field);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.setText(QStringLiteral("ab"));
        const QImage without = field.grab().toImage();
        // A plain blank draws nothing: only the mark tells the two apart.
        field.setText(QStringLiteral("ab "));
        QVERIFY(field.grab().toImage() != without);
    }

    void theOperationsTextFieldsAreMarked()
    {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        quavine::TMainForm form;
        for (const char* name : {"InsertString", "ChangeString", "RenameName", "RenameSeparator",
                                 "ReplaceFind", "ReplaceWith"}) {
            auto* field = quavine::test::Control<QLineEdit>(form, name);
            QVERIFY2(field->findChild<TBlankMarks*>() != nullptr, name);
        }
    }
};

QTEST_MAIN(BlankMarksTest)
#include "BlankMarksTest.moc"
