/*
 * Holds the help window and the help text to the program they describe. One test reads the raw
 * HTML that QUAVINE_HELP_SOURCE names and checks it against the field words and grammar of the
 * template engine, so help and engine cannot drift apart unnoticed. The others open a real
 * THelpWindow and look at its text, title, scroll position, closing keys and place beside its
 * owner. The tests share no state, so their order does not matter.
 */
#include "ui/help/HelpWindow.h"

#include "engine/names/Template.h"

#include <QFile>
#include <QRegularExpression>
#include <QScreen>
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
        // The pieces are sought in the plain text, where markup is gone. The space at the end of
        // "1 to 100 " matters: without it the piece would also be found inside "1 to 100000".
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
            QStringLiteral("Apply to"),
            QStringLiteral("\\u\\L$1"),
            QStringLiteral("${1:+yes:no}"),
            QStringLiteral("As it is"),
            QStringLiteral("Strip accents"),
            QStringLiteral("Latin letters"),
            QStringLiteral("Mandarin reading"),
        };
        for (const QString& piece : expected)
            QVERIFY2(text.contains(piece), qPrintable(piece));
    }

    // A field the help does not tell of, or an example the template no longer reads, is a help
    // that lies.
    void theHelpTellsEveryFieldAndItsExamplesRead()
    {
        // Read as a file and not through the window, since the checks below need the anchors and
        // <tt> tags that plain text loses.
        QFile file(QStringLiteral(QUAVINE_HELP_SOURCE));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The Tags page's section: the Replace page's texts have braces of their own.
        const QString all = QString::fromUtf8(file.readAll());
        const qsizetype start = all.indexOf(QStringLiteral("<a name=\"tags\">"));
        QVERIFY(start >= 0);
        const QString html = all.mid(start, all.indexOf(QStringLiteral("<h2>"), start) - start);
        // Going by TagFieldCount makes a field added to the engine fail here until the help tells
        // of it. The cast needs the enumerators to run from 0 without gaps.
        for (std::size_t i = 0; i < quavine::TagFieldCount; ++i) {
            const auto field = static_cast<quavine::TTagField>(i);
            const QString word =
                QString::fromUtf8(quavine::FieldWord(field).data(),
                                  static_cast<qsizetype>(quavine::FieldWord(field).size()));
            // The character after the word must end it or begin a modifier, so a longer word with
            // the same beginning does not count. The word goes into the pattern unescaped.
            const QRegularExpression used(QStringLiteral("\\{") + word + QStringLiteral("[}:|+]"));
            QVERIFY2(html.contains(used), qPrintable(word));
        }
        const QString grammar =
            QString::fromUtf8(quavine::TemplateGrammar.data(),
                              static_cast<qsizetype>(quavine::TemplateGrammar.size()));
        QVERIFY(html.contains(QStringLiteral("<tt>") + grammar + QStringLiteral("</tt>")));
        int examples = 0;
        // Takes the <tt> texts that hold an opening brace and no inner tag.
        const QRegularExpression code(QStringLiteral("<tt>([^<]*\\{[^<]*)</tt>"));
        for (const QRegularExpressionMatch& match : code.globalMatch(html)) {
            const QString text =
                match.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            // The grammar describes templates and is not one itself, so it is not parsed.
            if (text == grammar)
                continue;
            const quavine::TNameTemplate parsed(text.toStdString());
            QVERIFY2(!parsed.Error(), qPrintable(text));
            ++examples;
        }
        // Without this count the loop would also pass if the pattern matched nothing.
        QVERIFY(examples > 20);
    }

    void reopeningStartsAtTheTop()
    {
        THelpWindow help;
        // Small enough that the text overflows and the anchor has to be scrolled to.
        help.resize(300, 200);
        help.show();
        help.OpenFile(QStringLiteral(QUAVINE_HELP_SOURCE));
        help.Browser().scrollToAnchor(QStringLiteral("keys"));
        // Proves the view had moved; otherwise the 0 at the end would show nothing.
        QVERIFY(help.Browser().verticalScrollBar()->value() > 0);
        help.OpenFile(QStringLiteral(QUAVINE_HELP_SOURCE));
        QCOMPARE(help.Browser().verticalScrollBar()->value(), 0);
    }

    void aMissingFileIsSaidUnderTheSameTitle()
    {
        THelpWindow help;
        help.OpenFile(QStringLiteral("/nonexistent/QuavinEn.hlp"));
        const QString text = help.Browser().toPlainText();
        QVERIFY2(text.contains(QStringLiteral("/nonexistent/QuavinEn.hlp")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("cannot be opened")));
        QCOMPARE(help.windowTitle(), QStringLiteral("Quavine Help"));
        // Found again later, it keeps that one title.
        help.OpenFile(QStringLiteral(QUAVINE_HELP_SOURCE));
        QCOMPARE(help.windowTitle(), QStringLiteral("Quavine Help"));
    }

    void closesOnEscapeAndCtrlW_data()
    {
        // Key and modifiers travel as plain ints and are cast back to Qt's types in the test.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
    }

    void closesOnEscapeAndCtrlW()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QWidget owner;
        owner.show();
        // The owner deletes it, also when a failed check returns early.
        auto* help = new THelpWindow(&owner);
        help->OpenFile(QStringLiteral(QUAVINE_HELP_SOURCE));
        // The second round shows that closing hides the window and leaves it fit to be shown
        // again.
        for (int time = 0; time < 2; ++time) {
            help->show();
            help->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(help));
            // The keys work wherever the focus is in the window, the text included.
            help->Browser().setFocus();
            QTest::keyClick(&help->Browser(), static_cast<Qt::Key>(key),
                            static_cast<Qt::KeyboardModifiers>(modifiers));
            QVERIFY(!help->isVisible());
            QVERIFY(owner.isVisible());
        }
    }

    void opensBesideItsOwnerWhereTheScreenHasRoom()
    {
        QWidget owner;
        const QRect screen = owner.screen()->availableGeometry();
        owner.setGeometry(screen.left() + 10, screen.top() + 20, screen.width() / 4,
                          screen.height() / 4);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        THelpWindow help(&owner);
        help.resize(screen.width() / 3, screen.height() / 3);
        help.show();
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        const QRect ownerFrame = owner.frameGeometry();
        // QRect::right() is the last column inside: a frame at 10, 200 wide, has right 209, so the
        // help begins at 210.
        QCOMPARE(help.frameGeometry().left(), ownerFrame.right() + 1);
        QCOMPARE(help.frameGeometry().top(), ownerFrame.top());
        help.close();

        // Too wide to stand beside it: on the screen, over the owner rather than at a corner.
        help.resize(screen.width() - ownerFrame.width() / 2, screen.height() / 3);
        help.show();
        // On a screen 1200 wide with an owner frame of 300 at 10, the help is 1050 wide and only
        // 890 are free to the right.
        QVERIFY(screen.contains(help.frameGeometry()));
        QVERIFY(help.frameGeometry().intersects(ownerFrame));
        QCOMPARE(help.frameGeometry().top(), ownerFrame.top());
    }
};

QTEST_MAIN(HelpWindowTest)
#include "HelpWindowTest.moc"
