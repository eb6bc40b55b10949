// The patterns of "Select files matching:": wildcards, letter case, several patterns, and names
// that are not UTF-8.

#include "ui/widgets/PatternSelection.h"

#include <QTest>
#include <string>

using quavine::TNamePatterns;

// Each row holds a pattern list, a file name and the expected answer; a fresh TNamePatterns is
// built for every row.
class PatternSelectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesWholeNamesByWildcards_data()
    {
        QTest::addColumn<QString>("patterns");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("matches");
        // The patterns are decoded to text but the name stays raw bytes, so a name that is not
        // UTF-8 reaches Matches() unchanged.
        const auto row = [](const char* tag, const char* patterns, const char* name, bool m) {
            QTest::newRow(tag) << QString::fromUtf8(patterns) << QByteArray(name) << m;
        };
        row("star", "IMG_*", "IMG_0001.jpg", true);
        row("the whole name", "IMG", "IMG_0001.jpg", false);
        row("letter case", "img_*.JPG", "IMG_1.jpg", true);
        // The two letters differ in their second byte, A9 against 89, so folding only ASCII
        // letters would miss this match.
        row("letter case beyond ASCII", "\xc3\xa9t\xc3\xa9*", "\xc3\x89T\xc3\x89.txt", true);
        row("one character", "a?.txt", "ab.txt", true);
        row("one, not two", "a?.txt", "abc.txt", false);
        row("a set", "[ab]1.txt", "b1.txt", true);
        row("not in the set", "[ab]1.txt", "c1.txt", false);
        row("a range", "x[0-9].png", "x7.png", true);
        row("a negated set", "x[!0-9].png", "xa.png", true);
        row("the second pattern", "*.jpg; *.png", "a.png", true);
        // The blanks are not part of the pattern, and the empty piece after ";" does no harm.
        row("blanks around patterns", "  *.png  ;", "a.png", true);
        row("neither pattern", "*.jpg;*.png", "a.gif", false);
        row("a dot is a dot", "a.b", "axb", false);
        // "?" has to take the lone byte E9, which is no complete UTF-8 character.
        row("a byte that is not UTF-8", "caf?.txt", "caf\xe9.txt", true);
        row("empty patterns match nothing", " ; ;", "a.txt", false);
    }

    void matchesWholeNamesByWildcards()
    {
        QFETCH(QString, patterns);
        QFETCH(QByteArray, name);
        QFETCH(bool, matches);
        QCOMPARE(TNamePatterns(patterns).Matches(name.toStdString()), matches);
    }
};

QTEST_MAIN(PatternSelectionTest)
#include "PatternSelectionTest.moc"
