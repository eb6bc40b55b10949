// Long runs through the window and the engine's journalled run at a file count (100,000 unless
// told):
//  - Insert over every file clicked in the window against the engine's journalled run alone
//    (RunJournalled with the same input, its record included) on the same folder in the same
//    run: to the run's end as the window takes it in, and with the re-read and the report after
//    it; and the longest time the window's event loop went without running while the run went on;
//  - the journalled run of Insert alone against a bare renameat2 loop over the same names, the
//    most resident memory it took above its start, and its undo against the bare loop back;
//  - a Copy of a 1 GB file, the longest time the event loop went without running;
//  - first of all, 10 files with "Number of copies" 100,000 to disk: the resident memory and the
//    heap in use at its start and the most they reached, for as long as the run is let go on
//    (stopped after that).
// Usage: RunBench [--only=insert|engine|copy|copies] [--files N] [--settled] [rounds [seconds of
//        the copies run, or "end" to let it make all its copies [folder for the 1 GB copy]]]
// --settled clicks Execute once the Preview's plan of the selection is made, instead of at once.
// Ratios are the median of the rounds' own (each round's two runs measured back to back on a
// shared machine); the best of each side is given too. Each figure is also printed as a RESULT
// line for the script that gathers the benchmarks into one table.
// The 1 GB copy goes to the folder given, else to QUAVINE_BENCH_DIR when it is set, else to
// /dev/shm, so that a slow shared disk does not make the benchmark long; the loop's stalls do not
// depend on the disk.

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "bench/support/BenchWindow.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/history/Journal.h"
#include "engine/history/Undo.h"
#include "engine/run/Executor.h"
#include "engine/session/JournalledRun.h"
#include "ui/changes/ChangeRunner.h"
#include "ui/preview/PlanController.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/widgets/NaturalOrder.h"
#include "ui/widgets/NumberField.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace quavine;

namespace {

using quavine::bench::Control;
using quavine::bench::Duration;
using quavine::bench::HeapInUseKb;
using quavine::bench::LoadAverage;
using quavine::bench::MsSince;
using quavine::bench::ResidentKb;
using quavine::bench::TClock;
using quavine::bench::TLimit;
using quavine::bench::TScratch;

const char* const Bench = "RunBench";

// The targets.
/// The window's run to its end against the engine's journalled run alone.
constexpr TLimit ToEndLimit{1.05, ""};
/// The longest the event loop may go without running, from the click to the window settled.
constexpr TLimit StallLimit{100, "ms"};
/// The journalled run of Insert, and its undo, against their bare renameat2 loops.
constexpr TLimit JournalledLimit{1.15, ""};
constexpr TLimit UndoLimit{1.15, ""};
/// The most the journalled run may take above its start.
constexpr TLimit JournalledMemoryLimit{60, "MB"};
/// The copies' run: at most this many times its start, and this much more.
constexpr double CopiesMemoryTimes = 1.2;
constexpr double CopiesMemoryMoreMb = 20;

void MakeFiles(const std::string& folder, int count, std::size_t size)
{
    std::filesystem::create_directories(folder);
    const std::string content(size, 'q');
    for (int n = 0; n < count; ++n) {
        const std::string name = "IMG_" + std::to_string(n) + ".jpg";
        const int fd = ::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0 || (size > 0 && ::write(fd, content.data(), size) != static_cast<ssize_t>(size)))
            throw std::runtime_error("cannot make " + name);
        ::close(fd);
    }
}

double Ms(const timeval& time)
{
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_usec) / 1e3;
}

/// The processor time of the whole process so far, user and system, every thread's.
double ProcessCpuMs()
{
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return Ms(usage.ru_utime) + Ms(usage.ru_stime);
}

/// Of that, the time in the program's own code, not in the kernel's on its behalf.
double ProcessUserMs()
{
    rusage usage = {};
    ::getrusage(RUSAGE_SELF, &usage);
    return Ms(usage.ru_utime);
}

