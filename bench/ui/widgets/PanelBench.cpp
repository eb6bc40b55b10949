// The file panel on big folders: reading, sorting and showing a folder against a bare readdir and
// sort of the same names, the selection commands with their count, and the model's memory.
// Prints each figure at 10,000 and 100,000 files and the ratios the targets are stated in.

#include "bench/support/BenchScratch.h"
#include "bench/support/BenchWindow.h"
#include "engine/fs/PosixFileSystem.h"
#include "ui/widgets/FileListView.h"

#include <QApplication>
#include <QItemSelection>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quavine;

namespace {

using quavine::bench::MsSince;
using quavine::bench::ResidentKb;
using quavine::bench::TClock;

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

// A scratch folder filled in the constructor with that many empty files; it throws at the first
// file that cannot be made, so a constructed object holds the full number.
class TBenchFolder
{
public:
    explicit TBenchFolder(int count)
    {
        // Names of the kinds a camera or a download folder holds, numbered out of order.
        std::mt19937 random(42);
        std::vector<int> numbers(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            numbers[static_cast<std::size_t>(i)] = i;
        std::shuffle(numbers.begin(), numbers.end(), random);
        static const char* const Stems[] = {"IMG_", "Report ", "track", "scan-", "Notes v"};
        static const char* const Extensions[] = {".jpg", ".pdf", ".mp3", ".png", ".txt"};
        for (const int n : numbers) {
            // The same remainder picks stem and extension, so they pair up: 7 % 5 = 2 gives
            // "track7.mp3". As each number occurs once, no two names are equal.
            const std::string name =
                std::string(Stems[n % 5]) + std::to_string(n) + Extensions[n % 5];
            // O_EXCL makes a name that already exists an error instead of quietly leaving fewer
            // files than asked for.
            const int fd = ::open((m_scratch / name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
            if (fd < 0)
                throw std::runtime_error("cannot make " + name);
            ::close(fd);
        }
    }
    const std::string& Path() const { return m_scratch.Path(); }

private:
    quavine::bench::TScratch m_scratch;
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

// Results for one folder size: times in milliseconds, memory in KB.
struct TFigures
{
    double Bare = 0;
    double Show = 0;
    double SelectAll = 0;
    double Invert = 0;
    double InvertScattered = 0;
    double Flags = 0;
    long ModelKb = 0;
};

// The steps build on each other: the view must show the folder before selections are timed, and
// the flags are read from the selection the scattered inversion leaves.
TFigures Measure(int count)
{
    const TBenchFolder folder(count);
    TPosixFileSystem fileSystem;
    TFigures figures;
    constexpr int Runs = 5;

    std::size_t bareCount = 0;
    figures.Bare = BestMs(Runs, [&] { bareCount = BareReadAndSort(folder.Path()).size(); });

    TFileListView view;
    view.SetFileSystem(fileSystem);
    view.resize(313, 177);
    view.show();
    QApplication::processEvents();
    // Taken once the empty view is on screen, so that the widget's own start-up memory stays out
    // of ModelKb.
    const long emptyKb = ResidentKb();
    // Read, sort, lay out and draw: what the user waits for before the list shows.
    bool first = true;
    // The first run opens the folder and the other four read it again; the best of the five
    // counts.
    figures.Show = BestMs(Runs, [&] {
        if (first)
            view.SetFolder(folder.Path());
        else
            view.Reread();
        first = false;
        QApplication::processEvents();
        // repaint() draws before it returns, so the drawing falls inside the timed span; update()
        // would only queue it.
        view.viewport()->repaint();
    });
    if (static_cast<std::size_t>(view.Count()) != bareCount)
        std::fprintf(stderr, "listed %d files, readdir found %zu\n", view.Count(), bareCount);
    figures.ModelKb = ResidentKb() - emptyKb;

    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    std::int64_t selected = 0;
    figures.SelectAll = BestMs(Runs, [&] {
        view.SelectAll();
        selected = view.SelectedCount();
        view.viewport()->repaint();
    });
    if (selected != count)
        std::fprintf(stderr, "select all gave %lld\n", static_cast<long long>(selected));
    // Starting from everything selected, the five runs alternate between none and all.
    figures.Invert = BestMs(Runs, [&] {
        view.InvertSelection();
        selected = view.SelectedCount();
        view.viewport()->repaint();
    });

    // Every other item selected: the worst case for a selection made of ranges.
    QItemSelection scattered;
    // Each call adds a one-row range, so 100,000 files give 50,000 separate ranges.
    for (int row = 0; row < count; row += 2)
        scattered.select(view.model()->index(row, 0), view.model()->index(row, 0));
    view.selectionModel()->clearSelection();
    view.selectionModel()->select(scattered, QItemSelectionModel::Select);
    figures.InvertScattered = BestMs(1, [&] {
        view.InvertSelection();
        selected = view.SelectedCount();
        view.viewport()->repaint();
    });
    // Rows 0, 2, 4... were selected, so the inversion leaves the odd ones: 5,000 of 10,000.
    if (selected != count / 2)
        std::fprintf(stderr, "scattered invert gave %lld\n", static_cast<long long>(selected));
    figures.Flags = BestMs(Runs, [&] { (void)view.SelectedFlags(); });
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication is constructed, which picks the platform plugin; with
    // "offscreen" no display is needed.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);

    const TFigures small = Measure(10'000);
    const TFigures big = Measure(100'000);

    // The last column is the growth for ten times the files: x10 is linear, while n log n comes to
    // about x12.5.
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
    std::printf("\nshow / bare: %.2f at 10,000, %.2f at 100,000 (target <= 3)\n",
                small.Show / small.Bare, big.Show / big.Bare);
    std::printf("select all + count at 100,000: %.2f ms, invert + count: %.2f ms (target <= 20)\n",
                big.SelectAll, big.Invert);
    // The figures print in KB but the target is in MB: 60 MB is 61,440 KB.
    std::printf(
        "memory of the shown folder: %ld KB at 10,000, %ld KB at 100,000 (target <= 60 MB)\n",
        small.ModelKb, big.ModelKb);
    // Targets and failed checks show only in the output; the exit status is 0 either way.
    return 0;
}
