/*
 * Checks natural sorting of file names against Qt's own collator on a large, repeatable list of
 * awkward names. For each locale, one copy of the list is sorted by a reference comparison and the
 * other by SortNaturally(), and both must agree name for name. The default locale is the state the
 * two sorts share, so it is set before either of them runs.
 */
#include "ui/widgets/NaturalOrder.h"

#include <QCollator>
#include <QLocale>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

namespace {

// Names mixing what collations disagree on: case, accents, ß, digits, punctuation, blanks and
// bytes that are not UTF-8.
std::vector<std::string> TrickyNames()
{
    const char* parts[] = {"a",    "A",     "b",     "\xC3\xA9", "E",        "e",  "file",
                           "File", "2",     "10",    "02",       "1.5",      "-",  "_",
                           " ",    "IMG_",  "zeta",  "Zeta",     "\xC3\x9F", "ss", "\xFF",
                           "!",    "(1)",   "v1.10", "v1.9",     "\xC3\x84", "ae", "\xC3\x98",
                           "o",    "12:30", "x"};
    std::vector<std::string> names;
    // The fixed seed makes each call return the same 3000 names, so the test can build its two
    // lists by separate calls.
    unsigned seed = 7;
    for (int i = 0; i < 3000; ++i) {
        std::string name;
        for (int j = 0; j < 1 + i % 4; ++j) {
            seed = seed * 1103515245U + 12345U;
            // The high bits are used because the low bits of such a generator repeat after a short
            // cycle.
            name += parts[(seed >> 16) % std::size(parts)];
        }
        names.push_back(name);
    }
    return names;
}

} // namespace

class NaturalOrderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The list's own keys must give exactly the order of Qt's collator set up the same way, with
    // ties broken bytewise.
    void agreesWithQtsCollator_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en_US") << QStringLiteral("en_US");
        QTest::newRow("de_DE") << QStringLiteral("de_DE");
        QTest::newRow("sv_SE") << QStringLiteral("sv_SE");
    }

    void agreesWithQtsCollator()
    {
        QFETCH(QString, locale);
        // SortNaturally() is given no locale, so the default one carries the choice to it.
        QLocale::setDefault(QLocale(locale));
        QCollator collator{QLocale(locale)};
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);

        std::vector<std::string> expected = TrickyNames();
        std::sort(expected.begin(), expected.end(),
                  [&](const std::string& a, const std::string& b) {
                      const int byCollator =
                          collator.compare(QString::fromStdString(a), QString::fromStdString(b));
                      return byCollator != 0 ? byCollator < 0 : a < b;
                  });
        std::vector<std::string> names = TrickyNames();
        quavine::SortNaturally(names);
        // Put back before the check, because a failing QVERIFY returns at once.
        QLocale::setDefault(QLocale::system());
        QVERIFY(names == expected);
    }
};

QTEST_GUILESS_MAIN(NaturalOrderTest)
#include "NaturalOrderTest.moc"
