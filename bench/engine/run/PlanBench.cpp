// The plan of an Insert over 100,000 names under each kind of folder rules (none, NTFS for
// Windows, exFAT, FAT through fusefat, and FAT that drops trailing dots) against the executor
// computing the same names alone, in one run: what a plan pays for knowing the file system.
// The folder is made in memory, so only the plan is timed. Prints the best of a few rounds.
// Usage: PlanBench [--files N] [rounds]

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "engine/fs/AcceptingFileSystem.h"
#include "engine/run/Plan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace quavine;

namespace {

using quavine::bench::MsSince;
using quavine::bench::TClock;

struct TKind
{
    const char* Name;
    TFolderRules Rules;
};

} // namespace

int main(int argc, char** argv)
{
    int files = 100'000;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
            files = std::atoi(argv[++i]);
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(files));
    for (int i = 0; i < files; ++i)
        names.push_back((i % 10 == 0 ? "Caf\xC3\xA9 " : "IMG_") + std::to_string(100000 + i) +
                        ".jpg");
    const auto shared = std::make_shared<const std::vector<std::string>>(names);
    const std::vector<std::uint8_t> selected(names.size(), 1);
    TExecuteInput input;
    input.Folder = "/in-memory";
    input.Names = *shared;
    input.Selected = selected;
    input.Operation = opInsert;
    input.Parameters.InsertString = "x";
    input.Parameters.InsertFrom = 1;

    double alone = 1e300;
    TAcceptingFileSystem yes;
    for (int round = 0; round < rounds; ++round) {
        const auto start = TClock::now();
        ExecuteWith(input, yes, {});
        alone = std::min(alone, MsSince(start));
    }

    TFolderRules ntfs;
    ntfs.RefusesWindowsCharacters = ntfs.RequiresUtf8 = ntfs.RefusesTrailingDotOrBlank = true;
    ntfs.RefusesReservedNames = ntfs.LengthInUtf16 = true;
    TFolderRules exfat;
    exfat.IgnoresCase = exfat.RefusesWindowsCharacters = exfat.RequiresUtf8 = true;
    exfat.LengthInUtf16 = true;
    // exFAT's drivers fold by the volume's up-case table, the others by Unicode's lower case.
    TFolderRules exfatTable = exfat;
    exfatTable.Folding = TCaseFolding::cfUpCaseTable;
    TFolderRules fusefat = exfat;
    fusefat.RefusesHighBytes = true;
    fusefat.RequiresUtf8 = false;
    TFolderRules vfat = exfat;
    vfat.StripsTrailingDotsAndBlanks = true;
    const std::vector<TKind> kinds = {
        {"no rules (POSIX names)", {}},         {"NTFS with windows_names", ntfs},
        {"ignoring case by lower case", exfat}, {"exFAT (its up-case table)", exfatTable},
        {"FAT through fusefat", fusefat},       {"FAT dropping trailing dots", vfat}};
    std::printf("%d names, Insert, best of %d rounds; executor alone %.1f ms; load average %s\n",
                files, rounds, alone, quavine::bench::LoadAverage().c_str());
    double none = 0;
    for (const TKind& kind : kinds) {
        TFolderEntries entries;
        entries.Names = names;
        entries.Types.assign(names.size(), TEntryType::etFile);
        entries.Rules = kind.Rules;
        const TFolderIndex index(std::move(entries), shared);
        double best = 1e300;
        for (int round = 0; round < rounds; ++round) {
            const auto start = TClock::now();
            const TPlan plan = MakePlan(input, index, shared);
            best = std::min(best, MsSince(start));
            if (plan.Renamed + plan.Refused != static_cast<std::size_t>(files))
                std::fprintf(stderr, "check failed: the plan has a row for every file\n");
        }
        if (none == 0)
            none = best;
        std::printf("%-34s %8.1f ms  %5.2f x executor  %5.2f x no rules\n", kind.Name, best,
                    best / alone, best / none);
        // No target of its own: the Preview's is PreviewBench's.
        quavine::bench::Result("PlanBench", std::string(kind.Name) + " " + std::to_string(files),
                               quavine::bench::Duration(best),
                               quavine::bench::Duration(alone) + " executor", best / alone, "",
                               std::nullopt);
    }
    return 0;
}
