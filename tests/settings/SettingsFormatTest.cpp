#include "settings/IniFile.h"
#include "settings/IniValue.h"
#include "settings/SettingsStore.h"
#include "tests/settings/fixtures/SettingsTestFolder.h"

#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

using namespace quavine;

// Random texts and random hand-made files, read by Qt's own INI reader and by the store's,
// must give the same keys and the same texts, before a save and after it. The number of cases
// is bounded for CI; QUAVINE_FUZZ_CASES asks for more.

namespace {

int Cases(int usual)
{
    const int asked = qEnvironmentVariableIntValue("QUAVINE_FUZZ_CASES");
    return asked > 0 ? asked : usual;
}

QString Visible(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString Visible(const QByteArray& bytes)
{
    return Visible(QString::fromLatin1(bytes));
}

// Characters that any part of the format treats apart, and the kinds of text around them.
QString RandomText(QRandomGenerator& random, int maxLength)
{
    static const char16_t Specials[] = {
        u' ',      u'\t',     u'\n',     u'\r',     u'\0',     u'\x01',   u'\x7f',   u'"',
        u'\'',     u';',      u',',      u'=',      u'\\',     u'/',      u'@',      u'#',
        u'[',      u']',      u'%',      u'?',      u'x',      u'U',      u'a',      u'F',
        u'0',      u'7',      u'9',      u'z',      u'\u00e9', u'\u00ff', u'\u00a0', u'\u2028',
        u'\u65e5', u'\ufeff', u'\ufffd', u'\ufffe', u'\uffff',
    };
    QString text;
    const int length = int(random.bounded(maxLength + 1));
    for (int i = 0; i < length; ++i) {
        switch (random.bounded(6)) {
        case 0: // a surrogate pair
            text += QString::fromUcs4(U"\U0001F600");
            break;
        case 1: // a lone surrogate, a byte kept from a name that is not UTF-8 among them
            text += QChar(char16_t(0xD800 + random.bounded(0x800)));
            break;
        case 2:
            text += QChar(char16_t(0xDC80 + random.bounded(0x80)));
            break;
        default:
            text += QChar(Specials[random.bounded(int(std::size(Specials)))]);
        }
    }
    return text;
}

QByteArray RandomPieces(QRandomGenerator& random, const std::initializer_list<const char*>& pieces,
                        int maxCount)
{
    QByteArray out;
    const int count = int(random.bounded(maxCount + 1));
    for (int i = 0; i < count; ++i)
        out += *(pieces.begin() + random.bounded(int(pieces.size())));
    return out;
}

// A file as a person might edit it, valid UTF-8 throughout.
QByteArray RandomFile(QRandomGenerator& random)
{
    QByteArray file;
    if (random.bounded(4) == 0)
        file += "\xEF\xBB\xBF";
    const char* const breaks[] = {"\n", "\r\n", "\r", "\n\n"};
    const int lines = int(random.bounded(1, 12));
    for (int i = 0; i < lines; ++i) {
        const QByteArray key =
            RandomPieces(random,
                         {"a", "Digits", "B", "\\", "/", "%41", "%U00e9", "%", "%zz", "%2F", " ",
                          "\xC3\xA9", "\xEF\xBB\xBF", "general", "%general", "General", "\t"},
                         4);
        switch (random.bounded(6)) {
        case 0:
            file += '[' + key + (random.bounded(5) == 0 ? "" : "]");
            break;
        case 1:
            file += RandomPieces(random, {";", " ", "x", "=", "\""}, 3);
            break;
        default:
            file += key + RandomPieces(random, {" ", "\t"}, 1) + '=' +
                    RandomPieces(random,
                                 {"v",
                                  "1",
                                  " ",
                                  "\t",
                                  "\"",
                                  ",",
                                  "\\",
                                  "\\n",
                                  "\\x41",
                                  "\\x",
                                  "\\xd800",
                                  "\\0",
                                  "\\101",
                                  "\\q",
                                  "\\\n",
                                  "\\\r\n",
                                  ";",
                                  "=",
                                  "\xC3\xA9",
                                  "\xF0\x9F\x98\x80",
                                  "\xEF\xBB\xBF",
                                  "@",
                                  "@@",
                                  "@ByteArray(",
                                  "@Rect(1 2 3 4)",
                                  "@Size(",
                                  ")",
                                  "[",
                                  "%"},
                                 8);
        }
        file += breaks[random.bounded(int(std::size(breaks)))];
    }
    return file;
}

// A key Qt's value() can reach: its own lookups normalise the key asked for.
bool Reachable(const QString& key)
{
    return !key.isEmpty() && !key.startsWith(u'/') && !key.endsWith(u'/') &&
           !key.contains(QStringLiteral("//"));
}

class TCaseFiles
{
public:
    // Each case in a file of its own: QSettings keeps files it has read.
    QString Write(const QByteArray& data)
    {
        const QString path = m_dir.filePath(QStringLiteral("case-%1.ini").arg(++m_count));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};

// A text as Qt reads the same bytes: where a value holds bytes that are not UTF-8 (a hand
// edit such as "\\" before "é" leaves one), the store keeps each byte, Qt reads U+FFFD.
QString AsQtDecodes(QString text)
{
    for (QChar& c : text) {
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

// Where Qt's reader and the store's disagree on the file, in one line; empty when they agree.
QString Disagreement(const QString& path, const TIniFile& store, bool handMade = false)
{
    const QSettings qt(path, QSettings::IniFormat);
    QStringList qtKeys = qt.allKeys();
    qtKeys.sort();
    if (qtKeys != store.Keys())
        return QStringLiteral("keys: Qt [%1], store [%2]")
            .arg(Visible(qtKeys.join(u'|')), Visible(store.Keys().join(u'|')));
    for (const QString& key : qtKeys) {
        if (!Reachable(key))
            continue;
        const QVariant value = qt.value(key);
        const bool qtText =
            value.typeId() == QMetaType::QString ||
            (value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty());
        const TIniValue* ours = store.Find(key);
        if (ours->Text.has_value() != qtText)
            return QStringLiteral("%1: a text for Qt %2, for the store %3")
                .arg(Visible(key))
                .arg(qtText)
                .arg(ours->Text.has_value());
        const QString text =
            qtText && handMade ? AsQtDecodes(*ours->Text) : ours->Text.value_or(QString());
        if (qtText && text != value.toString())
            return QStringLiteral("%1: Qt \"%2\", store \"%3\"")
                .arg(Visible(key), Visible(value.toString()), Visible(*ours->Text));
    }
    return {};
}

} // namespace

class SettingsFormatTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Whatever the text and whatever the key, both readers take back what was written, and the
    // value never swallows the line after it.
    void everyTextAndKeyReadsBackInBothReaders()
    {
        TCaseFiles files;
        const int cases = Cases(500);
        for (int n = 0; n < cases; ++n) {
            QRandomGenerator random(quint32(n + 1));
            const QString text = RandomText(random, 16);
            QString key = QStringLiteral("Rename/Separator");
            if (n % 3 == 1)
                key = RandomText(random, 6) + u'/' + RandomText(random, 6);
            else if (n % 3 == 2)
                key = RandomText(random, 8);
            TIniFile written;
            written.SetText(QStringLiteral("Copy/Digits"), QStringLiteral("1"));
            written.SetText(key, text);
            written.SetText(QStringLiteral("Rename/zLast"), QStringLiteral("2"));
            written.SetText(QStringLiteral("zLast"), QStringLiteral("3"));
            const QByteArray data = written.Serialize();
            const QString path = files.Write(data);

            const TIniFile read = TIniFile::Parse(data);
            const QString where = QStringLiteral("case %1, key %2, text \"%3\", file %4")
                                      .arg(n)
                                      .arg(Visible(key), Visible(text), Visible(data));
            QVERIFY2(read.Find(key) && read.Find(key)->Text == text, qPrintable(where));
            QVERIFY2(read.Keys() == written.Keys(), qPrintable(where));
            const QString disagreement = Disagreement(path, read);
            QVERIFY2(disagreement.isEmpty(), qPrintable(where + u' ' + disagreement));
            const QSettings qt(path, QSettings::IniFormat);
            QVERIFY2(qt.allKeys().contains(key), qPrintable(where));
            if (Reachable(key))
                QVERIFY2(qt.value(key).toString() == text, qPrintable(where));
        }
    }

    // A hand edit brings a lone surrogate in through an escape; saved back, it must not take
    // the character after it along unescaped, or the quote or separator would end the value
    // early or run it into the lines after it.
    void loneSurrogatesBeforeSpecialCharactersSurviveASave_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("text");
        const auto lone = [](char16_t c) { return QString(QChar(c)); };
        QTest::newRow("before a quote")
            << QByteArray("\\xd800\\\"") << lone(0xD800) + QStringLiteral("\"");
        QTest::newRow("before a backslash")
            << QByteArray("\\xdbff\\\\") << lone(0xDBFF) + QStringLiteral("\\");
        QTest::newRow("before ; and ,")
            << QByteArray("\"\\xd800;\\xd801,\"") << lone(0xD800) + u';' + lone(0xD801) + u',';
        QTest::newRow("low, at the end") << QByteArray("a\\xdc00") << u'a' + lone(0xDC00);
    }

    void loneSurrogatesBeforeSpecialCharactersSurviveASave()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        const QByteArray file = "[Rename]\nSeparator=" + value + "\nDigits=7\n";
        TIniFile saved = TIniFile::Parse(file);
        QCOMPARE(saved.Find(QStringLiteral("Rename/Separator"))->Text, text);
        saved.SetText(QStringLiteral("Folder"), QStringLiteral("/x"));
        const QByteArray out = saved.Serialize();
        TCaseFiles files;
        const QSettings qt(files.Write(out), QSettings::IniFormat);
        QCOMPARE(qt.value(QStringLiteral("Rename/Separator")).toString(), text);
        QCOMPARE(qt.value(QStringLiteral("Rename/Digits")).toString(), QStringLiteral("7"));
        const TIniFile reread = TIniFile::Parse(out);
        QCOMPARE(reread.Find(QStringLiteral("Rename/Separator"))->Text, text);
        QCOMPARE(reread.Find(QStringLiteral("Rename/Digits"))->Text, QStringLiteral("7"));
    }

    // Through the store's own interface: any bytes, UTF-8 or not, come back as they were, and
    // Qt reads the text the store reads.
    void everyByteStringRoundTripsThroughTheStore()
    {
        const test::TSettingsTestFolder folder;
        const int cases = Cases(500) / 5;
        for (int n = 0; n < cases; ++n) {
            QRandomGenerator random(quint32(1000 + n));
            std::string bytes(random.bounded(12), '\0');
            for (char& byte : bytes) // a text ends at its first NUL
                byte = static_cast<char>(random.bounded(1, 256));
            {
                TSettingsStore store;
                store.WriteText("Copy", "Separator", bytes);
                store.Commit();
            }
            QCOMPARE(TSettingsStore().ReadText("Copy", "Separator", "(none)"), bytes);
            const QByteArray data = folder.ReadRaw();
            TCaseFiles files;
            const QSettings qt(files.Write(data), QSettings::IniFormat);
            QVERIFY2(qt.value(QStringLiteral("Copy/Separator")).toString() == DecodeBytes(bytes),
                     qPrintable(Visible(data)));
        }
    }

    // Files made by hand: both readers see the same keys and texts; after the store has saved
    // its values into such a file, they still do, and no value has moved or gone.
    void handMadeFilesReadTheSameBeforeAndAfterASave()
    {
        TCaseFiles files;
        const int cases = Cases(500);
        for (int n = 0; n < cases; ++n) {
            QRandomGenerator random(quint32(5000 + n));
            const QByteArray data = RandomFile(random);
            const QString where = QStringLiteral("case %1, file %2").arg(n).arg(Visible(data));
            const TIniFile read = TIniFile::Parse(data);
            QString disagreement = Disagreement(files.Write(data), read, true);
            QVERIFY2(disagreement.isEmpty(), qPrintable(where + u' ' + disagreement));

            TIniFile saved = read;
            const QString folder = RandomText(random, 10);
            saved.SetText(QStringLiteral("Folder"), folder);
            saved.SetText(QStringLiteral("Copy/Digits"), QStringLiteral("5"));
            const QByteArray out = saved.Serialize();
            const TIniFile reread = TIniFile::Parse(out);
            const QString after = where + QStringLiteral(", saved %1").arg(Visible(out));
            disagreement = Disagreement(files.Write(out), reread);
            QVERIFY2(disagreement.isEmpty(), qPrintable(after + u' ' + disagreement));
            QVERIFY2(reread.Find(QStringLiteral("Folder"))->Text == folder, qPrintable(after));
            QVERIFY2(reread.Find(QStringLiteral("Copy/Digits"))->Text == QStringLiteral("5"),
                     qPrintable(after));
            for (const QString& key : read.Keys()) {
                const TIniValue* before = read.Find(key);
                if (!before->Text || key == QLatin1String("Folder") ||
                    key == QLatin1String("Copy/Digits"))
                    continue;
                const TIniValue* kept = reread.Find(key);
                QVERIFY2(kept != nullptr && kept->Text == before->Text,
                         qPrintable(after + QStringLiteral(" lost ") + Visible(key)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(SettingsFormatTest)
#include "SettingsFormatTest.moc"
