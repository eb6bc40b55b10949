// The main window on big folders, at 10,000 and 100,000 files:
//  - Execute on the Insert page with every file selected, clicked in the window (reading the page
//    and the run, to the run's end; then with the re-read and the drawing after it), against the
//    engine's journalled run alone (its record included) on an identical folder in the same run;
//  - Ctrl+A and the keypad's "*" sent to the file list, through the window's key handler and the
//    list's own handling of the key, up to the count written and the window drawn;
//  - the program's resident memory with the folder shown, above the window showing an empty one.
// Reading, sorting and showing a folder against a bare readdir is PanelBench's.
// Usage: WindowBench [rounds] [--files N] [--keys]
// `--files N` measures N files alone instead of 10,000 and 100,000; `--keys` only the list keys
// (no Execute, no F5), which is what a million files leave time for.

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "bench/support/BenchWindow.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/history/Journal.h"
#include "engine/run/Executor.h"
#include "ui/changes/ChangeRunner.h"
#include "ui/preview/PlanController.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/widgets/NaturalOrder.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quavine;

namespace {

using quavine::bench::Control;
using quavine::bench::CountFiles;
using quavine::bench::InsertAlone;
using quavine::bench::InsertJournalledAlone;
using quavine::bench::MakeFiles;
using quavine::bench::MsSince;
using quavine::bench::TAloneRun;
using quavine::bench::TClock;
using quavine::bench::TLimit;
using quavine::bench::TrimmedResidentKb;
using quavine::bench::TScratch;

const char* const Bench = "WindowBench";

// The targets.
/// Execute in the window, its re-read and drawing included, against the executor alone.
constexpr TLimit ExecuteLimit{1.10, ""};
/// The window to the run's end against the engine's journalled run alone.
constexpr TLimit ToEndLimit{1.05, ""};
/// The window's Execute at 100,000 against 10,000: no worse than in proportion, with room.
constexpr TLimit GrowthLimit{13, ""};
/// The list keys, up to 100,000 files and above.
constexpr TLimit KeyLimit{20, "ms"};
constexpr TLimit KeyAboveLimit{250, "ms"};
constexpr int KeyLimitFiles = 100'000;
/// The memory of a shown folder above the window showing an empty one, up to 100,000 files.
constexpr TLimit ShownLimit{60, "MB"};

TLimit KeyLimitAt(int count)
{
    return count <= KeyLimitFiles ? KeyLimit : KeyAboveLimit;
}

std::optional<TLimit> ShownLimitAt(int count)
{
    return count <= KeyLimitFiles ? std::optional<TLimit>(ShownLimit) : std::nullopt;
}

double MsOf(const std::function<void()>& work)
{
    const auto start = TClock::now();
    work();
    return MsSince(start);
}

/// The window as the user has it: shown, drawn, every pending event handled.
void Settle()
{
    QApplication::processEvents();
}

struct TFigures
{
    double ExecuteAlone = 0;      ///< the executor alone, without the run's record
    double ExecuteJournalled = 0; ///< the engine's journalled run alone, its record included
    double ExecuteToEnd = 0;      ///< the window's Execute to the run's end, before its re-read
    double ExecuteWindow = 0;
    double Reread = 0;
    double SelectAll = 0;
    double Invert = 0;
    double InvertScattered = 0;
    long ShownKb = 0;
};

class TWindowBench
{
public:
    TWindowBench(TMainForm& form, const std::string& emptyFolder)
        : m_form(form), m_files(Control<TFileListView>(form, "Files")),
          m_directory(Control<TFolderList>(form, "Directory")),
          m_selected(Control<QLabel>(form, "StatusPanel1")), m_emptyFolder(emptyFolder)
    {
        // The Insert page, putting "x" before every name.
        QTreeWidget& tree = Control<QTreeWidget>(form, "TreeView");
        tree.setCurrentItem(tree.topLevelItem(0));
        Control<QLineEdit>(form, "InsertString").setText(QStringLiteral("x"));
        Show(emptyFolder);
        m_emptyKb = TrimmedResidentKb();
    }