/// The processor time of the calling thread so far.
double ThreadCpuMs()
{
    timespec time = {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

/// "100,000": counts as the program's texts write them.
std::string Grouped(long long n)
{
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    return digits;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

double Best(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

/// What one run clicked in the window took.
struct TWindowRun
{
    /// From the click to the end of Execute: the re-read of the folder and the report included.
    double TotalMs = 0;
    double ClickMs = 0;    ///< the click itself: the run's request read from the window
    double FinishedMs = 0; ///< from the click to the run's end as the window takes it in
    /// The processor time of every thread from the click to the run's end, and of the window's
    /// own thread alone: what the window costs besides the run shows here whatever the load.
    double CpuMs = 0;
    double UserMs = 0;
    double WindowCpuMs = 0;
    double StallMs = 0; ///< the longest the event loop went without running while the run went on
    /// The longest the loop went without running from the click to the window settled after the
    /// run: its re-read, its report and their drawing included.
    double WholeStallMs = 0;
    /// The longest after the run's thread ended: the re-read, the report and their drawing.
    double EndStallMs = 0;
    long StartKb = 0;     ///< resident memory at the click
    long MostKb = 0;      ///< the most it reached while the run went on
    long ClickedKb = 0;   ///< right after the click: what the run's record written ahead left
    long StartHeapKb = 0; ///< the heap in use at the click
    long MostHeapKb = 0;  ///< the most it reached while the run went on
    TRunSummary Summary;
};

class TRunBench
{
public:
    /// With `settled`, each click waits for the Preview's plan of the selection to be made;
    /// otherwise it comes at once, as Ctrl+A and Enter in a row.
    TRunBench(TMainForm& form, bool settled)
        : m_settled(settled), m_form(form), m_run(*form.findChild<TChangeRunner*>()),
          m_directory(Control<TFolderList>(form, "Directory")),
          m_files(Control<TFileListView>(form, "Files"))
    {
        QObject::connect(&m_run, &TChangeRunner::Finished, &m_form,
                         [this](const TRunSummary& summary) { m_summary = summary; });
    }

    void Show(const std::string& folder)
    {
        if (m_directory.SetFolder(folder) != 0)
            throw std::runtime_error("cannot open " + folder);
        // A big folder is read behind the window: it is shown once the whole list is in.
        while (m_files.Reading())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        QApplication::processEvents();
    }

    /// Until the window has done what the last change asked of it: the list read and the
    /// Preview's plan made, so that neither goes on beside the next run timed.
    void Settle()
    {
        auto* plans = m_form.findChild<TPlanController*>();
        while (m_files.Reading() || (plans != nullptr && plans->IsBusy()))
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QApplication::processEvents();
    }

    void Page(int node)
    {
        QTreeWidget& tree = Control<QTreeWidget>(m_form, "TreeView");
        tree.setCurrentItem(tree.topLevelItem(node));
    }

    std::size_t Count() const { return static_cast<std::size_t>(m_files.Count()); }

    /// F5 in the file list: the re-read that ends every run of Execute.
    double Reread()
    {
        const auto start = TClock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QApplication::sendEvent(&m_files, &press);
        while (m_files.Reading())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
        QApplication::processEvents();
        return MsSince(start);
    }

    /// Clicks Execute on every file of the folder shown and waits for the end of Execute;
    /// stops the run after `stopAfterMs` when given. With `sample`, a timer that wants to run
    /// every millisecond measures the loop's stalls and the memory, and goes on for a moment
    /// after the end of Execute, while the window draws what the run left.
    TWindowRun Click(bool sample, double stopAfterMs = 0)
    {
        m_files.SelectAll();
        QApplication::processEvents();
        // As a user who waits a moment: the Preview's plan of the selection is made.
        if (m_settled)
            Settle();
        ::malloc_trim(0);
        TWindowRun figures;
        figures.StartKb = ResidentKb();
        figures.MostKb = figures.StartKb;
        figures.StartHeapKb = HeapInUseKb();
        figures.MostHeapKb = figures.StartHeapKb;

        QEventLoop loop;
        bool executed = false;
        QTimer settle;
        settle.setSingleShot(true);
        settle.setInterval(SettleMs);
        QObject::connect(&settle, &QTimer::timeout, &loop, &QEventLoop::quit);
        const double cpuAtStart = ProcessCpuMs();
        const double userAtStart = ProcessUserMs();
        const double windowCpuAtStart = ThreadCpuMs();
        const auto start = TClock::now();
        const auto finished = QObject::connect(&m_run, &TChangeRunner::Finished, &loop, [&] {
            figures.FinishedMs = MsSince(start);
            figures.CpuMs = ProcessCpuMs() - cpuAtStart;
            figures.UserMs = ProcessUserMs() - userAtStart;
            figures.WindowCpuMs = ThreadCpuMs() - windowCpuAtStart;
        });
        const auto connection = QObject::connect(&m_form, &TMainForm::Executed, &loop, [&] {
            executed = true;
            figures.TotalMs = MsSince(start);
            if (sample)
                settle.start();
            else
                loop.quit();
        });
        QTimer sampler;
        sampler.setTimerType(Qt::PreciseTimer);
        sampler.setInterval(1);
        auto last = start;
        int ticks = 0;
        QObject::connect(&sampler, &QTimer::timeout, &loop, [&] {
            const double gap = MsSince(last);
            figures.WholeStallMs = std::max(figures.WholeStallMs, gap);
            if (m_run.Running()) {
                figures.StallMs = std::max(figures.StallMs, gap);
                if (++ticks % 100 == 0) {
                    figures.MostKb = std::max(figures.MostKb, ResidentKb());
                    figures.MostHeapKb = std::max(figures.MostHeapKb, HeapInUseKb());
                }
            } else {
                figures.EndStallMs = std::max(figures.EndStallMs, gap);
            }
            last = TClock::now();
        });
        QTimer stopper;
        stopper.setSingleShot(true);
        QObject::connect(&stopper, &QTimer::timeout, &loop, [this] { m_run.Stop(); });

        if (sample)
            sampler.start();
        if (stopAfterMs > 0)
            stopper.start(static_cast<int>(stopAfterMs));
        Control<QToolButton>(m_form, "ExecuteBtn").click();
        figures.ClickMs = MsSince(start);
        figures.ClickedKb = ResidentKb();
        if (!executed || sample)
            loop.exec();
        if (!sample)
            figures.WholeStallMs = figures.TotalMs;
        QObject::disconnect(connection);
        QObject::disconnect(finished);
        figures.Summary = m_summary;
        return figures;
    }

    /// How long the window is watched after the end of Execute.
    static constexpr int SettleMs = 300;

private:
    bool m_settled;
    TMainForm& m_form;
    TChangeRunner& m_run;
    TFolderList& m_directory;
    TFileListView& m_files;
    TRunSummary m_summary;
};

/// The window's Execute on the Insert page ("x" before every name) done by the engine's
/// journalled run alone, its record written where the window writes its own.
struct TJournalledAlone
{
    double Ms = 0;
    double CpuMs = 0;     ///< the processor time it took, user and system
    double UserMs = 0;    ///< of that, in the program's own code
    long StartKb = 0;     ///< resident memory with the names listed, before the run
    long MostKb = 0;      ///< the most while the run went on
    long StartHeapKb = 0; ///< the heap in use before the run
    long MostHeapKb = 0;  ///< the most while the run went on
    TExpected<TJournalledRun> Run;
    std::size_t Listed = 0;
};

TJournalledAlone JournalledInsert(const std::string& folder, bool watchMemory)
{
    TPosixFileSystem layer;
    const quavine::bench::TInsertInput insert(layer, folder);
    const TJournal journal(TJournal::DefaultFolder());

    TJournalledAlone alone;
    alone.Listed = insert.Count();
    ::malloc_trim(0);
    alone.StartKb = ResidentKb();
    alone.StartHeapKb = HeapInUseKb();
    std::atomic<long> most{alone.StartKb};
    std::atomic<long> mostHeap{alone.StartHeapKb};
    std::atomic<bool> running{watchMemory};
    std::thread watcher([&] {
        while (running.load()) {
            most.store(std::max(most.load(), ResidentKb()));
            mostHeap.store(std::max(mostHeap.load(), HeapInUseKb()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const double cpuAtStart = ProcessCpuMs();
    const double userAtStart = ProcessUserMs();
    const auto start = TClock::now();
    alone.Run = RunJournalled(journal, insert.Input(), insert.Inodes(), layer, {});
    alone.Ms = MsSince(start);
    alone.CpuMs = ProcessCpuMs() - cpuAtStart;
    alone.UserMs = ProcessUserMs() - userAtStart;
    most.store(std::max(most.load(), ResidentKb()));
    running.store(false);
    watcher.join();
    alone.MostKb = most.load();
    alone.MostHeapKb = mostHeap.load();
    if (!alone.Run || alone.Run->RecordError != 0)
        throw std::runtime_error("the run's record cannot be written");
    if (alone.Run->Summary.Done != alone.Listed)
        std::fprintf(stderr, "check failed: the journalled run renames every file\n");
    return alone;
}

/// What a run of Insert or its undo asks of the system at the least: one renameat2 without
/// replacing for each file of the folder, to "x" before its name (`forward`) or back without
/// its first byte.
double BareLoop(const std::string& folder, bool forward)
{
    TPosixFileSystem layer;
    const quavine::bench::TInsertInput insert(layer, folder);
    const std::span<const std::string> names = insert.Input().Names;
    std::vector<std::string> newNames;
    newNames.reserve(names.size());
    for (const std::string& name : names)
        newNames.push_back(forward ? "x" + name : name.substr(1));
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const auto start = TClock::now();
    for (std::size_t i = 0; i < newNames.size(); ++i)
        if (::renameat2(dir, names[i].c_str(), dir, newNames[i].c_str(), RENAME_NOREPLACE) != 0)
            throw std::runtime_error("bare rename failed");
    const double ms = MsSince(start);
    ::close(dir);
    return ms;
}

class TNoTrash final : public TTrash
{
public:
    int MoveToTrash(int, const std::string&, const std::string&) override { return ENOTSUP; }
};

/// The undo of the latest run, as the Undo button does it; negative when it did not put every
/// file back.
double UndoLatest(const TJournal& journal)
{
    TPosixFileSystem layer;
    TNoTrash trash;
    const auto start = TClock::now();
    const std::optional<TJournalRecord> latest = LatestUndoable(journal.History());
    if (!latest)
        return -1;
    const TUndoResult result = Undo(journal, latest->Id, layer, trash, {});
    const double ms = MsSince(start);
    if (BlockOf(result) != TUndoBlock::ubNone || result->Refused != 0 || result->Stopped)
        return -1;
    return ms;
}

void BenchInsert(TMainForm& form, TRunBench& bench, const quavine::bench::TWindowHome& config,
                 int files, int rounds)
{
    std::vector<double> alone;
    std::vector<double> aloneCpu;
    std::vector<double> windowCpu;
    std::vector<double> windowThreadCpu;
    std::vector<double> aloneUser;
    std::vector<double> windowUser;
    std::vector<double> toEnd;
    std::vector<double> withReread;
    std::vector<double> reread;
    std::vector<double> toEndRatios;
    std::vector<double> withRereadRatios;
    TWindowRun best;
    TWindowRun sampled;
    {
        const TScratch scratch;
        const std::string folder = scratch / "folder";
        MakeFiles(folder, files, 0);
        bench.Show(folder);
        bench.Page(0);
        Control<QLineEdit>(form, "InsertString").setText(QStringLiteral("x"));
        // Both work on the same folder, taking turns and swapping places every round, each
        // starting with the file system's earlier writes flushed; the window's list is read
        // again after the engine's run, as F5 does.
        for (int round = 0; round < rounds; ++round) {
            double aloneMs = 0;
            double aloneCpuMs = 0;
            double aloneUserMs = 0;
            TWindowRun run;
            for (int turn = 0; turn < 2; ++turn) {
                bench.Settle();
                ::sync();
                if ((round + turn) % 2 == 0) {
                    const TJournalledAlone engine = JournalledInsert(folder, false);
                    aloneMs = engine.Ms;
                    aloneCpuMs = engine.CpuMs;
                    aloneUserMs = engine.UserMs;
                    reread.push_back(bench.Reread());
                } else {
                    run = bench.Click(false);
                    if (run.Summary.Done != static_cast<std::size_t>(files) ||
                        bench.Count() != static_cast<std::size_t>(files))
                        std::fprintf(stderr, "check failed: the window renames every file\n");
                }
            }
            alone.push_back(aloneMs);
            aloneCpu.push_back(aloneCpuMs);
            windowCpu.push_back(run.CpuMs);
            windowThreadCpu.push_back(run.WindowCpuMs);
            aloneUser.push_back(aloneUserMs);
            windowUser.push_back(run.UserMs);
            toEnd.push_back(run.FinishedMs);
            withReread.push_back(run.TotalMs);
            toEndRatios.push_back(run.FinishedMs / aloneMs);
            withRereadRatios.push_back(run.TotalMs / aloneMs);
            if (run.FinishedMs <= Best(toEnd))
                best = run;
            std::printf("  round %d: journalled run alone %s, window to the run's end %s (its "
                        "click %s), with the re-read %s\n",
                        round + 1, Duration(aloneMs).c_str(), Duration(run.FinishedMs).c_str(),
                        Duration(run.ClickMs).c_str(), Duration(run.TotalMs).c_str());
            std::fflush(stdout);
        }
        bench.Settle();
        ::sync();
        sampled = bench.Click(true);
        bench.Show(config.Path());
    }
    const std::string n = Grouped(files);
    const double endRatio = Median(toEndRatios);
    const double rereadRatio = Median(withRereadRatios);
    std::printf("Insert over %s files (median of %d rounds; best in brackets):\n", n.c_str(),
                rounds);
    std::printf("  journalled run alone                %10.1f ms  (%.1f)\n", Median(alone),
                Best(alone));
    std::printf("  window, click to the run's end      %10.1f ms  (%.1f)   x%.3f (target %s)\n",
                Median(toEnd), Best(toEnd), endRatio, ToEndLimit.Text().c_str());
    std::printf("    the click (request)               %10.1f ms\n", best.ClickMs);
    std::printf("    the run's thread after it         %10.1f ms\n",
                best.FinishedMs - best.ClickMs);
    std::printf("  processor time, journalled run alone%10.1f ms\n", Median(aloneCpu));
    std::printf("  processor time, click to the run's end %7.1f ms   x%.3f\n", Median(windowCpu),
                Median(windowCpu) / Median(aloneCpu));
    std::printf("    of which the window's own thread  %10.1f ms\n", Median(windowThreadCpu));
    std::printf("  in the program's own code, alone    %10.1f ms\n", Median(aloneUser));
    std::printf("    and click to the run's end        %10.1f ms\n", Median(windowUser));
    std::printf("  window, click to the end of Execute %10.1f ms  (%.1f)   x%.3f\n",
                Median(withReread), Best(withReread), rereadRatio);
    std::printf("    its end (re-read, report)         %10.1f ms\n",
                best.TotalMs - best.FinishedMs);
    std::printf("  the re-read alone (F5)              %10.1f ms  (%.1f)\n", Median(reread),
                Best(reread));
    std::printf("  with the stalls measured            %10.1f ms\n", sampled.TotalMs);
    std::printf("  longest stall, click to settled     %10.1f ms   (target %s)\n",
                sampled.WholeStallMs, StallLimit.Text().c_str());
    std::printf("    of which the click itself         %10.1f ms\n", sampled.ClickMs);
    std::printf("    while the run went on             %10.1f ms\n", sampled.StallMs);
    std::printf("    after it: re-read, report, drawing%10.1f ms\n", sampled.EndStallMs);
    std::printf("  load average %s\n", LoadAverage().c_str());
    quavine::bench::Result(Bench, "window Insert to the run's end " + n, Duration(Median(toEnd)),
                           Duration(Median(alone)) + " journalled run alone", endRatio,
                           ToEndLimit.Text(), ToEndLimit.Met(endRatio));
    quavine::bench::Result(
        Bench, "window Insert with the re-read " + n, Duration(Median(withReread)),
        Duration(Median(alone)) + " journalled run alone", rereadRatio, "", std::nullopt);
    quavine::bench::TimeResult(Bench, "window longest stall " + n, sampled.WholeStallMs,
                               StallLimit);
    std::fflush(stdout);
}

/// The journalled run of Insert and its undo against the bare loops, on one folder: each round
/// renames every file forward and back twice, once bare and once through the engine.
void BenchEngine(int files, int rounds)
{
    std::vector<double> bare;
    std::vector<double> journalled;
    std::vector<double> journalledUser;
    std::vector<double> bareBack;
    std::vector<double> undo;
    std::vector<double> runRatios;
    std::vector<double> undoRatios;
    double startMb = 0;
    double aboveMb = 0;
    double heapAboveMb = 0;
    bool undone = true;
    {
        const TScratch scratch;
        const std::string folder = scratch / "folder";
        MakeFiles(folder, files, 0);
        const TJournal journal(TJournal::DefaultFolder());
        for (int round = 0; round < rounds; ++round) {
            ::sync();
            const double b = BareLoop(folder, true);
            ::sync();
            const double back = BareLoop(folder, false);
            ::sync();
            const TJournalledAlone run = JournalledInsert(folder, true);
            ::sync();
            const double u = undone ? UndoLatest(journal) : -1;
            if (u < 0) {
                // The files keep the run's names: the next rounds' loops start from them.
                undone = false;
                std::fprintf(stderr, "check failed: the undo puts every file back\n");
            }
            bare.push_back(b);
            bareBack.push_back(back);
            journalled.push_back(run.Ms);
            journalledUser.push_back(run.UserMs);
            runRatios.push_back(run.Ms / b);
            if (u >= 0) {
                undo.push_back(u);
                undoRatios.push_back(u / back);
            }
            startMb = static_cast<double>(run.StartKb) / 1024;
            aboveMb = std::max(aboveMb, static_cast<double>(run.MostKb - run.StartKb) / 1024);
            heapAboveMb =
                std::max(heapAboveMb, static_cast<double>(run.MostHeapKb - run.StartHeapKb) / 1024);
            std::printf("  round %d: bare loop %s, journalled run %s, bare loop back %s, undo %s\n",
                        round + 1, Duration(b).c_str(), Duration(run.Ms).c_str(),
                        Duration(back).c_str(), u >= 0 ? Duration(u).c_str() : "failed");
        }
    }
    const std::string n = Grouped(files);
    std::printf("The journalled run of Insert over %s files (median of %d rounds; best in "
                "brackets):\n",
                n.c_str(), rounds);
    std::printf("  bare renameat2 loop                 %10.1f ms  (%.1f)\n", Median(bare),
                Best(bare));
    std::printf("  journalled run                      %10.1f ms  (%.1f)   x%.3f (target %s)\n",
                Median(journalled), Best(journalled), Median(runRatios),
                JournalledLimit.Text().c_str());
    std::printf("    of which in the program's own code%10.1f ms\n", Median(journalledUser));
    std::printf("  its memory above the start          %10.1f MB  (start %.1f MB; target %s)\n",
                aboveMb, startMb, JournalledMemoryLimit.Text().c_str());
    std::printf("  its heap in use above the start     %10.1f MB\n", heapAboveMb);
    std::printf("  bare loop back                      %10.1f ms  (%.1f)\n", Median(bareBack),
                Best(bareBack));
    if (!undo.empty())
        std::printf("  its undo                            %10.1f ms  (%.1f)   x%.3f (target %s)\n",
                    Median(undo), Best(undo), Median(undoRatios), UndoLimit.Text().c_str());
    std::printf("  load average %s\n", LoadAverage().c_str());
    quavine::bench::Result(Bench, "journalled Insert " + n, Duration(Median(journalled)),
                           Duration(Median(bare)) + " renameat2", Median(runRatios),
                           JournalledLimit.Text(), JournalledLimit.Met(Median(runRatios)));
    quavine::bench::Result(Bench, "journalled Insert memory above its start " + n,
                           quavine::bench::Megabytes(aboveMb * 1024),
                           "start " + quavine::bench::Megabytes(startMb * 1024), NAN,
                           JournalledMemoryLimit.Text(), JournalledMemoryLimit.Met(aboveMb));
    if (!undo.empty())
        quavine::bench::Result(Bench, "undo of Insert " + n, Duration(Median(undo)),
                               Duration(Median(bareBack)) + " renameat2", Median(undoRatios),
                               UndoLimit.Text(), UndoLimit.Met(Median(undoRatios)));
    std::fflush(stdout);
}

/// 10 files, 100,000 copies each, to disk, for as long as allowed or to the end: the memory the
/// run takes as it goes.
void BenchCopies(TMainForm& form, TRunBench& bench, const quavine::bench::TWindowHome& config,
                 bool toEnd, double seconds)
{
    TWindowRun copies;
    {
        const TScratch scratch;
        MakeFiles(scratch / "copies", 10, 4096);
        bench.Show(scratch / "copies");
        bench.Page(4);
        Control<TNumberField>(form, "CopyCount").SetValue(100'000);
        copies = bench.Click(true, toEnd ? 0 : seconds * 1000);
        bench.Show(config.Path());
    }
    // Held to the start as a whole: memory that grows with the copies made would outgrow any
    // allowance in a run long enough. The heap in use is shown beside it, since it tells a
    // growth of the run's own from memory that the process touches again.
    const auto limitKb = [](long startKb) {
        return CopiesMemoryTimes * static_cast<double>(startKb) + CopiesMemoryMoreMb * 1024;
    };
    const std::string target = "<= " + quavine::bench::Number(CopiesMemoryTimes) + " x start + " +
                               quavine::bench::Number(CopiesMemoryMoreMb) + " MB";
    if (toEnd)
        std::printf("10 files x 100,000 copies to disk, to the end:\n");
    else
        std::printf("10 files x 100,000 copies to disk, stopped after %.0f s:\n", seconds);
    std::printf("  copies made                         %10zu%s\n", copies.Summary.Done,
                copies.Summary.Stopped ? " (stopped)" : "");
    std::printf("  click to the end of Execute         %10.1f ms\n", copies.TotalMs);
    std::printf("  resident memory at the start        %10.1f MB\n",
                static_cast<double>(copies.StartKb) / 1024);
    std::printf("  right after the click               %10.1f MB\n",
                static_cast<double>(copies.ClickedKb) / 1024);
    std::printf("  the most during the run             %10.1f MB   (target %s = %.1f MB)\n",
                static_cast<double>(copies.MostKb) / 1024, target.c_str(),
                limitKb(copies.StartKb) / 1024);
    std::printf("  heap in use at the start            %10.1f MB\n",
                static_cast<double>(copies.StartHeapKb) / 1024);
    std::printf("  the most during the run             %10.1f MB\n",
                static_cast<double>(copies.MostHeapKb) / 1024);
    std::printf("  longest stall of the loop in a run  %10.1f ms\n", copies.StallMs);
    std::printf("    of which the click itself         %10.1f ms\n", copies.ClickMs);
    std::printf("  longest stall, click to settled     %10.1f ms\n", copies.WholeStallMs);
    std::printf("  load average %s\n", LoadAverage().c_str());
    const std::string made = " " + std::to_string(copies.Summary.Done) + " copies";
    const auto result = [&](const char* what, long mostKb, long startKb, bool held) {
        quavine::bench::Result(
            Bench, what + made, quavine::bench::Megabytes(static_cast<double>(mostKb)),
            "start " + quavine::bench::Megabytes(static_cast<double>(startKb)),
            static_cast<double>(mostKb) / static_cast<double>(startKb), held ? target : "",
            held ? std::optional<bool>(static_cast<double>(mostKb) <= limitKb(startKb))
                 : std::nullopt);
    };
    result("copies' resident memory, the most", copies.MostKb, copies.StartKb, true);
    result("copies' heap in use, the most", copies.MostHeapKb, copies.StartHeapKb, false);
}

} // namespace

int main(int argc, char** argv)
{
    std::string only;
    int files = 100'000;
    bool settled = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--only="))
            only = arg.substr(7);
        else if (arg == "--settled")
            settled = true;
        else if (arg == "--files" && i + 1 < argc)
            files = std::max(1, std::atoi(argv[++i]));
        else if (arg.starts_with("--files="))
            files = std::max(1, std::atoi(arg.c_str() + 8));
        else
            args.push_back(arg);
    }
    const auto part = [&only](const char* name) { return only.empty() || only == name; };
    const int rounds = args.size() > 0 ? std::max(1, std::atoi(args[0].c_str())) : 3;
    const bool copiesToEnd = args.size() > 1 && args[1] == "end";
    const double copiesSeconds =
        args.size() > 1 && !copiesToEnd ? std::max(1.0, std::atof(args[1].c_str())) : 20.0;
    // A QUAVINE_BENCH_DIR given says which file system to measure, the 1 GB copy's included.
    const char* benchDir = std::getenv("QUAVINE_BENCH_DIR");
    const std::string bigFolderParent = args.size() > 2 ? args[2]
                                        : benchDir != nullptr && *benchDir != '\0'
                                            ? std::string(benchDir)
                                            : std::string("/dev/shm");
    const quavine::bench::TWindowHome config;
    std::printf("%s files, load average at the start %s\n", Grouped(files).c_str(),
                LoadAverage().c_str());
    QApplication application(argc, argv);

    TMainForm form;
    form.show();
    QApplication::processEvents();
    TRunBench bench(form, settled);

    // The copies first, whatever the file count: their memory is held to their start, which the
    // runs of a million files would otherwise have raised.
    if (part("copies"))
        BenchCopies(form, bench, config, copiesToEnd, copiesSeconds);
    if (part("insert"))
        BenchInsert(form, bench, config, files, rounds);
    if (part("engine"))
        BenchEngine(files, rounds);

    // A copy of 1 GB.
    if (part("copy")) {
        TWindowRun copy;
        std::string pattern = bigFolderParent + "/quavine-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed in " + bigFolderParent);
        const std::string big = pattern + "/big.bin";
        {
            const std::string block(1 << 20, 'b');
            const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
            for (int i = 0; i < 1024; ++i)
                if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                    throw std::runtime_error("cannot write the 1 GB file");
            ::close(fd);
        }
        bench.Show(pattern);
        bench.Page(4);
        Control<TNumberField>(form, "CopyCount").SetValue(1);
        copy = bench.Click(true);
        bench.Show(config.Path());
        std::error_code error;
        std::filesystem::remove_all(pattern, error);
        if (copy.Summary.Done != 1)
            std::fprintf(stderr, "check failed: the 1 GB copy is made\n");
        std::printf("Copy of 1 GB in %s:\n", bigFolderParent.c_str());
        std::printf("  click to the end of Execute         %10.1f ms\n", copy.TotalMs);
        std::printf("  longest stall of the loop in a run  %10.1f ms   (target %s)\n", copy.StallMs,
                    StallLimit.Text().c_str());
        std::printf("    of which the click itself         %10.1f ms\n", copy.ClickMs);
        std::printf("  longest stall, click to settled     %10.1f ms\n", copy.WholeStallMs);
        std::printf("  load average %s\n", LoadAverage().c_str());
        quavine::bench::TimeResult(Bench, "1 GB copy's longest stall", copy.StallMs, StallLimit);
    }

    return 0;
}
