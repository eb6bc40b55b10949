/*
 * Runs file operations through a journal on real temporary folders, undoes them, and compares
 * names and contents with what was there before. A test builds a scene, fills its folder, runs an
 * operation and undoes it, either as the latest undoable record or by the id of a run. Opening a
 * second journal on the same journal folder stands for a restart or another running instance. The
 * last tests go further: a forked child is killed during its run, and the parent recovers the
 * journal and undoes whatever the child had done.
 */
#include "engine/Undo.h"

#include "JournalFixtures.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quavine;
using namespace quavine::test_support;

// Names the journal must keep byte for byte: not UTF-8, a newline, a tab, a backslash.
const TContents Mixed = {
    {"a.txt", "alpha"},          {"b.txt", "beta"},       {"photo 1.jpg", "jpeg"},
    {"\xff\xfe name.bin", "ff"}, {"new\nline.txt", "nl"}, {"tab\tand\\slash", "ts"},
    {"caf\xc3\xa9.md", "utf8"},
};

void Fill(const TTempFolder& folder, const TContents& files)
{
    for (const auto& [name, content] : files)
        folder.Write(name, content);
}

struct TRunCase
{
    const char* Label;
    std::int32_t Operation;
    TParameters Parameters;
};

std::vector<TRunCase> RunCases()
{
    TParameters insert;
    insert.InsertString = "x_";
    insert.InsertFrom = 2;
    TParameters change;
    change.ChangeString = "ZZ";
    change.ChangeFrom = 1;
    TParameters remove;
    remove.RemoveStartFrom = rsEnd;
    remove.RemoveHowMuch = 2;
    TParameters forward;
    forward.RenameName = "file";
    forward.RenameSeparator = "_";
    forward.RenameOrder = roBegin;
    // Copied from the forward case before the order is changed, so the two rename cases differ in
    // nothing but the order.
    TParameters backward = forward;
    backward.RenameOrder = roEnd;
    TParameters copy;
    copy.CopyCount = 2;
    copy.CopySeparator = " copy ";
    return {{"Insert", opInsert, insert},           {"Change", opChange, change},
            {"Remove", opRemove, remove},           {"RenameForward", opRename, forward},
            {"RenameBackward", opRename, backward}, {"Copy", opCopy, copy}};
}

TEST(Undo, PutsEveryRunBackByteForByte)
{
    for (const TRunCase& run : RunCases()) {
        SCOPED_TRACE(run.Label);
        // A new scene for each run: the trash count and the empty history checked below hold only
        // if no earlier run left anything there.
        TJournalScene scene;
        Fill(scene.Folder, Mixed);
        const TJournalledRun done = scene.Run(run.Operation, run.Parameters);
        ASSERT_EQ(done.JournalError, 0);
        ASSERT_GT(done.Summary.Done, 0U);
        // Guards against an empty success: if the run had changed nothing, the comparison after
        // the undo would hold without any undoing.
        ASSERT_NE(scene.Folder.Contents(), Mixed);

        const TJournalScene::TUndone undone = scene.UndoLatest();
        EXPECT_EQ(undone.Result.Block, TUndoBlock::ubNone);
        EXPECT_EQ(undone.Result.Done, done.Summary.Done);
        EXPECT_TRUE(undone.Kept.empty());
        EXPECT_EQ(scene.Folder.Contents(), Mixed);
        // Undoing a copy sends the copy to the trash, one entry for each copy made. Undoing a
        // rename gives the file its old name and needs no trash.
        EXPECT_EQ(scene.Trash.Contents().size(), run.Operation == opCopy ? done.Summary.Done : 0U);
        // Undone once: the next Undo has nothing left to take.
        EXPECT_FALSE(LatestUndoable(scene.Journal.History()).has_value());
    }
}