    TFigures Measure(int count, int rounds, bool keysOnly = false)
    {
        const TScratch scratch;
        // The keys rename nothing, so a folder that bench/million made once will do.
        std::string shown = scratch / "window";
        const char* given = std::getenv("QUAVINE_BENCH_FOLDER");
        if (keysOnly && given != nullptr && CountFiles(given) == static_cast<std::size_t>(count)) {
            shown = given;
        } else {
            if (!keysOnly)
                MakeFiles(scratch / "alone", count);
            MakeFiles(shown, count);
        }
        TFigures figures;

        Show(shown);
        figures.ShownKb = TrimmedResidentKb() - m_emptyKb;
        Check(m_files.Count() == count, "the window lists every file");
        if (!keysOnly)
            MeasureExecute(figures, scratch, count, rounds);
        MeasureKeys(figures, count, rounds);
        Show(m_emptyFolder);
        return figures;
    }

private:
    void MeasureExecute(TFigures& figures, const TScratch& scratch, int count, int rounds)
    {
        // The best of a few rounds, since the machine is shared. The three take turns and change
        // places every round, and each starts with the file system's earlier writes flushed, so
        // that none pays for another's renames. The engine's two runs share a folder, each
        // listing it anew.
        TPosixFileSystem fileSystem;
        figures.ExecuteAlone = 1e300;
        figures.ExecuteJournalled = 1e300;
        figures.ExecuteToEnd = 1e300;
        figures.ExecuteWindow = 1e300;
        figures.Reread = 1e300;
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 3; ++turn) {
                AwaitPlan();
                ::sync();
                switch ((round + turn) % 3) {
                case 0:
                    figures.ExecuteAlone =
                        std::min(figures.ExecuteAlone,
                                 ExecuteAlone(InsertAlone(fileSystem, scratch / "alone"), count));
                    break;
                case 1:
                    figures.ExecuteJournalled = std::min(
                        figures.ExecuteJournalled,
                        ExecuteAlone(InsertJournalledAlone(fileSystem, scratch / "alone",
                                                           TJournal(TJournal::DefaultFolder())),
                                     count));
                    break;
                default:
                    ExecuteInWindow(count, figures);
                }
            }
            figures.Reread = std::min(figures.Reread, Reread(count));
        }
    }

    void MeasureKeys(TFigures& figures, int count, int rounds)
    {
        figures.SelectAll = TimedKey(rounds, Qt::Key_A, Qt::ControlModifier, count,
                                     [&] { m_files.clearSelection(); });
        figures.Invert = TimedKey(rounds, Qt::Key_Asterisk, Qt::KeypadModifier, count - 3, [&] {
            m_files.clearSelection();
            m_files.selectionModel()->select(m_files.model()->index(count / 2, 0),
                                             QItemSelectionModel::Select);
            m_files.selectionModel()->select(
                QItemSelection(m_files.model()->index(10, 0), m_files.model()->index(11, 0)),
                QItemSelectionModel::Select);
        });
        // Every other file selected: the most ranges a selection can have.
        figures.InvertScattered = TimedKey(1, Qt::Key_Asterisk, Qt::KeypadModifier, count / 2, [&] {
            QItemSelection scattered;
            for (int row = 0; row < count; row += 2)
                scattered.select(m_files.model()->index(row, 0), m_files.model()->index(row, 0));
            m_files.clearSelection();
            m_files.selectionModel()->select(scattered, QItemSelectionModel::Select);
        });
    }

    void Show(const std::string& folder)
    {
        Check(m_directory.SetFolder(folder) == 0, "the folder opens");
        Settle();
        while (m_files.Reading())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Settle();
    }

    static void Check(bool held, const char* what)
    {
        if (!held)
            std::fprintf(stderr, "check failed: %s\n", what);
    }

    /// Until the Preview's plan that the last change asked for is made: it is not to go on beside
    /// the next run timed.
    void AwaitPlan()
    {
        auto* plans = m_form.findChild<TPlanController*>();
        while (m_files.Reading() || (plans != nullptr && plans->IsBusy()))
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        Settle();
    }

    static double ExecuteAlone(const TAloneRun& run, int count)
    {
        Check(run.Renamed == run.Listed && run.Listed == static_cast<std::size_t>(count),
              "the executor renames every file");
        return run.Ms;
    }

    /// F5 in the file list: the re-read that ends every run of the window's Execute.
    double Reread(int count)
    {
        const double ms = MsOf([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
            QApplication::sendEvent(&m_files, &press);
            Settle();
        });
        Check(m_files.Count() == count, "F5 lists every file");
        return ms;
    }

    /// The best of the window's Execute so far, to the run's end and with all after it.
    void ExecuteInWindow(int count, TFigures& figures)
    {
        m_files.SelectAll();
        Settle();
        const std::string first = m_files.Names().front();
        double toEnd = 0;
        const auto start = TClock::now();
        const double ms = MsOf([&] {
            // The run goes on a thread of its own; Finished tells its end, Executed the end of
            // Execute, the folder re-read.
            QEventLoop loop;
            const auto finished =
                QObject::connect(m_form.findChild<TChangeRunner*>(), &TChangeRunner::Finished,
                                 &loop, [&] { toEnd = MsSince(start); });
            const auto ended =
                QObject::connect(&m_form, &TMainForm::Executed, &loop, &QEventLoop::quit);
            Control<QToolButton>(m_form, "ExecuteBtn").click();
            loop.exec();
            QObject::disconnect(ended);
            QObject::disconnect(finished);
            Settle();
        });
        figures.ExecuteToEnd = std::min(figures.ExecuteToEnd, toEnd);
        figures.ExecuteWindow = std::min(figures.ExecuteWindow, ms);
        Check(m_files.Count() == count && m_files.SelectedCount() == 0 &&
                  m_selected.text() == QStringLiteral("Selected: 0"),
              "the window's run re-reads the folder");
        Check(std::find(m_files.Names().begin(), m_files.Names().end(), "x" + first) !=
                  m_files.Names().end(),
              "the window's run renames the files");
    }

    /// The key pressed in the file list, as the window system delivers it, from the state that
    /// `prepare` makes; `expected` is the count the status bar must then show.
    double TimedKey(int rounds, Qt::Key key, Qt::KeyboardModifiers modifiers, int expected,
                    const std::function<void()>& prepare)
    {
        const QString text = key == Qt::Key_Asterisk ? QStringLiteral("*") : QString();
        double best = 1e300;
        for (int round = 0; round < rounds; ++round) {
            prepare();
            m_selected.clear();
            Settle();
            best = std::min(best, MsOf([&] {
                                QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
                                QApplication::sendEvent(&m_files, &press);
                                Settle();
                            }));
            Check(m_selected.text() == QStringLiteral("Selected: %1").arg(expected) &&
                      m_files.SelectedCount() == expected,
                  "the key command writes its count");
        }
        return best;
    }

    TMainForm& m_form;
    TFileListView& m_files;
    TFolderList& m_directory;
    QLabel& m_selected;
    std::string m_emptyFolder;
    long m_emptyKb = 0;
};

} // namespace

