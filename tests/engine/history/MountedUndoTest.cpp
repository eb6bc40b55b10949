// Undo on FUSE file systems that give no stable, distinct inode numbers: what it puts back is
// known by what those file systems do keep.

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/history/DesktopTrash.h"
#include "engine/history/Undo.h"
#include "engine/session/JournalledRun.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/JournalFixtures.h"
#include "tests/engine/fixtures/ScratchMount.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quavine;
using namespace quavine::test_support;

/// Notes what it is given and removes it: a trash folder elsewhere would be on another file
/// system than the mount.
class TNotingTrash final : public TTrash
{
public:
    int MoveToTrash(int folderFd, const std::string&, const std::string& name) override
    {
        if (::unlinkat(folderFd, name.c_str(), 0) != 0)
            return errno;
        Taken.push_back(name);
        return 0;
    }

    std::vector<std::string> Taken;
};

struct TMountCase
{
    const char* Name;
    TMountKind Kind;
};

class MountedUndoTest : public ::testing::TestWithParam<TMountCase>
{
protected:
    void SetUp() override
    {
        if (!m_Mount.Mounted())
            GTEST_SKIP() << GetParam().Name << " cannot be mounted here: " << m_Mount.Reason();
    }

    TExpected<TJournalledRun> Run(std::int32_t operation, const TParameters& parameters)
    {
        const TListing listing = m_Fs.ListFolder(m_Mount.Path()).Value();
        TExecuteInput input;
        input.Folder = m_Mount.Path();
        input.Names = listing.Names;
        const std::vector<std::uint8_t> all(listing.Names.size(), 1);
        input.Selected = all;
        input.Operation = operation;
        input.Parameters = parameters;
        return RunJournalled(m_Journal, input, listing.Inodes, m_Fs, {});
    }

    TUndoResult UndoLatest(std::vector<TUndoOutcome>& kept)
    {
        const std::optional<TJournalRecord> latest = LatestUndoable(m_Journal.History());
        if (!latest) {
            return Failed(0, TUndoRefusal{TUndoBlock::ubGone, {}});
        }
        TUndoHooks hooks;
        hooks.Outcome = [&kept](const TUndoOutcome& outcome) {
            if (outcome.Reason != TUndoReason::urNone)
                kept.push_back(outcome);
        };
        TPosixFileSystem layer;
        return Undo(m_Journal, latest->Id, layer, m_Trash, hooks);
    }

    TTempFolder m_Scratch;
    TScratchMount m_Mount{GetParam().Kind, m_Scratch.Path()};
    TTempFolder m_State;
    TJournal m_Journal{m_State / "history"};
    TPosixFileSystem m_Fs;
    TNotingTrash m_Trash;
};

TEST_P(MountedUndoTest, AStrangerAtANewNameIsNeverTakenForTheRunsFile)
{
    m_Scratch.Write("mnt/a.txt", "alpha");
    m_Scratch.Write("mnt/b.txt", "beta");
    m_Scratch.Write("mnt/c.txt", "gamma");
    TParameters insert;
    insert.InsertString = "x";
    ASSERT_EQ(Run(opInsert, insert)->Summary.Done, 3U);
    // The user puts a file of their own where the run put b.txt.
    ASSERT_EQ(::unlink((m_Mount.Path() + "/xb.txt").c_str()), 0);
    m_Scratch.Write("mnt/xb.txt", "someone else's");

    std::vector<TUndoOutcome> kept;
    const TUndoResult result = UndoLatest(kept);
    EXPECT_EQ(BlockOf(result), TUndoBlock::ubNone);
    EXPECT_EQ(result->Done, 2U);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].Name, "xb.txt");
    EXPECT_EQ(kept[0].Reason, TUndoReason::urReplaced);
    EXPECT_EQ(m_Scratch.Contents("mnt"),
              (TContents{{"a.txt", "alpha"}, {"c.txt", "gamma"}, {"xb.txt", "someone else's"}}));
}

