// The cost of the run history: a run of Insert with and without its record, and its undo against
// a bare renameat2 loop doing the same renames, side by side in one run.

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/history/DesktopTrash.h"
#include "engine/history/Undo.h"
#include "engine/session/JournalledRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quavine;
using namespace quavine::bench;

namespace {

const char* const Bench = "JournalBench";

// The targets: the run with its record against the same run without, and its undo against the
// bare renameat2 loop back.
constexpr TLimit RecordLimit{1.05, ""};
constexpr TLimit UndoLimit{1.15, ""};
// A run in a folder whose files it proves before each rename, against the same run without.
constexpr TLimit ProvenLimit{1.25, ""};

class TNoTrash final : public TTrash
{
public:
    int MoveToTrash(int, const std::string&, const std::string&) override { return ENOTSUP; }
};

struct TFolder
{
    std::vector<std::string> Names;
    std::vector<std::uint64_t> Inodes;
};

TFolder List(TPosixFileSystem& layer, const std::string& path)
{
    TListing listing = layer.ListFolder(path).Value();
    return {std::move(listing.Names), std::move(listing.Inodes)};
}

double InsertRun(const TJournal* journal, TPosixFileSystem& layer, const std::string& path)
{
    const TFolder folder = List(layer, path);
    const std::vector<std::uint8_t> selected(folder.Names.size(), 1);
    TExecuteInput input;
    input.Folder = path;
    input.Names = folder.Names;
    input.Selected = selected;
    input.Operation = opInsert;
    // A literal assigned here trips GCC 12's false -Wrestrict alarm at -O3.
    input.Parameters.InsertString.assign(1, 'x');
    const auto start = TClock::now();
    std::size_t done = 0;
    if (journal != nullptr) {
        const TExpected<TJournalledRun> run =
            RunJournalled(*journal, input, folder.Inodes, layer, {});
        if (!run)
            throw std::runtime_error("the journal cannot be written");
        done = run->Summary.Done;
    } else {
        done = ExecuteWith(input, layer, {}).Done;
    }
    const double ms = MsSince(start);
    if (done != folder.Names.size())
        throw std::runtime_error("the run did not rename every file");
    return ms;
}

/// What an undo does at the least: every "x" taken off again, by renameat2 without replacing.
double BareLoop(TPosixFileSystem& layer, const std::string& path)
{
    // Listed afresh because the names now start with "x". The new name is the same string from its
    // second character on: "xphoto_000007.jpg" becomes "photo_000007.jpg" with no string built
    // inside the timed loop.
    const TFolder folder = List(layer, path);
    const int dir = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const auto start = TClock::now();
    for (const std::string& name : folder.Names)
        if (::renameat2(dir, name.c_str(), dir, name.c_str() + 1, RENAME_NOREPLACE) != 0)
            throw std::runtime_error("bare rename failed");
    const double ms = MsSince(start);
    ::close(dir);
    return ms;
}

double UndoLatest(const TJournal& journal, TPosixFileSystem& layer)
{
    TNoTrash trash;
    const auto start = TClock::now();
    const std::optional<TJournalRecord> latest = LatestUndoable(journal.History());
    if (!latest)
        throw std::runtime_error("nothing to undo");
    const TUndoResult result = Undo(journal, latest->Id, layer, trash, {});
    const double ms = MsSince(start);
    if (BlockOf(result) != TUndoBlock::ubNone || result->Refused != 0)
        throw std::runtime_error("the undo did not put every file back");
    return ms;
}

/// Takes the first character off every name again, without a record: the way back from a plain
/// run on a drive that has no rename that refuses to replace.
double RemoveRun(TPosixFileSystem& layer, const std::string& path)
{
    const TFolder folder = List(layer, path);
    const std::vector<std::uint8_t> selected(folder.Names.size(), 1);
    TExecuteInput input;
    input.Folder = path;
    input.Names = folder.Names;
    input.Selected = selected;
    input.Operation = opRemove;
    input.Parameters.RemoveStartFrom = rsBegin;
    input.Parameters.RemoveHowMuch = 1;
    const auto start = TClock::now();
    if (ExecuteWith(input, layer, {}).Done != folder.Names.size())
        throw std::runtime_error("the way back did not rename every file");
    return MsSince(start);
}

/// Runs in a folder of the caller's, on a drive mounted for the purpose (FUSE drivers of FAT
/// and exFAT, sshfs), where each file is proven before its rename: the run with its record
/// beside the same run without.
int FolderBench(const std::string& path, int rounds)
{
    TScratch scratch;
    const TJournal journal(scratch / "state");
    TPosixFileSystem layer;
    std::printf("%s: %zu files, %d rounds, load average before: %s\n", path.c_str(),
                List(layer, path).Names.size(), rounds, LoadAverage().c_str());
    std::vector<double> ratios;
    double plain = 1e300, journalled = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const double p = InsertRun(nullptr, layer, path);
        RemoveRun(layer, path);
        const double j = InsertRun(&journal, layer, path);
        UndoLatest(journal, layer);
        std::printf("round %d: run %.1f ms, with journal %.1f ms\n", round + 1, p, j);
        plain = std::min(plain, p);
        journalled = std::min(journalled, j);
        ratios.push_back(j / p);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    Result(Bench, "run with its record, files proven", Duration(journalled),
           Duration(plain) + " without", median, ProvenLimit.Text(), ProvenLimit.Met(median));
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return 0;
}

/// The process's peak memory in kB since the last reset.
long PeakKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// A Copy run of `files` files, each copied `copies` times, with its record, and its undo into
/// the desktop's trash: the undo's time and memory beside the run's own, and the record's size.
int CopiesBench(int files, int copies)
{
    TScratch scratch;
    const std::string path = scratch / "folder";
    ::mkdir(path.c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        std::ofstream(path + "/clip " + std::to_string(i) + ".mov") << std::string(100, 'x');
    }
    const TJournal journal(scratch / "state");
    TPosixFileSystem layer;
    const TFolder folder = List(layer, path);
    const std::vector<std::uint8_t> selected(folder.Names.size(), 1);
    TExecuteInput input;
    input.Folder = path;
    input.Names = folder.Names;
    input.Selected = selected;
    input.Operation = opCopy;
    input.Parameters.CopyCount = copies;
    std::printf("%d files x %d copies, load average before: %s\n", files, copies,
                LoadAverage().c_str());
    ResetPeak();
    auto start = TClock::now();
    const TExpected<TJournalledRun> run = RunJournalled(journal, input, folder.Inodes, layer, {});
    const double runMs = MsSince(start);
    const long runKb = PeakKb();
    if (!run || run->Summary.Done != static_cast<std::size_t>(files) * copies)
        throw std::runtime_error("the copy run did not make every copy");
    struct stat record = {};
    ::stat((scratch / "state/" + run->Id + ".journal").c_str(), &record);

    TDesktopTrash trash(scratch / "home/Trash");
    ResetPeak();
    start = TClock::now();
    const std::optional<TJournalRecord> latest = LatestUndoable(journal.History());
    if (!latest)
        throw std::runtime_error("nothing to undo");
    TPosixFileSystem undoLayer;
    const TUndoResult result = Undo(journal, latest->Id, undoLayer, trash, {});
    const double undoMs = MsSince(start);
    const long undoKb = PeakKb();
    if (BlockOf(result) != TUndoBlock::ubNone || result->Refused != 0)
        throw std::runtime_error("the undo did not put every copy in the trash");
    std::printf("record %.1f MB; copy run %.1f s, peak %.0f MB; undo %.1f s, peak %.0f MB\n",
                static_cast<double>(record.st_size) / 1e6, runMs / 1000,
                static_cast<double>(runKb) / 1024, undoMs / 1000,
                static_cast<double>(undoKb) / 1024);
    // In proportion to the run, without a number of its own.
    Result(Bench, "undo of copies " + std::to_string(files * copies), Duration(undoMs),
           Duration(runMs) + " the run", undoMs / runMs, "", std::nullopt);
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // [files] [rounds] as before, or --files N and --rounds R in any order.
    int files = 100000;
    int rounds = 5;
    int copies = 0;
    int positional = 0;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--folder" && i + 1 < argc) {
            folder = argv[++i];
            continue;
        }
        if ((argument == "--files" || argument == "--rounds") && i + 1 < argc)
            (argument == "--files" ? files : rounds) = std::atoi(argv[++i]);
        else if (argument == "--copies" && i + 1 < argc)
            copies = std::atoi(argv[++i]);
        else if (positional++ == 0)
            files = std::atoi(argv[i]);
        else
            rounds = std::atoi(argv[i]);
    }
    rounds = std::max(1, rounds);
    // --copies C: the undo of a Copy run of `files` files each copied C times instead.
    if (copies > 0)
        return CopiesBench(files, copies);
    // --folder PATH: runs in that folder, whose files it leaves as it found them.
    if (!folder.empty())
        return FolderBench(folder, rounds);
    TScratch scratch;
    const std::string path = scratch / "folder";
    ::mkdir(path.c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo_%06d.jpg", i);
        const int fd = ::open((path + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ::close(fd);
    }
    const TJournal journal(scratch / "state");
    TPosixFileSystem layer;
    std::printf("%d files, %d rounds, load average before: %s\n", files, rounds,
                LoadAverage().c_str());

    // Each round: a plain run and the bare loop back, then a journalled run and its undo. The
    // machine is shared, so both the best of the rounds and the median of each round's own
    // ratio (its two runs measured back to back) are given.
    double plain = 1e300, bare = 1e300, journalled = 1e300, undo = 1e300;
    std::vector<double> runRatios, undoRatios;
    for (int round = 0; round < rounds; ++round) {
        const double p = InsertRun(nullptr, layer, path);
        const double b = BareLoop(layer, path);
        const double j = InsertRun(&journal, layer, path);
        const double u = UndoLatest(journal, layer);
        std::printf(
            "round %d: run %.1f ms, with journal %.1f ms; bare loop %.1f ms, undo %.1f ms\n",
            round + 1, p, j, b, u);
        plain = std::min(plain, p);
        bare = std::min(bare, b);
        journalled = std::min(journalled, j);
        undo = std::min(undo, u);
        runRatios.push_back(j / p);
        undoRatios.push_back(u / b);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    std::printf("Insert with journal / without: %.3f best, %.3f median of rounds (target %s)\n",
                journalled / plain, median(runRatios), RecordLimit.Text().c_str());
    std::printf("Undo / bare renameat2 loop:     %.3f best, %.3f median of rounds (target %s)\n",
                undo / bare, median(undoRatios), UndoLimit.Text().c_str());
    // The best of each side, and the median of the rounds' own ratios held to the target.
    Result(Bench, "run with its record " + std::to_string(files), Duration(journalled),
           Duration(plain) + " without", median(runRatios), RecordLimit.Text(),
           RecordLimit.Met(median(runRatios)));
    Result(Bench, "undo of renames " + std::to_string(files), Duration(undo),
           Duration(bare) + " renameat2", median(undoRatios), UndoLimit.Text(),
           UndoLimit.Met(median(undoRatios)));
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return 0;
}
