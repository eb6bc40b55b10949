// The modes that need no display, run as the program itself with no display in its
// environment, and their record shared with the window's Undo.

#include "engine/fs/PosixFileSystem.h"
#include "engine/history/Journal.h"
#include "engine/session/JournalledRun.h"
#include "tests/engine/fixtures/TagFixtures.h"
#include "ui/changes/ChangeRunner.h"
#include "ui/history/UndoController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Runs the built program as a child process and compares its exit status, its output and the files
// on disk with what is expected. init gives each test and each data row a numbered tree of its
// own, and Environment points the child at the state and config folders in that tree, so histories
// do not mix. Run and Shell return a TOutcome whose Status stays -1 if the child did not end in
// time, which matches no expected status. Some tests also drive the engine or the window's classes
// directly on the same history folder, to show that both sides read one record.
struct TOutcome
{
    int Status = -1;
    QByteArray Out;
    QByteArray Err;
};

// Lets argument lists be written as plain literals, read as UTF-8. Callers append paths, which are
// QStrings already, with <<.
QStringList Strings(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

// Sorted, so that lists taken before and after a run can be compared directly. The names pass
// through QString, so tests that must count names that are not UTF-8 use Prefixed instead.
QStringList FilesOf(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden);
    names.sort();
    return names;
}

/// How many names of the folder start with `prefix`, read byte for byte.
int Prefixed(const QString& folder, const char* prefix)
{
    int count = 0;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr)
        return -1;
    // Compares the raw bytes of d_name, so "p_bad\xff.txt" counts just as "p_a.txt" does. The -1
    // above for a folder that cannot be opened keeps that case apart from a count of 0.
    while (const dirent* entry = ::readdir(dir))
        count += std::string_view(entry->d_name).starts_with(prefix) ? 1 : 0;
    ::closedir(dir);
    return count;
}

/// A photo of the folder taken at `taken` ("2024:06:02 07:05:09"), as a camera writes it.
void WritePhoto(const QString& path, const char* taken)
{
    // A failed check in this helper returns from the helper alone: the test is marked as failed,
    // but its caller goes on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const std::string bytes =
        quavine::test_support::TaggedJpeg({{"Exif.Photo.DateTimeOriginal", taken}});
    QCOMPARE(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
             static_cast<qint64>(bytes.size()));
}

// False both for a folder that does not exist yet and for one without a record, so a test can poll
// it before the program has made its history.
bool HasRecord(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir))
        found = found || std::string_view(entry->d_name).ends_with(".journal");
    ::closedir(dir);
    return found;
}

// Takes bytes and not a QString, so that names that are not UTF-8 can be made. Without O_TRUNC or
// O_EXCL, a file that is already there keeps its content and is no error.
void Touch(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    ::close(fd);
}

// Reads output of one JSON object per line. One line that does not parse, or is not an object,
// empties the whole result, so stray text in the output fails the size checks of the tests instead
// of being passed over.
QList<QJsonObject> JsonLines(const QByteArray& out)
{
    QList<QJsonObject> objects;
    for (const QByteArray& line : out.split('\n')) {
        // Output that ends in a newline splits into its lines and one empty piece after the last.
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return {};
        objects << document.object();
    }
    return objects;
}

} // namespace

// m_root lasts for the whole class. The three paths below it are set anew by init, so a test must
// not expect files or history left by an earlier one.
class CliTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_folder;
    // Becomes XDG_STATE_HOME of the child, so the history is written below it.
    QString m_state;
    QString m_config;
    // Counts the calls of init and names the tree: the first case works in "1" below the root, the
    // second in "2".
    int m_cases = 0;

    // Starts from the environment of the test itself, so that settings such as PATH remain, and
    // then takes away the display and replaces the two XDG folders.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A server reached over ssh: nothing to draw on.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_state);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
        return environment;
    }

    // Waits for the program to end. If it does not start, takes more than 60 seconds or crashes,
    // the untouched outcome is returned: Status -1 and no output. QProcess goes on reading both
    // streams while it waits, so long output does not block the child on a full pipe.
    TOutcome Run(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(QStringLiteral(QUAVINE_PROGRAM), arguments);
        TOutcome outcome;
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return outcome;
        outcome.Status = process.exitCode();
        outcome.Out = process.readAllStandardOutput();
        outcome.Err = process.readAllStandardError();
        return outcome;
    }

    /// A shell line with the program as "$Q".
    TOutcome Shell(const QString& line) const
    {
        QProcess process;
        QProcessEnvironment environment = Environment();
        // Passed as a variable so that the path need not be quoted into the shell line.
        environment.insert(QStringLiteral("Q"), QStringLiteral(QUAVINE_PROGRAM));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), line});
        TOutcome outcome;
        if (!process.waitForFinished(60000))
            return outcome;
        // This is the status of bash, that is of the last command in the line, unless the line
        // ends with an exit of its own.
        outcome.Status = process.exitCode();
        outcome.Out = process.readAllStandardOutput();
        outcome.Err = process.readAllStandardError();
        return outcome;
    }

    // Must agree with where the program keeps its history below XDG_STATE_HOME: tests look for
    // records here and hand the same path to the window's classes.
    QString HistoryFolder() const { return m_state + QStringLiteral("/Belvarn/Quavine"); }