TEST_P(MountedUndoTest, ACopyIsKnownByItsBytesNotBySizeAndTime)
{
    m_Scratch.Write("mnt/a.txt", "alpha");
    m_Scratch.Write("mnt/b.txt", "bravo");
    TParameters copy;
    copy.CopyCount = 1;
    ASSERT_EQ(Run(opCopy, copy)->Summary.Done, 2U);
    std::vector<std::string> copies;
    for (const std::string& name : m_Scratch.Entries("mnt"))
        if (name != "a.txt" && name != "b.txt")
            copies.push_back(name);
    ASSERT_EQ(copies.size(), 2U);
    // A stranger of the source's size and time where the run made b's copy.
    const std::string stranger = m_Mount.Path() + "/" + copies[1];
    ASSERT_EQ(::unlink(stranger.c_str()), 0);
    m_Scratch.Write("mnt/" + copies[1], "BRAVO");
    struct stat source = {};
    ASSERT_EQ(::stat((m_Mount.Path() + "/b.txt").c_str(), &source), 0);
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, stranger.c_str(), times, 0), 0);

    std::vector<TUndoOutcome> kept;
    const TUndoResult result = UndoLatest(kept);
    EXPECT_EQ(BlockOf(result), TUndoBlock::ubNone);
    EXPECT_EQ(result->Done, 1U);
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0].Name, copies[1]);
    EXPECT_EQ(kept[0].Reason, TUndoReason::urUnproven);
    EXPECT_EQ(m_Trash.Taken, std::vector<std::string>{copies[0]});
    EXPECT_EQ(m_Scratch.Contents("mnt"),
              (TContents{{"a.txt", "alpha"}, {"b.txt", "bravo"}, {copies[1], "BRAVO"}}));
}

TEST_P(MountedUndoTest, ACopyGoesToTheTrashOfItsOwnMount)
{
    m_Scratch.Write("mnt/a.txt", "alpha");
    TParameters copy;
    copy.CopyCount = 1;
    ASSERT_EQ(Run(opCopy, copy)->Summary.Done, 1U);
    const std::optional<TJournalRecord> latest = LatestUndoable(m_Journal.History());
    ASSERT_TRUE(latest.has_value());
    // The home trash is on another file system than the mount.
    TDesktopTrash trash(m_State / "home/Trash");
    TPosixFileSystem layer;
    const TUndoResult result = Undo(m_Journal, latest->Id, layer, trash, {});
    EXPECT_EQ(result->Done, 1U);
    const std::string own = "mnt/.Trash-" + std::to_string(::getuid());
    EXPECT_EQ(m_Scratch.Entries(own + "/files"), std::vector<std::string>{"a001.txt"});
    const TContents info = m_Scratch.Contents(own + "/info");
    ASSERT_EQ(info.size(), 1U);
    EXPECT_EQ(info.begin()->first, "a001.txt.trashinfo");
    // A mount's trash names its files from the mount's top.
    EXPECT_TRUE(info.begin()->second.starts_with("[Trash Info]\nPath=a001.txt\nDeletionDate="))
        << info.begin()->second;
}

