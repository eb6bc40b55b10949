// A copy makes what the listing showed: a file put in the listed one's place after the listing,
// a link to a secret above all, is refused rather than copied.

#include "engine/fs/PosixFileSystem.h"
#include "engine/outcome/PlanReason.h"
#include "engine/session/JournalledRun.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/JournalFixtures.h"

#include <cerrno>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quavine;
using namespace quavine::test_support;

struct TSwapCase
{
    const char* What;
    /// Done to b.txt between the listing and the run, in the folder and the scratch folder.
    std::function<void(TTempFolder& folder, TTempFolder& elsewhere)> Swap;
    /// What b001.txt holds after the run; empty: it is not made.
    std::string Copied;
};

/// Returns once the clock the kernel stamps files with has moved past `folder`'s last change:
/// waited for rather than slept, since the tick's length is the kernel's.
void WaitPastLastChange(const std::string& folder)
{
    struct stat status = {};
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    const auto after = [](const timespec& a, const timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    const timespec last = after(status.st_ctim, status.st_mtim) ? status.st_ctim : status.st_mtim;
    timespec now = {};
    while (::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && !after(now, last))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(CopyAsListed, AFilePutInTheListedOnesPlaceIsNotCopied)
{
    const std::vector<TSwapCase> cases = {
        {"a link to a secret",
         [](TTempFolder& folder, TTempFolder& elsewhere) {
             elsewhere.Write("secret", "not for the copy");
             ::unlink((folder / "b.txt").c_str());
             ::symlink((elsewhere / "secret").c_str(), (folder / "b.txt").c_str());
         },
         ""},
        {"another file of the name",
         [](TTempFolder& folder, TTempFolder&) {
             ::unlink((folder / "b.txt").c_str());
             folder.Write("b.txt", "another");
         },
         ""},
        {"the listed file, written since",
         [](TTempFolder& folder, TTempFolder&) { folder.Write("b.txt", "bravo 2"); }, "bravo 2"},
    };
    for (const TSwapCase& test : cases) {
        SCOPED_TRACE(test.What);
        TJournalScene scene;
        TTempFolder elsewhere;
        scene.Folder.Write("a.txt", "alpha");
        scene.Folder.Write("b.txt", "bravo");
        // The swap falls in a later tick of the file system's clock than the folder's last
        // change, as it does for anyone who acts on what the window shows.
        WaitPastLastChange(scene.Folder.Path());
        // Listed as the window lists it, by the layer the run then goes through.
        const TExpected<TListing> read = scene.FileSystem.ListFolder(scene.Folder.Path());
        ASSERT_TRUE(read);
        const TListing& listing = *read;
        test.Swap(scene.Folder, elsewhere);

        TExecuteInput input;
        input.Folder = scene.Folder.Path();
        input.Names = listing.Names;
        const std::vector<std::uint8_t> all(listing.Names.size(), 1);
        input.Selected = all;
        input.Operation = opCopy;
        input.Parameters.CopyCount = 1;
        std::map<std::string, int> errors;
        TRunHooks hooks;
        hooks.Done = [&errors](TFileOutcome&& outcome) { errors[outcome.OldName] = outcome.Error; };
        EXPECT_TRUE(RunJournalled(scene.Journal, input, listing.Inodes, scene.FileSystem, hooks));
        EXPECT_EQ(scene.Folder.Read("a001.txt"), "alpha");
        EXPECT_EQ(errors["a.txt"], 0);
        if (test.Copied.empty()) {
            EXPECT_EQ(scene.Folder.Read("b001.txt"), std::nullopt);
            EXPECT_EQ(errors["b.txt"], ESTALE);
            EXPECT_EQ(ReasonOfError(errors["b.txt"]), TPlanReason::prReplaced);
        } else {
            EXPECT_EQ(scene.Folder.Read("b001.txt"), test.Copied);
            EXPECT_EQ(errors["b.txt"], 0);
        }
    }
}

} // namespace
