// The batch executor against bare system calls on identical folders, in the same run:
//  - Insert over 100,000 selected empty files against a loop of renameat2 calls;
//  - Copy over 10,000 files of 4 KiB, listed first as the window lists them, against a loop of
//    the system calls a copy needs, and
//    against cp -n --preserve=mode,timestamps (once per file, the same job in the same folder,
//    and once for all files into a sibling folder, the tool's best case).
// Prints the best of a few rounds of each and the ratios.
// Usage: ExecutorBench [rounds [insert|copy]]

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/run/Executor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

// Builds folders of identical files, runs the executor on one and a bare equivalent on another,
// and prints the best time of each with their ratios. BenchInsert and BenchCopy drive the rounds:
// MakeFolder prepares the input, the functions ending in Ms each time one contender, TBest keeps
// the smallest time, and RemoveFolder clears up before the next round. Because the contenders
// change their folders, each measured run needs a freshly made one. Failures travel as exceptions
// to main, which prints them and returns 1.
extern char** environ;

using namespace quavine;

namespace {

using quavine::bench::MsSince;
using quavine::bench::TClock;
using quavine::bench::TLimit;
using quavine::bench::TScratch;

const char* const Bench = "ExecutorBench";

// The targets: Execute against the bare system calls, and a copy against cp's.
constexpr TLimit InsertLimit{1.15, ""};
constexpr TLimit CopyLimit{1.15, ""};
/// Below cp run once per file: the same job as a shell loop does it.
constexpr double BelowCp = 1;

constexpr int InsertFiles = 100'000;
constexpr int CopyFiles = 10'000;
constexpr std::size_t CopySize = 4096;

/// A folder of `count` files of `size` bytes each; gives their names in sorted order.
std::vector<std::string> MakeFolder(const std::string& path, int count, std::size_t size)
{
    std::filesystem::create_directories(path);
    const std::string data(size, 'q');
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "file-%06d.dat", i);
        const std::string full = path + "/" + name;
        // O_EXCL makes a leftover file an error, so a folder that an earlier round failed to clear
        // cannot pass for a fresh one.
        const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // An empty file skips the write altogether; otherwise a short write counts as a failure,
        // because every file must hold exactly `size` bytes for the runs to be comparable.
        if (fd < 0 || (size > 0 && ::write(fd, data.data(), size) != static_cast<ssize_t>(size)))
            throw std::runtime_error("cannot create " + full);
        ::close(fd);
        names.emplace_back(name);
    }
    return names;
}

void RemoveFolder(const std::string& path)
{
    std::filesystem::remove_all(path);
}

double ExecuteMs(const std::string& folder, const std::vector<std::string>& names,
                 std::int32_t operation, const TParameters& parameters)
{
    const std::vector<std::uint8_t> selected(names.size(), 1);
    TExecuteInput input{folder, names, selected, operation, parameters};
    TPosixFileSystem fs;
    // Listed by the layer first, as the window lists: a copy checks that each file is still the
    // one the listing showed.
    const TExpected<TListing> read = fs.ListFolder(folder);
    if (!read)
        throw std::runtime_error("cannot list " + folder);
    const TListing& listing = *read;
    std::unordered_map<std::string, std::uint64_t> listed;
    for (std::size_t i = 0; i < listing.Names.size() && i < listing.Inodes.size(); ++i)
        listed.emplace(listing.Names[i], listing.Inodes[i]);
    std::vector<std::uint64_t> inodes;
    for (const std::string& name : names)
        inodes.push_back(listed[name]);
    input.Inodes = inodes;
    const auto start = TClock::now();
    const TExecuteResult result = Execute(input, fs, [] {});
    const double ms = MsSince(start);
    if (result.Beeps != 0)
        throw std::runtime_error("Execute refused " + std::to_string(result.Beeps) + " files");
    return ms;
}

double BareRenameMs(const std::string& folder, const std::vector<std::string>& names)
{
    // The new names are built ahead of the clock, which leaves the timed loop with little more
    // than the system calls.
    std::vector<std::string> newNames;
    newNames.reserve(names.size());
    for (const std::string& name : names)
        newNames.push_back("new-" + name);
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const auto start = TClock::now();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (::renameat2(dir, names[i].c_str(), dir, newNames[i].c_str(), RENAME_NOREPLACE) != 0)
            throw std::runtime_error("renameat2 failed");
    const double ms = MsSince(start);
    ::close(dir);
    return ms;
}