TEST_P(MountedUndoTest, AFolderMountedAgainIsKnownByItsPathAndTheRunsFiles)
{
    ASSERT_EQ(::mkdir((m_Mount.Path() + "/photos").c_str(), 0755), 0);
    m_Scratch.Write("mnt/photos/a.txt", "alpha");
    m_Scratch.Write("mnt/photos/b.txt", "beta");
    TParameters insert;
    insert.InsertString = "x";
    {
        // A layer of its own, which lets go of the folder before the mount goes down.
        TPosixFileSystem layer;
        const TListing listing = layer.ListFolder(m_Mount.Path() + "/photos").Value();
        TExecuteInput input;
        input.Folder = m_Mount.Path() + "/photos";
        input.Names = listing.Names;
        const std::vector<std::uint8_t> all(listing.Names.size(), 1);
        input.Selected = all;
        input.Operation = opInsert;
        input.Parameters = insert;
        ASSERT_EQ(RunJournalled(m_Journal, input, listing.Inodes, layer, {})->Summary.Done, 2U);
    }
    // Pulled out and put back, with a file of the run edited elsewhere meanwhile.
    const std::string xb = m_Mount.Path() + "/photos/xb.txt";
    struct stat left = {};
    ASSERT_EQ(::stat(xb.c_str(), &left), 0);
    ASSERT_TRUE(m_Mount.Remount());
    m_Scratch.Write("mnt/photos/xb.txt", "edited elsewhere");
    // Where the mount comes back with new numbers, it is not the run's folder as it left it;
    // where nothing tells (fusefat keeps them), the edited file is not the run's.
    std::vector<TUndoOutcome> kept;
    const TUndoResult first = UndoLatest(kept);
    EXPECT_TRUE(BlockOf(first) == TUndoBlock::ubRemounted || BlockOf(first) == TUndoBlock::ubNone);
    TContents now = m_Scratch.Contents("mnt/photos");
    EXPECT_EQ(now.count("b.txt"), 0U);
    EXPECT_EQ(now["xb.txt"], "edited elsewhere");

    // As the run left it, and mounted again once more: the same folder.
    ASSERT_EQ(::unlink(xb.c_str()), 0);
    m_Scratch.Write("mnt/photos/xb.txt", "beta");
    const struct timespec times[2] = {left.st_atim, left.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, xb.c_str(), times, 0), 0);
    ASSERT_TRUE(m_Mount.Remount());
    const TUndoResult second = UndoLatest(kept);
    EXPECT_EQ(BlockOf(second), TUndoBlock::ubNone);
    EXPECT_EQ((first ? first->Done : 0U) + (second ? second->Done : 0U), 2U);
    EXPECT_EQ(m_Scratch.Contents("mnt/photos"), (TContents{{"a.txt", "alpha"}, {"b.txt", "beta"}}));
}

/// Drivers whose times are whole seconds, two of them with inode numbers that tell nothing:
/// there a renamed file is known by what it holds. bindfs showing every file as another user's
/// renames by a link and the removal of the old name, which a kill can cut in two.
class MountedProofTest : public MountedUndoTest
{
protected:
    /// Where the files go: below the mount's top, which FAT keeps to 512 entries, except on
    /// fusefat, which garbles a file's data once a folder below the top outgrows its first
    /// cluster, and takes time that grows with the square of a folder's files.
    bool Small() const { return GetParam().Kind == TMountKind::mkFuseFat; }
    std::string Sub() const { return Small() ? "mnt" : "mnt/batch"; }
    std::string Batch() const { return Small() ? m_Mount.Path() : m_Mount.Path() + "/batch"; }

