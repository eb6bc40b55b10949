// A copy told of its progress, and abandoned part-way: by the layer's hook alone, and in a run
// whose stop token asks for the end.

#include "engine/fs/PosixFileSystem.h"
#include "engine/run/Executor.h"
#include "tests/engine/fixtures/FsFixtures.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stop_token>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using quavine::TPosixCalls;
using quavine::TPosixFileSystem;
using quavine::test_support::TTempFolder;

// Stands in for openat on a file system without unnamed files, and passes other opens on to the
// real call.
int NoTmpFile(int dir, const char* name, int flags, mode_t mode)
{
    // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared. Testing for any
    // common bit would also refuse a plain open of a folder.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return ::openat(dir, name, flags, mode);
}

// Fails as on a kernel that lacks copy_file_range, which pushes the copy to read and write.
ssize_t NoCopyRange(int, off64_t*, int, off64_t*, size_t, unsigned)
{
    errno = ENOSYS;
    return -1;
}

/// The four ways a copy's data goes: in the kernel or by read and write, into an unnamed file or
/// under a name of its own.
struct TCopyWay
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* Name;
    bool CopyRange;
    bool TmpFile;

    // Starts from the system's own calls and replaces just the ones this way must do without, so
    // the rest of the copy runs for real.
    TPosixCalls Calls() const
    {
        TPosixCalls calls = TPosixCalls::System();
        if (!CopyRange)
            calls.CopyFileRange = &NoCopyRange;
        if (!TmpFile)
            calls.Openat = &NoTmpFile;
        return calls;
    }
};

const TCopyWay CopyWays[] = {
    {"CopyRangeUnnamed", true, true},
    {"CopyRangeNamed", true, false},
    {"ReadWriteUnnamed", false, true},
    {"ReadWriteNamed", false, false},
};

// An odd number of bytes, so no chunk size that is a power of two divides it and the last chunk is
// a short one.
constexpr std::uint64_t FileSize = 9 * 1024 * 1024 + 17;

std::string Content()
{
    std::string text(FileSize, '\0');
    // The letters repeat every 23 bytes. No power of two is a multiple of 23, so a block written
    // at an offset wrong by such an amount changes the content.
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 23);
    return text;
}

// Every test of this fixture runs once for each copy way, with a fresh folder holding only
// big.bin.
class CopyStopTest : public ::testing::TestWithParam<TCopyWay>
{
protected:
    void SetUp() override { m_Dir.Write("big.bin", Content()); }

    TTempFolder m_Dir;
};

TEST_P(CopyStopTest, ProgressClimbsToTheSizeAndTheCopyIsWhole)
{
    TPosixFileSystem fs(GetParam().Calls());
    std::vector<std::uint64_t> told;
    // The hook gets the bytes copied so far and the full size, and its return value decides
    // whether the copy goes on.
    fs.SetCopyProgress([&](std::uint64_t copied, std::uint64_t size) {
        EXPECT_EQ(size, FileSize);
        told.push_back(copied);
        return true;
    });
    ASSERT_EQ(fs.Copy(m_Dir.Path(), "big.bin", "copy.bin").Error(), 0);
    ASSERT_GE(told.size(), 3U); // in chunks, never the whole file at once
    // Strictly rising, so no step is told twice and none goes back.
    for (std::size_t i = 1; i < told.size(); ++i)
        EXPECT_LT(told[i - 1], told[i]);
    EXPECT_EQ(told.back(), FileSize);
    EXPECT_EQ(m_Dir.Read("copy.bin"), Content());
}

TEST_P(CopyStopTest, AbandonedCopyLeavesNothingBehind)
{
    TPosixFileSystem fs(GetParam().Calls());
    int asked = 0;
    fs.SetCopyProgress([&](std::uint64_t copied, std::uint64_t) {
        ++asked;
        // Turns false from 4718600 bytes on, half the size rounded down, so the copy is given up
        // with data already written.
        return copied < FileSize / 2;
    });
    EXPECT_EQ(fs.Copy(m_Dir.Path(), "big.bin", "copy.bin").Error(), ECANCELED);
    // At least one report was answered with true first, so the copy was truly under way when it
    // ended.
    EXPECT_GE(asked, 2);
    // Neither the target nor a file under a temporary name may remain.
    EXPECT_EQ(m_Dir.Entries(), std::vector<std::string>{"big.bin"});
    // The layer copies on once the hook lets it.
    fs.SetCopyProgress({});
    EXPECT_EQ(fs.Copy(m_Dir.Path(), "big.bin", "copy.bin").Error(), 0);
    EXPECT_EQ(m_Dir.Read("copy.bin"), Content());
}

