// Long runs in the window: the run goes on while the window lives, shows its progress, stops on
// Escape or Stop after the file in hand, and every end of the program stops it first.

#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "tests/ui/fixtures/RunFixtures.h"
#include "ui/app/QuitSignals.h"
#include "ui/changes/ChangeRunner.h"
#include "ui/changes/RunProgress.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/run/RunDisplay.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/widgets/NumberField.h"
#include "ui/window/MainWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

using quavine::TChangeRunner;
using quavine::TFileListView;
using quavine::TMainForm;
using quavine::TRunProgress;
using quavine::TRunSummary;
using quavine::test::Control;
using quavine::test::TSettingsTestFolder;
using quavine::test_support::TPanelFolder;

// Lets a QVariant hold the function, which the data table's ender column needs. It has to stand at
// global scope, ahead of the first use; TEnder below is the same type under a shorter name.
Q_DECLARE_METATYPE(std::function<void(TMainForm&)>)

namespace {

using TNames = std::vector<std::string>;
using TEnder = std::function<void(TMainForm&)>;

TNames Entries(const std::string& folder)
{
    TNames names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory is walked in no set order, so the names are sorted to be compared with a sorted
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty string, which fails a comparison with the expected
// content just as a cut-off copy does.
std::string ContentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The window on a folder, with the run's end and its counts kept as they come.
class TRunWindow
{
public:
    // The runner belongs to the form and is found among its children, so Form must be declared,
    // and so built, before Run.
    TRunWindow() : Run(*Form.findChild<TChangeRunner*>())
    {
        // The form is the context of both connections, so they end with it. The tests wait for
        // Runs to change and then read Summary, which relies on Finished having come by the time
        // Executed does.
        QObject::connect(&Run, &TChangeRunner::Finished, &Form,
                         [this](const TRunSummary& summary) { Summary = summary; });
        QObject::connect(&Form, &TMainForm::Executed, &Form, [this] { ++Runs; });
    }

    void Show(const TPanelFolder& folder)
    {
        Form.show();
        // Key events and the focus checks need an active window; being merely shown is not enough.
        QVERIFY(QTest::qWaitForWindowActive(&Form));
        QCOMPARE(Control<quavine::TFolderList>(Form, "Directory")->SetFolder(folder.Path()), 0);
        // Lets whatever the change of folder has posted be handled before a test goes on to choose
        // and type.
        QCoreApplication::processEvents();
    }

    void Choose(int page)
    {
        auto* tree = Control<QTreeWidget>(Form, "TreeView");
        // An operation's number is also its row in the tree, except for copying, whose row is 4.
        tree->setCurrentItem(tree->topLevelItem(page == quavine::opCopy ? 4 : page));
    }

    // Types as a user would: Ctrl+A selects the old text, so that the first key replaces it. The
    // field keeps the focus, which some tests look for again once the run is over.
    void Type(const char* field, const QString& text)
    {
        auto* control = Control<QWidget>(Form, field);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(control, text);
    }

    // The run goes on after the click, so callers wait for its progress or for Runs with the event
    // loop turning.
    void SelectAllAndExecute()
    {
        Control<TFileListView>(Form, "Files")->SelectAll();
        Control<QToolButton>(Form, "ExecuteBtn")->click();
    }

    QToolButton* Stop() const { return Control<QToolButton>(Form, "StopBtn"); }
    QToolButton* Execute() const { return Control<QToolButton>(Form, "ExecuteBtn"); }
    QString Panel() const { return Control<QLabel>(Form, "StatusPanel0")->text(); }

    TMainForm Form;
    TChangeRunner& Run;
    // Empty until a run has ended, which tells a run that never finished from one that did
    // nothing.
    std::optional<TRunSummary> Summary;
    int Runs = 0;
};

/// Records whether a widget was ever drawn while out of use.
class TDrawnDisabled final : public QObject
{
public:
    // Qt drops a filter when its object is destroyed, so a watcher on the stack may go before the
    // widget it watches.
    explicit TDrawnDisabled(QWidget& widget) { widget.installEventFilter(this); }
    bool Seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast holds because the filter is installed on a widget and on nothing else. Being
        // disabled is not enough to be recorded; the widget must be painted in that state.
        if (event->type() == QEvent::Paint && !static_cast<QWidget*>(watched)->isEnabled())
            Seen = true;
        // The event goes on to the widget, so watching changes nothing in how it is drawn.
        return false;
    }
};

} // namespace

class RunTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void progressTexts_data()
    {
        QTest::addColumn<bool>("copying");
        QTest::addColumn<qulonglong>("ended");
        QTest::addColumn<qulonglong>("total");
        QTest::addColumn<qulonglong>("copied");
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<QString>("text");
        // The text names the file in hand, one past those ended: 0 ended reads as 1, and 12,344 as
        // 12,345.
        QTest::newRow("first rename") << false << 0ULL << 100'000ULL << 0ULL << 0ULL
                                      << QStringLiteral("Renaming 1 of 100,000");
        QTest::newRow("rename under way") << false << 12'344ULL << 100'000ULL << 0ULL << 0ULL
                                          << QStringLiteral("Renaming 12,345 of 100,000");
        // Both amounts share one unit and have one decimal: 1,200,000,000 of 4,000,000,000 bytes
        // reads 1.2 of 4.0 GB.
        QTest::newRow("copy of gigabytes")
            << true << 2ULL << 10ULL << 1'200'000'000ULL << 4'000'000'000ULL
            << QStringLiteral("Copying 3 of 10 \u00b7 1.2 of 4.0 GB");
        // Units are decimal: 4,194,304 bytes is 4.2 MB and 9,437,201 is 9.4. Counted in units of
        // 1,048,576 they would read 4.0 and 9.0.
        QTest::newRow("copy of megabytes") << true << 0ULL << 1ULL << 4'194'304ULL << 9'437'201ULL
                                           << QStringLiteral("Copying 1 of 1 \u00b7 4.2 of 9.4 MB");
        // With all files ended the number stays at the total instead of going on to 1,000,001. A
        // size of 0 leaves out the part about bytes.
        QTest::newRow("small copies show no bytes")
            << true << 1'000'000ULL << 1'000'000ULL << 0ULL << 0ULL
            << QStringLiteral("Copying 1,000,000 of 1,000,000");
    }

    void progressTexts()
    {
        QFETCH(bool, copying);
        QFETCH(qulonglong, ended);
        QFETCH(qulonglong, total);
        QFETCH(qulonglong, copied);
        QFETCH(qulonglong, size);
        QFETCH(QString, text);
        TRunProgress progress;
        progress.Copying = copying;
        progress.Ended = ended;
        progress.Total = total;
        progress.Copied = copied;
        progress.Size = size;
        QCOMPARE(quavine::RunProgressText(progress), text);
    }

    void escapeStopsARenameRunPartWay_data()
    {
        QTest::addColumn<bool>("inPreview");
        QTest::newRow("in the main window") << false;
        QTest::newRow("in the Preview") << true;
    }

    void escapeStopsARenameRunPartWay()
    {
        QFETCH(bool, inPreview);
        const TSettingsTestFolder settings;
        TPanelFolder folder;
        // Enough files for the run to be still under way when Escape arrives; the check that Done
        // is below Count fails if it is not.
        constexpr int Count = 30'000;
        TNames names;
        for (int i = 0; i < Count; ++i) {
            char name[16];
            // The zeros make the sorted order the numeric one, f00002 before f00010, so the list's
            // first files are also the first in names. Ten characters and the end mark fit the 16.
            std::snprintf(name, sizeof name, "f%05d.txt", i);
            names.emplace_back(name);
            folder.Touch(name);
        }
        TRunWindow window;
        window.Show(folder);
        window.Choose(quavine::opInsert);
        window.Type("InsertString", QStringLiteral("x"));
        auto* preview = Control<quavine::TPreviewWindow>(window.Form, "PreviewWindow");
        if (inPreview) {
            // Opened before the run starts, so that it is the active window when Escape is sent.
            preview->Open();
            QVERIFY(QTest::qWaitForWindowActive(preview));
        }
        window.SelectAllAndExecute();
        // At least one file has ended before Escape is sent, so Done cannot be 0 below and the
        // stop falls inside the run.
        QVERIFY(QTest::qWaitFor([&] { return window.Run.Progress().Ended > 0; }, 20000));
        // From the Preview, Escape stops the run rather than closing it.
        QTest::keyClick(inPreview ? Control<QWidget>(*preview, "PreviewList")
                                  : static_cast<QWidget*>(&window.Form),
                        Qt::Key_Escape);
        QTRY_COMPARE_WITH_TIMEOUT(window.Runs, 1, 20000);
        // Open if it was opened, closed if not: Escape changed only the run.
        QCOMPARE(preview->isVisible(), inPreview);

        QVERIFY(window.Summary.has_value());
        const TRunSummary summary = *window.Summary;
        QVERIFY(summary.Stopped);
        QCOMPARE(summary.Refused, 0U);
        QVERIFY(summary.Done > 0 && summary.Done < Count);
        // The first files of the list were renamed, the run's count of them; the rest untouched.
        TNames expected;
        // If Done were 2, xf00000.txt and xf00001.txt would be expected and then f00002.txt
        // onwards under their old names. A gap or a file renamed out of turn makes the lists
        // differ.
        for (std::size_t i = 0; i < names.size(); ++i)
            expected.push_back(i < summary.Done ? "x" + names[i] : names[i]);
        // The renamed files now sort after the others, x coming after f, so the list is sorted
        // again to match what Entries returns.
        std::sort(expected.begin(), expected.end());
        QVERIFY(Entries(folder.Path()) == expected);
        // The list shows the folder in full after the stop, with renamed and untouched files
        // together.
        QCOMPARE(Control<TFileListView>(window.Form, "Files")->Count(), Count);
        QVERIFY(window.Execute()->isVisible() && window.Execute()->isEnabled());
        QVERIFY(!window.Stop()->isVisible());
        // The focus is checked only when the main window was the active one throughout; in the
        // other case it was the Preview that had the keys.
        if (!inPreview)
            QVERIFY(Control<QLineEdit>(window.Form, "InsertString")->hasFocus());
    }

    void aStoppedCopyOfABigFileLeavesNothingBehind()
    {
        const TSettingsTestFolder settings;
        TPanelFolder folder;
        // Sparse: no data is written but what the copy writes before it is stopped.
        folder.Touch("big.bin");
        // The size is what the panel's 4.0 GB below comes from, and it leaves time to stop the
        // copy part way.
        std::filesystem::resize_file(folder / "big.bin", 4'000'000'000ULL);
        TRunWindow window;
        window.Show(folder);
        window.Choose(quavine::opCopy);
        window.Type("CopyCount", QStringLiteral("1"));
        auto* count = Control<quavine::TNumberField>(window.Form, "CopyCount");
        QVERIFY(count->hasFocus());
        // Watching starts before the run, so that the first drawing of the disabled tree is
        // caught.
        TDrawnDisabled tree(*Control<QWidget>(window.Form, "TreeView"));
        window.SelectAllAndExecute();

        // The window shows the run: Stop in Execute's place, the controls out of use, the busy
        // cursor, and the bytes of the copy climbing in the first panel.
        QTRY_VERIFY_WITH_TIMEOUT(window.Stop()->isVisible(), 5000);
        QVERIFY(!window.Execute()->isVisible());
        // A hidden widget keeps its geometry, so the two can be compared although only one is on
        // show.
        QCOMPARE(window.Stop()->geometry(), window.Execute()->geometry());
        QCOMPARE(QAccessible::queryAccessibleInterface(window.Stop())->text(QAccessible::Name),
                 QStringLiteral("Stop"));
        for (const char* control : {"TreeView", "Notebook", "Drive", "Directory", "Files"})
            QVERIFY2(!Control<QWidget>(window.Form, control)->isEnabled(), control);
        // The pointer is null when no override cursor is set, so it is tested before the shape is
        // asked for.
        QVERIFY(QGuiApplication::overrideCursor() != nullptr &&
                QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor);
        // The text has its dot and byte counts only once the size of the copy is known, so this
        // waits for the copying proper to be reported.
        QTRY_VERIFY_WITH_TIMEOUT(
            window.Panel().startsWith(QStringLiteral("Copying 1 of 1 \u00b7 ")), 20000);
        QVERIFY2(window.Panel().endsWith(QStringLiteral(" of 4.0 GB")), qPrintable(window.Panel()));
        // One reading would not show that the count moves, so a later one has to exceed it.
        const std::uint64_t copied = window.Run.Progress().Copied;
        QTRY_VERIFY_WITH_TIMEOUT(window.Run.Progress().Copied > copied, 20000);

        QTest::mouseClick(window.Stop(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.Runs, 1, 20000);
        QVERIFY(window.Summary->Stopped);
        // The file cut short counts neither as done nor as refused.
        QCOMPARE(window.Summary->Done, 0U);
        QCOMPARE(window.Summary->Refused, 0U);
        QCOMPARE(window.Summary->Beeps, 0);
        // Had the partial copy been left, it would be a second entry here.
        QCOMPARE(Entries(folder.Path()), TNames{"big.bin"});
        QCOMPARE(std::filesystem::file_size(folder / "big.bin"), 4'000'000'000ULL);

        // The window is as it was before the run, the field still being typed in included.
        QVERIFY(window.Execute()->isVisible() && window.Execute()->isEnabled());
        QVERIFY(!window.Stop()->isVisible());
        QVERIFY(Control<QWidget>(window.Form, "TreeView")->isEnabled());
        QCOMPARE(window.Panel(), QStringLiteral("Copied 0 \u00b7 0 refused \u00b7 stopped"));
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
        QVERIFY(count->hasFocus());
        QCOMPARE(count->text(), QStringLiteral("1"));
        // The tree was drawn disabled during this run, which also shows that the watcher works.
        // The test of a short run relies on it staying false.
        QVERIFY(tree.Seen);
    }

    void aShortRunLooksAsItAlwaysDid()
    {
        const TSettingsTestFolder settings;
        TPanelFolder folder;
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            folder.Touch(name);
        TRunWindow window;
        window.Show(folder);
        window.Choose(quavine::opInsert);
        window.Type("InsertString", QStringLiteral("x"));
        // Both watchers are in place before the click, so a flash of disabled controls during the
        // run would be recorded too.
        TDrawnDisabled tree(*Control<QWidget>(window.Form, "TreeView"));
        TDrawnDisabled execute(*window.Execute());
        window.SelectAllAndExecute();
        QTRY_COMPARE(window.Runs, 1);
        QCOMPARE(Entries(folder.Path()), (TNames{"xa.txt", "xb.txt", "xc.txt"}));
        // Nothing is left to show the run later: the display's delay is off, and the controls
        // drawn now are drawn as they are.
        const auto* display = window.Form.findChild<quavine::TRunDisplay*>();
        QVERIFY(display != nullptr);
        // A timer still active could bring up the run's display after the run is over.
        for (const QTimer* timer : display->findChildren<QTimer*>())
            QVERIFY(!timer->isActive());
        // Unlike update, repaint draws at once, so a control left disabled would be recorded
        // before the checks below.
        Control<QWidget>(window.Form, "TreeView")->repaint();
        window.Execute()->repaint();
        QVERIFY(!tree.Seen);
        QVERIFY(!execute.Seen);
        QVERIFY(!window.Stop()->isVisible());
        QVERIFY(window.Execute()->isVisible());
        // The first panel reports the run, as after every run.
        QCOMPARE(window.Panel(), QStringLiteral("Renamed 3 of 3 \u00b7 0 refused"));
    }

    void everyEndStopsTheRunFirstAndSavesTheSettings_data()
    {
        QTest::addColumn<TEnder>("ender");
        QTest::newRow("close") << TEnder([](TMainForm& form) { form.close(); });
        QTest::newRow("Exit") << TEnder(
            [](TMainForm& form) { Control<QToolButton>(form, "ExitBtn")->click(); });
        // The signal goes to the test's own process. The TQuitSignals object in the test must
        // exist by then, or the default action would kill the process.
        QTest::newRow("SIGTERM") << TEnder([](TMainForm&) { ::raise(SIGTERM); });
        QTest::newRow("SIGHUP") << TEnder([](TMainForm&) { ::raise(SIGHUP); });
    }

    void everyEndStopsTheRunFirstAndSavesTheSettings()
    {
        QFETCH(TEnder, ender);
        const TSettingsTestFolder settings;
        TPanelFolder folder;
        {
            // The unnamed stream closes at the end of the statement, so the content is on disk
            // before the window lists the folder.
            std::ofstream(folder / "photo.jpg", std::ios::binary) << "picture";
        }
        TRunWindow window;
        const quavine::TQuitSignals quitSignals;
        window.Show(folder);
        window.Choose(quavine::opCopy);
        // Far more copies than can be made by the time the ender is called, which comes soon after
        // the fiftieth.
        window.Type("CopyCount", QStringLiteral("100000"));
        window.Type("CopySeparator", QStringLiteral("-"));

        TMainForm& form = window.Form;
        // The run is started from within RunUntil, so that the polling timer, the run's end and
        // the quitting all happen in one event loop, whose exit code comes back.
        const int exitCode = quavine::test::RunUntil(form, [&] {
            window.SelectAllAndExecute();
            auto* poll = new QTimer(&form);
            // poll is captured by value because the outer function has returned by the time the
            // timer fires. The rest may be references, as they are the test's own locals and
            // outlast the loop.
            QObject::connect(poll, &QTimer::timeout, &form, [&, poll] {
                if (window.Run.Progress().Ended < 50)
                    return;
                // Stopped before the ender is called, so that it is called once even if ending the
                // program turns the event loop again.
                poll->stop();
                ender(form);
            });
            poll->start(5);
        });
        // The signals too lead to an ordinary exit with 0.
        QCOMPARE(exitCode, 0);
        QVERIFY(!form.isVisible());
        // The run's end was reported, and only once, before the loop was left.
        QCOMPARE(window.Runs, 1);
        QVERIFY(window.Summary->Stopped);
        QCOMPARE(window.Summary->Refused, 0U);
        // The ender waited for 50 ended files, so Done is at least that; below 100,000 means the
        // run was cut short.
        QVERIFY(window.Summary->Done >= 50 && window.Summary->Done < 100'000);

        // Every copy the run counted is whole, and nothing else is there.
        const TNames entries = Entries(folder.Path());
        // The one more is the original: 60 copies done would make 61 entries. A partial copy left
        // behind would break the sum.
        QCOMPARE(entries.size(), window.Summary->Done + 1);
        for (const std::string& name : entries) {
            QVERIFY2(name == "photo.jpg" || name.starts_with("photo-"), name.c_str());
            // A copy cut off part way would differ here, even under a proper name.
            QCOMPARE(ContentOf(folder / name), std::string("picture"));
        }

        // Read back from the file, not from the form, so the values must have been written by the
        // time the loop ended.
        const QSettings file = quavine::test::SettingsFile(settings);
        QCOMPARE(file.value(QStringLiteral("ActivePage")).toString(), QStringLiteral("5"));
        // The count typed in is saved, not the number of copies made before the stop.
        QCOMPARE(file.value(QStringLiteral("Copy/CopyCount")).toString(), QStringLiteral("100000"));
        QCOMPARE(file.value(QStringLiteral("Copy/Separator")).toString(), QStringLiteral("-"));
    }
};

QTEST_MAIN(RunTest)
#include "RunTest.moc"
