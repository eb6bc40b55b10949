// The plan and the Preview window with 100,000 files (or `--files N`) selected on the Insert page:
//  - one keystroke in the page's text field, up to the new plan shown in the first status panel
//    and in the open Preview window and the window drawn, against the executor computing the same
//    new names alone (against a layer that answers yes to everything), measured side by side;
//  - the longest stretch the event loop was busy without a break during that update;
//  - the resident memory with the Preview open on the plan, above the window with no file
//    selected and the Preview closed.
// With --tags the same on the Tags page, with a template of the files' dates and names, once the
// files were read.
// Usage: PreviewBench [rounds] [--tags] [--files N]
// QUAVINE_BENCH_FOLDER names a folder of exactly N files to show instead of making one; nothing in
// it is renamed.

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "bench/support/BenchWindow.h"
#include "engine/fs/AcceptingFileSystem.h"
#include "engine/fs/FolderEntries.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/run/Executor.h"
#include "engine/run/Plan.h"
#include "ui/preview/PlanController.h"
#include "ui/preview/PreviewModel.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/tags/TagController.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quavine;
using quavine::bench::Control;
using quavine::bench::CountFiles;
using quavine::bench::MakeFiles;
using quavine::bench::MsSince;
using quavine::bench::TClock;
using quavine::bench::TLimit;
using quavine::bench::TrimmedResidentKb;
using quavine::bench::TScratch;

