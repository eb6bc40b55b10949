// A run of five steps (Replace, Case, Insert, Remove, Rename) against a run of one Insert step,
// each over 100,000 selected empty files in a folder of its own, in the same run: what the
// steps add to a rename that the system call costs anyway. The Insert page alone is shown too.
// Prints the best of a few rounds of each and the ratio.
// Usage: StepsBench [rounds]

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/run/Executor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quavine;

namespace {

using quavine::bench::MsSince;
using quavine::bench::TClock;
using quavine::bench::TLimit;
using quavine::bench::TScratch;

// Each round builds three folders with the same file names, renames the files of each once through
// ExecuteWith, and deletes all three. RunMs times a single run and throws if any file was not
// done, which main turns into an error message and exit status 1. The shortest time of each kind
// is kept across the rounds, and the ratio is formed only after the last round.
const char* const Bench = "StepsBench";
// With five steps at 410 ms and one at 400 ms the ratio is 1.025 and the limit is met; at 430 ms
// it is 1.075 and missed.
constexpr TLimit StepsLimit{1.05, ""};
constexpr int Files = 100'000;

std::vector<std::string> MakeFolder(const std::string& path)
{
    std::filesystem::create_directories(path);
    std::vector<std::string> names;
    names.reserve(Files);
    char name[40];
    for (int i = 0; i < Files; ++i) {
        std::snprintf(name, sizeof name, "IMG_%06d_holiday.jpg", i);
        const std::string full = path + "/" + name;
        // O_EXCL makes a file that already exists an error, so a leftover is never taken for a
        // fresh one.
        const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot create " + full);
        ::close(fd);
        names.emplace_back(name);
    }
    return names;
}

std::vector<TRunStep> FiveSteps()
{
    std::vector<TRunStep> steps(5);
    steps[0].Operation = opReplace;
    // The group keeps the digits between the underscores, and $1 puts them back between spaces:
    // IMG_000042_holiday becomes IMG 000042 holiday.
    steps[0].Parameters.ReplaceFind = "_(\\d+)_";
    steps[0].Parameters.ReplaceWith = " $1 ";
    steps[0].Parameters.ReplaceRegularExpression = true;
    steps[1].Operation = opCase;
    steps[1].Parameters.CaseMode = cmTitle;
    steps[2].Operation = opInsert;
    steps[2].Parameters.InsertString = "2024 ";
    steps[3].Operation = opRemove;
    steps[3].Parameters.RemoveHowMuch = 4;
    steps[4].Operation = opRename;
    steps[4].Parameters.RenameName = "Trip";
    steps[4].Parameters.RenameSeparator = "-";
    // Six digits leave room to number all 100,000 files without a wider number.
    steps[4].Parameters.RenameDigits = 6;
    return steps;
}

std::vector<TRunStep> OneInsert()
{
    std::vector<TRunStep> steps(1);
    steps[0].Operation = opInsert;
    // The same text as in FiveSteps and RunMs, so all three kinds of run insert the same thing.
    steps[0].Parameters.InsertString = "2024 ";
    return steps;
}

double RunMs(const std::string& folder, const std::vector<std::string>& names,
             std::int32_t operation, const std::vector<TRunStep>& steps)
{
    // One flag per name, all set, which is why the check after the run can expect Done to equal
    // names.size().
    const std::vector<std::uint8_t> selected(names.size(), 1);
    TExecuteInput input;
    input.Folder = folder;
    input.Names = names;
    input.Selected = selected;
    input.Operation = operation;
    // The opInsert run passes no steps, so its text has to come from here.
    input.Parameters.InsertString = "2024 ";
    input.Steps = steps;
    TPosixFileSystem fs;
    TRunHooks hooks;
    // The clock starts once the input, file system and hooks exist, so only ExecuteWith is timed.
    const auto start = TClock::now();
    const TRunSummary summary = ExecuteWith(input, fs, hooks);
    const double ms = MsSince(start);
    // A run that left files out would do less work and look faster, so its time is thrown away
    // with the whole benchmark.
    if (summary.Refused != 0 || summary.Beeps != 0 || summary.Done != names.size())
        throw std::runtime_error("the run refused " + std::to_string(summary.Refused) + " files");
    return ms;
}

struct TBest
{
    // Larger than any real time, so the first Take replaces it.
    double Ms = 1e300;
    void Take(double ms) { Ms = std::min(Ms, ms); }
};

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number, and max raises that to 1, so each TBest receives
    // at least one time.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    try {
        std::printf("load average at the start: %s\n", quavine::bench::LoadAverage().c_str());
        const TScratch scratch;
        const std::vector<TRunStep> five = FiveSteps();
        const std::vector<TRunStep> one = OneInsert();
        TBest fiveBest;
        TBest oneBest;
        TBest pageBest;
        for (int round = 0; round < rounds; ++round) {
            const std::string fiveFolder = scratch / "five";
            const std::string oneFolder = scratch / "one";
            const std::string pageFolder = scratch / "page";
            // Names depend only on the index, so this one list serves all three folders.
            const auto names = MakeFolder(fiveFolder);
            MakeFolder(oneFolder);
            MakeFolder(pageFolder);
            // Each round another goes first, so that none always meets a warmer cache.
            for (int i = 0; i < 3; ++i) {
                // Round 0 runs five, one, page; round 1 one, page, five; round 2 page, five, one.
                switch ((i + round) % 3) {
                case 0:
                    fiveBest.Take(RunMs(fiveFolder, names, opSteps, five));
                    break;
                case 1:
                    oneBest.Take(RunMs(oneFolder, names, opSteps, one));
                    break;
                default:
                    pageBest.Take(RunMs(pageFolder, names, opInsert, {}));
                    break;
                }
            }
            // The files now carry new names, and without this they would sit beside the next
            // round's fresh ones.
            for (const std::string& folder : {fiveFolder, oneFolder, pageFolder})
                std::filesystem::remove_all(folder);
        }
        std::printf("%d empty files (best of %d):\n", Files, rounds);
        std::printf("  five steps          %9.1f ms\n", fiveBest.Ms);
        std::printf("  one Insert step     %9.1f ms\n", oneBest.Ms);
        std::printf("  the Insert page     %9.1f ms\n", pageBest.Ms);
        // The two best times may come from different rounds.
        std::printf("  ratio five/one      %9.3f   (target %s)\n", fiveBest.Ms / oneBest.Ms,
                    StepsLimit.Text().c_str());
        quavine::bench::RatioResult(Bench, "Five steps " + std::to_string(Files), fiveBest.Ms,
                                    oneBest.Ms, " one Insert step", StepsLimit);
        std::printf("load average at the end: %s\n", quavine::bench::LoadAverage().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "StepsBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
