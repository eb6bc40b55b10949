#include "ui/widgets/NaturalOrder.h"

#include "engine/fs/NameStore.h"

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

std::vector<std::string> CollatorOrder(std::vector<std::string> names, const QString& locale)
{
    QCollator collator{QLocale(locale)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        const int byCollator =
            collator.compare(QString::fromStdString(a), QString::fromStdString(b));
        return byCollator != 0 ? byCollator < 0 : a < b;
    });
    return names;
}

// Every name of `parts` joined with every other, in both orders.
std::vector<std::string> Pairs(const std::vector<std::string>& parts)
{
    std::vector<std::string> names;
    for (const std::string& a : parts)
        for (const std::string& b : parts)
            names.push_back(a + b);
    return names;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<std::string>)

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

    // Plain ASCII names reach the collator without Qt's decoder, every other name through it;
    // both kinds must keep exactly the collator's order, also side by side in one list.
    void asciiNamesKeepTheCollatorsOrder_data()
    {
        QTest::addColumn<std::vector<std::string>>("names");
        QTest::newRow("digits") << Pairs({"0", "00", "007", "7", "07", "10", "9", "99999999999",
                                          "18446744073709551616", "1.5", "1,5", "x"});
        QTest::newRow("case") << Pairs({"a", "A", "b", "B", "z", "Z", "img", "IMG", "Img", "_"});
        QTest::newRow("punctuation and controls")
            << Pairs({" ", "-", "_", ".", "~", "!", "(", ")", "[", "\t", "\x01", "\x7f", "a"});
        QTest::newRow("accents beside ASCII") << Pairs(
            {"e", "E", "\xC3\xA9", "\xC3\x89", "e\xCC\x81", "f", "ss", "\xC3\x9F", "1", "2"});
        QTest::newRow("bytes that are not UTF-8")
            << Pairs({"a", "\xFF", "\xE9", "\xC3", "\xC3\xA9", "\x80", "b", "1"});
    }

    void asciiNamesKeepTheCollatorsOrder()
    {
        QFETCH(std::vector<std::string>, names);
        const std::vector<std::string> expected = CollatorOrder(names, QStringLiteral("en_US"));
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        quavine::SortNaturally(names);
        QLocale::setDefault(QLocale::system());
        QVERIFY(names == expected);
    }

    // A big list has its keys made on several threads and, as the file list reads it, its
    // names kept compact: the order is the same as for a few names on one thread.
    void aBigListKeepsTheOrderOnEveryPath()
    {
        std::vector<std::string> names;
        const std::vector<std::string> tricky = TrickyNames();
        for (int round = 0; round < 20; ++round)
            for (const std::string& name : tricky)
                names.push_back(name + std::to_string(round % 7));
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        std::vector<std::string> expected = CollatorOrder(names, QStringLiteral("de_DE"));

        std::vector<std::string> sorted = names;
        std::vector<std::uint64_t> along(names.size());
        for (std::size_t i = 0; i < along.size(); ++i)
            along[i] = i;
        quavine::SortNaturally(sorted, &along);

        quavine::TNameStore store;
        for (const std::string& name : names)
            QVERIFY(store.Add(name));
        std::vector<std::uint32_t> from = quavine::NaturalOrder(store);
        std::vector<std::string> compact = store.TakeStrings();
        quavine::PutInOrder(compact, std::move(from));
        QLocale::setDefault(QLocale::system());

        QVERIFY(sorted == expected);
        QVERIFY(compact == expected);
        QCOMPARE(store.Size(), 0U);
        // What goes along follows its name.
        for (std::size_t i = 0; i < sorted.size(); ++i)
            QCOMPARE(names[along[i]], sorted[i]);
    }
};

QTEST_GUILESS_MAIN(NaturalOrderTest)
#include "NaturalOrderTest.moc"