INSTANTIATE_TEST_SUITE_P(Ways, CopyStopTest, ::testing::ValuesIn(CopyWays),
                         [](const auto& way) { return std::string(way.param.Name); });

TEST(CopyStopRunTest, StopInTheMiddleOfACopyEndsTheRunWithoutARefusal)
{
    TTempFolder dir;
    dir.Write("big.bin", Content());
    const std::vector<std::string> names{"big.bin"};
    const std::vector<std::uint8_t> selected{1};
    quavine::TExecuteInput input;
    input.Folder = dir.Path();
    input.Names = names;
    input.Selected = selected;
    input.Operation = quavine::opCopy;
    input.Parameters = quavine::FirstRunParameters();
    // More copies than the run will reach, so the stop leaves work undone.
    input.Parameters.CopyCount = 5;

    std::stop_source stop;
    TPosixFileSystem fs;
    std::vector<quavine::TFileOutcome> told;
    // `told` grows only as a copy ends, so a size of 2 means the third is being written. The hook
    // asks for the stop and returns false in the same call, which cuts that copy short.
    fs.SetCopyProgress([&](std::uint64_t, std::uint64_t) {
        // The third copy is stopped after its first chunk.
        if (told.size() == 2)
            stop.request_stop();
        return !stop.stop_requested();
    });
    int beeps = 0;
    quavine::TRunHooks hooks;
    hooks.Beep = [&] { ++beeps; };
    hooks.Done = [&](const quavine::TFileOutcome& outcome) { told.push_back(outcome); };
    hooks.Stop = stop.get_token();

    const quavine::TRunSummary summary = quavine::ExecuteWith(input, fs, hooks);
    // The third copy counts neither as done nor as refused, and it makes no beep and no outcome.
    EXPECT_EQ(summary.Done, 2U);
    EXPECT_EQ(summary.Refused, 0U);
    EXPECT_EQ(summary.Beeps, 0);
    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(beeps, 0);
    ASSERT_EQ(told.size(), 2U);
    for (const quavine::TFileOutcome& outcome : told)
        EXPECT_EQ(outcome.Error, 0);
    // The new names come from the outcomes, so the test does not depend on how copies are named.
    // They are sorted to match the order Entries gives.
    std::vector<std::string> expected{"big.bin", told[0].NewName, told[1].NewName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Entries(), expected);
}

TEST(SharedFolderTest, ASharedLayerWorksInTheFolderListedEvenWhenItsPathMoves)
{
    TTempFolder dir;
    ::mkdir((dir / "shown").c_str(), 0755);
    dir.Write("shown/a.txt", "a");
    TPosixFileSystem listing;
    // Listing is what ties this layer to the folder, so it must come before the folder is moved.
    ASSERT_EQ(listing.ListFolder(dir / "shown").Error(), 0);

    // The folder shown is moved away and another takes its path before the run.
    ASSERT_EQ(::rename((dir / "shown").c_str(), (dir / "moved").c_str()), 0);
    ::mkdir((dir / "shown").c_str(), 0755);
    dir.Write("shown/a.txt", "other");

    TPosixFileSystem worker;
    worker.ShareFolder(listing);
    // The path given still says "shown", where another a.txt now lies, yet the rename lands in the
    // folder that was listed.
    EXPECT_EQ(worker.Rename(dir / "shown", "a.txt", "b.txt").Error(), 0);
    EXPECT_EQ(dir.Entries("moved"), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(dir.Entries("shown"), std::vector<std::string>{"a.txt"});
    // The listing layer keeps its own handle.
    EXPECT_EQ(listing.Copy(dir / "shown", "b.txt", "c.txt").Error(), 0);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(dir.Entries("moved"), (std::vector<std::string>{"b.txt", "c.txt"}));
}

} // namespace
