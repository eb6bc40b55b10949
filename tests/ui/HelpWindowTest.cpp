/*
 * Checks the help window by what its title, text and scroll bar show after a file is opened. Two
 * tests open the program's help source, whose path comes from the build, and the third a path that
 * does not exist. Each test builds its own window, so no text or scroll place passes from one to
 * another.
 */
#include "ui/HelpWindow.h"

#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

using quavine::THelpWindow;

class HelpWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theHelpFileCoversEveryPageAndItsRanges()
    {
        THelpWindow help;
        help.OpenFile(QStringLiteral(QUAVINE_HELP_SOURCE));
        QCOMPARE(help.windowTitle(), QStringLiteral("Quavine Help"));
        const QString text = help.Browser().toPlainText();
        // The blank after "1 to 100 " matters: without it the piece would also be found inside "1
        // to 100000".
        const QStringList expected{
            QStringLiteral("Insert / Add"),
            QStringLiteral("Change"),
            QStringLiteral("Remove"),
            QStringLiteral("Rename"),
            QStringLiteral("Copy"),
            QStringLiteral("0 to 1000000000"),
            QStringLiteral("1 to 1000000000"),
            QStringLiteral("1 to 100 "),
            QStringLiteral("1 to 100000"),
            QStringLiteral("Don't use name"),
            QStringLiteral("Alt+E"),
            QStringLiteral("Ctrl+A"),
            QStringLiteral("F5"),
            QStringLiteral("stop a run"),
        };
        for (const QString& piece : expected)
            QVERIFY2(text.contains(piece), qPrintable(piece));
    }

    void reopeningStartsAtTheTop()
    {
        THelpWindow help;
        // Kept small so that the text is taller than the view and the scroll bar can leave 0.
        help.resize(300, 200);
        help.show();
        help.OpenFile(QStringLiteral(QUAVINE_HELP_SOURCE));
        help.Browser().scrollToAnchor(QStringLiteral("keys"));
        // Without this check the last one could pass on a view that had not moved.
        QVERIFY(help.Browser().verticalScrollBar()->value() > 0);
        help.OpenFile(QStringLiteral(QUAVINE_HELP_SOURCE));
        QCOMPARE(help.Browser().verticalScrollBar()->value(), 0);
    }

    void aMissingFileIsSaid()
    {
        THelpWindow help;
        help.OpenFile(QStringLiteral("/nonexistent/QuavinEn.hlp"));
        const QString text = help.Browser().toPlainText();
        QVERIFY2(text.contains(QStringLiteral("/nonexistent/QuavinEn.hlp")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("cannot be opened")));
    }
};

QTEST_MAIN(HelpWindowTest)
#include "HelpWindowTest.moc"
