/*
 * Checks how settings are read and written, with the INI file on disk as the meeting point between
 * the store, raw bytes and Qt's own QSettings. Reading tests place a file by hand and open a store
 * on it afterwards. Writing tests fill a store, save it by Commit or by its release, and then look
 * at the result through a new store, the raw bytes or QSettings, so that values still pending in
 * memory cannot pass for saved ones. The tests share nothing but the temporary settings folder,
 * which is made anew for each test function and data row.
 */
#include "settings/SettingsStore.h"

#include "engine/names/Parameters.h"
#include "tests/settings/fixtures/SettingsTestFolder.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QTest>
#include <memory>
#include <optional>
#include <string>

using namespace quavine;

namespace {

// Wraps a single "name=value" line, given without its line end, in the [General] section. That is
// where the store looks for values whose section argument is empty.
QByteArray GeneralFile(const QByteArray& line)
{
    return "[General]\n" + line + "\n";
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named with the suffix _data fills the rows
// for the slot without it, so such a pair has to be renamed together.
class SettingsStoreTest : public QObject
{
    Q_OBJECT

private:
    // The settings path lies below this folder, so it has to exist before a test builds a store or
    // writes a raw file.
    std::unique_ptr<test::TSettingsTestFolder> m_folder;

private Q_SLOTS:
    void init() { m_folder = std::make_unique<test::TSettingsTestFolder>(); }
    // Destroys the old folder before the next init builds its own. With the assignment in init
    // alone, the new folder would be constructed while the old one still existed.
    void cleanup() { m_folder.reset(); }

    void filePathFollowsXdgConfigHome()
    {
        QCOMPARE(SettingsFilePath(), m_folder->Home() + QStringLiteral("/Belvarn/Quavine.conf"));
        // The same file QSettings names for the organisation and application.
        const QSettings native(QSettings::NativeFormat, QSettings::UserScope,
                               QStringLiteral("Belvarn"), QStringLiteral("Quavine"));
        QCOMPARE(SettingsFilePath(), native.fileName());
    }

    void readNumber_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("expected");
        // Must equal the default that readNumber passes. No row holds a valid 7, so a result of 7
        // means that the value was missing or refused.
        const int def = 7;
        QTest::newRow("missing") << QByteArray("Other=1") << def;
        QTest::newRow("empty") << QByteArray("ActivePage=") << def;
        QTest::newRow("empty quoted") << QByteArray("ActivePage=\"\"") << def;
        // The quotes are needed in the rows with blanks: the INI format drops blanks around an
        // unquoted value, and the number parser would not see them.
        QTest::newRow("only blanks") << QByteArray("ActivePage=\"   \"") << def;
        QTest::newRow("decimal") << QByteArray("ActivePage=3") << 3;
        QTest::newRow("plus") << QByteArray("ActivePage=+5") << 5;
        QTest::newRow("minus zero") << QByteArray("ActivePage=-0") << 0;
        QTest::newRow("leading blanks") << QByteArray("ActivePage=\"  12\"") << 12;
        // Blanks are skipped in front of the digits only. One behind them refuses the whole value
        // instead of yielding 12.
        QTest::newRow("trailing blank") << QByteArray("ActivePage=\"12 \"") << def;
        // The file holds the escape \t, which becomes a real tab when read. A tab does not count
        // as a leading blank.
        QTest::newRow("leading tab") << QByteArray("ActivePage=\"\\t12\"") << def;
        QTest::newRow("letters") << QByteArray("ActivePage=abc") << def;
        QTest::newRow("dollar hex") << QByteArray("ActivePage=$5") << 5;
        QTest::newRow("0x") << QByteArray("ActivePage=0x5") << 5;
        // Upper-case prefix and lower-case digit are both accepted: 1 * 16 + 15 = 31.
        QTest::newRow("0X") << QByteArray("ActivePage=0X1f") << 31;
        QTest::newRow("0x alone") << QByteArray("ActivePage=0x") << def;
        // The two hex prefixes differ here: a leading blank spoils 0x but not $, as the next row
        // shows.
        QTest::newRow("blank before 0x") << QByteArray("ActivePage=\" 0x5\"") << def;
        QTest::newRow("blank before $") << QByteArray("ActivePage=\" $5\"") << 5;
        // Hex digits give the 32-bit pattern, not a magnitude: all 32 bits set read as -1, and
        // 0x80000000, the sign bit alone, as the smallest int.
        QTest::newRow("hex bit pattern") << QByteArray("ActivePage=$FFFFFFFF") << -1;
        QTest::newRow("0x bit pattern") << QByteArray("ActivePage=0x80000000") << INT32_MIN;
        // This needs 33 bits. It is refused as a whole; cutting it to 32 bits would give 0.
        QTest::newRow("hex beyond 32 bits") << QByteArray("ActivePage=$100000000") << def;
        QTest::newRow("sign before $") << QByteArray("ActivePage=-$5") << def;
        QTest::newRow("largest") << QByteArray("ActivePage=2147483647") << INT32_MAX;
        QTest::newRow("smallest") << QByteArray("ActivePage=-2147483647") << -INT32_MAX;
        // The decimal range is symmetric: -2147483647 is the lowest number taken, and one below it
        // gives the default although an int could hold it. Only the hex form above reaches that
        // value.
        QTest::newRow("below range") << QByteArray("ActivePage=-2147483648") << def;
        QTest::newRow("above range") << QByteArray("ActivePage=2147483648") << def;
        QTest::newRow("decimal point") << QByteArray("ActivePage=1.0") << def;
        // ReadNumber knows nothing of what the number means, so a caller that needs a valid page
        // has to check the range itself.
        QTest::newRow("out of page range kept") << QByteArray("ActivePage=9") << 9;
    }

    void readNumber()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, expected);
        m_folder->WriteRaw(GeneralFile(line));
        const TSettingsStore store;
        QCOMPARE(store.ReadNumber("", "ActivePage", 7), expected);
    }

    // A flag is read as a number: anything but 0 is true, negative numbers included. A word such
    // as "yes" is no number and gives the default, which is why it appears with both defaults.
    void readFlag_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::newRow("2") << QByteArray("2") << false << true;
        QTest::newRow("-1") << QByteArray("-1") << false << true;
        QTest::newRow("yes, default false") << QByteArray("yes") << false << false;
        QTest::newRow("yes, default true") << QByteArray("yes") << true << true;
        QTest::newRow("0") << QByteArray("0") << true << false;
        QTest::newRow("empty") << QByteArray() << true << true;
    }

    void readFlag()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        m_folder->WriteRaw("[Copy]\nCopyNameUnused=" + value + "\n");
        const TSettingsStore store;
        QCOMPARE(store.ReadFlag("Copy", "CopyNameUnused", defaultValue), expected);
        // The section exists but the name does not, so this takes the path of a missing value
        // rather than a missing section.
        QCOMPARE(store.ReadFlag("Copy", "Missing", defaultValue), defaultValue);
    }

    void textsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        // Texts that the INI syntax could take for something else: list commas, comment and
        // section marks, escapes, a leading "@". The control character is followed by "c", which
        // is also a hex digit, so a careless escape would read back as one character, 0x1C; the
        // literal is split in two for the same reason. The last text has UTF-8 sequences of two,
        // three and four bytes.
        const char* const texts[] = {
            "",
            "plain",
            "a, b",
            "x=y",
            "semi;colon",
            "\"quoted\"",
            "  lead",
            "trail  ",
            "\ttabs\t",
            "@at",
            "@@double",
            "@Variant(x)",
            "@ByteArray(x)",
            "@Invalid()",
            "@Rect(1 2 3 4)",
            "back\\slash",
            "a\\",
            "line\nbreak",
            "\x01"
            "c",
            "\\x41",
            "#hash",
            "[section]",
            "0x5",
            "\xC3\xBCn\xC3\xAF \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
        };
        // The tag is the position in the list, counted from 0, so a failure in row 16 is the text
        // ending in a backslash. Texts added at the end leave the other tags unchanged.
        int row = 0;
        for (const char* text : texts)
            QTest::addRow("%d", row++) << QString::fromUtf8(text);
    }

    // Every text comes back as it was written, from this store and from Qt's own INI reader.
    void textsRoundTrip()
    {
        QFETCH(QString, text);
        const std::string bytes = text.toStdString();
        {
            TSettingsStore store;
            store.WriteText("", "Folder", bytes);
            // A second copy goes to a named section, since [General] is a special case in the INI
            // format: QSettings addresses its keys without a section prefix.
            store.WriteText("Rename", "Separator", bytes);
            store.Commit();
        }
        const TSettingsStore store;
        // The default differs from all the texts, so an empty text that was lost in the file is
        // told apart from one that was saved.
        QCOMPARE(store.ReadText("", "Folder", "default"), bytes);
        QCOMPARE(store.ReadText("Rename", "Separator", "default"), bytes);

        const QSettings qt(m_folder->FilePath(), QSettings::IniFormat);
        // The type is checked before the content because toString() would also convert other
        // types, and "a, b" must come back as one text and not as a list.
        QCOMPARE(qt.value(QStringLiteral("Folder")).typeId(), QMetaType::QString);
        QCOMPARE(qt.value(QStringLiteral("Folder")).toString(), text);
        QCOMPARE(qt.value(QStringLiteral("Rename/Separator")).toString(), text);
    }

    // A file written by QSettings reads the same through the store.
    void readsWhatQtWrites()
    {
        const QString texts[] = {QStringLiteral("a, b"), QStringLiteral("@at"),
                                 QStringLiteral(" x "), QStringLiteral("q\"\\;\n\t"),
                                 QString::fromUtf8("\xE6\x97\xA5\xF0\x9F\x98\x80")};
        {
            QSettings qt(m_folder->FilePath(), QSettings::IniFormat);
            for (int i = 0; i < int(std::size(texts)); ++i)
                qt.setValue(QStringLiteral("Insert/V%1").arg(i), texts[i]);
            // Forces the file out, so that status() on the next line covers the write as well.
            qt.sync();
            QCOMPARE(qt.status(), QSettings::NoError);
        }
        const TSettingsStore store;
        for (int i = 0; i < int(std::size(texts)); ++i) {
            const std::string name = "V" + std::to_string(i);
            QCOMPARE(store.ReadText("Insert", name, "default"), texts[i].toStdString());
        }
    }

    // Bytes that are not UTF-8, as a folder name may hold, are kept as they are.
    void nonUtf8BytesRoundTrip()
    {
        // 0xE9 opens a three-byte UTF-8 sequence but a "/" follows, and 0xFF and 0xFE never occur
        // in UTF-8. Decoding and encoding again would put replacement characters in their place.
        const std::string bytes = "/tmp/caf\xE9/\xFF\xFE end";
        // The temporary store is destroyed at the end of this statement, so its value is in the
        // file before the next line opens another store.
        TSettingsStore(SettingsKeyPath).WriteText("", "Folder", bytes); // saved by its release
        QCOMPARE(TSettingsStore().ReadText("", "Folder", ""), bytes);
    }

    // With isText false, reading has to throw and the text column is unused. With isText true,
    // text is what the value decodes to.
    void valueOfAnotherType_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<QString>("text");
        QTest::newRow("@Variant") << QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x6QColor)")
                                  << false << QString();
        QTest::newRow("@Variant of a string")
            << QByteArray("@Variant(\\0\\0\\0\\n\\0\\0\\0\\0)") << false << QString();
        QTest::newRow("list") << QByteArray("a, b") << false << QString();
        // The comma alone makes a list, even with nothing behind it. Quotes around the value, as
        // in "quoted list" below, make the comma part of a text.
        QTest::newRow("list of one") << QByteArray("a,") << false << QString();
        QTest::newRow("@ByteArray") << QByteArray("@ByteArray(abc)") << false << QString();
        QTest::newRow("@Rect") << QByteArray("@Rect(1 2 3 4)") << false << QString();
        QTest::newRow("@Size") << QByteArray("@Size(1 2)") << false << QString();
        QTest::newRow("@Point") << QByteArray("@Point(1 2)") << false << QString();
        QTest::newRow("@Invalid") << QByteArray("@Invalid()") << false << QString();
        QTest::newRow("quoted list") << QByteArray("\"a, b\"") << true << QStringLiteral("a, b");
        // A doubled "@" is the escape for a text that starts with one, so a single "@" is left.
        QTest::newRow("@@") << QByteArray("@@Variant(x)") << true << QStringLiteral("@Variant(x)");
        QTest::newRow("empty @ByteArray") << QByteArray("@ByteArray()") << true << QString();
        // A form that is not complete is plain text, kept with its "@": @Rect needs four numbers,
        // @Variant its closing bracket, and the word has to be a known one.
        QTest::newRow("@Rect, 2 numbers")
            << QByteArray("@Rect(1 2)") << true << QStringLiteral("@Rect(1 2)");
        QTest::newRow("@ unknown") << QByteArray("@Font(x)") << true << QStringLiteral("@Font(x)");
        QTest::newRow("open @Variant")
            << QByteArray("@Variant(x") << true << QStringLiteral("@Variant(x");
    }

    // Such a value fails on its own row only: the other rows are still read, and writing the
    // row replaces the value by a text.
    void valueOfAnotherType()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, isText);
        QFETCH(QString, text);
        m_folder->WriteRaw("[General]\nFolder=" + value + "\nActivePage=3\n");
        {
            TSettingsStore store;
            if (isText) {
                QCOMPARE(store.ReadText("", "Folder", "default"), text.toStdString());
            } else {
                try {
                    store.ReadText("", "Folder", "default");
                    QFAIL("no error");
                } catch (const TSettingsError& error) {
                    QCOMPARE(QString::fromStdString(error.Message()),
                             QStringLiteral("Invalid data type for 'Folder'"));
                }
                // A value of another type throws for a number too. This differs from a text that
                // is no number, such as "abc", which quietly gives the default.
                QVERIFY_THROWS_EXCEPTION(TSettingsError, store.ReadNumber("", "Folder", 0));
            }
            // Read after the failures and from the line below the odd value, which shows that
            // neither the store nor the rest of the file was affected.
            QCOMPARE(store.ReadNumber("", "ActivePage", 0), 3);
            store.WriteText("", "Folder", "/home");
            store.Commit();
        }
        // Qt's own reader agrees on what is a text.
        const QSettings qt(m_folder->FilePath(), QSettings::IniFormat);
        QCOMPARE(qt.value(QStringLiteral("Folder")).toString(), QStringLiteral("/home"));
        QCOMPARE(TSettingsStore().ReadText("", "Folder", ""), std::string("/home"));
    }

    void qtAgreesOnWhatIsAText_data() { valueOfAnotherType_data(); }

    void qtAgreesOnWhatIsAText()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, isText);
        QFETCH(QString, text);
        m_folder->WriteRaw("[General]\nFolder=" + value + "\n");
        const QSettings qt(m_folder->FilePath(), QSettings::IniFormat);
        // Qt returns an empty @ByteArray() as a byte array, while the store counts it as an empty
        // text. The comparison below therefore accepts that one case as text.
        const QVariant read = qt.value(QStringLiteral("Folder"));
        // A @Variant is never decoded here, not even one that holds a string.
        if (qstrcmp(QTest::currentDataTag(), "@Variant of a string") != 0)
            QCOMPARE(read.typeId() == QMetaType::QString ||
                         (read.typeId() == QMetaType::QByteArray && read.toByteArray().isEmpty()),
                     isText);
        if (isText)
            QCOMPARE(read.toString(), text);
    }

    // Values the store does not know, of any type, survive its saves unchanged.
    void foreignValuesKept()
    {
        // The keys stand in alphabetical order and the section ends in a line break, so the saved
        // file can be searched for this block byte for byte.
        const QByteArray other = "[Other]\nBytes=@ByteArray(\\0\\x1)\nList=a, b\n";
        m_folder->WriteRaw("[General]\nFolder=@Variant(\\0\\0\\0\\x7f)\n\n" + other);
        {
            TSettingsStore store;
            // Writes to a section that the file does not have yet. Folder is neither read nor
            // written, so its undecodable value must not stop the save.
            store.WriteText("Insert", "FromPosition", "4");
            store.Commit();
        }
        const QByteArray saved = m_folder->ReadRaw();
        QVERIFY2(saved.contains("Folder=@Variant(\\0\\0\\0\\x7f)\n"), saved.constData());
        QVERIFY2(saved.contains(other), saved.constData());
        const QSettings qt(m_folder->FilePath(), QSettings::IniFormat);
        QCOMPARE(qt.value(QStringLiteral("Other/List")).toStringList(),
                 QStringList({QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(qt.value(QStringLiteral("Insert/FromPosition")).toString(), QStringLiteral("4"));
    }

    // The stored rows of the parameter table, with Folder and ActivePage, written and read back.
    void everyRowRoundTrips()
    {
        TParameters written = FirstRunParameters();
        // Changed from the first-run values to cover what is hard to store: separators and a quote
        // in a text, negative numbers and a flag that is set.
        written.ChangeString = "ch, =;\"";
        written.RenameStep = -7;
        written.CopyNameUnused = true;
        written.RemoveStartFrom = -1;
        {
            TSettingsStore store;
            store.WriteText("", "Folder", "/srv/a b");
            store.WriteNumber("", "ActivePage", opCopy);
            for (const TParamDef& row : ParameterTable()) {
                if (!row.IsStored())
                    continue;
                // Field is a variant of member pointers. The visitor picks the store method by the
                // type of the member it points to, so a new row needs no change here as long as
                // its type is a string, a flag or a number.
                std::visit(
                    [&](auto field) {
                        const auto& value = written.*field;
                        using T = std::decay_t<decltype(value)>;
                        if constexpr (std::is_same_v<T, std::string>)
                            store.WriteText(row.Section, row.ValueName, value);
                        else if constexpr (std::is_same_v<T, bool>)
                            store.WriteFlag(row.Section, row.ValueName, value);
                        else
                            store.WriteNumber(row.Section, row.ValueName, value);
                    },
                    row.Field);
            }
            store.Commit();
        }
        const TSettingsStore store;
        QCOMPARE(store.ReadText("", "Folder", ""), std::string("/srv/a b"));
        QCOMPARE(store.ReadNumber("", "ActivePage", 0), int(opCopy));
        TParameters read;
        int rows = 0;
        for (const TParamDef& row : ParameterTable()) {
            if (!row.IsStored())
                continue;
            ++rows;
            std::visit(
                [&](auto field) {
                    auto& value = read.*field;
                    using T = std::decay_t<decltype(value)>;
                    // The defaults are chosen to differ from what was written: a marker text, the
                    // flag negated, an unlikely number. A row that never reached the file then
                    // fails the comparison instead of matching by luck.
                    if constexpr (std::is_same_v<T, std::string>)
                        value = store.ReadText(row.Section, row.ValueName, "unread");
                    else if constexpr (std::is_same_v<T, bool>)
                        value = store.ReadFlag(row.Section, row.ValueName, !(written.*field));
                    else
                        value = store.ReadNumber(row.Section, row.ValueName, 12345);
                    QVERIFY2(value == written.*field, row.Name.data());
                },
                row.Field);
        }
        // Has to be adjusted when a stored row is added to the table or removed. It also keeps the
        // test from passing on a table without stored rows.
        QCOMPARE(rows, 32);
        const QByteArray file = m_folder->ReadRaw();
        // Names are saved in alphabetical order, not in the order of writing: Folder was written
        // first but stands second.
        QVERIFY2(file.startsWith("[General]\nActivePage=5\nFolder=/srv/a b\n"), file.constData());
        QVERIFY2(file.contains("[Copy]\n") && file.contains("[Remove]\nFromPosition=1\nHowMuch=1\n"
                                                            "StartFrom=-1\n"),
                 file.constData());
    }

    void randomBytesGiveDefaults()
    {
        // Fixed seeds make the junk the same in each run, so a failing seed can be repeated.
        for (quint32 seed = 1; seed <= 40; ++seed) {
            QRandomGenerator random(seed);
            QByteArray junk(int(random.bounded(1, 8192)), Qt::Uninitialized);
            for (char& c : junk)
                c = static_cast<char>(random.bounded(256));
            // Even seeds start with a broken form of real names: a quote left open, an escape
            // without digits, a section without "]" and an unclosed @Variant. Rename/Digits must
            // still give its default below.
            if (seed % 2 == 0) // also junk that looks like the format
                junk.prepend("[Copy]\nStep=\"\\x\n[Rename\nDigits=@Variant(\\xff\\xff\\xff\\xff");
            m_folder->WriteRaw(junk);
            // Built outside the try block: opening a junk file must not throw, only reading a
            // single value may.
            TSettingsStore store;
            try {
                store.ReadNumber("Copy", "Step", 1); // whatever the junk made of it, or an error
            } catch (const TSettingsError&) {
            }
            QCOMPARE(store.ReadText("", "Folder", "/def"), std::string("/def"));
            QCOMPARE(store.ReadNumber("", "ActivePage", 0), 0);
            QCOMPARE(store.ReadNumber("Rename", "Digits", 3), 3);
            QCOMPARE(store.ReadFlag("Copy", "CopyNameUnused", false), false);
            store.WriteNumber("", "ActivePage", 4);
            store.Commit();
            // After one save the file is usable again, whatever it held before.
            QCOMPARE(TSettingsStore().ReadNumber("", "ActivePage", 0), 4);
        }
    }

    // Two stores open at once: each saves its values into the file as it then is, so the one
    // saved last decides every value both wrote, and what only the first wrote stays.
    void lastSaveWins()
    {
        // Both stores are open before either saves, so the second cannot have seen the first one's
        // values when it was built. Folder and Digits end as "/second" and 2, while Step stays 9
        // because the second store never wrote it.
        TSettingsStore first;
        TSettingsStore second;
        first.WriteText("", "Folder", "/first");
        first.WriteNumber("Copy", "Digits", 1);
        first.WriteNumber("Copy", "Step", 9);
        second.WriteText("", "Folder", "/second");
        second.WriteNumber("Copy", "Digits", 2);
        first.Commit();
        second.Commit();
        const TSettingsStore store;
        QCOMPARE(store.ReadText("", "Folder", ""), std::string("/second"));
        QCOMPARE(store.ReadNumber("Copy", "Digits", 0), 2);
        QCOMPARE(store.ReadNumber("Copy", "Step", 0), 9);
        // Neither save leaves a lock file or temporary file behind.
        QCOMPARE(m_folder->FolderEntries(), QStringList{QStringLiteral("Quavine.conf")});
    }

    void badNames()
    {
        TSettingsStore store;
        // A bad name is refused at the write itself, not at Commit. Nothing of it stays pending,
        // as the Commit further down succeeds.
        QVERIFY_THROWS_EXCEPTION(TSettingsError, store.WriteText("", "", "x"));
        QVERIFY_THROWS_EXCEPTION(TSettingsError, store.WriteText("Copy", "a/b", "x"));
        // Reading is milder than writing: a name with a separator in it gives the default instead
        // of an error.
        QCOMPARE(store.ReadText("", "a\\b", "def"), std::string("def"));
        // A "\" in a section is a sub-section, as in the registry.
        store.WriteText("Sub\\Key", "Name", "v");
        store.Commit();
        // Read back with "/" although written with "\", so both spellings lead to the same
        // section.
        QCOMPARE(TSettingsStore().ReadText("Sub/Key", "Name", ""), std::string("v"));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc include must follow
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