// Two files are processed, something is meddled with before the undo, and the undo has to keep
// what no longer matches, name the reason, and still put back what does match.
TEST(Undo, KeepsWhatIsNoLongerAsTheRunLeftIt)
{
    TParameters insert;
    insert.InsertString = "x";
    TParameters copy;
    copy.CopySeparator = "-";
    struct TCase
    {
        const char* Label;
        std::int32_t Operation;
        const TParameters& Parameters;
        std::function<void(TJournalScene&)> Meddle;
        std::string KeptName;
        TUndoReason Reason;
    };
    // KeptName is the name the run gave to "a": inserting "x" makes "xa", and copying with the
    // separator "-" makes "a-001".
    const TCase cases[] = {
        {"a file in the way of the old name", opInsert, insert,
         [](TJournalScene& s) { s.Folder.Write("a", "newcomer"); }, "xa", TUndoReason::urOccupied},
        {"the renamed file moved away", opInsert, insert,
         [](TJournalScene& s) { ::rename((s.Folder / "xa").c_str(), (s.State / "moved").c_str()); },
         "xa", TUndoReason::urMissing},
        {"another file under the new name", opInsert, insert,
         [](TJournalScene& s) {
             // Made before the old one goes, so that it cannot take its inode number.
             s.Folder.Write("other", "other");
             ::rename((s.Folder / "other").c_str(), (s.Folder / "xa").c_str());
         },
         "xa", TUndoReason::urReplaced},
        {"a copy edited after the run", opCopy, copy,
         [](TJournalScene& s) { s.Folder.Write("a-001", "edited!"); }, "a-001",
         TUndoReason::urChanged},
        {"no trash for the copy", opCopy, copy, [](TJournalScene& s) { s.Trash.Refusal = ENOTSUP; },
         "a-001", TUndoReason::urTrashFailed},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TJournalScene scene;
        Fill(scene.Folder, {{"a", "A"}, {"b", "B"}});
        ASSERT_EQ(scene.Run(c.Operation, c.Parameters).Summary.Done, 2U);
        c.Meddle(scene);
        // Taken after the meddling, because the undo must preserve the state it finds and not the
        // one the run left.
        const TContents before = scene.Folder.Contents();

        const TJournalScene::TUndone undone = scene.UndoLatest();
        // A refusing trash stops both copies, so two are kept and none is undone. In the other
        // cases just one file was meddled with: one kept, one undone.
        ASSERT_EQ(undone.Kept.size(), c.Reason == TUndoReason::urTrashFailed ? 2U : 1U);
        const auto kept = std::find_if(undone.Kept.begin(), undone.Kept.end(),
                                       [&](const TUndoOutcome& o) { return o.Name == c.KeptName; });
        ASSERT_NE(kept, undone.Kept.end());
        EXPECT_EQ(kept->Reason, c.Reason);
        // What is kept is untouched; the other file went back.
        const TContents after = scene.Folder.Contents();
        // When the renamed file was moved away there is no "xa" to compare, and at() would throw.
        if (before.contains(c.KeptName)) {
            EXPECT_EQ(after.at(c.KeptName), before.at(c.KeptName));
        }
        EXPECT_EQ(undone.Result.Done, c.Reason == TUndoReason::urTrashFailed ? 0U : 1U);
        if (c.Operation == opInsert) {
            EXPECT_EQ(after.at("b"), "B");
        } else {
            // The copy of "b" stays in the folder if the trash refused it; otherwise the undo has
            // taken it away.
            EXPECT_EQ(after.contains("b-001"), c.Reason == TUndoReason::urTrashFailed);
        }
    }
}

// Two runs are undone newest first, the second of them through a reopened journal, and then that
// last undo is itself undone.
TEST(Undo, GoesBackRunByRunAcrossRestartsAndCanBeUndoneItself)
{
    TJournalScene scene;
    Fill(scene.Folder, Mixed);
    TParameters insert;
    insert.InsertString = "1-";
    TParameters change;
    change.ChangeString = "Q";
    ASSERT_GT(scene.Run(opInsert, insert).Summary.Done, 0U);
    const TContents afterInsert = scene.Folder.Contents();
    ASSERT_GT(scene.Run(opChange, change).Summary.Done, 0U);
    const TContents afterChange = scene.Folder.Contents();

    EXPECT_EQ(scene.UndoLatest().Result.Block, TUndoBlock::ubNone);
    EXPECT_EQ(scene.Folder.Contents(), afterInsert);

    // A new start reads the same history.
    TJournal restarted(scene.Journal.Folder());
    // Both runs and the first undo came to their end, so there is nothing for the recovery to
    // report.
    EXPECT_TRUE(restarted.Recover().empty());
    // The Change is already undone and its undo is not offered in its place, so the search arrives
    // at the older Insert. An undo can still be undone when its id is given, as below.
    const std::optional<TJournalRecord> next = LatestUndoable(restarted.History());
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->Header.Operation, opInsert);
    const TUndoResult second = Undo(restarted, next->Id, scene.FileSystem, scene.Trash, {});
    EXPECT_EQ(second.Block, TUndoBlock::ubNone);
    EXPECT_EQ(scene.Folder.Contents(), Mixed);
    EXPECT_FALSE(LatestUndoable(restarted.History()).has_value());

    // The undo is a record of its own: undoing it makes the Insert again.
    const TUndoResult redo = Undo(restarted, second.Id, scene.FileSystem, scene.Trash, {});
    EXPECT_EQ(redo.Block, TUndoBlock::ubNone);
    EXPECT_EQ(scene.Folder.Contents(), afterInsert);
    // Shows that the Change really altered the folder; without that, finding afterInsert again
    // after the first undo would prove nothing.
    EXPECT_NE(afterChange, afterInsert);
}

TEST(Undo, RefusesAFolderThatIsNoLongerTheOneChanged)
{
    TJournalScene scene;
    Fill(scene.Folder, {{"a", "A"}});
    TParameters insert;
    insert.InsertString = "x";
    const TJournalledRun run = scene.Run(opInsert, insert);
    const std::string aside = scene.State / "aside";
    ASSERT_EQ(::rename(scene.Folder.Path().c_str(), aside.c_str()), 0);
    ASSERT_EQ(::mkdir(scene.Folder.Path().c_str(), 0755), 0);
    // Carries the name the run produced, so path and file name both fit and only the identity of
    // the folder can tell the undo to stop.
    scene.Folder.Write("xa", "other folder");

    const TUndoResult result = Undo(scene.Journal, run.Id, scene.FileSystem, scene.Trash, {});
    EXPECT_EQ(result.Block, TUndoBlock::ubFolderChanged);
    EXPECT_EQ(scene.Folder.Read("xa"), "other folder");
}

