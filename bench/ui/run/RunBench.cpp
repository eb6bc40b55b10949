// Long runs through the window:
//  - Insert over 100,000 selected files clicked in the window against the executor alone on an
//    identical folder in the same run, the re-read at the end told apart; and the longest time
//    the window's event loop went without running while the run went on;
//  - a Copy of a 1 GB file, the longest time the event loop went without running;
//  - 10 files with "Number of copies" 100,000 to disk: the resident memory at its start and the
//    most it reached, for as long as the run is let go on (stopped after that).
// Usage: RunBench [--only=insert|copy|copies] [rounds [seconds of the copies run, or "end" to
//        let it make all its copies [folder for the 1 GB copy]]]
// The 1 GB copy goes to /dev/shm unless told otherwise, so that a slow shared disk does not make
// the benchmark long; the loop's stalls do not depend on the disk.

#include "bench/support/BenchScratch.h"
#include "bench/support/BenchWindow.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/run/Executor.h"
#include "ui/run/RunController.h"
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
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quavine;

namespace {

using quavine::bench::Control;
using quavine::bench::InsertAlone;
using quavine::bench::MsSince;
using quavine::bench::ResidentKb;
using quavine::bench::TAloneRun;
using quavine::bench::TClock;
using quavine::bench::TScratch;

void MakeFiles(const std::string& folder, int count, std::size_t size)
{
    std::filesystem::create_directories(folder);
    const std::string content(size, 'q');
    for (int n = 0; n < count; ++n) {
        const std::string name = "IMG_" + std::to_string(n) + ".jpg";
        const int fd = ::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        if (fd < 0 || ::write(fd, content.data(), size) != static_cast<ssize_t>(size))
            throw std::runtime_error("cannot make " + name);
        ::close(fd);
    }
}

/// What one run clicked in the window took.
struct TWindowRun
{
    double TotalMs =
        0; ///< from the click to the end of Execute, the re-read of the folder included
    double ClickMs = 0;    ///< the click itself: the run's request read from the window
    double FinishedMs = 0; ///< from the click to the end of the run's thread
    double StallMs = 0; ///< the longest the event loop went without running while the run went on
    /// The longest the loop went without running from the click to the window settled after the
    /// run: its re-read, its report and their drawing included.
    double WholeStallMs = 0;
    /// The longest after the run's thread ended: the re-read, the report and their drawing.
    double EndStallMs = 0;
    long StartKb = 0;   ///< resident memory at the click
    long MostKb = 0;    ///< the most it reached while the run went on
    long ClickedKb = 0; ///< right after the click: what the run's record written ahead left
    TRunSummary Summary;
};

class TRunBench
{
public:
    explicit TRunBench(TMainForm& form)
        : m_form(form), m_run(*form.findChild<TRunController*>()),
          m_directory(Control<TFolderList>(form, "Directory")),
          m_files(Control<TFileListView>(form, "Files"))
    {
        QObject::connect(&m_run, &TRunController::Finished, &m_form,
                         [this](const TRunSummary& summary) { m_summary = summary; });
    }

    void Show(const std::string& folder)
    {
        if (m_directory.SetFolder(folder) != 0)
            throw std::runtime_error("cannot open " + folder);
        QApplication::processEvents();
    }

    void Page(int node)
    {
        QTreeWidget& tree = Control<QTreeWidget>(m_form, "TreeView");
        tree.setCurrentItem(tree.topLevelItem(node));
    }

    /// F5 in the file list: the re-read that ends every run of Execute.
    double Reread()
    {
        const auto start = TClock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QApplication::sendEvent(&m_files, &press);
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
        ::malloc_trim(0);
        TWindowRun figures;
        figures.StartKb = ResidentKb();
        figures.MostKb = figures.StartKb;

        QEventLoop loop;
        bool executed = false;
        QTimer settle;
        settle.setSingleShot(true);
        settle.setInterval(SettleMs);
        QObject::connect(&settle, &QTimer::timeout, &loop, &QEventLoop::quit);
        const auto start = TClock::now();
        const auto finished = QObject::connect(&m_run, &TRunController::Finished, &loop,
                                               [&] { figures.FinishedMs = MsSince(start); });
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
                if (++ticks % 100 == 0)
                    figures.MostKb = std::max(figures.MostKb, ResidentKb());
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
    TMainForm& m_form;
    TRunController& m_run;
    TFolderList& m_directory;
    TFileListView& m_files;
    TRunSummary m_summary;
};

/// The first three fields of /proc/loadavg and a newline: the machine is shared.
std::string LoadAverage()
{
    std::string text = "?\n";
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        double one = 0;
        double five = 0;
        double fifteen = 0;
        if (std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen) == 3) {
            char line[64];
            std::snprintf(line, sizeof line, "%.2f %.2f %.2f\n", one, five, fifteen);
            text = line;
        }
        std::fclose(file);
    }
    return text;
}

double ExecutorAlone(const std::string& folder)
{
    TPosixFileSystem fileSystem;
    const TAloneRun run = InsertAlone(fileSystem, folder);
    if (run.Renamed != run.Listed)
        std::fprintf(stderr, "check failed: the executor renames every file\n");
    return run.Ms;
}

} // namespace

