// The command line from argv to the window: what is read, what is said on the standard streams
// and in the error box, which folder is shown with which files selected, and which is saved.

#include "ui/app/CommandLine.h"

#include "engine/fs/StartPaths.h"
#include "settings/SettingsStore.h"
#include "tests/settings/fixtures/SettingsTestFolder.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "tests/ui/fixtures/RunFixtures.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using quavine::ResolveStartPaths;
using quavine::TCommandAction;
using quavine::TCommandLine;
using quavine::TMainForm;
using quavine::TStartPaths;
using quavine::test::TBoxCatcher;
using quavine::test::TSettingsTestFolder;
using quavine::test_support::TPanelFolder;
using TStrings = std::vector<std::string>;

// POSIX leaves it to the program to declare this array; TProgram copies it for the child.
extern char** environ;

// addColumn and QFETCH carry these types in a QVariant, which needs them known to the meta-type
// system.
Q_DECLARE_METATYPE(TStrings)
Q_DECLARE_METATYPE(TCommandAction)

namespace {

TCommandLine Parse(const TStrings& arguments)
{
    // The first entry stands for the program's name, as in main. The pointers reach into
    // `arguments`, which must outlive the constructor call.
    std::vector<const char*> argv{"quavine"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    return TCommandLine(argv);
}

// Opens a new store for each call, to see what was last committed, also by a child process. The
// default (none) tells a missing value from an empty one.
std::string StoredFolder()
{
    const quavine::TSettingsStore store;
    return store.ReadText("", "Folder", "(none)");
}

// Needs a TSettingsTestFolder first, since that points XDG_CONFIG_HOME at the test's folder, and
// must come before the window or program that is to find the value.
void StoreFolder(const std::string& folder)
{
    quavine::TSettingsStore store;
    store.WriteText("", "Folder", folder);
    store.Commit();
}

// Whether the process has its handlers of SIGTERM and SIGHUP, as /proc tells: then it is up.
bool CatchesQuitSignals(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            // The field is a hexadecimal mask with signal n at bit n - 1. On Linux SIGHUP is 1 and
            // SIGTERM 15, so the wanted mask is 0x1 | 0x4000 = 0x4001, and both bits must be set.
            const qulonglong caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
            const qulonglong wanted = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
            return (caught & wanted) == wanted;
        }
    }
    return false;
}

