// The plan of a Replace run with a one-group regular expression against the plan of an Insert
// run on the same 100,000 names, side by side in one run: both through the executor, against a
// file-system layer that accepts every rename without touching anything, so that only the new
// names are computed. Prints the best of a few rounds of each and the ratio. Then the
// pathological case: nested quantifiers that backtrack without end, "(a+)+b", over 100,000 names
// of 16 "a"s that a "-b" follows, each of which the matcher must give up on within its limits.
// Usage: ReplaceBench [rounds]

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "engine/fs/AcceptingFileSystem.h"
#include "engine/run/Executor.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace quavine;

namespace {

using quavine::bench::MsSince;
using quavine::bench::TClock;
using quavine::bench::TLimit;

const char* const Bench = "ReplaceBench";

// The targets: a regular expression against a plain insert, and the matcher giving up on a
// pattern that backtracks without end.
constexpr TLimit ReplaceLimit{3, ""};
constexpr TLimit PathologicalLimit{5000, "ms"};

constexpr int Names = 100'000;

std::vector<std::string> MakeNames()
{
    std::vector<std::string> names;
    names.reserve(Names);
    char name[64];
    for (int i = 0; i < Names; ++i) {
        std::snprintf(name, sizeof name, "IMG_%06d holiday at the sea.jpg", i);
        names.emplace_back(name);
    }
    return names;
}

/// Names of 16 "a"s, then "-b" (so that the pattern's last letter is there to be looked for),
/// then a number that keeps them apart.
std::vector<std::string> MakePathologicalNames()
{
    std::vector<std::string> names;
    names.reserve(Names);
    char name[64];
    for (int i = 0; i < Names; ++i) {
        std::snprintf(name, sizeof name, "aaaaaaaaaaaaaaaa-b %06d.txt", i);
        names.emplace_back(name);
    }
    return names;
}

/// The time of a run in which the matcher gives up on every name, and a check that it did.
double PathologicalMs(const std::vector<std::string>& names, const TParameters& parameters)
{
    const std::vector<std::uint8_t> selected(names.size(), 1);
    const TExecuteInput input{"/nowhere", names, selected, opReplace, parameters};
    TAcceptingFileSystem fs;
    const auto start = TClock::now();
    const TExecuteResult result = Execute(input, fs, [] {});
    const double ms = MsSince(start);
    if (result.Files.size() != names.size() ||
        std::any_of(result.Files.begin(), result.Files.end(),
                    [](const TFileOutcome& f) { return f.Error != TooCostlyError; }))
        throw std::runtime_error("the matcher did not give up on every name");
    return ms;
}

/// The time of one run and a check that it renamed every name as expected.
double PlanMs(const std::vector<std::string>& names, std::int32_t operation,
              const TParameters& parameters, const std::string& firstNewName)
{
    const std::vector<std::uint8_t> selected(names.size(), 1);
    const TExecuteInput input{"/nowhere", names, selected, operation, parameters};
    TAcceptingFileSystem fs;
    const auto start = TClock::now();
    const TExecuteResult result = Execute(input, fs, [] {});
    const double ms = MsSince(start);
    if (result.Beeps != 0 || result.Files.size() != names.size() ||
        result.Files.front().NewName != firstNewName)
        throw std::runtime_error("the run did not give the expected names");
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("load average at the start: %s\n", quavine::bench::LoadAverage().c_str());
    const std::vector<std::string> names = MakeNames();

    TParameters insert;
    insert.InsertString = "2024 ";
    insert.InsertFrom = 1;
    TParameters replace;
    replace.ReplaceFind = "^IMG_(\\d+)";
    replace.ReplaceWith = "photo-$1";
    replace.ReplaceRegularExpression = true;
    replace.ReplaceMatchCase = true;

    double bestInsert = 1e300;
    double bestReplace = 1e300;
    for (int round = 0; round < rounds; ++round) {
        // Alternated, so that both see the same state of the machine.
        bestInsert = std::min(
            bestInsert, PlanMs(names, opInsert, insert, "2024 IMG_000000 holiday at the sea.jpg"));
        bestReplace = std::min(
            bestReplace, PlanMs(names, opReplace, replace, "photo-000000 holiday at the sea.jpg"));
    }
    std::printf("names: %d, rounds: %d (best of each)\n", Names, rounds);
    std::printf("insert plan:  %8.1f ms\n", bestInsert);
    std::printf("replace plan: %8.1f ms  (regular expression with one group)\n", bestReplace);
    std::printf("ratio replace/insert: %.2f (target %s)\n", bestReplace / bestInsert,
                ReplaceLimit.Text().c_str());
    quavine::bench::RatioResult(Bench, "Replace with one group " + std::to_string(Names),
                                bestReplace, bestInsert, " Insert", ReplaceLimit);

    TParameters pathological;
    pathological.ReplaceFind = "(a+)+b";
    pathological.ReplaceWith = "x";
    pathological.ReplaceRegularExpression = true;
    pathological.ReplaceMatchCase = true;
    const std::vector<std::string> hard = MakePathologicalNames();
    double bestHard = 1e300;
    for (int round = 0; round < std::min(rounds, 3); ++round)
        bestHard = std::min(bestHard, PathologicalMs(hard, pathological));
    std::printf("pathological plan: %8.1f ms  ((a+)+b over %d names of 16 a's, every one refused"
                " as too costly; target %s)\n",
                bestHard, Names, PathologicalLimit.Text().c_str());
    quavine::bench::TimeResult(Bench, "(a+)+b given up on " + std::to_string(Names), bestHard,
                               PathologicalLimit);
    std::printf("load average at the end: %s\n", quavine::bench::LoadAverage().c_str());
    return 0;
}
