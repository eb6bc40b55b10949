// The file panel on big folders: reading, sorting and showing a folder against a bare readdir and
// sort of the same names, the selection commands with their count, and the model's memory; then
// the whole window started on the folder: how soon it shows, when its sorted list is complete,
// and the process's peak memory meanwhile.
// Without arguments prints each figure at 10,000 and 100,000 files; `--files N` measures N files
// alone. QUAVINE_BENCH_FOLDER names a folder of exactly N files to read instead of making one.

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "bench/support/BenchWindow.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/fs/StartPaths.h"
#include "ui/widgets/FileListView.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QItemSelection>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/statfs.h>
#include <unistd.h>
#include <vector>

using namespace quavine;

namespace {

using quavine::bench::Control;
using quavine::bench::CountFiles;
using quavine::bench::HeapInUseKb;
using quavine::bench::MsSince;
using quavine::bench::ResidentKb;
using quavine::bench::TClock;
using quavine::bench::TLimit;

const char* const Bench = "PanelBench";

// The targets. A list complete within 1.6 x the bare reading and sort, or within 10 ms more than
// it, whichever is longer: where the bare reading takes less than about 17 ms (some 40,000 files
// here) the window's own fixed costs, its layout and drawing, outweigh the names.
constexpr double ListMostRatio = 1.6;
constexpr double ListMostOverBareMs = 10;
constexpr TLimit ShownLimit{500, "ms"};
constexpr TLimit PeakLimit{100, "MB"};
constexpr TLimit ModelLimit{60, "MB"};
/// The window with a million names shown, once it has settled.
constexpr TLimit SettledAtMillionLimit{90, "MB"};
constexpr int MillionFiles = 1'000'000;
/// The selection commands, up to 100,000 files and above.
constexpr TLimit CommandLimit{20, "ms"};
constexpr TLimit CommandAboveLimit{250, "ms"};
constexpr int CommandLimitFiles = 100'000;

TLimit CommandLimitAt(int count)
{
    return count <= CommandLimitFiles ? CommandLimit : CommandAboveLimit;
}

std::string ListTarget()
{
    return "<= " + quavine::bench::Number(ListMostRatio) + " or bare + " +
           quavine::bench::Number(ListMostOverBareMs) + " ms";
}

bool ListMet(double ms, double bareMs)
{
    return ms <= std::max(ListMostRatio * bareMs, bareMs + ListMostOverBareMs);
}

// The best of a few runs, in milliseconds: the machine is shared, and the best run is the one
// least disturbed by others.
double BestMs(int runs, const std::function<void()>& work)
{
    // Larger than a real timing, so the first run replaces it.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = TClock::now();
        work();
        best = std::min(best, MsSince(start));
    }
    return best;
}