/// What the layer does for one copy, without the layer: open, check, unnamed file, data,
/// mode, times, link.
double BareCopyMs(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> newNames;
    newNames.reserve(names.size());
    // Cuts the four characters of ".dat" and puts the number before the extension:
    // "file-000007.dat" gives "file-000007_001.dat". This relies on the names MakeFolder makes.
    for (const std::string& name : names)
        newNames.push_back(name.substr(0, name.size() - 4) + "_001.dat");
    const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const auto start = TClock::now();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int source =
            ::openat(dir, names[i].c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat status;
        ::fstat(source, &status);
        // O_TMPFILE creates a file with no name in the folder's own file system, so the copy
        // becomes visible only at linkat, when its data, mode and times are in place. Being on the
        // same file system is also what allows the link.
        const int target = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        off_t left = status.st_size;
        // copy_file_range may copy less than it was asked to, so the loop goes on with the
        // remainder; the null offsets let both descriptors advance by themselves. A result of 0
        // means the source ended before the size fstat gave, and without the check for it the loop
        // would never finish.
        while (left > 0) {
            const ssize_t done =
                ::copy_file_range(source, nullptr, target, nullptr, static_cast<size_t>(left), 0);
            if (done <= 0)
                throw std::runtime_error("copy_file_range failed");
            left -= done;
        }
        ::fchmod(target, status.st_mode & 07777);
        // Set after the data, since writing to the target would move its modification time again.
        const timespec times[2] = {status.st_atim, status.st_mtim};
        ::futimens(target, times);
        // linkat must follow this /proc link to reach the unnamed file; without AT_SYMLINK_FOLLOW
        // it would try to link the symbolic link itself. It fails when the new name exists, so
        // nothing is replaced.
        const std::string proc = "/proc/self/fd/" + std::to_string(target);
        if (::linkat(AT_FDCWD, proc.c_str(), dir, newNames[i].c_str(), AT_SYMLINK_FOLLOW) != 0)
            throw std::runtime_error("linkat failed");
        ::close(target);
        ::close(source);
    }
    const double ms = MsSince(start);
    ::close(dir);
    return ms;
}

// Starts the program named by the first argument, found through PATH, and waits for it. The list
// is taken by value because argv needs writable pointers into its strings, which must stay alive
// and unmoved until the process has been started.
void Spawn(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start cp");
    int status = 0;
    // An exit status is meaningful only after a normal exit, so WIFEXITED is tested before
    // WEXITSTATUS; death by a signal counts as a failure too.
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cp failed");
}

/// cp once per file under the new name in the same folder: the same job, as a shell loop does it.
double CpEachMs(const std::string& folder, const std::vector<std::string>& names)
{
    const auto start = TClock::now();
    for (const std::string& name : names)
        Spawn({"cp", "-n", "--preserve=mode,timestamps", folder + "/" + name,
               folder + "/" + name.substr(0, name.size() - 4) + "_001.dat"});
    return MsSince(start);
}

/// cp once for all files into a sibling folder: one process, the tool's best case.
double CpAllMs(const std::string& folder, const std::vector<std::string>& names)
{
    const std::string target = folder + "-out";
    std::filesystem::create_directories(target);
    // With -t the target comes first and the sources can simply be appended. They all travel in
    // one argument list, which must fit the system's limit: 10,000 paths of about 53 characters
    // and a terminator come to some 540 KB.
    std::vector<std::string> arguments{"cp", "-n", "--preserve=mode,timestamps", "-t", target};
    for (const std::string& name : names)
        arguments.push_back(folder + "/" + name);
    const auto start = TClock::now();
    Spawn(std::move(arguments));
    const double ms = MsSince(start);
    // Cleared outside the timed span. If the copies stayed, cp -n would skip them in the next
    // round and its time would mean nothing.
    RemoveFolder(target);
    return ms;
}

struct TBest
{
    // Starts far above a real time, so the first one taken always replaces it.
    double Ms = 1e300;
    void Take(double ms) { Ms = std::min(Ms, ms); }
};

