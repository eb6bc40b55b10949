// The command line's run of Insert over a big folder, from process start to exit, against the
// engine's journalled run of the same renames in this process, and against mmv and perl's
// rename where they are installed (Debian's `mmv` and `rename` packages; neither is needed
// otherwise). Each round renames the folder and puts it back untimed before the next.

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/history/Undo.h"
#include "engine/session/JournalledRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace quavine;
using namespace quavine::bench;

namespace {

const char* const Bench = "CliBench";

// The program over the engine alone: what starting a process, reading the command line, listing
// and sorting the folder and printing the report may cost on top of the run itself.
constexpr TLimit ProgramLimit{1.10, ""};
// Against the other tools the program is to be faster.
constexpr TLimit PeerLimit{1.0, ""};

class TNoTrash final : public TTrash
{
public:
    int MoveToTrash(int, const std::string&, const std::string&) override { return ENOTSUP; }
};

/// Runs `argv` with its standard input from `input` (or /dev/null) and its output to /dev/null,
/// in `folder`; the time from spawn to exit, or a negative time when it failed.
double Spawn(const std::vector<std::string>& argv, const std::string& folder,
             const std::vector<std::string>& environment, const std::string& input = "/dev/null")
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
        envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), environment.begin(), environment.end());
    std::vector<char*> env;
    for (std::string& e : envStrings)
        env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const auto start = TClock::now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double ms = MsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

bool Installed(const char* program)
{
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void UndoLatest(const TJournal& journal)
{
    const std::optional<TJournalRecord> latest = LatestUndoable(journal.History());
    TPosixFileSystem layer;
    TNoTrash trash;
    if (!latest || !Undo(journal, latest->Id, layer, trash, {}))
        throw std::runtime_error("the run could not be undone");
}

double EngineRun(const TJournal& journal, const std::string& path, std::size_t files)
{
    const auto start = TClock::now();
    TPosixFileSystem layer;
    TListing listing = layer.ListFolder(path).Value();
    const std::vector<std::uint8_t> selected(listing.Names.size(), 1);
    TExecuteInput input;
    input.Folder = path;
    input.Names = listing.Names;
    input.Selected = selected;
    input.Operation = opInsert;
    input.Parameters.InsertString.assign("new_");
    const TExpected<TJournalledRun> run = RunJournalled(journal, input, listing.Inodes, layer, {});
    const double ms = MsSince(start);
    if (!run)
        throw std::runtime_error("the engine's run could not be recorded: " +
                                 std::to_string(run.Error()));
    if (run->Summary.Done != files)
        throw std::runtime_error("the engine renamed " + std::to_string(run->Summary.Done) +
                                 " of " + std::to_string(files) + " files, refused " +
                                 std::to_string(run->Summary.Refused));
    return ms;
}

/// Takes the "new_" off every name that has it; how many had it.
std::size_t PutBack(const std::string& path)
{
    std::vector<std::string> renamed;
    {
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
        while (const dirent* entry = dir ? ::readdir(dir.get()) : nullptr)
            if (std::string_view(entry->d_name).starts_with("new_"))
                renamed.emplace_back(entry->d_name);
    }
    for (const std::string& name : renamed)
        ::rename((path + "/" + name).c_str(), (path + "/" + name.substr(4)).c_str());
    return renamed.size();
}

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int Measure(int argc, char** argv)
{
    std::size_t files = 100000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string argument = argv[i];
        if (argument == "--files")
            files = static_cast<std::size_t>(std::atol(argv[i + 1]));
        else if (argument == "--rounds")
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    TScratch scratch;
    const std::string path = scratch / "folder";
    ::mkdir(path.c_str(), 0755);
    std::string names;
    for (std::size_t i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file %06zu.txt", i);
        ::close(::open((path + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        names += name;
        names.push_back('\0');
    }
    // perl's rename reads the names from its input: so many would not fit on a command line.
    const std::string nameList = scratch / "names";
    {
        const int fd = ::open(nameList.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        (void)!::write(fd, names.data(), names.size());
        ::close(fd);
    }
    const std::string state = scratch / "state";
    const TJournal journal(state + "/Belvarn/Quavine");
    const std::vector<std::string> environment{"XDG_STATE_HOME=" + state,
                                               "XDG_CONFIG_HOME=" + scratch / "config"};
    const bool mmv = Installed("mmv");
    const bool rename = Installed("rename");
    std::printf("%zu files, %d rounds, load average before: %s\n", files, rounds,
                LoadAverage().c_str());

    std::vector<double> engine, program, mmvTimes, renameTimes;
    for (int round = 0; round < rounds; ++round) {
        engine.push_back(EngineRun(journal, path, files));
        UndoLatest(journal);
        const double ms =
            Spawn({QUAVINE_PROGRAM, "--run", "--insert", "new_", path}, path, environment);
        if (ms < 0 || CountFiles(path) != files)
            throw std::runtime_error("the program's run failed");
        program.push_back(ms);
        UndoLatest(journal);
        if (mmv) {
            const double m = Spawn({"mmv", "-r", "*", "new_#1"}, path, {});
            if (m < 0 || Spawn({"mmv", "-r", "new_*", "#1"}, path, {}) < 0)
                throw std::runtime_error("mmv failed");
            mmvTimes.push_back(m);
        }
        if (rename) {
            const double r = Spawn({"rename", "-0", "s/^/new_/"}, path, {}, nameList);
            if (r < 0)
                throw std::runtime_error("rename failed");
            // Put back untimed, name by name.
            if (PutBack(path) != files)
                throw std::runtime_error("perl's rename did not rename every file");
            renameTimes.push_back(r);
        }
    }
    const double engineMs = Median(engine);
    const double programMs = Median(program);
    const std::string what = "quavine --run --insert over " + std::to_string(files) + " files";
    RatioResult(Bench, what, programMs, engineMs, " engine", ProgramLimit);
    if (mmv)
        RatioResult(Bench, what + " vs mmv", programMs, Median(mmvTimes), " mmv", PeerLimit);
    else
        std::printf("mmv is not installed (apt-get install mmv)\n");
    if (rename)
        RatioResult(Bench, what + " vs rename", programMs, Median(renameTimes), " perl rename",
                    PeerLimit);
    else
        std::printf("perl's rename is not installed (apt-get install rename)\n");
    std::printf("load average after: %s\n", LoadAverage().c_str());
    return 0;
}

int main(int argc, char** argv)
{
    // Caught here so that the scratch folder of 100,000 files is removed on the way out.
    try {
        return Measure(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "CliBench: %s\n", error.what());
        return 1;
    }
}