int main(int argc, char** argv)
{
    std::string only;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.starts_with("--only="))
            only = arg.substr(7);
        else
            args.push_back(arg);
    }
    const auto part = [&only](const char* name) { return only.empty() || only == name; };
    const int rounds = args.size() > 0 ? std::max(1, std::atoi(args[0].c_str())) : 3;
    const bool copiesToEnd = args.size() > 1 && args[1] == "end";
    const double copiesSeconds =
        args.size() > 1 && !copiesToEnd ? std::max(1.0, std::atof(args[1].c_str())) : 20.0;
    const std::string bigFolderParent = args.size() > 2 ? args[2] : "/dev/shm";
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    const TScratch config;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.Path()));
    QApplication application(argc, argv);

    TMainForm form;
    form.show();
    QApplication::processEvents();
    TRunBench bench(form);

    // Insert over 100,000 files: the window against the executor alone, taking turns; then once
    // more in the window with the loop's stalls measured.
    if (part("insert")) {
        constexpr int Files = 100'000;
        double alone = 1e300;
        double window = 1e300;
        TWindowRun best;
        double reread = 1e300;
        TWindowRun sampled;
        {
            const TScratch scratch;
            MakeFiles(scratch / "alone", Files, 0);
            MakeFiles(scratch / "window", Files, 0);
            bench.Show(scratch / "window");
            bench.Page(0);
            Control<QLineEdit>(form, "InsertString").setText(QStringLiteral("x"));
            for (int round = 0; round < rounds; ++round) {
                for (int turn = 0; turn < 2; ++turn) {
                    ::sync();
                    if ((round + turn) % 2 == 0) {
                        alone = std::min(alone, ExecutorAlone(scratch / "alone"));
                    } else {
                        const TWindowRun run = bench.Click(false);
                        if (run.TotalMs < window)
                            best = run;
                        window = std::min(window, run.TotalMs);
                        if (run.Summary.Done != static_cast<std::size_t>(Files))
                            std::fprintf(stderr, "check failed: the window renames every file\n");
                    }
                }
                reread = std::min(reread, bench.Reread());
            }
            ::sync();
            sampled = bench.Click(true);
            bench.Show(config.Path());
        }
        std::printf("Insert over 100,000 files (best of %d):\n", rounds);
        std::printf("  executor alone                      %10.1f ms\n", alone);
        std::printf("  window, click to the end of Execute %10.1f ms   x%.3f\n", window,
                    window / alone);
        std::printf("    the click (request, journal)      %10.1f ms\n", best.ClickMs);
        std::printf("    the run's thread after it         %10.1f ms\n",
                    best.FinishedMs - best.ClickMs);
        std::printf("    its end (re-read, report)         %10.1f ms\n",
                    best.TotalMs - best.FinishedMs);
        std::printf("  the re-read at the end (F5)         %10.1f ms\n", reread);
        std::printf("  window without the re-read          %10.1f ms   x%.3f (target <= 1.1)\n",
                    window - reread, (window - reread) / alone);
        std::printf("  with the stalls measured            %10.1f ms\n", sampled.TotalMs);
        std::printf("  longest stall, click to settled     %10.1f ms   (target <= 100)\n",
                    sampled.WholeStallMs);
        std::printf("    of which the click itself         %10.1f ms\n", sampled.ClickMs);
        std::printf("    while the run went on             %10.1f ms\n", sampled.StallMs);
        std::printf("    after it: re-read, report, drawing%10.1f ms\n", sampled.EndStallMs);
        std::printf("  load average %s", LoadAverage().c_str());
        std::fflush(stdout);
    }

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
        std::printf("  longest stall of the loop in a run  %10.1f ms   (target <= 100)\n",
                    copy.StallMs);
        std::printf("    of which the click itself         %10.1f ms\n", copy.ClickMs);
        std::printf("  longest stall, click to settled     %10.1f ms\n", copy.WholeStallMs);
        std::printf("  load average %s", LoadAverage().c_str());
        std::fflush(stdout);
    }

    // 10 files, 100,000 copies each, to disk, for as long as allowed or to the end.
    if (part("copies")) {
        TWindowRun copies;
        {
            const TScratch scratch;
            MakeFiles(scratch / "copies", 10, 4096);
            bench.Show(scratch / "copies");
            bench.Page(4);
            Control<TNumberField>(form, "CopyCount").SetValue(100'000);
            copies = bench.Click(true, copiesToEnd ? 0 : copiesSeconds * 1000);
            bench.Show(config.Path());
        }
        const double startMb = static_cast<double>(copies.StartKb) / 1024;
        const double mostMb = static_cast<double>(copies.MostKb) / 1024;
        if (copiesToEnd)
            std::printf("10 files x 100,000 copies to disk, to the end:\n");
        else
            std::printf("10 files x 100,000 copies to disk, stopped after %.0f s:\n",
                        copiesSeconds);
        std::printf("  copies made                         %10zu%s\n", copies.Summary.Done,
                    copies.Summary.Stopped ? " (stopped)" : "");
        std::printf("  click to the end of Execute         %10.1f ms\n", copies.TotalMs);
        std::printf("  resident memory at the start        %10.1f MB\n", startMb);
        std::printf("  right after the click               %10.1f MB\n",
                    static_cast<double>(copies.ClickedKb) / 1024);
        std::printf("  the most during the run             %10.1f MB   x%.3f; limit 1.2 x start + "
                    "20 = %.1f MB\n",
                    mostMb, mostMb / startMb, 1.2 * startMb + 20);
        std::printf("  longest stall of the loop in a run  %10.1f ms\n", copies.StallMs);
        std::printf("    of which the click itself         %10.1f ms\n", copies.ClickMs);
        std::printf("  longest stall, click to settled     %10.1f ms\n", copies.WholeStallMs);
        std::printf("  load average %s", LoadAverage().c_str());
    }
    return 0;
}