TEST(Undo, TwoInstancesNeverUndoOneRunTwice)
{
    TJournalScene scene;
    Fill(scene.Folder, {{"a", "A"}, {"b", "B"}});
    TParameters insert;
    insert.InsertString = "x";
    const TJournalledRun run = scene.Run(opInsert, insert);
    // Put back by hand and renamed again: a second undo would find files to move.
    TUndoResult results[2];
    // The thread has its own journal object and file layer, as a second instance would; the
    // journal folder on disk is what the two share.
    std::thread other([&] {
        TJournal journal(scene.Journal.Folder());
        TPosixFileSystem layer;
        results[1] = Undo(journal, run.Id, layer, scene.Trash, {});
    });
    results[0] = Undo(scene.Journal, run.Id, scene.FileSystem, scene.Trash, {});
    // Each side writes its own element of results, so no lock is needed, but the join has to come
    // before they are read.
    other.join();
    // Exactly one side may succeed, and the other has to find the run already undone. Two
    // successes or two refusals both fail the test.
    const int undone = (results[0].Block == TUndoBlock::ubNone ? 1 : 0) +
                       (results[1].Block == TUndoBlock::ubNone ? 1 : 0);
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(results[0].Block == TUndoBlock::ubUndone ||
                results[1].Block == TUndoBlock::ubUndone);
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a", "A"}, {"b", "B"}}));
}

/// A run in a child process killed at a random moment; a fresh start undoes what it did.
void KillAndUndo(TJournalScene& scene, std::int32_t operation, const TParameters& parameters,
                 unsigned seed, int maxDelayUs)
{
    const TContents before = scene.Folder.Contents();
    // A fixed seed gives the same delay again, so a failing seed can be repeated, though where the
    // kill lands still depends on scheduling.
    std::mt19937 random(seed);
    const int delayUs = std::uniform_int_distribution<int>(0, maxDelayUs)(random);
    const auto [names, inodes] = scene.Listing();
    const std::vector<std::uint8_t> selected(names.size(), 1);
    TExecuteInput input;
    input.Folder = scene.Folder.Path();
    input.Names = names;
    input.Selected = selected;
    input.Operation = operation;
    input.Parameters = parameters;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither runs the parent's destructors, which could
    // remove the scene, nor goes on with the remaining tests.
    if (child == 0) {
        TPosixFileSystem layer;
        const TJournal journal(scene.Journal.Folder());
        RunJournalled(journal, input, inodes, layer, {});
        ::_exit(0);
    }
    // A delay near 0 may kill the child before it has done anything, and a long one may let it
    // finish. Both are valid cases for the checks below.
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    ::kill(child, SIGKILL);
    // Waiting makes sure the child is gone before its journal is opened again.
    int status = 0;
    ::waitpid(child, &status, 0);

    TJournal restarted(scene.Journal.Folder());
    restarted.Recover();
    const std::optional<TJournalRecord> latest = LatestUndoable(restarted.History());
    // No undoable record means the child died before it got that far; the folder must then be
    // unchanged, which the last check covers.
    if (latest) {
        TUndoHooks hooks;
        std::size_t kept = 0;
        hooks.Outcome = [&](const TUndoOutcome& o) { kept += o.Reason != TUndoReason::urNone; };
        const TUndoResult result =
            Undo(restarted, latest->Id, scene.FileSystem, scene.Trash, hooks);
        EXPECT_EQ(result.Block, TUndoBlock::ubNone);
        EXPECT_EQ(kept, 0U);
    }
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both maps on failure, with
    // thousands of files.
    EXPECT_TRUE(scene.Folder.Contents() == before)
        << "seed " << seed << ", killed after " << delayUs << " us";
}

TEST(Undo, ARunKilledAnywhereIsPutBackAtTheNextStart)
{
    // 20,000 files rather than 100,000, to stay within a few seconds on a shared machine.
    constexpr int Files = 20000;
    // One scene serves all the seeds, since each round has to end with the folder as it began.
    TJournalScene scene;
    for (int i = 0; i < Files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img_%05d.jpg", i);
        // Each file holds its own number, so two files that swapped names would show up in the
        // comparison.
        scene.Folder.Write(name, std::to_string(i));
    }
    TParameters insert;
    insert.InsertString = "2024 ";
    for (unsigned seed = 1; seed <= 5; ++seed)
        KillAndUndo(scene, opInsert, insert, seed, 1500000);
}

TEST(Undo, ACopyRunKilledAnywhereLeavesNoCopyBehind)
{
    TJournalScene scene;
    for (int i = 0; i < 400; ++i)
        scene.Folder.Write("doc" + std::to_string(i),
                           std::string(100, static_cast<char>('a' + i % 26)));
    TParameters copy;
    copy.CopySeparator = " ";
    for (unsigned seed = 11; seed <= 14; ++seed)
        KillAndUndo(scene, opCopy, copy, seed, 300000);
}

} // namespace