namespace {

const char* const Bench = "PreviewBench";

// The targets.
/// A keystroke to the updated plan against the executor computing the same names alone.
constexpr TLimit KeystrokeLimit{3, ""};
/// And to the first panel in time, whatever the count.
constexpr TLimit FirstPanelLimit{300, "ms"};
/// The longest the event loop may go without running during the updates.
constexpr TLimit StallLimit{50, "ms"};
/// The open Preview's memory above the window with nothing selected, up to 100,000 files and
/// above.
constexpr TLimit MemoryLimit{40, "MB"};
constexpr TLimit MemoryAboveLimit{120, "MB"};
constexpr int MemoryLimitFiles = 100'000;

/// The longest time the event loop ran without waiting, between Reset() and now.
class TLoopWatch
{
public:
    TLoopWatch()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher,
                         [this] { m_awake = TClock::now(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                         [this] { m_longest = std::max(m_longest, MsSince(m_awake)); });
    }
    void Reset(TClock::time_point from)
    {
        m_awake = from;
        m_longest = 0;
    }
    double Longest() const { return m_longest; }

private:
    TClock::time_point m_awake = TClock::now();
    double m_longest = 0;
};

struct TArguments
{
    int Rounds = 5;
    bool Tags = false;
    int Files = 100'000;
};

TArguments ReadArguments(int argc, char** argv)
{
    TArguments arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tags") == 0)
            arguments.Tags = true;
        else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            arguments.Files = std::max(1, std::atoi(argv[++i]));
        else
            arguments.Rounds = std::max(1, std::atoi(argv[i]));
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    const TArguments arguments = ReadArguments(argc, argv);
    const int rounds = arguments.Rounds;
    const bool tags = arguments.Tags;
    // The text typed into, and the piece that a keystroke grows and shrinks.
    const char* fieldName = tags ? "TagsTemplate" : "InsertString";
    const std::string base = tags ? "{date:%Y%m%d} {name}" : "";
    const int Count = arguments.Files;
    const quavine::bench::TWindowHome home;
    const TScratch scratch;
    QApplication application(argc, argv);
    std::printf("load average at the start: %s\n", quavine::bench::LoadAverage().c_str());
    // A folder that bench/million made once: a million files take long to make.
    std::string folder = scratch / "files";
    if (const char* given = std::getenv("QUAVINE_BENCH_FOLDER");
        !tags && given != nullptr && CountFiles(given) == static_cast<std::size_t>(Count))
        folder = given;
    else
        MakeFiles(folder, Count);

    TMainForm form;
    form.show();
    QApplication::processEvents();
    auto& files = Control<TFileListView>(form, "Files");
    auto& summary = Control<QLabel>(form, "StatusPanel0");
    auto& field = Control<QLineEdit>(form, fieldName);
    auto& preview = Control<TPreviewWindow>(form, "PreviewWindow");
    QTreeWidget& tree = Control<QTreeWidget>(form, "TreeView");
    tree.setCurrentItem(tags ? tree.findItems(QStringLiteral("Tags"), Qt::MatchExactly).first()
                             : tree.topLevelItem(0));
    field.setText(QString::fromStdString(base + "x"));
    Control<TFolderList>(form, "Directory").SetFolder(folder);
    QApplication::processEvents();
    while (files.Reading())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (files.Count() != Count)
        std::fprintf(stderr, "check failed: the window lists every file\n");

    auto& plans = *form.findChild<TPlanController*>();
    int shown = 0;
    TClock::time_point shownAt = TClock::now();
    // Connected last: the first panel and the Preview's model have taken the plan by then.
    QObject::connect(&plans, &TPlanController::PlanShown, &form, [&] {
        ++shown;
        shownAt = TClock::now();
    });
    // Until the next plan shows with that summary, and the drawing it asked for is done.
    const auto waitFor = [&](const QString& text, double limitMs = 10'000) {
        const int before = shown;
        const auto start = TClock::now();
        while ((shown == before || summary.text() != text) && MsSince(start) < limitMs)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QApplication::processEvents();
        if (summary.text() != text)
            std::fprintf(stderr, "check failed: summary %s\n", qPrintable(summary.text()));
    };

    // On the Tags page the files' readings are the folder's, not the Preview's: the baseline is
    // taken once the plan asked for them, as it does with no file selected.
    const auto* tagController = form.findChild<TTagController*>();
    const auto askedAt = TClock::now();
    while (tags && !tagController->Reading() && !tagController->Readings({true, {}}) &&
           MsSince(askedAt) < 10'000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const long withoutKb = TrimmedResidentKb();
    files.SelectAll();
    preview.Open();
    const QString planned = QLocale(QLocale::English, QLocale::UnitedStates).toString(Count) +
                            QStringLiteral(" to rename \u00b7 0 refused");
    // On the Tags page the files are read first.
    const auto readStart = TClock::now();
    waitFor(planned, 120'000);
    const double firstMs = MsSince(readStart);
    const long withKb = TrimmedResidentKb();
    preview.hide();
    QApplication::processEvents();
    const long hiddenKb = TrimmedResidentKb();
    preview.Open();
    QApplication::processEvents();

    // The same names computed by the executor alone.
    const auto names = files.Names();
    const std::vector<std::uint8_t> selected(names.size(), 1);
    TExecuteInput input;
    input.Folder = folder;
    input.Names = names;
    input.Selected = selected;
    input.Operation = tags ? opTags : opInsert;
    input.Parameters = FirstRunParameters();
    std::shared_ptr<const std::vector<TTagRead>> readings;
    if (tags) {
        readings = form.findChild<TTagController*>()->Readings({true, {}});
        if (!readings || readings->size() != names.size())
            std::fprintf(stderr, "check failed: the files were read\n");
        else
            input.Tags = *readings;
    }
    TAcceptingFileSystem yes;

    // The plan alone, on the folder's entries read once, as the window makes it off the loop.
    const auto shared = files.SharedNames();
    const TFolderIndex index(ReadFolderEntries(input.Folder), shared);
    TExecuteInput planInput = input;
    planInput.Names = *shared;
    double bestPlan = 1e300;
    for (int round = 0; round < rounds; ++round) {
        planInput.Parameters.InsertString = round % 2 == 0 ? "xy" : "x";
        planInput.Parameters.TagsTemplate = base + planInput.Parameters.InsertString;
        const auto planStart = TClock::now();
        const TPlan plan = MakePlan(planInput, index, shared);
        bestPlan = std::min(bestPlan, MsSince(planStart));
        if (plan.Renamed != static_cast<std::size_t>(Count))
            std::fprintf(stderr, "check failed: the plan renames every file\n");
    }

    TLoopWatch watch;
    // And as the other benchmarks of the window measure it: the longest gap between the ticks of
    // a timer asking for every millisecond.
    QTimer sampler;
    sampler.setTimerType(Qt::PreciseTimer);
    sampler.setInterval(1);
    TClock::time_point lastTick = TClock::now();
    double worstGap = 0;
    QObject::connect(&sampler, &QTimer::timeout, &form, [&] {
        worstGap = std::max(worstGap, MsSince(lastTick));
        lastTick = TClock::now();
    });
    double bestWindow = 1e300;
    double bestPanel = 1e300;
    double bestAlone = 1e300;
    double worstBlock = 0;
    // The timed rounds first, then as many with the timer on, which wakes the loop every
    // millisecond and would add to their times.
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool sampled = round >= rounds;
        // Alternately one more letter and one fewer: "x" -> "xy" -> "x".
        const bool add = round % 2 == 0;
        input.Parameters.InsertString = add ? "xy" : "x";
        input.Parameters.TagsTemplate = base + input.Parameters.InsertString;
        const auto aloneStart = TClock::now();
        std::size_t renamed = 0;
        TRunHooks hooks;
        hooks.Done = [&renamed](const TFileOutcome& outcome) {
            renamed += outcome.NewName.empty() ? 0 : 1;
        };
        ExecuteWith(input, yes, hooks);
        // Only beside the timed rounds: each side has the same number of chances.
        if (!sampled)
            bestAlone = std::min(bestAlone, MsSince(aloneStart));
        if (renamed != static_cast<std::size_t>(Count))
            std::fprintf(stderr, "check failed: the executor names every file\n");

        QApplication::processEvents();
        field.setFocus();
        const auto start = TClock::now();
        watch.Reset(start);
        lastTick = start;
        if (sampled)
            sampler.start();
        QKeyEvent press(QEvent::KeyPress, add ? Qt::Key_Y : Qt::Key_Backspace, Qt::NoModifier,
                        add ? QStringLiteral("y") : QString());
        QApplication::sendEvent(&field, &press);
        waitFor(planned);
        if (sampled) {
            worstGap = std::max(worstGap, MsSince(lastTick));
            sampler.stop();
        } else {
            bestWindow = std::min(bestWindow, MsSince(start));
            bestPanel = std::min(
                bestPanel, std::chrono::duration<double, std::milli>(shownAt - start).count());
            worstBlock = std::max(worstBlock, watch.Longest());
        }
        const TPlan& plan = preview.Model().Plan();
        const std::string& first = plan.Rows.front().NewName;
        const bool grown = tags ? first.find(add ? "xy." : "x.") != std::string::npos
                                : first.rfind(add ? "xy" : "xI", 0) == 0;
        if (plan.Rows.size() != static_cast<std::size_t>(Count) || !grown)
            std::fprintf(stderr, "check failed: the Preview shows the new plan\n");
    }

    const QString counted = QLocale(QLocale::English, QLocale::UnitedStates).toString(Count);
    std::printf("%s files selected, %s page, best of %d rounds\n", qPrintable(counted),
                tags ? "Tags" : "Insert", rounds);
    if (tags)
        std::printf("%-58s %8.1f ms\n", "first plan, with every file read", firstMs);
    std::printf("%-58s %8.1f ms\n", "keystroke to plan in the first panel and the Preview",
                bestPanel);
    std::printf("%-58s %8.1f ms\n", "keystroke to plan, first panel and open Preview drawn",
                bestWindow);
    std::printf("%-58s %8.1f ms\n", "executor computing the same names alone", bestAlone);
    std::printf("%-58s %8.1f ms\n", "plan alone (simulated layer, off the loop)", bestPlan);
    const TLimit memoryLimit = Count <= MemoryLimitFiles ? MemoryLimit : MemoryAboveLimit;
    std::printf("%-58s %8.2f   (%s)\n", "ratio window / engine alone", bestWindow / bestAlone,
                KeystrokeLimit.Text().c_str());
    std::printf("%-58s %8.1f ms (%s)\n", "longest event-loop block during the updates", worstBlock,
                StallLimit.Text().c_str());
    std::printf("%-58s %8.1f ms (%s)\n", "longest gap of a 1 ms timer during the updates", worstGap,
                StallLimit.Text().c_str());
    std::printf("%-58s %8.1f MB (%s)\n", "memory: open Preview on the plan, above none selected",
                static_cast<double>(withKb - withoutKb) / 1024.0, memoryLimit.Text().c_str());
    std::printf("%-58s %8.1f MB\n", "memory: open Preview above the same plan with it closed",
                static_cast<double>(withKb - hiddenKb) / 1024.0);
    const std::string what = (tags ? " on the Tags page " : " ") + std::to_string(Count);
    quavine::bench::RatioResult(Bench, "keystroke to first panel" + what, bestPanel, bestAlone,
                                " executor", KeystrokeLimit);
    quavine::bench::TimeResult(Bench, "keystroke to first panel, time" + what, bestPanel,
                               FirstPanelLimit);
    quavine::bench::RatioResult(Bench, "keystroke to Preview drawn" + what, bestWindow, bestAlone,
                                " executor", KeystrokeLimit);
    quavine::bench::TimeResult(Bench, "longest event-loop stall" + what,
                               std::max(worstBlock, worstGap), StallLimit);
    quavine::bench::MemoryResult(Bench, "memory of the open Preview" + what,
                                 static_cast<double>(withKb - withoutKb), memoryLimit);
    std::printf("load average at the end: %s\n", quavine::bench::LoadAverage().c_str());
    return 0;
}