void PrintResults(int count, const TFigures& figures, bool keysOnly)
{
    using namespace quavine::bench;
    const std::string files = " " + std::to_string(count);
    const TLimit key = KeyLimitAt(count);
    TimeResult(Bench, "Ctrl+A, count written" + files, figures.SelectAll, key);
    TimeResult(Bench, "keypad * , count written" + files, figures.Invert, key);
    TimeResult(Bench, "keypad * on every-other selection, count written" + files,
               figures.InvertScattered, key);
    MemoryResult(Bench, "memory with the folder shown" + files,
                 static_cast<double>(figures.ShownKb), ShownLimitAt(count));
    if (keysOnly)
        return;
    RatioResult(Bench, "Execute in the window" + files, figures.ExecuteWindow, figures.ExecuteAlone,
                " executor", ExecuteLimit);
    RatioResult(Bench, "Execute in the window to the run's end" + files, figures.ExecuteToEnd,
                figures.ExecuteJournalled, " journalled run", ToEndLimit);
}

int MeasureOne(TWindowBench& bench, int count, int rounds, bool keysOnly)
{
    const TFigures figures = bench.Measure(count, rounds, keysOnly);
    const auto row = [](const char* what, double ms) {
        std::printf("%-44s %12.2f ms\n", what, ms);
    };
    std::printf("%d files\n", count);
    if (!keysOnly) {
        row("Execute, executor alone", figures.ExecuteAlone);
        row("Execute in the window, re-read and drawing", figures.ExecuteWindow);
        row("F5 in the file list (its re-read)", figures.Reread);
    }
    row("Ctrl+A in the file list, count written", figures.SelectAll);
    row("keypad * in the file list, count written", figures.Invert);
    row("keypad * on every-other selection", figures.InvertScattered);
    std::printf("%-44s %12.1f MB\n", "memory with the folder shown",
                static_cast<double>(figures.ShownKb) / 1024);
    if (!keysOnly)
        std::printf("window Execute / executor alone: %.2f (target %s); to the run's end / "
                    "journalled run alone: %.3f (target %s)\n",
                    figures.ExecuteWindow / figures.ExecuteAlone, ExecuteLimit.Text().c_str(),
                    figures.ExecuteToEnd / figures.ExecuteJournalled, ToEndLimit.Text().c_str());
    std::printf("the keys' target %s\n", KeyLimitAt(count).Text().c_str());
    PrintResults(count, figures, keysOnly);
    std::printf("load average at the end: %s\n", quavine::bench::LoadAverage().c_str());
    return 0;
}

