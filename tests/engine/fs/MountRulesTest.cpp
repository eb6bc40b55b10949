// What a mount's rules are, learnt once for it: a second folder of the same mount is not probed,
// a new mount in the same place is, and a refusal the probes did not foresee is remembered for
// the mount, so that the next plan foresees it with the run's own words.

#include "engine/fs/MountRules.h"

#include "engine/fs/FolderEntries.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/outcome/RunReport.h"
#include "engine/run/Plan.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/ScratchMount.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quavine {
namespace {

using test_support::TMountKind;
using test_support::TScratchMount;
using test_support::TTempFolder;

struct timespec ChangeTime(const std::string& path)
{
    struct stat status
    {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ctim;
}

bool Same(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

TEST(MountRules, ASecondFolderOfTheMountIsNotProbed)
{
    TTempFolder scratch;
    TScratchMount mount(TMountKind::mkFuseFat, scratch.Path());
    if (!mount.Mounted())
        GTEST_SKIP() << "fusefat cannot be mounted here: " << mount.Reason();
    const std::string first = mount.Path() + "/first";
    const std::string second = mount.Path() + "/second";
    ASSERT_EQ(::mkdir(first.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(second.c_str(), 0755), 0);
    const TFolderRules learnt = ReadFolderEntries(first).Rules;
    EXPECT_TRUE(learnt.RefusesHighBytes) << "the probes did not run";
    ::sleep(2); // FAT keeps times to two seconds: a probe must be able to show
    const struct timespec before = ChangeTime(second);
    EXPECT_EQ(ReadFolderEntries(second).Rules, learnt);
    TPosixFileSystem layer; // another thread's layer, as a run's is
    EXPECT_EQ(layer.Rules(second), learnt);
    EXPECT_TRUE(Same(ChangeTime(second), before)) << "the second folder was written to";
}

TEST(MountRules, ANewMountInTheSamePlaceIsLearntAnew)
{
    // ntfs-3g's windows_names shows nowhere in the mount table, and the new mount may be given
    // the id of the one before.
    TTempFolder scratch;
    TFolderRules plain;
    {
        TScratchMount mount(TMountKind::mkNtfs3g, scratch.Path());
        if (!mount.Mounted())
            GTEST_SKIP() << "ntfs-3g cannot be mounted here: " << mount.Reason();
        plain = ReadFolderEntries(mount.Path()).Rules;
        ASSERT_TRUE(mount.Unmount());
    }
    TScratchMount mount(TMountKind::mkNtfs3gWindows, scratch.Path());
    if (!mount.Mounted())
        GTEST_SKIP() << "ntfs-3g with windows_names cannot be mounted here: " << mount.Reason();
    const TFolderRules windows = ReadFolderEntries(mount.Path()).Rules;
    EXPECT_FALSE(plain.RefusesWindowsCharacters);
    EXPECT_TRUE(windows.RefusesWindowsCharacters);
    EXPECT_TRUE(windows.RefusesReservedNames);
}

TEST(MountRules, ARefusalMetAtTheCallIsRememberedForTheMount)
{
    TTempFolder scratch;
    TScratchMount mount(TMountKind::mkFuseFat, scratch.Path());
    if (!mount.Mounted())
        GTEST_SKIP() << "fusefat cannot be mounted here: " << mount.Reason();
    {
        // As for a driver whose probes found nothing: the call itself must decide.
        const int dir = ::open(mount.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir, 0);
        const std::optional<TMountKey> key = MountKeyOf(dir);
        ::close(dir);
        ASSERT_TRUE(key);
        TMountRules::Shared().Store(*key, TFolderRules{});
    }
    scratch.Write("mnt/a.txt", "A");
    struct TCase
    {
        std::string Name;
        std::size_t At;
    };
    for (const TCase& test : {TCase{"a:b.txt", 1}, TCase{"\xC3\xA9t\xC3\xA9.txt", 0}}) {
        SCOPED_TRACE(test.Name);
        TPosixFileSystem layer;
        const TChangeResult renamed = layer.Rename(mount.Path(), "a.txt", test.Name);
        EXPECT_EQ(renamed.Error(), EINVAL);
        EXPECT_EQ(renamed.Reason().Refusal, TNameRefusal::nrCharacter);
        EXPECT_EQ(renamed.Reason().At, test.At);
        EXPECT_EQ(scratch.Contents("mnt"), (std::map<std::string, std::string>{{"a.txt", "A"}}));
    }

    // The next reading of the mount knows, and the plan foresees what the run met, in its words.
    const TFolderRules rules = ReadFolderEntries(mount.Path()).Rules;
    EXPECT_EQ(rules.Judge("x:y").Refusal, TNameRefusal::nrCharacter);
    EXPECT_EQ(rules.Judge("\xC3\xA0").Refusal, TNameRefusal::nrCharacter);
    EXPECT_FALSE(rules.Judge("x?y").Refused()) << "a character nobody met was refused on a guess";
    const std::vector<std::string> names{"a.txt"};
    const std::vector<std::uint8_t> selected{1};
    TExecuteInput input;
    input.Folder = mount.Path();
    input.Names = names;
    input.Selected = selected;
    input.Operation = opChange;
    input.Parameters.ChangeString = ":";
    input.Parameters.ChangeFrom = 2;
    const auto shared = std::make_shared<const std::vector<std::string>>(names);
    const TFolderIndex index(ReadFolderEntries(mount.Path()), shared);
    const TPlan plan = MakePlan(input, index, shared);
    TRunReport report(opInsert, shared);
    TPosixFileSystem layer;
    TRunHooks hooks;
    hooks.Done = [&report](TFileOutcome&& outcome) { report.Add(std::move(outcome)); };
    const TPlan run = report.Take(ExecuteWith(input, layer, hooks));
    ASSERT_EQ(plan.Rows.size(), 1U);
    ASSERT_EQ(run.Rows.size(), 1U);
    EXPECT_EQ(plan.Rows[0].Reason, TPlanReason::prCharacter);
    EXPECT_EQ(run.Rows[0].Reason, plan.Rows[0].Reason);
    EXPECT_EQ(run.Rows[0].At, plan.Rows[0].At);
}

} // namespace
} // namespace quavine