// The real program, started with arguments of any bytes (QProcess would convert them) and its
// standard streams in files.
class TProgram
{
public:
    // Starts the program at once. The child gets this process's environment without the display
    // variables, plus the pairs of `env`, so a test decides which platform plugin Qt tries. An
    // XDG_CONFIG_HOME set by TSettingsTestFolder is passed on the same way.
    TProgram(const TStrings& arguments, const std::vector<std::pair<const char*, const char*>>& env)
        : m_out(m_streams.path().toStdString() + "/out"),
          m_err(m_streams.path().toStdString() + "/err")
    {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            // A variable given in `env` is dropped from the copy, because with two entries of one
            // name it is open which the child would see.
            const bool given = std::any_of(env.begin(), env.end(),
                                           [&](const auto& set) { return name == set.first; });
            if (!given && name != "DISPLAY" && name != "WAYLAND_DISPLAY" &&
                name != "QT_QPA_PLATFORM" && name != "XDG_RUNTIME_DIR")
                environment.push_back(text);
        }
        for (const auto& [name, value] : env)
            environment.push_back(std::string(name) + '=' + value);
        // Without one Qt says so on the standard error stream, which the tests read whole.
        const std::string runtime = m_streams.path().toStdString() + "/runtime";
        ::mkdir(runtime.c_str(), 0700);
        // Qt also complains about a runtime folder that others can enter, hence the mode 0700.
        environment.push_back("XDG_RUNTIME_DIR=" + runtime);
        // The pointers reach into the strings of `environment`, so nothing may be added to it
        // between here and the spawn. A null pointer ends the array, as for argv below.
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        std::vector<std::string> texts{QUAVINE_PROGRAM};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The files take the place of descriptors 1 and 2 in the child before the program starts,
        // so the streams stay apart and can be read while it runs.
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT, 0644);
        // posix_spawn returns an error number rather than setting errno. After a failure m_pid is
        // -1, which WaitUntilUp, Wait and the destructor check for.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~TProgram()
    {
        // A child that Wait has reaped must not be signalled, as its number may belong to another
        // process by now. One left over from a failed check or a timeout is killed and reaped
        // here.
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // A copy would kill and reap the same child a second time.
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    bool WaitUntilUp() const
    {
        // Before the handlers are in place, SIGTERM would kill the program outright, with no
        // folder saved, and Wait would return -1.
        return m_pid > 0 && QTest::qWaitFor([this] { return CatchesQuitSignals(m_pid); }, 20000);
    }

    /// Waits for the end; the exit code, or -1 for a start that failed, a signal or a run that
    /// takes too long.
    int Wait()
    {
        if (m_pid <= 0)
            return -1;
        int status = 0;
        // With WNOHANG waitpid returns 0 while the child runs and its number once it has ended, so
        // the poll can give up after 20 seconds.
        const bool ended =
            QTest::qWaitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 20000);
        if (!ended)
            return -1;
        m_ended = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Call it only after WaitUntilUp returned true: a failed start leaves m_pid at -1, which kill
    // takes as every process it may signal.
    void Send(int signal) const { ::kill(m_pid, signal); }

    QByteArray Out() const { return Read(m_out); }
    QByteArray Err() const { return Read(m_err); }

private:
    static QByteArray Read(const std::string& path)
    {
        QFile file(QFile::decodeName(QByteArray::fromStdString(path)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Must stay before m_out and m_err: members are initialised in the order of declaration, and
    // both paths are built from this one.
    QTemporaryDir m_streams;
    std::string m_out;
    std::string m_err;
    pid_t m_pid = -1;
    bool m_ended = false;
};

} // namespace

// Works in three ways. Some slots call the parser and the message functions directly, those that
// use Start build the window in this process and look at its controls, and those with a TProgram
// run the real executable and judge it by exit code, streams and saved settings. A slot ending in
// _data supplies the rows for the slot of the same name.
class CommandLineTest : public QObject
{
    Q_OBJECT

private:
    // Set by Start and destroyed in cleanup, so it outlives the folders and the box catcher local
    // to a test function.
    std::unique_ptr<TMainForm> m_form;

    // Needs a window from Start. A missing control aborts the whole test program, so callers need
    // no null check.
    template <typename T>
    T* Control(const char* name) const
    {
        return quavine::test::Control<T>(*m_form, name);
    }

    void Start(const TStartPaths& start)
    {
        m_form = std::make_unique<TMainForm>(nullptr, start);
        m_form->show();
        // A failure here returns from Start alone; the calling test is marked failed but runs on.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    std::string ShownFolder() const { return Control<quavine::TFolderList>("Directory")->Folder(); }
    QString Selected() const { return Control<QLabel>("StatusPanel1")->text(); }
    QString Total() const { return Control<QLabel>("StatusPanel2")->text(); }

    std::set<std::string> SelectedNames() const
    {
        const auto* files = Control<quavine::TFileListView>("Files");
        // The flags follow the rows of the list, so the index of a flag is also that of its name.
        const std::vector<std::uint8_t> flags = files->SelectedFlags();
        std::set<std::string> names;
        for (std::size_t row = 0; row < flags.size(); ++row)
            if (flags[row] != 0)
                names.insert(files->Names()[row]);
        return names;
    }

private Q_SLOTS:
    void cleanup() { m_form.reset(); }

    void readsOptionsAndPathsAsBytes_data()
    {
        QTest::addColumn<TStrings>("arguments");
        QTest::addColumn<TCommandAction>("action");
        QTest::addColumn<TStrings>("paths");
        // Paths are expected only with caOpen: the row with a and --help yields none although a
        // was given.
        const auto open = TCommandAction::caOpen;
        QTest::newRow("none") << TStrings{} << open << TStrings{};
        QTest::newRow("folder") << TStrings{"/tmp"} << open << TStrings{"/tmp"};
        // The first two names are not valid UTF-8, yet they must come back byte for byte, as Linux
        // allows them for files.
        QTest::newRow("names not UTF-8")
            << TStrings{"caf\xe9.txt", "\xff\xfe", "ok \xc3\xa9"} << open
            << TStrings{"caf\xe9.txt", "\xff\xfe", "ok \xc3\xa9"};
        QTest::newRow("after --") << TStrings{"--", "-v", "--help"} << open
                                  << TStrings{"-v", "--help"};
        QTest::newRow("a lone dash is a path") << TStrings{"-"} << open << TStrings{"-"};
        QTest::newRow("--help") << TStrings{"a", "--help"} << TCommandAction::caHelp << TStrings{};
        QTest::newRow("-h") << TStrings{"-h"} << TCommandAction::caHelp << TStrings{};
        QTest::newRow("--version")
            << TStrings{"--version"} << TCommandAction::caVersion << TStrings{};
        QTest::newRow("-v") << TStrings{"-v", "a"} << TCommandAction::caVersion << TStrings{};
        QTest::newRow("unknown") << TStrings{"--frob", "a"} << TCommandAction::caError
                                 << TStrings{};
        QTest::newRow("unknown short") << TStrings{"-z"} << TCommandAction::caError << TStrings{};
    }

    void readsOptionsAndPathsAsBytes()
    {
        QFETCH(TStrings, arguments);
        QFETCH(TCommandAction, action);
        QFETCH(TStrings, paths);
        const TCommandLine commandLine = Parse(arguments);
        QCOMPARE(commandLine.Action(), action);
        QCOMPARE(commandLine.Paths(), paths);
        // There is text to show exactly when the action is something other than opening the
        // window.
        QCOMPARE(commandLine.Text().isEmpty(), action == TCommandAction::caOpen);
    }

    void helpAndErrorsSpeakOfTheCommand()
    {
        const QString help = Parse({"--help"}).Text();
        QVERIFY2(help.startsWith(QStringLiteral("Usage: quavine [options] [FOLDER | FILE...]\n")),
                 qPrintable(help));
        QVERIFY(help.contains(QStringLiteral("-v, --version")));
        QVERIFY(help.endsWith(u'\n'));

        // An option's name is shown as the terminal writes it, not byte by byte.
        QCOMPARE(Parse({"--\xc3\xa9t\xc3\xa9"}).Text(),
                 QStringLiteral("quavine: Unknown option '\u00e9t\u00e9'.\n"
                                "Try 'quavine --help' for more information.\n"));
    }

    void problemsAreNamedOnTheStreamAndInTheBox()
    {
        TStartPaths start;
        // Filled by hand, so no such files have to exist. ENOENT and ENOTDIR share one wording,
        // while EACCES shows the system's reason.
        start.Missing = {{"/gone/caf\xe9", ENOENT}, {"/a/file/x", ENOTDIR}, {"/locked/x", EACCES}};
        for (int i = 0; i < 12; ++i)
            start.LeftOut.push_back("/other/f" + std::to_string(i));

        const std::string lines = quavine::StartProblemLines(start);
        QVERIFY(lines.starts_with("quavine: No such file or folder: /gone/caf\xe9\n"
                                  "quavine: No such file or folder: /a/file/x\n"
                                  "quavine: Cannot open /locked/x: Permission denied\n"
                                  "quavine: Left out, only one folder is shown at a time: "
                                  "/other/f0\n"));
        QVERIFY(lines.ends_with("quavine: Left out, only one folder is shown at a time: "
                                "/other/f11\n"));

        const QStringList box = quavine::StartProblemText(start).split(u'\n');
        // Three missing paths, a heading, ten of the twelve paths left out and a line for the
        // other two make 15. The stream, in contrast, names all twelve.
        QCOMPARE(box.size(), 3 + 1 + 10 + 1);
        QCOMPARE(box[1], QStringLiteral("No such file or folder: /a/file/x"));
        QCOMPARE(box[2], QStringLiteral("Cannot open /locked/x: Permission denied"));
        QCOMPARE(box[3], QStringLiteral("Only one folder is shown at a time; left out:"));
        QCOMPARE(box[4], QStringLiteral("/other/f0"));
        QCOMPARE(box[13], QStringLiteral("/other/f9"));
        QCOMPARE(box[14], QStringLiteral("and 2 more"));

        // Without problems both texts are empty, so there is nothing to print or to show in a box.
        QVERIFY(quavine::StartProblemLines({}).empty());
        QVERIFY(quavine::StartProblemText({}).isEmpty());
    }

    void aFolderGivenIsShownInsteadOfTheStoredOneAndSaved()
    {
        const TSettingsTestFolder settings;
        TPanelFolder stored;
        TPanelFolder given;
        given.Touch("a.txt");
        given.Touch("b.txt");
        // Differs from the folder given as argument, so the window and the saved value both tell
        // which of the two won.
        StoreFolder(stored.Path());

        // The catcher accepts a box that comes up, so an unexpected one fails the last check
        // instead of blocking the test.
        TBoxCatcher boxes;
        Start(ResolveStartPaths(TStrings{given.Path()}));
        QCOMPARE(ShownFolder(), given.Path());
        QCOMPARE(Control<quavine::TFileListView>("Files")->Folder(), given.Path());
        QCOMPARE(Total(), QStringLiteral("Total: 2"));
        QCOMPARE(Selected(), QStringLiteral("Selected: 0"));

        // The folder is saved by the time the window has closed, so the store is read after this.
        m_form->close();
        QCOMPARE(StoredFolder(), given.Path());
        QVERIFY(boxes.Texts.isEmpty());
    }

    void filesOfOneFolderAreShownSelected()
    {
        const TSettingsTestFolder settings;
        TPanelFolder folder;
        for (const char* name : {"a.txt", "b.txt", "c\xff.txt", "d.txt", "e.txt"})
            folder.Touch(name);
        // The arguments are not in list order: d.txt comes first. Row 0 is still expected to be
        // current below, since the list's order decides that and not the command line's.
        const TStartPaths start =
            ResolveStartPaths(TStrings{folder / "d.txt", folder / "c\xff.txt", folder / "a.txt"});

        TBoxCatcher boxes;
        Start(start);
        QCOMPARE(ShownFolder(), folder.Path());
        QCOMPARE(SelectedNames(), (std::set<std::string>{"a.txt", "c\xff.txt", "d.txt"}));
        QCOMPARE(Selected(), QStringLiteral("Selected: 3"));
        QCOMPARE(Total(), QStringLiteral("Total: 5"));
        // The first of them in the list is where the keyboard goes on.
        QCOMPARE(Control<quavine::TFileListView>("Files")->currentIndex().row(), 0);

        quavine::ReportStartProblems(start, *m_form);
        // A box would come from a zero timer of its own, which fires before one set after it.
        bool fenced = false;
        QTimer::singleShot(0, m_form.get(), [&fenced] { fenced = true; });
        QTRY_VERIFY(fenced);
        QVERIFY(boxes.Texts.isEmpty());
    }

    void filesOfTwoFoldersShowTheFirstAndNameTheOthers()
    {
        const TSettingsTestFolder settings;
        TPanelFolder first;
        TPanelFolder second;
        first.Touch("1.txt");
        first.Touch("2.txt");
        first.Touch("3.txt");
        second.Touch("x.txt");
        // The first path settles the folder. x.txt lies elsewhere and is left out, but 3.txt after
        // it still counts, which makes two selected files.
        const TStartPaths start =
            ResolveStartPaths(TStrings{first / "2.txt", second / "x.txt", first / "3.txt"});

        TBoxCatcher boxes;
        Start(start);
        QCOMPARE(ShownFolder(), first.Path());
        QCOMPARE(SelectedNames(), (std::set<std::string>{"2.txt", "3.txt"}));
        QCOMPARE(Selected(), QStringLiteral("Selected: 2"));

        quavine::ReportStartProblems(start, *m_form);
        // The catcher polls from a timer, so it sees the box only while events are handled, as
        // they are during this wait.
        QVERIFY(QTest::qWaitFor([&] { return !boxes.Texts.isEmpty(); }, 5000));
        QCOMPARE(boxes.Texts,
                 QStringList{QStringLiteral("Only one folder is shown at a time; left out:\n%1")
                                 .arg(QString::fromStdString(second / "x.txt"))});
    }

    void aMissingPathOpensAsWithoutArguments()
    {
        const TSettingsTestFolder settings;
        TPanelFolder stored;
        stored.Touch("kept.txt");
        StoreFolder(stored.Path());
        // The only path given is missing, so the window falls back on the stored folder, and its
        // one file stays unselected.
        const TStartPaths start = ResolveStartPaths(TStrings{stored / "gone.txt"});

        TBoxCatcher boxes;
        Start(start);
        QCOMPARE(ShownFolder(), stored.Path());
        QCOMPARE(Selected(), QStringLiteral("Selected: 0"));
        QCOMPARE(Total(), QStringLiteral("Total: 1"));

        quavine::ReportStartProblems(start, *m_form);
        QVERIFY(QTest::qWaitFor([&] { return !boxes.Texts.isEmpty(); }, 5000));
        QCOMPARE(boxes.Texts, QStringList{QStringLiteral("No such file or folder: %1")
                                              .arg(QString::fromStdString(stored / "gone.txt"))});
    }

    void helpAndVersionNeedNoDisplay_data()
    {
        QTest::addColumn<QByteArray>("option");
        QTest::addColumn<QByteArray>("start");
        // The version line is expected to be the whole output, the usage line just its beginning.
        const QByteArray version = QByteArrayLiteral("Quavine " QUAVINE_VERSION "\n");
        const QByteArray usage = QByteArrayLiteral("Usage: quavine [options] [FOLDER | FILE...]\n");
        QTest::newRow("--help") << QByteArrayLiteral("--help") << usage;
        QTest::newRow("-h") << QByteArrayLiteral("-h") << usage;
        QTest::newRow("--version") << QByteArrayLiteral("--version") << version;
        QTest::newRow("-v") << QByteArrayLiteral("-v") << version;
    }

    void helpAndVersionNeedNoDisplay()
    {
        QFETCH(QByteArray, option);
        QFETCH(QByteArray, start);
        // The X platform with no display to reach: the window system must not be asked.
        TProgram program({option.toStdString()}, {{"QT_QPA_PLATFORM", "xcb"}});
        // TProgram has taken the display variables away, so an attempt to start xcb would fail.
        // Exit code 0 and an empty error stream show that there was none.
        QCOMPARE(program.Wait(), 0);
        QVERIFY2(program.Out().startsWith(start), program.Out().constData());
        if (start.startsWith("Quavine"))
            QCOMPARE(program.Out(), start);
        QCOMPARE(program.Err(), QByteArray());
    }

    void anUnknownOptionNeedsNoDisplay_data()
    {
        // Split at blanks.
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QByteArray>("error");
        const QByteArray frob("quavine: Unknown option 'frob'.\n"
                              "Try 'quavine --help' for more information.\n");
        // The message names the option without its dashes.
        QTest::newRow("--frob") << QByteArray("--frob /tmp") << frob;
        QTest::newRow("-x") << QByteArray("-x")
                            << QByteArray("quavine: Unknown option 'x'.\n"
                                          "Try 'quavine --help' for more information.\n");
        // Qt's own options are no help: the unknown one stays unknown once they are taken.
        QTest::newRow("with Qt's options") << QByteArray("-style fusion --frob -reverse") << frob;
    }

    void anUnknownOptionNeedsNoDisplay()
    {
        QFETCH(QByteArray, arguments);
        QFETCH(QByteArray, error);
        // Sets XDG_CONFIG_HOME in this process, from where TProgram copies it, so the child works
        // with this test's settings and not the user's.
        const TSettingsTestFolder settings;
        TStrings bytes;
        for (const QByteArray& argument : arguments.split(' '))
            bytes.push_back(argument.toStdString());
        // The X platform with no display to reach: the window system must not be asked.
        TProgram program(bytes, {{"QT_QPA_PLATFORM", "xcb"}});
        // Exit code 2 stands for a wrong command line, apart from the 0 of --help and of a normal
        // end.
        QCOMPARE(program.Wait(), 2);
        QCOMPARE(program.Out(), QByteArray());
        QCOMPARE(program.Err(), error);
    }

    void anUnknownOptionEndsTheProgram()
    {
        const TSettingsTestFolder settings;
        // On the offscreen platform a window could open, so here the program ends because of the
        // option and not for want of a display.
        TProgram program({"--frob", "/tmp"}, {{"QT_QPA_PLATFORM", "offscreen"}});
        QCOMPARE(program.Wait(), 2);
        QCOMPARE(program.Out(), QByteArray());
        QCOMPARE(program.Err(), QByteArray("quavine: Unknown option 'frob'.\n"
                                           "Try 'quavine --help' for more information.\n"));
        // The child shares this test's settings folder, so a file here would mean that it had
        // saved something before it ended.
        QVERIFY(!QFile::exists(settings.FilePath()));
    }

    void theProgramShowsAndSavesTheFolderGivenByteForByte()
    {
        const TSettingsTestFolder settings;
        TPanelFolder stored;
        TPanelFolder parent;
        parent.MakeFolder("caf\xe9");
        StoreFolder(stored.Path());

        // Qt's own -platform option stands after the path and must not be taken for a second one,
        // which would be reported as missing on the error stream.
        TProgram program({parent / "caf\xe9", "-platform", "offscreen"},
                         {{"XDG_CONFIG_HOME", qPrintable(settings.Home())}});
        // Waits for the handlers first; SIGTERM then ends the run in the normal way, with exit
        // code 0 and the folder saved.
        QVERIFY(program.WaitUntilUp());
        program.Send(SIGTERM);
        QCOMPARE(program.Wait(), 0);
        QCOMPARE(program.Err(), QByteArray());
        // This process and the child use the same XDG_CONFIG_HOME, so the store opened here reads
        // the child's file. The byte 0xE9 must have survived the whole way.
        QCOMPARE(StoredFolder(), parent / "caf\xe9");
    }

    void aMissingPathIsNamedAndTheProgramRunsOn()
    {
        const TSettingsTestFolder settings;
        TPanelFolder stored;
        StoreFolder(stored.Path());

        // Names nothing that exists and ends in a byte that is not UTF-8, which the error stream
        // must repeat unchanged.
        const std::string gone = stored / "gone\xff";
        TProgram program({gone}, {{"QT_QPA_PLATFORM", "offscreen"},
                                  {"XDG_CONFIG_HOME", qPrintable(settings.Home())}});
        QVERIFY(program.WaitUntilUp());
        // The offscreen platform may add its own warnings about the box after the line.
        const QByteArray line =
            "quavine: No such file or folder: " + QByteArray::fromStdString(gone);
        QVERIFY2(QTest::qWaitFor([&] { return program.Err().startsWith(line + '\n'); }, 10000),
                 program.Err().constData());
        // Its error box is up; the signal still ends the run as at any time, saving the folder.
        program.Send(SIGTERM);
        QCOMPARE(program.Wait(), 0);
        // The missing path has not replaced the stored folder, even after the save at the end.
        QCOMPARE(StoredFolder(), stored.Path());
    }
};

// The window tests need a QApplication, which this main makes. The moc file is included because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
