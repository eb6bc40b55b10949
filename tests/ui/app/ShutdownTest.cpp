/*
 * Ends the main window or the whole program in several ways and checks what the settings file
 * holds afterwards. Two tests run a TMainForm inside the test process: RunUntil is given a step
 * that changes some fields and then ends the run, and its exit code is compared with 0. The other
 * two start the built program through TProgram and end it with a signal. There the order matters:
 * the settings are written before the start, WaitUntilUp comes before EndWith, and the file is
 * read once the process is gone.
 */
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/RunFixtures.h"
#include "ui/widgets/NumberField.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSessionManager>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using quavine::TMainForm;
using quavine::test::TBoxCatcher;
using quavine::test::TSettingsTestFolder;

// Lets QTest carry the type in a data column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace and before the first use; TEnder below is an alias of this
// same type.
Q_DECLARE_METATYPE(std::function<void(TMainForm&)>)

namespace {

using TEnder = std::function<void(TMainForm&)>;

using quavine::test::Control;

// Whether the process has handlers for both signals, as /proc tells: then it is up.
bool CatchesQuitSignals(qint64 pid)
{
    // A process that has already ended has no such file, which counts as not up.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // Read in one go, because files under /proc report a size of 0 and a loop on atEnd() could
    // stop before the first line.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:"))
            continue;
        bool ok = false;
        // The mask is hexadecimal and follows the 7 characters of the label; signal n is bit n -
        // 1. SIGHUP (1) gives 0x1 and SIGTERM (15) gives 0x4000, so a mask of 4001 passes and 4000
        // alone does not.
        const qulonglong caught = line.mid(7).trimmed().toULongLong(&ok, 16);
        const qulonglong wanted = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
        return ok && (caught & wanted) == wanted;
    }
    return false;
}