private Q_SLOTS:
    void cleanupTestCase()
    {
        // Qt cannot name the files whose names are not UTF-8 to remove them.
        std::error_code error;
        // Works on bytes, so it can remove those names. This overload reports a failure through
        // `error` instead of throwing out of the test.
        std::filesystem::remove_all(QFile::encodeName(m_root.path()).toStdString(), error);
        QVERIFY2(!error, error.message().c_str());
    }

    // Qt Test calls this before each test function and, for those with data, before each row.
    void init()
    {
        QVERIFY(m_root.isValid());
        // One place for each case and each row of its data.
        const QString base = m_root.path() + QStringLiteral("/%1").arg(++m_cases);
        m_folder = base + QStringLiteral("/files");
        m_state = base + QStringLiteral("/state");
        m_config = base + QStringLiteral("/config");
        // m_state is left unmade: the program makes it when it needs it, and one test puts a plain
        // file in its place.
        QVERIFY(QDir().mkpath(m_folder));
        QVERIFY(QDir().mkpath(m_config));
        // With the file below there are four, the number many checks count on. Sorted by bytes
        // they are a.txt, b.txt, bad\xff.txt and "c d.jpg", as "." comes before "a".
        for (const char* name : {"a.txt", "b.txt", "c d.jpg"})
            Touch(QFile::encodeName(m_folder + u'/' + QString::fromLatin1(name)));
        // Taken byte for byte: not UTF-8.
        Touch(QFile::encodeName(m_folder) + "/bad\xff.txt");
    }

    void dryRunPrintsThePlanAndChangesNothing()
    {
        const QStringList before = FilesOf(m_folder);
        const TOutcome table = Run({QStringLiteral("--dry-run"), QStringLiteral("--insert"),
                                    QStringLiteral("new_"), m_folder});
        QCOMPARE(table.Status, 0);
        QVERIFY2(table.Out.contains("a.txt") && table.Out.contains("new_a.txt"), table.Out);
        // Shown as the window shows it.
        QVERIFY2(table.Out.contains("new_bad\\xFF.txt"), table.Out);
        QVERIFY2(table.Out.contains("4 to rename"), table.Out);

        const TOutcome json = Run({QStringLiteral("--dry-run"), QStringLiteral("--json"),
                                   QStringLiteral("--insert"), QStringLiteral("new_"), m_folder});
        QCOMPARE(json.Status, 0);
        const QList<QJsonObject> lines = JsonLines(json.Out);
        // Four files, one line each, and the summary as the last line.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0].value(QStringLiteral("old")).toString(), QStringLiteral("a.txt"));
        QCOMPARE(lines[0].value(QStringLiteral("new")).toString(), QStringLiteral("new_a.txt"));
        QCOMPARE(lines[0].value(QStringLiteral("outcome")).toString(), QStringLiteral("rename"));
        // Third in the order of names. A JSON string cannot hold the byte FF, so the name comes in
        // hex under other keys: 626164 is "bad", then ff, then 2e747874 for ".txt". The new name
        // has 6e65775f, "new_", in front.
        const QJsonObject bad = lines[2];
        QVERIFY(!bad.contains(QStringLiteral("old")));
        QCOMPARE(bad.value(QStringLiteral("old_hex")).toString(),
                 QStringLiteral("626164ff2e747874"));
        QCOMPARE(bad.value(QStringLiteral("new_hex")).toString(),
                 QStringLiteral("6e65775f626164ff2e747874"));
        QVERIFY(lines[4].value(QStringLiteral("summary")).toBool());
        QCOMPARE(lines[4].value(QStringLiteral("renamed")).toInt(), 4);
        QCOMPARE(FilesOf(m_folder), before);
        // Neither the settings file nor the history is touched by a plan.
        QCOMPARE(QDir(m_config).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
        // A history folder that is absent and one without records both count as untouched.
        QVERIFY(!QDir(HistoryFolder()).exists() || QDir(HistoryFolder())
                                                       .entryList(QDir::Files)
                                                       .filter(QStringLiteral(".journal"))
                                                       .isEmpty());
    }

    void refusedFilesGiveStatusOne()
    {
        Touch(QFile::encodeName(m_folder + QStringLiteral("/new_a.txt")));
        // Only a.txt is given: its new name is taken by a file of the folder.
        const TOutcome dry =
            Run({QStringLiteral("--dry-run"), QStringLiteral("--json"), QStringLiteral("--insert"),
                 QStringLiteral("new_"), m_folder + QStringLiteral("/a.txt")});
        // Status 1 tells that a file was refused. The tests below expect 2 for wrong arguments and
        // 3 when a run or an undo cannot start or finds nothing to undo.
        QCOMPARE(dry.Status, 1);
        const QList<QJsonObject> lines = JsonLines(dry.Out);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].value(QStringLiteral("outcome")).toString(), QStringLiteral("refused"));
        QCOMPARE(lines[0].value(QStringLiteral("reason")).toString(),
                 QStringLiteral("file-exists"));
        // The reason above is compared exactly, while the sentence meant for people is just
        // required to be there.
        QVERIFY(!lines[0].value(QStringLiteral("words")).toString().isEmpty());

        const TOutcome run =
            Run({QStringLiteral("--run"), QStringLiteral("--quiet"), QStringLiteral("--insert"),
                 QStringLiteral("new_"), m_folder + QStringLiteral("/a.txt")});
        QCOMPARE(run.Status, 1);
        // The status alone carries the refusal here, as --quiet leaves the standard output empty.
        QVERIFY(run.Out.isEmpty());
        QVERIFY(QFile::exists(m_folder + QStringLiteral("/a.txt")));
    }

    void runThenUndoPutsEveryNameBack()
    {
        const QStringList before = FilesOf(m_folder);
        // "$A" is a hexadecimal start, 10, so the four files in order of name get 10 to 13. The
        // jpg comes last and gets 13, and the extensions stay.
        const TOutcome run =
            Run(Strings({"--run", "--rename", "x", "--digits", "2", "--start", "$A"}) << m_folder);
        QCOMPARE(run.Status, 0);
        QCOMPARE(FilesOf(m_folder), Strings({"x10.txt", "x11.txt", "x12.txt", "x13.jpg"}));

        const TOutcome history = Run({QStringLiteral("--history"), QStringLiteral("--json")});
        QCOMPARE(history.Status, 0);
        const QList<QJsonObject> runs = JsonLines(history.Out);
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs[0].value(QStringLiteral("operation")).toString(), QStringLiteral("Rename"));
        QCOMPARE(runs[0].value(QStringLiteral("done")).toInt(), 4);

        const TOutcome preview = Run({QStringLiteral("--undo"), QStringLiteral("--dry-run")});
        QCOMPARE(preview.Status, 0);
        QVERIFY2(preview.Out.contains("4 to try"), preview.Out);
        // The names are still those of the run, so the dry undo has moved nothing.
        QCOMPARE(FilesOf(m_folder).size(), 4);
        QVERIFY(QFile::exists(m_folder + QStringLiteral("/x10.txt")));

        // Of another folder there is nothing to undo.
        const TOutcome elsewhere = Run({QStringLiteral("--undo"), m_config});
        // The run in m_folder is still undoable at this point, but a folder given to --undo
        // restricts the search to that folder.
        QCOMPARE(elsewhere.Status, 3);

        const TOutcome undo = Run({QStringLiteral("--undo"), m_folder});
        QCOMPARE(undo.Status, 0);
        QVERIFY2(undo.Out.contains("Undone 4 of 4"), undo.Out);
        QCOMPARE(FilesOf(m_folder), before);
        const QList<QJsonObject> after =
            JsonLines(Run({QStringLiteral("--history"), QStringLiteral("--json")}).Out);
        // The undo has a record of its own, and the newest comes first: entry 0 is the undo and
        // entry 1 the run it took back.
        QCOMPARE(after.size(), 2);
        QCOMPARE(after[1].value(QStringLiteral("state")).toString(), QStringLiteral("undone"));
        // Without a folder the whole history is searched. The run is undone already and the record
        // of an undo is not itself undone, so nothing is left.
        QCOMPARE(Run({QStringLiteral("--undo")}).Status, 3);
    }

    // Each row gives the options of one page and the name that "abcd.txt" should get from them.
    void pageOptionsReachTheirFields_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, QStringList options, const char* expected) {
            QTest::newRow(name) << options << QString::fromUtf8(expected);
        };
        row("insert", Strings({"--insert", "X"}), "Xabcd.txt");
        // Positions count from 1, so the X becomes the third character and "ab" stays before it.
        row("insert at", Strings({"--insert", "X", "--at", "3"}), "abXcd.txt");
        // Writes over as many characters as the text has: "XY" at 2 takes the place of "bc".
        row("change", Strings({"--change", "XY", "--at", "2"}), "aXYd.txt");
        row("remove", Strings({"--remove", "2"}), "cd.txt");
        // The end is that of the name before its extension, so "d" goes and ".txt" stays.
        row("remove at end", Strings({"--remove", "1", "--at-end"}), "abc.txt");
        row("remove at", Strings({"--remove", "2", "--at", "2"}), "ad.txt");
        row("rename",
            Strings({"--rename", "n", "--separator", "-", "--digits", "2", "--start", "7"}),
            "n-07.txt");
        // Under this scheme the counter comes first, then the name, then the separator: "1", "n",
        // "_".
        row("rename scheme",
            Strings({"--rename", "n", "--scheme", "4", "--separator", "_", "--digits", "1"}),
            "1n_.txt");
        row("replace ignores case", Strings({"--replace", "B", "--with", "x"}), "axcd.txt");
        row("replace matching case", Strings({"--replace", "B", "--with", "x", "--match-case"}),
            "abcd.txt");
        // Without --all just the first match changes: the first "t" of the extension becomes "x"
        // and the last stays.
        row("replace in the extension",
            Strings({"--replace", "T", "--with", "x", "--extension-too"}), "abcd.xxt");
        row("replace all", Strings({"--replace", "T", "--with", "x", "--extension-too", "--all"}),
            "abcd.xxx");
        // The groups catch "a" and "b", and "$2$1" writes them back swapped.
        row("replace a pattern", Strings({"--replace", "^(.)(.)", "--with", "$2$1", "--regex"}),
            "bacd.txt");
        row("case", Strings({"--case", "upper"}), "ABCD.txt");
        row("case of the extension", Strings({"--case", "upper", "--extension-too"}), "ABCD.TXT");
        row("copy", Strings({"--copy", "2", "--separator", "_", "--digits", "1"}), "abcd_1.txt");
        // A text may hold what looks like an option.
        row("text like an option", Strings({"--insert", "--run"}), "--runabcd.txt");
    }

    void pageOptionsReachTheirFields()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, expected);
        const QString file = m_folder + QStringLiteral("/abcd.txt");
        Touch(QFile::encodeName(file));
        // The file is given by its own path, so the other files of the folder are not in the plan
        // and the first line is about this one.
        const TOutcome outcome = Run(
            QStringList{QStringLiteral("--dry-run"), QStringLiteral("--json")} << options << file);
        QCOMPARE(outcome.Status, 0);
        const QList<QJsonObject> lines = JsonLines(outcome.Out);
        // One line for the file and the summary at least, so lines[0] below exists.
        QVERIFY2(lines.size() >= 2, outcome.Out);
        QCOMPARE(lines[0].value(QStringLiteral("old")).toString(), QStringLiteral("abcd.txt"));
        QCOMPARE(lines[0].value(QStringLiteral("new")).toString(), expected);
    }

    void sortGivesTheOrderOfTheCounter()
    {
        // Sizes in the opposite order of the names.
        for (const auto& [name, size] : {std::pair{"a.txt", 3}, {"b.txt", 2}, {"c d.jpg", 1}}) {
            // WriteOnly empties the file that init made before the new bytes are written.
            QFile file(m_folder + u'/' + QString::fromLatin1(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, 'x'));
        }
        // Gives "old>new" for each line that has an "old". That leaves out the summary and also
        // bad\xff.txt, whose name comes as hex, though that file still takes a number from the
        // counter.
        const auto newNames = [this](const char* sort) {
            QStringList names;
            for (const QJsonObject& line :
                 JsonLines(Run(Strings({"--dry-run", "--json", "--sort", sort, "--rename", "n",
                                        "--digits", "1"})
                               << m_folder)
                               .Out))
                if (line.contains(QStringLiteral("old")))
                    names << line.value(QStringLiteral("old")).toString() + u'>' +
                                 line.value(QStringLiteral("new")).toString();
            return names;
        };
        // The missing n3 is the one that bad\xff.txt took.
        QCOMPARE(newNames("name"), Strings({"a.txt>n1.txt", "b.txt>n2.txt", "c d.jpg>n4.jpg"}));
        // The empty file whose name is not UTF-8 is the smallest.
        QCOMPARE(newNames("size"), Strings({"c d.jpg>n2.jpg", "b.txt>n3.txt", "a.txt>n4.txt"}));
    }

    void templatesAndTheOrderTakenReadThePhotos()
    {
        // The photo first by name is the later one by date, so the two orders cannot give the same
        // result.
        WritePhoto(m_folder + QStringLiteral("/a.jpg"), "2024:06:02 07:05:09");
        WritePhoto(m_folder + QStringLiteral("/b.jpg"), "2019:05:01 10:00:00");
        // a.txt holds no date taken: it goes after the photos.
        const QStringList paths{m_folder + QStringLiteral("/a.jpg"),
                                m_folder + QStringLiteral("/b.jpg"),
                                m_folder + QStringLiteral("/a.txt")};
        const auto newNames = [&](const char* sort) {
            QStringList names;
            const TOutcome outcome = Run(
                Strings({"--dry-run", "--json", "--sort", sort, "--template", "p{n:1}"}) << paths);
            for (const QJsonObject& line : JsonLines(outcome.Out))
                if (line.contains(QStringLiteral("old")))
                    names << line.value(QStringLiteral("old")).toString() + u'>' +
                                 line.value(QStringLiteral("new")).toString();
            return names;
        };
        // The paths were given with a.txt last, yet it gets 2: the counter follows the sort and
        // not the order of the arguments.
        QCOMPARE(newNames("name"), Strings({"a.jpg>p1.jpg", "a.txt>p2.txt", "b.jpg>p3.jpg"}));
        QCOMPARE(newNames("taken"), Strings({"b.jpg>p1.jpg", "a.jpg>p2.jpg", "a.txt>p3.txt"}));

        // Just the two photos are given, as a.txt has no date and would turn the status to 1.
        const TOutcome run =
            Run(Strings({"--run", "--template", "{taken:%Y-%m-%d}"}) << paths[0] << paths[1]);
        QCOMPARE(run.Status, 0);
        const QStringList after = FilesOf(m_folder);
        QVERIFY2(after.contains(QStringLiteral("2024-06-02.jpg")) &&
                     after.contains(QStringLiteral("2019-05-01.jpg")) &&
                     !after.contains(QStringLiteral("a.jpg")),
                 qPrintable(after.join(u' ')));
        // A file without the tag is kept, with the Preview's reason.
        const TOutcome kept =
            Run(Strings({"--dry-run", "--template", "{taken:%Y-%m-%d}"}) << paths[2]);
        QCOMPARE(kept.Status, 1);
        QVERIFY2(kept.Out.contains("no date taken"), kept.Out);
    }

    // The words are looked for in the first line of the error output. Where a message names an
    // argument, it counts from 1 without the program's name.
    void usageErrorsSayWhatAndWhere_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("words");
        QTest::newRow("unknown option") << Strings({"--run", "--bogus"}) << QByteArray("--bogus");
        // --run is 1, --rename 2, x 3, --digits 4 and "two" 5.
        QTest::newRow("not a number") << Strings({"--run", "--rename", "x", "--digits", "two"})
                                      << QByteArray("'two' is not a number (argument 5)");
        // An empty argument is a value that was given, so the complaint is about the number and
        // not about a missing value.
        QTest::newRow("empty number")
            << Strings({"--run", "--remove", ""}) << QByteArray("is not a number");
        QTest::newRow("out of range")
            << Strings({"--run", "--copy", "0"}) << QByteArray("out of range 1..100000");
        // No folder after it: the folder would be the value.
        QTest::newRow("no value") << Strings({"--run", "--insert"})
                                  << QByteArray("--insert needs a value (argument 2)");
        QTest::newRow("mode twice")
            << Strings({"--run", "--run", "--insert", "x"}) << QByteArray("--run is given twice");
        QTest::newRow("two modes")
            << Strings({"--run", "--history"}) << QByteArray("cannot be given together");
        QTest::newRow("two pages") << Strings({"--run", "--insert", "x", "--remove", "1"})
                                   << QByteArray("one page per run");
        QTest::newRow("option of another page")
            << Strings({"--run", "--insert", "x", "--with", "y"}) << QByteArray("--with belongs");
        QTest::newRow("change without position")
            << Strings({"--run", "--change", "x"}) << QByteArray("--change needs --at");
        QTest::newRow("unknown case")
            << Strings({"--run", "--case", "shout"}) << QByteArray("'shout' is not one of");
        QTest::newRow("pattern") << Strings({"--run", "--replace", "a(b", "--with", "", "--regex"})
                                 << QByteArray("Find: missing closing parenthesis");
        // "ab{" takes characters 1 to 3, so the unknown field name starts at 4.
        QTest::newRow("template") << Strings({"--dry-run", "--template", "ab{bogus}"})
                                  << QByteArray("New name: an unknown field at character 4");
        QTest::newRow("unknown order") << Strings({"--run", "--sort", "shot", "--insert", "x"})
                                       << QByteArray("'shot' is not one of");
        QTest::newRow("no page") << Strings({"--dry-run"}) << QByteArray("a page option is needed");
        QTest::newRow("missing path") << Strings({"--run", "--insert", "x", "/nonexistent/q"})
                                      << QByteArray("no such file or folder: /nonexistent/q");
    }

    void usageErrorsSayWhatAndWhere()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, words);
        const QStringList before = FilesOf(m_folder);
        // Adds a folder where the program would take it as the path. Short lists go as they are,
        // and so do those that end in a path already. After a trailing --insert the folder would
        // become its value, and the missing value would no longer be tested.
        if (arguments.size() > 2 && !arguments.last().startsWith(u'/') &&
            arguments.last() != QStringLiteral("--insert"))
            arguments << m_folder;
        const TOutcome outcome = Run(arguments);
        QCOMPARE(outcome.Status, 2);
        QVERIFY2(outcome.Err.startsWith("quavine: "), outcome.Err);
        QVERIFY2(outcome.Err.split('\n').first().contains(words), outcome.Err);
        // Errors go to the error stream alone, so a script that reads the output gets nothing it
        // could take for a plan.
        QVERIFY(outcome.Out.isEmpty());
        QCOMPARE(FilesOf(m_folder), before);
    }

    void pathsOfTwoFoldersAreRefused()
    {
        // Lies in the root of the test tree, outside m_folder, so the two paths have different
        // parents.
        const QString other = m_root.path() + QStringLiteral("/other.txt");
        Touch(QFile::encodeName(other));
        const TOutcome outcome =
            Run({QStringLiteral("--run"), QStringLiteral("--insert"), QStringLiteral("x"),
                 m_folder + QStringLiteral("/a.txt"), other});
        QCOMPARE(outcome.Status, 2);
        QVERIFY2(outcome.Err.contains("one folder per run"), outcome.Err);
        // The refusal comes before any rename: the path from the first folder has not been worked
        // on either.
        QVERIFY(QFile::exists(m_folder + QStringLiteral("/a.txt")));
    }

    void aHistoryThatCannotBeUsedStartsNothing_data()
    {
        QTest::addColumn<bool>("othersMayWrite");
        QTest::addColumn<QByteArray>("words");
        // The state folder is a file: no history can be made under it.
        QTest::newRow("cannot be made") << false << QByteArray("not started");
        // Whoever else may write there could plant records that steer an undo.
        QTest::newRow("others may write") << true << QByteArray("other users may write");
    }

    void aHistoryThatCannotBeUsedStartsNothing()
    {
        QFETCH(bool, othersMayWrite);
        QFETCH(QByteArray, words);
        if (othersMayWrite) {
            QVERIFY(QDir().mkpath(HistoryFolder()));
            // The right to write is opened on the state folder, two levels above the history
            // folder itself, so a check of the history folder alone would not be enough to refuse.
            QCOMPARE(::chmod(QFile::encodeName(m_state).constData(), 0777), 0);
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(m_state).path()));
            Touch(QFile::encodeName(m_state));
        }
        const QStringList before = FilesOf(m_folder);
        // Neither a run nor an undo may go on without a usable history.
        for (const QStringList& arguments :
             {Strings({"--run", "--insert", "x"}) << m_folder, Strings({"--undo"})}) {
            const TOutcome outcome = Run(arguments);
            QCOMPARE(outcome.Status, 3);
            // The undo is held to its status alone; its words may differ.
            QVERIFY2(outcome.Err.contains(words) || arguments.contains(QStringLiteral("--undo")),
                     outcome.Err);
        }
        QCOMPARE(FilesOf(m_folder), before);
    }

    void aReaderThatGoesAwayEndsOnlyTheOutput()
    {
        // Many lines, so that there is still output to write after head has taken one and gone.
        for (int i = 0; i < 3000; ++i)
            Touch(QFile::encodeName(m_folder + QStringLiteral("/f%1").arg(i)));
        // A pipe that ends after one line, and a standard output closed outright.
        const TOutcome piped = Shell(
            QStringLiteral(
                R"("$Q" --run --insert p_ "%1" | head -n 1 >/dev/null; exit ${PIPESTATUS[0]})")
                .arg(m_folder));
        // PIPESTATUS[0] is the status of the program and not that of head. Had the broken pipe
        // killed the program, bash would give 141, which is 128 and SIGPIPE's 13.
        QCOMPARE(piped.Status, 0);
        // The 3000 files made here and the four of init: the run went on to its end without a
        // reader.
        QCOMPARE(Prefixed(m_folder, "p_"), 3004);
        // Here descriptor 1 is closed before the program starts, not lost on the way.
        const TOutcome closed =
            Shell(QStringLiteral(R"("$Q" --run --insert q_ "%1" >&-)").arg(m_folder));
        QCOMPARE(closed.Status, 0);
        QCOMPARE(Prefixed(m_folder, "q_p_"), 3004);
        // Both records were closed: the latest is undone whole.
        const TOutcome undo = Run({QStringLiteral("--undo"), QStringLiteral("--quiet")});
        QCOMPARE(undo.Status, 0);
        // Before this undo the names began with "q_", so the count for "p_" shows that the second
        // run was taken back and the first was not.
        QCOMPARE(Prefixed(m_folder, "p_"), 3004);
    }

    void aSignalStopsTheRunAndClosesItsRecord_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }

    void aSignalStopsTheRunAndClosesItsRecord()
    {
        QFETCH(int, signal);
        // Large enough for the signal to have a fair chance of arriving while files are still
        // being renamed.
        constexpr int Count = 40000;
        for (int i = 0; i < Count; ++i)
            Touch(QFile::encodeName(m_folder + QStringLiteral("/f%1").arg(i)));
        // Run would wait for the end, and the process id is needed while the program is working.
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(QStringLiteral(QUAVINE_PROGRAM),
                      {QStringLiteral("--run"), QStringLiteral("--json"),
                       QStringLiteral("--insert"), QStringLiteral("s_"), m_folder});
        QVERIFY(process.waitForStarted());
        // Once the record is written and the first file renamed, the run is under way.
        // Once the record is written and the first file renamed, the run is under way; watched
        // closely, as the whole run takes a fraction of a second.
        QElapsedTimer waited;
        waited.start();
        // The large folder is not read until a record exists, as || stops at its first true side.
        // The limit of 20 seconds keeps a program that does nothing from holding up the test for
        // good.
        while ((!HasRecord(HistoryFolder()) || Prefixed(m_folder, "s_") == 0) &&
               waited.elapsed() < 20000)
            ::usleep(200);
        const qint64 pid = process.processId();
        // kill with a pid of 0 would signal the whole process group, the test included.
        QVERIFY(pid > 0);
        ::kill(static_cast<pid_t>(pid), signal);
        QVERIFY(process.waitForFinished(60000));
        // NormalExit shows that the program caught the signal and left by itself; the default
        // action would have ended it as a crash.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit,
                 qPrintable(QStringLiteral("ended by signal %1: %2")
                                .arg(process.exitCode())
                                .arg(QString::fromLocal8Bit(process.readAllStandardError()))));
        const QList<QJsonObject> lines = JsonLines(process.readAllStandardOutput());
        QVERIFY(!lines.isEmpty());
        const int renamed = lines.last().value(QStringLiteral("renamed")).toInt();
        // Every file was renamed and the status is 0, so there was nothing to interrupt. That is a
        // matter of speed and not a failure, so the case is skipped.
        if (process.exitCode() == 0 && renamed == Count + 4)
            QSKIP("the run ended before the signal came");
        QCOMPARE(process.exitCode(), 1);
        const int done = Prefixed(m_folder, "s_");
        // The summary must agree with the disk: a file renamed as the signal came may not be
        // missing from the count.
        QCOMPARE(done, renamed);
        const QList<QJsonObject> runs =
            JsonLines(Run({QStringLiteral("--history"), QStringLiteral("--json")}).Out);
        QCOMPARE(runs.size(), 1);
        // A stopped run is a closed record, not one in progress, and so the undo below can take
        // back the part that was done.
        QCOMPARE(runs[0].value(QStringLiteral("state")).toString(), QStringLiteral("stopped"));
        QCOMPARE(Run({QStringLiteral("--undo"), QStringLiteral("--quiet")}).Status, 0);
        QCOMPARE(Prefixed(m_folder, "s_"), 0);
    }

    void theWindowsUndoTakesBackACommandLineRun()
    {
        const QStringList before = FilesOf(m_folder);
        QCOMPARE(Run({QStringLiteral("--run"), QStringLiteral("--case"), QStringLiteral("upper"),
                      m_folder})
                     .Status,
                 0);
        QVERIFY(QFile::exists(m_folder + QStringLiteral("/A.txt")));

        QWidget window;
        quavine::TUndoController undo(window, HistoryFolder().toStdString());
        quavine::TChangeRunner runner(quavine::TJournal(HistoryFolder().toStdString()));
        undo.SetRunner(runner);
        // Answers the question at once, so no box waits for a click. Tell gathers what would have
        // been shown, and the test expects it to stay empty.
        undo.Ask = [](const QString&) { return true; };
        QStringList told;
        undo.Tell = [&told](const QString& text) { told << text; };
        QVERIFY(undo.Undoable().has_value());
        QSignalSpy undone(&undo, &quavine::TUndoController::Undone);
        undo.UndoLatest();
        // The signal may have come before the wait begins, and wait returns true just for one that
        // comes later, so the count is looked at first.
        QVERIFY(undone.count() == 1 || undone.wait(20000));
        QCOMPARE(told, QStringList());
        QCOMPARE(FilesOf(m_folder), before);
        // And the command line finds the window's undo in the same history.
        QCOMPARE(Run({QStringLiteral("--undo")}).Status, 3);
    }

    void theCommandLineUndoesARunOfTheWindow()
    {
        const QStringList before = FilesOf(m_folder);
        const std::string folder = QFile::encodeName(m_folder).toStdString();
        quavine::TPosixFileSystem shown;
        quavine::TListing listing = shown.ListFolder(folder).Value();
        // Filled by hand with what the window would pass on: the folder, the names with a mark for
        // each, the page and the inodes of the listing.
        quavine::TRunRequest request;
        request.Input.Folder = folder;
        // Sized before the names are moved out of the listing in the next statement; after that
        // their count could not be relied on.
        request.Input.Selected.assign(listing.Names.size(), 1);
        request.Input.Names =
            std::make_shared<const std::vector<std::string>>(std::move(listing.Names));
        request.Input.Operation = quavine::opInsert;
        request.Input.Parameters = quavine::FirstRunParameters();
        request.Input.Parameters.InsertString = "w_";
        request.Inodes = std::move(listing.Inodes);
        quavine::TChangeRunner runner(quavine::TJournal(HistoryFolder().toStdString()));
        QSignalSpy finished(&runner, &quavine::TChangeRunner::Finished);
        QVERIFY(runner.Start(std::move(request), shown));
        QVERIFY(finished.count() == 1 || finished.wait(20000));
        // Checked on disk before the undo, so that the comparison at the end cannot pass just
        // because nothing was renamed.
        QCOMPARE(Prefixed(m_folder, "w_"), 4);

        const TOutcome undo = Run({QStringLiteral("--undo"), QStringLiteral("--json"), m_folder});
        QCOMPARE(undo.Status, 0);
        const QList<QJsonObject> lines = JsonLines(undo.Out);
        // Four files put back and the summary.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0].value(QStringLiteral("outcome")).toString(), QStringLiteral("put-back"));
        QCOMPARE(FilesOf(m_folder), before);
    }

    void anUndoIsRefusedWhileARunGoesOnInTheFolder()
    {
        // An earlier run, done, and another one still being written, as by a window meanwhile.
        QCOMPARE(Run(Strings({"--run", "--quiet", "--insert", "x_"}) << m_folder).Status, 0);
        const std::string folder = QFile::encodeName(m_folder).toStdString();
        quavine::TPosixFileSystem layer;
        const quavine::TListing listing = layer.ListFolder(folder).Value();
        const std::vector<std::uint8_t> selected(listing.Names.size(), 1);
        quavine::TExecuteInput input;
        input.Folder = folder;
        input.Names = listing.Names;
        input.Selected = selected;
        input.Parameters = quavine::FirstRunParameters();
        input.Parameters.InsertString = "y_";
        const quavine::TJournal journal(HistoryFolder().toStdString());
        // Opens the record of a second run. `going` is held to the end of the test and the run is
        // not finished, so the record still counts as going on while the child process looks at
        // it.
        auto going = quavine::BeginRun(journal, input, listing.Inodes);
        // The result must hold a value, and the pointer in it must not be null either.
        QVERIFY(going && *going != nullptr);

        const QStringList before = FilesOf(m_folder);
        const TOutcome undo = Run({QStringLiteral("--undo"), m_folder});
        // The earlier run could be undone by itself; it is refused because of the other record for
        // the same folder.
        QCOMPARE(undo.Status, 3);
        QVERIFY2(undo.Err.contains("another run is going on"), undo.Err);
        QCOMPARE(FilesOf(m_folder), before);
        const QList<QJsonObject> runs =
            JsonLines(Run({QStringLiteral("--history"), QStringLiteral("--json")}).Out);
        // The refused undo has added no record. The newest comes first, so entry 0 is the run
        // still going on.
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].value(QStringLiteral("state")).toString(), QStringLiteral("in progress"));
    }

    void completionOffersTheOptions()
    {
        // Sets by hand what bash sets when Tab is pressed: the words typed so far and the index of
        // the one to complete, counted from 0 with the command. Index 1 is "--ins", and the
        // function leaves its offers in COMPREPLY.
        const TOutcome outcome = Shell(
            QStringLiteral(
                R"(source "%1"; COMP_WORDS=(quavine --ins); COMP_CWORD=1; _quavine; printf '%s\n' "${COMPREPLY[@]}")")
                .arg(QStringLiteral(QUAVINE_COMPLETION)));
        QCOMPARE(outcome.Status, 0);
        QCOMPARE(outcome.Out, QByteArray("--insert\n"));
        const TOutcome cases = Shell(
            QStringLiteral(
                R"(source "%1"; COMP_WORDS=(quavine --run --case t); COMP_CWORD=3; _quavine; printf '%s\n' "${COMPREPLY[@]}")")
                .arg(QStringLiteral(QUAVINE_COMPLETION)));
        // The word before decides what is offered: after --case the values of that option, of
        // which just "title" begins with "t".
        QCOMPARE(cases.Out, QByteArray("title\n"));
        const TOutcome orders = Shell(
            QStringLiteral(
                R"(source "%1"; COMP_WORDS=(quavine --run --sort ta); COMP_CWORD=3; _quavine; printf '%s\n' "${COMPREPLY[@]}")")
                .arg(QStringLiteral(QUAVINE_COMPLETION)));
        QCOMPARE(orders.Out, QByteArray("taken\n"));
    }
};

// This main makes an application object for widgets, which the test that builds a QWidget needs,
// although the program under test runs without a display.
QTEST_MAIN(CliTest)
#include "CliTest.moc"