class TBenchFolder
{
public:
    explicit TBenchFolder(int count)
    {
        // A folder that bench/million made once: a million files take long to make.
        if (const char* given = std::getenv("QUAVINE_BENCH_FOLDER");
            given != nullptr && CountFiles(given) == static_cast<std::size_t>(count)) {
            m_given = given;
            return;
        }
        m_scratch.emplace();
        // Names of the kinds a camera or a download folder holds, numbered out of order.
        std::mt19937 random(42);
        std::vector<int> numbers(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            numbers[static_cast<std::size_t>(i)] = i;
        std::shuffle(numbers.begin(), numbers.end(), random);
        static const char* const Stems[] = {"IMG_", "Report ", "track", "scan-", "Notes v"};
        static const char* const Extensions[] = {".jpg", ".pdf", ".mp3", ".png", ".txt"};
        for (const int n : numbers) {
            const std::string name =
                std::string(Stems[n % 5]) + std::to_string(n) + Extensions[n % 5];
            const int fd = ::open((*m_scratch / name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
            if (fd < 0)
                throw std::runtime_error("cannot make " + name);
            ::close(fd);
        }
    }
    const std::string& Path() const { return m_scratch ? m_scratch->Path() : m_given; }

private:
    std::optional<quavine::bench::TScratch> m_scratch;
    std::string m_given;
};

// The baseline for the panel's time: names are filtered by the type readdir reports, with no stat
// per file, and sorted by plain byte order. The "." and ".." entries drop out as directories.
std::vector<std::string> BareReadAndSort(const std::string& folder)
{
    std::vector<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    while (const dirent* entry = ::readdir(dir.get()))
        if (entry->d_type != DT_DIR)
            names.emplace_back(entry->d_name);
    std::sort(names.begin(), names.end());
    return names;
}

/// The peak resident memory since the last ResetPeak, in KiB.
long PeakKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

/// Starts the peak over from what the process holds now, once the heap gave back what it could.
void ResetPeak()
{
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// The window on an empty folder, shown and drawn: how soon the process's first window shows.
/// Whatever the folder, the first window pays what a process pays once (the platform, its
/// fonts, the style), so one is made before any timed: otherwise the first count measured would
/// carry those costs and the others not.
double FirstWindowMs()
{
    const quavine::bench::TScratch empty;
    TStartPaths start;
    start.Folder = empty.Path();
    const auto begin = TClock::now();
    TMainForm form(nullptr, start);
    form.show();
    QApplication::processEvents();
    return MsSince(begin);
}

/// The time of a statfs of every mount of the machine, in ms, with their count and the slowest.
/// The window's list of drives asks each mount for its size when the window starts, so a slow
/// mount elsewhere (a busy FUSE driver) lengthens every start measured here: this says how much
/// of a start was theirs.
struct TMountsFigure
{
    double Ms = 0;
    int Count = 0;
    double SlowestMs = 0;
    std::string Slowest;
};

TMountsFigure StatfsEveryMount()
{
    TMountsFigure figure;
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line)) {
        // The fifth field is the mount point, its blanks and backslashes written as octal.
        std::size_t at = 0;
        for (int field = 0; field < 4 && at != std::string::npos; ++field)
            at = line.find(' ', at + 1);
        if (at == std::string::npos)
            continue;
        const std::size_t end = line.find(' ', at + 1);
        const std::string escaped = line.substr(at + 1, end - at - 1);
        std::string path;
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 3 < escaped.size()) {
                path += static_cast<char>(std::stoi(escaped.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                path += escaped[i];
            }
        }
        struct statfs status = {};
        const auto start = TClock::now();
        ::statfs(path.c_str(), &status);
        const double ms = MsSince(start);
        figure.Ms += ms;
        ++figure.Count;
        if (ms > figure.SlowestMs) {
            figure.SlowestMs = ms;
            figure.Slowest = path;
        }
    }
    return figure;
}

/// Processes events until `done`, or a minute went by; whether it was done.
bool ProcessUntil(const std::function<bool()>& done)
{
    const auto start = TClock::now();
    while (!done()) {
        if (MsSince(start) > 60'000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

struct TWindowFigures
{
    double Shown = 0;
    double Complete = 0;
    long PeakKb = 0;
    long SettledKb = 0;
};

// The program's start on the folder: the window constructed, shown and drawn, then the events
// processed until its list holds every file.
TWindowFigures MeasureWindow(const std::string& folder, std::size_t count)
{
    TWindowFigures figures;
    ResetPeak();
    TStartPaths start;
    start.Folder = folder;
    const auto begin = TClock::now();
    TMainForm form(nullptr, start);
    form.show();
    QApplication::processEvents();
    figures.Shown = MsSince(begin);
    auto& files = Control<TFileListView>(form, "Files");
    if (!ProcessUntil(
            [&] { return !files.Reading() && static_cast<std::size_t>(files.Count()) == count; }))
        std::fprintf(stderr, "the window listed %d files of %zu\n", files.Count(), count);
    figures.Complete = MsSince(begin);
    figures.PeakKb = PeakKb();
    // What stays once the list is in and the window has done what follows a reading.
    const auto settle = TClock::now();
    while (MsSince(settle) < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    figures.SettledKb = ResidentKb();
    figures.PeakKb = std::max(figures.PeakKb, PeakKb());
    return figures;
}

struct TFigures
{
    double Bare = 0;
    double Show = 0;
    double SelectAll = 0;
    double Invert = 0;
    double InvertScattered = 0;
    double Flags = 0;
    /// What the panel's heap holds with the folder shown above it showing nothing.
    long ModelHeapKb = 0;
    TWindowFigures Window;
};

TFigures Measure(int count)
{
    const TBenchFolder folder(count);
    TPosixFileSystem fileSystem;
    TFigures figures;
    const int Runs = count > 300'000 ? 3 : 5;

    // First, while the process holds nothing of the folder yet: its peak is the window's. The
    // count reads the folder once, so that the window and the bare reading alike find it in
    // the cache.
    const std::size_t listed = CountFiles(folder.Path());
    // The times are the best of as many starts as the bare reading has rounds, the same chance
    // on both sides of a shared machine. The memory is the first start's, made while the process
    // holds nothing of the folder, as a program starting does: the later ones begin with what
    // the heap kept of the windows before them.
    for (int run = 0; run < Runs; ++run) {
        const TWindowFigures window = MeasureWindow(folder.Path(), listed);
        if (run == 0) {
            figures.Window = window;
            continue;
        }
        figures.Window.Shown = std::min(figures.Window.Shown, window.Shown);
        figures.Window.Complete = std::min(figures.Window.Complete, window.Complete);
    }
    std::size_t bareCount = 0;
    figures.Bare = BestMs(Runs, [&] { bareCount = BareReadAndSort(folder.Path()).size(); });

    TFileListView view;
    view.SetFileSystem(fileSystem);
    view.resize(313, 177);
    view.show();
    QApplication::processEvents();
    // What the windows measured before left to be deleted later goes first, or its going would
    // count against the panel.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The heap in use, not the resident memory: the window measured just before left freed
    // memory, thread arenas and caches that the process gives back while the panel reads, so
    // that the process's resident memory fell below its start even as the panel took more.
    const long emptyHeapKb = HeapInUseKb();
    // Read, sort, lay out and draw: what the user waits for before the list shows.
    bool first = true;
    figures.Show = BestMs(Runs, [&] {
        if (first)
            view.SetFolder(folder.Path());
        else
            view.Reread();
        first = false;
        ProcessUntil([&] { return !view.Reading(); });
        QApplication::processEvents();
        view.viewport()->repaint();
    });
    if (static_cast<std::size_t>(view.Count()) != bareCount)
        std::fprintf(stderr, "listed %d files, readdir found %zu\n", view.Count(), bareCount);
    figures.ModelHeapKb = HeapInUseKb() - emptyHeapKb;

    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    std::int64_t selected = 0;
    figures.SelectAll = BestMs(Runs, [&] {
        view.SelectAll();
        selected = view.SelectedCount();
        view.viewport()->repaint();
    });
    if (selected != count)
        std::fprintf(stderr, "select all gave %lld\n", static_cast<long long>(selected));
    figures.Invert = BestMs(Runs, [&] {
        view.InvertSelection();
        selected = view.SelectedCount();
        view.viewport()->repaint();
    });

    // Every other item selected: the worst case for a selection made of ranges.
    QItemSelection scattered;
    for (int row = 0; row < count; row += 2)
        scattered.select(view.model()->index(row, 0), view.model()->index(row, 0));
    view.selectionModel()->clearSelection();
    view.selectionModel()->select(scattered, QItemSelectionModel::Select);
    figures.InvertScattered = BestMs(1, [&] {
        view.InvertSelection();
        selected = view.SelectedCount();
        view.viewport()->repaint();
    });
    if (selected != count / 2)
        std::fprintf(stderr, "scattered invert gave %lld\n", static_cast<long long>(selected));
    figures.Flags = BestMs(Runs, [&] { (void)view.SelectedFlags(); });
    return figures;
}

void PrintResults(int count, const TFigures& figures)
{
    using namespace quavine::bench;
    const std::string files = " " + std::to_string(count);
    const TLimit command = CommandLimitAt(count);
    TimeResult(Bench, "window shown" + files, figures.Window.Shown, ShownLimit);
    Result(Bench, "sorted list in the window" + files, Duration(figures.Window.Complete),
           Duration(figures.Bare) + " bare", figures.Window.Complete / figures.Bare, ListTarget(),
           ListMet(figures.Window.Complete, figures.Bare));
    Result(Bench, "panel read, sort, show" + files, Duration(figures.Show),
           Duration(figures.Bare) + " bare", figures.Show / figures.Bare, ListTarget(),
           ListMet(figures.Show, figures.Bare));
    MemoryResult(Bench, "peak memory, window with" + files + " names",
                 static_cast<double>(figures.Window.PeakKb), PeakLimit);
    MemoryResult(Bench, "resident memory, window with" + files + " names settled",
                 static_cast<double>(figures.Window.SettledKb),
                 count >= MillionFiles ? std::optional<TLimit>(SettledAtMillionLimit)
                                       : std::nullopt);
    MemoryResult(Bench, "panel's heap with the folder shown" + files,
                 static_cast<double>(figures.ModelHeapKb), ModelLimit);
    TimeResult(Bench, "select all + count" + files, figures.SelectAll, command);
    TimeResult(Bench, "invert + count" + files, figures.Invert, command);
    TimeResult(Bench, "invert every-other selection + count" + files, figures.InvertScattered,
               command);
}

void PrintWindow(int count, const TFigures& figures)
{
    std::printf("\nthe window on %d files: shown after %.1f ms (target %s), its sorted list "
                "complete after %.1f ms (%.2f x the bare reading and sort; target %s), peak "
                "memory %.1f MB (target %s), %.1f MB once settled\n",
                count, figures.Window.Shown, ShownLimit.Text().c_str(), figures.Window.Complete,
                figures.Window.Complete / figures.Bare, ListTarget().c_str(),
                static_cast<double>(figures.Window.PeakKb) / 1024, PeakLimit.Text().c_str(),
                static_cast<double>(figures.Window.SettledKb) / 1024);
}

void PrintMemory(int count, const TFigures& figures)
{
    std::printf("memory of the shown folder at %d: %ld KB in the heap (target %s)\n", count,
                figures.ModelHeapKb, ModelLimit.Text().c_str());
}

int MeasureOne(int count)
{
    const TFigures figures = Measure(count);
    const auto row = [](const char* what, double ms) {
        std::printf("%-40s %12.2f ms\n", what, ms);
    };
    std::printf("%d files\n", count);
    row("bare readdir + std::sort", figures.Bare);
    row("panel: read, sort, show", figures.Show);
    row("select all + count", figures.SelectAll);
    row("invert + count", figures.Invert);
    row("invert every-other selection + count", figures.InvertScattered);
    row("selected flags for the executor", figures.Flags);
    std::printf("show / bare: %.2f (target %s); the selection commands' target %s\n",
                figures.Show / figures.Bare, ListTarget().c_str(),
                CommandLimitAt(count).Text().c_str());
    PrintMemory(count, figures);
    PrintWindow(count, figures);
    PrintResults(count, figures);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const quavine::bench::TWindowHome home;
    QApplication application(argc, argv);
    std::printf("load average at the start: %s\n", quavine::bench::LoadAverage().c_str());

    const double firstMs = FirstWindowMs();
    std::printf("the process's first window, on an empty folder: shown after %.1f ms (target "
                "%s)\n",
                firstMs, ShownLimit.Text().c_str());
    quavine::bench::TimeResult(Bench, "first window of the process shown, empty folder", firstMs,
                               ShownLimit);
    const TMountsFigure mounts = StatfsEveryMount();
    std::printf("a statfs of each of the machine's %d mounts, as the window's start does: %.1f ms "
                "(the slowest %.1f ms, %s)\n",
                mounts.Count, mounts.Ms, mounts.SlowestMs, mounts.Slowest.c_str());
    quavine::bench::Result(Bench, "statfs of every mount, " + std::to_string(mounts.Count),
                           quavine::bench::Duration(mounts.Ms), "", NAN, "", std::nullopt);

    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--files") == 0) {
            const int status = MeasureOne(std::max(1, std::atoi(argv[i + 1])));
            std::printf("load average at the end: %s\n", quavine::bench::LoadAverage().c_str());
            return status;
        }

    const TFigures small = Measure(10'000);
    const TFigures big = Measure(100'000);
    const auto row = [](const char* what, double atSmall, double atBig) {
        std::printf("%-40s %10.2f ms %10.2f ms   x%.1f\n", what, atSmall, atBig, atBig / atSmall);
    };
    std::printf("%-40s %13s %13s   %s\n", "", "10,000", "100,000", "100k/10k");
    row("bare readdir + std::sort", small.Bare, big.Bare);
    row("panel: read, sort, show", small.Show, big.Show);
    row("select all + count", small.SelectAll, big.SelectAll);
    row("invert + count", small.Invert, big.Invert);
    row("invert every-other selection + count", small.InvertScattered, big.InvertScattered);
    row("selected flags for the executor", small.Flags, big.Flags);
    std::printf("\nshow / bare: %.2f at 10,000, %.2f at 100,000 (target %s)\n",
                small.Show / small.Bare, big.Show / big.Bare, ListTarget().c_str());
    std::printf("select all + count at 100,000: %.2f ms, invert + count: %.2f ms (target %s)\n",
                big.SelectAll, big.Invert, CommandLimitAt(100'000).Text().c_str());
    PrintMemory(10'000, small);
    PrintMemory(100'000, big);
    PrintWindow(10'000, small);
    PrintWindow(100'000, big);
    PrintResults(10'000, small);
    PrintResults(100'000, big);
    std::printf("load average at the end: %s\n", quavine::bench::LoadAverage().c_str());
    return 0;
}