    /// `count` small files `f00000.dat`... of distinct contents in Batch(), through one handle.
    void MakeFiles(int count)
    {
        ASSERT_TRUE(Small() || ::mkdir(Batch().c_str(), 0755) == 0);
        const TFd folder(::open(Batch().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder.IsOpen());
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%05d.dat", i);
            const std::string content = "file " + std::to_string(i);
            const TFd file(
                ::openat(folder.Get(), name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
            ASSERT_TRUE(file.IsOpen()) << name;
            ASSERT_EQ(::write(file.Get(), content.data(), content.size()),
                      static_cast<ssize_t>(content.size()));
        }
    }

    TExecuteInput InsertAll(const TListing& listing, const std::vector<std::uint8_t>& all,
                            const std::string& text) const
    {
        TParameters insert;
        insert.InsertString = text;
        return TExecuteInput{Batch(), listing.Names, all, opInsert, insert};
    }
};

TEST_P(MountedProofTest, AStrangerOfTheSameSizeAndSecondIsNeverRenamedBack)
{
    for (int i = 1; i <= 6; ++i)
        m_Scratch.Write("mnt/r" + std::to_string(i) + ".txt",
                        "report " + std::to_string(i) + " of the day");
    ASSERT_EQ(::mkdir((m_Mount.Path() + "/away").c_str(), 0755), 0);
    TParameters insert;
    insert.InsertString = "X";
    insert.InsertFrom = 1;
    ASSERT_EQ(Run(opInsert, insert)->Summary.Done, 6U);
    // Another program moves each renamed file away and writes one of its own in its place: the
    // same size, and the same modification time to the second.
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "Xr" + std::to_string(i) + ".txt";
        const std::string path = m_Mount.Path() + "/" + name;
        struct stat original = {};
        ASSERT_EQ(::stat(path.c_str(), &original), 0);
        ASSERT_EQ(::rename(path.c_str(), (m_Mount.Path() + "/away/" + name).c_str()), 0);
        m_Scratch.Write("mnt/" + name, "REPORT " + std::to_string(i) + " OF THE DAY");
        const struct timespec times[2] = {original.st_atim, original.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    std::vector<TUndoOutcome> kept;
    const TUndoResult result = UndoLatest(kept);
    EXPECT_EQ(BlockOf(result), TUndoBlock::ubNone);
    EXPECT_EQ(result->Done, 0U);
    EXPECT_EQ(kept.size(), 6U);
    for (const TUndoOutcome& outcome : kept)
        EXPECT_EQ(outcome.Reason, TUndoReason::urReplaced) << outcome.Name;
    const TContents now = m_Scratch.Contents("mnt");
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(now.count("r" + std::to_string(i) + ".txt"), 0U) << i;
        const auto stranger = now.find("Xr" + std::to_string(i) + ".txt");
        ASSERT_NE(stranger, now.end()) << i;
        EXPECT_EQ(stranger->second, "REPORT " + std::to_string(i) + " OF THE DAY");
    }
}

TEST_P(MountedProofTest, ARenameCutShortBetweenItsLinkAndItsRemovalLeavesTheFileOnce)
{
    if (GetParam().Kind != TMountKind::mkSshfs && GetParam().Kind != TMountKind::mkBindfsForceUser)
        GTEST_SKIP() << "this drive renames without a link";
    m_Scratch.Write("mnt/a.txt", "A");
    m_Scratch.Write("mnt/b.txt", "B");
    const TListing listing = m_Fs.ListFolder(m_Mount.Path()).Value();
    ASSERT_EQ(listing.Names.size(), 2U);
    // The second file the run takes is the one it is killed on.
    static std::string last;
    last = listing.Names[1];
    const std::string first = listing.Names[0];
    TParameters insert;
    insert.InsertString = "x";
    const std::vector<std::uint8_t> all(listing.Names.size(), 1);
    const TExecuteInput input{m_Mount.Path(), listing.Names, all, opInsert, insert};
    // The run dies between the link of the second file under its new name and the removal of
    // its old one.
    // A driver that numbers each name of a file apart then shows one file as two.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        TPosixCalls calls = TPosixCalls::System();
        calls.Unlinkat = [](int dir, const char* name, int flags) {
            if (name == last)
                ::_exit(0);
            return ::unlinkat(dir, name, flags);
        };
        TPosixFileSystem layer(calls);
        const TJournal journal(m_Journal.Folder());
        (void)RunJournalled(journal, input, listing.Inodes, layer, {});
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run made no link";
    std::vector<std::string> left{last, "x" + first, "x" + last};
    std::sort(left.begin(), left.end());
    ASSERT_EQ(m_Scratch.Entries("mnt"), left);
    m_Journal.Recover();

    std::vector<TUndoOutcome> kept;
    const TUndoResult result = UndoLatest(kept);
    EXPECT_EQ(BlockOf(result), TUndoBlock::ubNone);
    EXPECT_EQ(result->Done, 1U);
    for (const TUndoOutcome& outcome : kept)
        ADD_FAILURE() << "kept " << outcome.Name << ": " << static_cast<int>(outcome.Reason);
    EXPECT_EQ(m_Scratch.Contents("mnt"), (TContents{{"a.txt", "A"}, {"b.txt", "B"}}));
    EXPECT_FALSE(LatestUndoable(m_Journal.History()).has_value());
}

TEST_P(MountedProofTest, ARunKilledAnywhereIsAllPutBackByOneUndo)
{
    const int Files = Small() ? 60 : 1500;
    MakeFiles(Files);
    const TListing listing = m_Fs.ListFolder(Batch()).Value();
    ASSERT_EQ(listing.Names.size(), static_cast<std::size_t>(Files));
    const TContents before = m_Scratch.Contents(Sub());
    const std::vector<std::uint8_t> all(listing.Names.size(), 1);
    const TExecuteInput input = InsertAll(listing, all, "renamed-");
    using TClock = std::chrono::steady_clock;
    // One run left to end tells how long a run lasts here, so that the kills fall anywhere in it.
    std::optional<std::chrono::microseconds> killAfter;
    std::chrono::microseconds whole{0};
    std::mt19937 random(20270104);
    for (int round = 0; round < 4; ++round) {
        const std::string when = killAfter
                                     ? "killed after " + std::to_string(killAfter->count()) + " us"
                                     : "left to end";
        SCOPED_TRACE(when);
        const TClock::time_point start = TClock::now();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0) << std::strerror(errno);
        if (child == 0) {
            TPosixFileSystem layer;
            const TJournal journal(m_Journal.Folder());
            (void)RunJournalled(journal, input, listing.Inodes, layer, {});
            ::_exit(0);
        }
        if (killAfter) {
            std::this_thread::sleep_until(start + *killAfter);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!killAfter)
            whole = std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - start);

        // A file in hand at the kill may be under both names, or its new name only reserved:
        // it was not renamed.
        std::size_t renamed = 0;
        const std::vector<std::string> names = m_Scratch.Entries(Sub());
        const std::set<std::string> present(names.begin(), names.end());
        for (const std::string& name : names)
            renamed += name.starts_with("renamed-") && !present.contains(name.substr(8));
        const TJournal restarted(m_Journal.Folder());
        restarted.Recover();
        const std::optional<TJournalRecord> latest = LatestUndoable(restarted.History());
        if (latest) {
            // The count offered is what the run did where it proved its files; the one file in
            // hand at the kill may or may not have been renamed. Elsewhere it is never less.
            const std::size_t left = LeftToUndo(*latest, restarted.History());
            EXPECT_GE(left, renamed);
            if (latest->Header.Proves) {
                EXPECT_LE(left, renamed + 1);
            }
            std::size_t keptCount = 0;
            TUndoHooks hooks;
            hooks.Outcome = [&](const TUndoOutcome& o) {
                keptCount += o.Reason != TUndoReason::urNone;
                if (o.Reason != TUndoReason::urNone)
                    ADD_FAILURE() << "kept " << o.Name << ": " << static_cast<int>(o.Reason) << " "
                                  << o.Error;
            };
            TPosixFileSystem layer;
            const TUndoResult result = Undo(restarted, latest->Id, layer, m_Trash, hooks);
            EXPECT_EQ(BlockOf(result), TUndoBlock::ubNone);
            EXPECT_EQ(result->Done, renamed);
            EXPECT_EQ(keptCount, 0U);
        } else {
            EXPECT_EQ(renamed, 0U);
        }
        // Nothing of the run is left, and nothing more is offered.
        EXPECT_EQ(m_Scratch.Contents(Sub()), before);
        EXPECT_FALSE(LatestUndoable(restarted.History()).has_value());
        std::uniform_int_distribution<std::int64_t> moment(whole.count() / 10, whole.count());
        killAfter = std::chrono::microseconds(moment(random));
    }
}

INSTANTIATE_TEST_SUITE_P(Mounts, MountedProofTest,
                         ::testing::Values(TMountCase{"ExfatFuse", TMountKind::mkExfatFuse},
                                           TMountCase{"FuseFat", TMountKind::mkFuseFat},
                                           TMountCase{"Sshfs", TMountKind::mkSshfs},
                                           TMountCase{"BindfsForceUser",
                                                      TMountKind::mkBindfsForceUser}),
                         [](const auto& param) { return std::string(param.param.Name); });

INSTANTIATE_TEST_SUITE_P(Mounts, MountedUndoTest,
                         ::testing::Values(TMountCase{"ExfatFuse", TMountKind::mkExfatFuse},
                                           TMountCase{"FuseFat", TMountKind::mkFuseFat}),
                         [](const auto& param) { return std::string(param.param.Name); });

} // namespace