void BenchInsert(const std::string& root, int rounds)
{
    TParameters insert;
    insert.InsertString = "new-";
    TBest insertLayer;
    TBest insertBare;
    for (int round = 0; round < rounds; ++round) {
        const std::string layerFolder = root + "/insert-layer";
        const std::string bareFolder = root + "/insert-bare";
        const auto names = MakeFolder(layerFolder, InsertFiles, 0);
        MakeFolder(bareFolder, InsertFiles, 0);
        // Alternate which goes first so that neither always meets a warmer cache.
        if (round % 2 == 0) {
            insertBare.Take(BareRenameMs(bareFolder, names));
            insertLayer.Take(ExecuteMs(layerFolder, names, opInsert, insert));
        } else {
            insertLayer.Take(ExecuteMs(layerFolder, names, opInsert, insert));
            insertBare.Take(BareRenameMs(bareFolder, names));
        }
        RemoveFolder(layerFolder);
        RemoveFolder(bareFolder);
    }
    std::printf("Insert, %d empty files (best of %d):\n", InsertFiles, rounds);
    std::printf("  Execute            %9.1f ms\n", insertLayer.Ms);
    std::printf("  bare renameat2     %9.1f ms\n", insertBare.Ms);
    std::printf("  ratio Execute/bare %9.3f   (target %s)\n", insertLayer.Ms / insertBare.Ms,
                InsertLimit.Text().c_str());
    quavine::bench::RatioResult(Bench, "Insert " + std::to_string(InsertFiles), insertLayer.Ms,
                                insertBare.Ms, " renameat2", InsertLimit);
}

void BenchCopy(const std::string& root, int rounds)
{
    TParameters copy;
    copy.CopySeparator = "_";
    TBest copyLayer;
    TBest copyBare;
    TBest cpEach;
    TBest cpAll;
    for (int round = 0; round < rounds; ++round) {
        const std::string layerFolder = root + "/copy-layer";
        const std::string bareFolder = root + "/copy-bare";
        const std::string cpFolder = root + "/copy-cp";
        const std::string cpAllFolder = root + "/copy-cp-all";
        const auto names = MakeFolder(layerFolder, CopyFiles, CopySize);
        MakeFolder(bareFolder, CopyFiles, CopySize);
        if (round == 0)
            MakeFolder(cpFolder, CopyFiles, CopySize);
        MakeFolder(cpAllFolder, CopyFiles, CopySize);
        const std::vector<std::function<void()>> runs{
            [&] { copyLayer.Take(ExecuteMs(layerFolder, names, opCopy, copy)); },
            [&] { copyBare.Take(BareCopyMs(bareFolder, names)); },
            [&] {
                if (round == 0) // ten thousand processes: once is enough to see the gap
                    cpEach.Take(CpEachMs(cpFolder, names));
            },
            [&] { cpAll.Take(CpAllMs(cpAllFolder, names)); },
        };
        for (std::size_t i = 0; i < runs.size(); ++i)
            runs[(i + static_cast<std::size_t>(round)) % runs.size()]();
        for (const std::string& folder : {layerFolder, bareFolder, cpFolder, cpAllFolder})
            RemoveFolder(folder);
    }
    std::printf("Copy, %d files of %zu bytes (best of %d):\n", CopyFiles, CopySize, rounds);
    std::printf("  Execute            %9.1f ms\n", copyLayer.Ms);
    std::printf("  bare system calls  %9.1f ms\n", copyBare.Ms);
    std::printf("  cp, once per file  %9.1f ms   (first round only)\n", cpEach.Ms);
    std::printf("  cp, once for all   %9.1f ms   (into a sibling folder)\n", cpAll.Ms);
    std::printf("  ratio Execute/bare %9.3f   (target %s)\n", copyLayer.Ms / copyBare.Ms,
                CopyLimit.Text().c_str());
    std::printf("  ratio Execute/cp   %9.3f   per file (target < %s); %.3f against one cp for "
                "all\n",
                copyLayer.Ms / cpEach.Ms, quavine::bench::Number(BelowCp).c_str(),
                copyLayer.Ms / cpAll.Ms);
    const std::string files = " " + std::to_string(CopyFiles);
    quavine::bench::RatioResult(Bench, "Copy" + files, copyLayer.Ms, copyBare.Ms,
                                " bare system calls", CopyLimit);
    quavine::bench::Result(
        Bench, "Copy against cp once per file" + files, quavine::bench::Duration(copyLayer.Ms),
        quavine::bench::Duration(cpEach.Ms) + " cp", copyLayer.Ms / cpEach.Ms,
        "< " + quavine::bench::Number(BelowCp), copyLayer.Ms / cpEach.Ms < BelowCp);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    try {
        std::printf("load average at the start: %s\n", quavine::bench::LoadAverage().c_str());
        const TScratch scratch;
        const std::string root = scratch.Path();

        if (only != "copy")
            BenchInsert(root, rounds);
        if (only != "insert")
            BenchCopy(root, rounds);
        std::printf("load average at the end: %s\n", quavine::bench::LoadAverage().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ExecutorBench: %s\n", error.what());
        return 1;
    }
    return 0;
}