int main(int argc, char** argv)
{
    int rounds = 3;
    int files = 0;
    bool keysOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            files = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--keys") == 0)
            keysOnly = true;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    const quavine::bench::TWindowHome home;
    const TScratch empty;
    QApplication application(argc, argv);
    std::printf("load average at the start: %s\n", quavine::bench::LoadAverage().c_str());

    TMainForm form;
    form.show();
    Settle();
    TWindowBench bench(form, empty.Path());
    if (files > 0)
        return MeasureOne(bench, files, rounds, keysOnly);
    const TFigures small = bench.Measure(10'000, rounds);
    const TFigures big = bench.Measure(100'000, rounds);

    const auto row = [](const char* what, double atSmall, double atBig) {
        std::printf("%-44s %10.2f ms %10.2f ms   x%.1f\n", what, atSmall, atBig, atBig / atSmall);
    };
    std::printf("%-44s %13s %13s   100k/10k (%s)\n", "", "10,000", "100,000",
                GrowthLimit.Text().c_str());
    row("Execute, executor alone", small.ExecuteAlone, big.ExecuteAlone);
    row("Execute, journalled run alone", small.ExecuteJournalled, big.ExecuteJournalled);
    row("Execute in the window, to the run's end", small.ExecuteToEnd, big.ExecuteToEnd);
    row("Execute in the window, re-read and drawing", small.ExecuteWindow, big.ExecuteWindow);
    row("F5 in the file list (its re-read)", small.Reread, big.Reread);
    row("Ctrl+A in the file list, count written", small.SelectAll, big.SelectAll);
    row("keypad * in the file list, count written", small.Invert, big.Invert);
    row("keypad * on every-other selection", small.InvertScattered, big.InvertScattered);
    std::printf("%-44s %10.1f MB %10.1f MB   x%.1f\n", "memory with the folder shown",
                static_cast<double>(small.ShownKb) / 1024, static_cast<double>(big.ShownKb) / 1024,
                static_cast<double>(big.ShownKb) /
                    static_cast<double>(std::max(1L, small.ShownKb)));

    std::printf("\nwindow Execute to the run's end / journalled run alone: %.3f at 10,000, %.3f at "
                "100,000 (target %s)\n",
                small.ExecuteToEnd / small.ExecuteJournalled,
                big.ExecuteToEnd / big.ExecuteJournalled, ToEndLimit.Text().c_str());
    std::printf("  with the re-read and drawing: %.3f at 10,000, %.3f at 100,000\n",
                small.ExecuteWindow / small.ExecuteJournalled,
                big.ExecuteWindow / big.ExecuteJournalled);
    std::printf("window Execute / executor alone: %.2f at 10,000, %.2f at 100,000 (target %s)\n",
                small.ExecuteWindow / small.ExecuteAlone, big.ExecuteWindow / big.ExecuteAlone,
                ExecuteLimit.Text().c_str());
    std::printf("Ctrl+A at 100,000: %.2f ms, keypad *: %.2f ms, on every-other: %.2f ms "
                "(target %s)\n",
                big.SelectAll, big.Invert, big.InvertScattered, KeyLimitAt(100'000).Text().c_str());
    std::printf("memory above the empty window at 100,000: %.1f MB (target %s)\n",
                static_cast<double>(big.ShownKb) / 1024, ShownLimit.Text().c_str());
    quavine::bench::Result(Bench, "Execute in the window 100000 against 10000",
                           quavine::bench::Duration(big.ExecuteWindow),
                           quavine::bench::Duration(small.ExecuteWindow) + " at 10000",
                           big.ExecuteWindow / small.ExecuteWindow, GrowthLimit.Text(),
                           GrowthLimit.Met(big.ExecuteWindow / small.ExecuteWindow));
    PrintResults(10'000, small, false);
    PrintResults(100'000, big, false);
    std::printf("load average at the end: %s\n", quavine::bench::LoadAverage().c_str());
    return 0;
}