// The standard error stream of the process, caught in a file while it lives.
class TStandardError
{
public:
    TStandardError()
    {
        // Flushed before the switch so that earlier output still goes to the old stream. Without a
        // temporary file the stream stays as it was and Text() returns nothing.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_file = std::tmpfile();
        if (m_file != nullptr)
            ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    ~TStandardError()
    {
        // What is still buffered belongs to the file, so it is flushed before the old stream is
        // put back.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    // A copy would restore and close the same descriptors a second time.
    TStandardError(const TStandardError&) = delete;
    TStandardError& operator=(const TStandardError&) = delete;

    QByteArray Text() const
    {
        std::fflush(stderr);
        QByteArray text;
        if (m_file == nullptr)
            return text;
        char buffer[4096];
        for (off_t at = 0;;) {
            // pread leaves the file offset alone. Descriptor 2 shares that offset, so seeking back
            // to read would make the next message overwrite the earlier ones.
            const ssize_t got = ::pread(::fileno(m_file), buffer, sizeof buffer, at);
            if (got <= 0)
                break;
            text.append(buffer, got);
            at += got;
        }
        return text;
    }

private:
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};

// The real program on the offscreen platform with the test's settings folder.
class TProgram
{
public:
    explicit TProgram(const TSettingsTestFolder& folder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Set for the child alone: its settings go below the test's folder, while the test process
        // keeps its own environment.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.Home());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUAVINE_PROGRAM), {});
    }

    ~TProgram()
    {
        // Reached with a live process when a check fails before EndWith. kill() cannot be handled,
        // so the program gets no chance to write settings on its way out.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // Needed before EndWith: until the handlers are in place, either signal ends the process by
    // default, which QProcess reports as a crash and not as a normal exit.
    bool WaitUntilUp()
    {
        if (!m_process.waitForStarted())
            return false;
        return QTest::qWaitFor([this] { return CatchesQuitSignals(m_process.processId()); }, 20000);
    }

    /// Sends the signal and waits for the end; whether the program ended normally with 0.
    bool EndWith(int signal)
    {
        ::kill(static_cast<pid_t>(m_process.processId()), signal);
        return m_process.waitForFinished(20000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
};

} // namespace

class ShutdownTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyEndSavesTheValuesOfThatMoment_data()
    {
        QTest::addColumn<TEnder>("ender");
        QTest::newRow("Exit") << TEnder(
            [](TMainForm& form) { Control<QToolButton>(form, "ExitBtn")->click(); });
        // The window handle exists because the form has been shown. Closing through it takes the
        // window system's path, unlike form.close() in the next row.
        QTest::newRow("title bar or Alt+F4")
            << TEnder([](TMainForm& form) { form.windowHandle()->close(); });
        QTest::newRow("close") << TEnder([](TMainForm& form) { form.close(); });
        QTest::newRow("quit") << TEnder([](TMainForm&) { QCoreApplication::quit(); });
        // Leaves the event loop without asking the windows to close, so this row fails if saving
        // hangs on a close event alone.
        QTest::newRow("exit") << TEnder([](TMainForm&) { QCoreApplication::exit(0); });
    }

    void everyEndSavesTheValuesOfThatMoment()
    {
        QFETCH(TEnder, ender);
        const TSettingsTestFolder folder;
        TBoxCatcher boxes;
        TMainForm form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        const int exitCode = quavine::test::RunUntil(form, [&] {
            auto* tree = Control<QTreeWidget>(form, "TreeView");
            // The node at index 4 leads to page 5, the value expected below, because the Numbering
            // page has no node.
            tree->setCurrentItem(tree->topLevelItem(4));
            // Typed beyond the range and never brought within it: saved as typed.
            auto* digits = Control<quavine::TNumberField>(form, "RenameDigits");
            // The focus stays here until the end, since the two controls after it are set by call;
            // the typed 500 is thus still being edited when the run ends.
            digits->setFocus();
            digits->selectAll();
            QTest::keyClicks(digits, QStringLiteral("500"));
            Control<QLineEdit>(form, "ChangeString")->setText(QStringLiteral("ab"));
            Control<QCheckBox>(form, "CopyNameUnused")->setChecked(true);
            ender(form);
        });
        QCOMPARE(exitCode, 0);
        QVERIFY(!form.isVisible());
        QVERIFY(boxes.Texts.isEmpty());

        const QSettings file = quavine::test::SettingsFile(folder);
        QCOMPARE(quavine::test::MainValueCount(file), 36);
        QCOMPARE(file.value(QStringLiteral("ActivePage")).toString(), QStringLiteral("5"));
        QCOMPARE(file.value(QStringLiteral("Rename/Digits")).toString(), QStringLiteral("500"));
        QCOMPARE(file.value(QStringLiteral("Change/ChangeString")).toString(),
                 QStringLiteral("ab"));
        QCOMPARE(file.value(QStringLiteral("Copy/CopyNameUnused")).toString(), QStringLiteral("1"));
    }

    // The session manager may ask more than once, and the run then ends as well: the settings
    // are saved once, and a failed save is told once, on the standard error stream, since no
    // one may be asked to close a box at a logout.
    void aSessionEndThatAsksTwiceSavesOnceAndTellsOnce_data()
    {
        QTest::addColumn<bool>("saveFails");
        QTest::newRow("saved") << false;
        QTest::newRow("save fails") << true;
    }

    void aSessionEndThatAsksTwiceSavesOnceAndTellsOnce()
    {
        QFETCH(bool, saveFails);
        const TSettingsTestFolder folder;
        if (saveFails) { // a file where the settings folder should be
            // Opening creates an empty file, and no folder can be made at a path that a file
            // holds, whatever rights the user has.
            QFile blocker(folder.Folder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        auto* manager = qApp->findChild<QSessionManager*>();
        if (manager == nullptr)
            QSKIP("this Qt has no session manager");
        QVERIFY(!manager->allowsInteraction());
        TBoxCatcher boxes;
        TStandardError errors;
        TMainForm form;
        form.show();
        // Stays 0 if no settings file exists right after the first request, which the check
        // further down turns into a failure.
        ino_t firstSave = 0;
        const int exitCode = quavine::test::RunUntil(form, [&] {
            Control<QCheckBox>(form, "CopyNameUnused")->setChecked(true);
            Q_EMIT qApp->commitDataRequest(*manager);
            struct stat info = {};
            // The content would be equal after a second save, so the inode number is compared: a
            // save that puts a new file in place of the old one changes it.
            if (::stat(QFile::encodeName(folder.FilePath()).constData(), &info) == 0)
                firstSave = info.st_ino;
            Q_EMIT qApp->commitDataRequest(*manager);
            QCoreApplication::exit(0);
        });
        QCOMPARE(exitCode, 0);
        QVERIFY(boxes.Texts.isEmpty());
        const QByteArray told = errors.Text();
        if (saveFails) {
            QCOMPARE(told.count("Failed to create key Software\\Belvarn\\Quavine\n"), 1);
            QVERIFY2(told.contains(QFile::encodeName(folder.Folder()) + ": "), told.constData());
            // With the folder blocked there is no saved file, so the checks below apply to the
            // other row.
            return;
        }
        QVERIFY2(!told.contains("Failed"), told.constData());
        QVERIFY(firstSave != 0);
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(folder.FilePath()).constData(), &info), 0);
        QCOMPARE(info.st_ino, firstSave);
        QCOMPARE(quavine::test::SettingsFile(folder)
                     .value(QStringLiteral("Copy/CopyNameUnused"))
                     .toString(),
                 QStringLiteral("1"));
    }

    void aSignalEndsTheProgramAndSavesTheSettings_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int{SIGTERM};
        QTest::newRow("SIGHUP") << int{SIGHUP};
    }

    void aSignalEndsTheProgramAndSavesTheSettings()
    {
        QFETCH(int, signal);
        const TSettingsTestFolder folder;
        folder.WriteRaw("[General]\nActivePage=3\n[Rename]\nDigits=250\n");
        TProgram program(folder);
        QVERIFY(program.WaitUntilUp());
        QVERIFY(program.EndWith(signal));

        const QSettings file = quavine::test::SettingsFile(folder);
        QCOMPARE(quavine::test::MainValueCount(file), 36);
        QCOMPARE(file.value(QStringLiteral("ActivePage")).toString(), QStringLiteral("3"));
        // The 250 in the file is brought down to 100, unlike a number typed into the field, which
        // the first test expects to be saved as it stands.
        QCOMPARE(file.value(QStringLiteral("Rename/Digits")).toString(), QStringLiteral("100"));
    }

    void theProgramThatEndsLastDecides_data()
    {
        QTest::addColumn<bool>("firstEndsLast");
        QTest::newRow("first started ends last") << true;
        QTest::newRow("second started ends last") << false;
    }

    // Each program keeps the values it started with and writes the full set at its end, so the
    // later one replaces the earlier one's values without merging. If the first ends last, page 3
    // is saved and then overwritten by page 1 with the separator "first"; the other way round,
    // page 3 and an empty separator remain.
    void theProgramThatEndsLastDecides()
    {
        QFETCH(bool, firstEndsLast);
        const TSettingsTestFolder folder;
        folder.WriteRaw("[General]\nActivePage=1\n[Copy]\nSeparator=first\n");
        TProgram first(folder);
        QVERIFY(first.WaitUntilUp());
        // Written only once the first program is up, as that one has to start from the old values.
        folder.WriteRaw("[General]\nActivePage=3\n");
        TProgram second(folder);
        QVERIFY(second.WaitUntilUp());

        QVERIFY((firstEndsLast ? second : first).EndWith(SIGTERM));
        QVERIFY((firstEndsLast ? first : second).EndWith(SIGTERM));

        const QSettings file = quavine::test::SettingsFile(folder);
        QCOMPARE(file.status(), QSettings::NoError);
        QCOMPARE(quavine::test::MainValueCount(file), 36);
        QCOMPARE(file.value(QStringLiteral("ActivePage")).toString(),
                 firstEndsLast ? QStringLiteral("1") : QStringLiteral("3"));
        QCOMPARE(file.value(QStringLiteral("Copy/Separator")).toString(),
                 firstEndsLast ? QStringLiteral("first") : QString());
        // Two programs saving to one place must leave no lock or temporary file beside the
        // settings.
        QCOMPARE(folder.FolderEntries(), QStringList{QStringLiteral("Quavine.conf")});
    }
};

// Creates the application object that the widgets and qApp need, then runs the slots. The include
// after it brings in the meta-object code, as the Q_OBJECT class is declared in a source file.
QTEST_MAIN(ShutdownTest)
#include "ShutdownTest.moc"
