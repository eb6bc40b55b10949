#include "engine/history/Undo.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/StateFolder.h"
#include "engine/outcome/Plan.h"
#include "tests/engine/fixtures/JournalFixtures.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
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
        TJournalScene scene;
        Fill(scene.Folder, Mixed);
        const TExpected<TJournalledRun> done = scene.Run(run.Operation, run.Parameters);
        ASSERT_EQ(done.Error(), 0);
        ASSERT_GT(done->Summary.Done, 0U);
        ASSERT_NE(scene.Folder.Contents(), Mixed);

        const TJournalScene::TUndone undone = scene.UndoLatest();
        EXPECT_EQ(BlockOf(undone.Result), TUndoBlock::ubNone);
        EXPECT_EQ(undone.Result->Done, done->Summary.Done);
        EXPECT_TRUE(undone.Kept.empty());
        EXPECT_EQ(scene.Folder.Contents(), Mixed);
        EXPECT_EQ(scene.Trash.Contents().size(),
                  CopiesFiles(run.Operation) ? done->Summary.Done : 0U);
        // Undone once: the next Undo has nothing left to take.
        EXPECT_FALSE(LatestUndoable(scene.Journal.History()).has_value());
    }
}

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
        ASSERT_EQ(scene.Run(c.Operation, c.Parameters)->Summary.Done, 2U);
        c.Meddle(scene);
        const TContents before = scene.Folder.Contents();

        const TJournalScene::TUndone undone = scene.UndoLatest();
        ASSERT_EQ(undone.Kept.size(), c.Reason == TUndoReason::urTrashFailed ? 2U : 1U);
        const auto kept = std::find_if(undone.Kept.begin(), undone.Kept.end(),
                                       [&](const TUndoOutcome& o) { return o.Name == c.KeptName; });
        ASSERT_NE(kept, undone.Kept.end());
        EXPECT_EQ(kept->Reason, c.Reason);
        // What is kept is untouched; the other file went back.
        const TContents after = scene.Folder.Contents();
        if (before.contains(c.KeptName)) {
            EXPECT_EQ(after.at(c.KeptName), before.at(c.KeptName));
        }
        EXPECT_EQ(undone.Result->Done, c.Reason == TUndoReason::urTrashFailed ? 0U : 1U);
        if (c.Operation == opInsert) {
            EXPECT_EQ(after.at("b"), "B");
        } else {
            EXPECT_EQ(after.contains("b-001"), c.Reason == TUndoReason::urTrashFailed);
        }
        // What was kept may yet go back, so the run stays to undo; a file gone does not.
        EXPECT_EQ(LatestUndoable(scene.Journal.History()).has_value(),
                  c.Reason != TUndoReason::urMissing);
    }
}

TEST(Undo, ACopyEditedAfterTheUndoLookedAtItIsKept)
{
    // The undo looks at every copy before it moves any: an edit made in between must still keep
    // the copy out of the trash.
    TParameters copy;
    copy.CopySeparator = "-";
    TJournalScene scene;
    Fill(scene.Folder, {{"a", "A"}, {"b", "B"}});
    ASSERT_EQ(scene.Run(opCopy, copy)->Summary.Done, 2U);

    const TJournalScene::TUndone undone =
        scene.UndoLatest([&scene] { scene.Folder.Write("a-001", "edited meanwhile"); });
    ASSERT_EQ(undone.Kept.size(), 1U);
    EXPECT_EQ(undone.Kept.front().Name, "a-001");
    EXPECT_EQ(undone.Kept.front().Reason, TUndoReason::urChanged);
    EXPECT_EQ(scene.Folder.Contents().at("a-001"), "edited meanwhile");
    EXPECT_FALSE(scene.Folder.Contents().contains("b-001"));
    EXPECT_EQ(scene.Trash.Contents().size(), 1U);
}

/// Gives `name` the modification time of `like`, as a copy that keeps times has.
void TakeTime(const TTempFolder& folder, const std::string& like, const std::string& name)
{
    struct stat status = {};
    ASSERT_EQ(::lstat((folder / like).c_str(), &status), 0);
    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(Undo, ACopyRunCutShortTouchesOnlyWhatIsProvablyItsOwn)
{
    TJournalScene scene;
    Fill(scene.Folder, {{"a", "AAAA"}, {"b", "BBBB"}, {"c", "CCCC"}});
    // The user's own copy of a, times kept, at the name the run will want for a's copy.
    scene.Folder.Write("a-001", "AAAA");
    TakeTime(scene.Folder, "a", "a-001");
    const auto [names, inodes] = scene.Listing();
    std::vector<std::uint8_t> selected(names.size(), 0);
    for (std::size_t i = 0; i < names.size(); ++i)
        selected[i] = names[i] != "a-001" ? 1 : 0;
    TParameters copy;
    copy.CopySeparator = "-";
    const TExecuteInput input{scene.Folder.Path(), names, selected, opCopy, copy};
    TExpected<std::unique_ptr<TJournalWriter>> begun = BeginRun(scene.Journal, input, inodes);
    ASSERT_TRUE(begun && *begun) << begun.Error();
    std::unique_ptr<TJournalWriter> writer = std::move(*begun);
    // Killed before any outcome reached the record: b's copy was made; c's name was then taken
    // by another file of the same size and time, but not of the same bytes.
    ASSERT_EQ(scene.FileSystem.Copy(scene.Folder.Path(), "b", "b-001").Error(), 0);
    scene.Folder.Write("c-001", "cccc");
    TakeTime(scene.Folder, "c", "c-001");
    writer.reset();
    TJournal restarted(scene.Journal.Folder());
    restarted.Recover();
    const TContents before = scene.Folder.Contents();

    const TJournalScene::TUndone undone = scene.UndoLatest();
    EXPECT_EQ(BlockOf(undone.Result), TUndoBlock::ubNone);
    EXPECT_EQ(undone.Result->Done, 1U);
    TContents expected = before;
    expected.erase("b-001");
    EXPECT_EQ(scene.Folder.Contents(), expected);
    EXPECT_EQ(scene.Trash.Contents().size(), 1U);
}

TEST(Undo, GoesBackRunByRunAcrossRestartsAndCanBeUndoneItself)
{
    TJournalScene scene;
    Fill(scene.Folder, Mixed);
    TParameters insert;
    insert.InsertString = "1-";
    TParameters change;
    change.ChangeString = "Q";
    ASSERT_GT(scene.Run(opInsert, insert)->Summary.Done, 0U);
    const TContents afterInsert = scene.Folder.Contents();
    ASSERT_GT(scene.Run(opChange, change)->Summary.Done, 0U);
    const TContents afterChange = scene.Folder.Contents();

    EXPECT_EQ(BlockOf(scene.UndoLatest().Result), TUndoBlock::ubNone);
    EXPECT_EQ(scene.Folder.Contents(), afterInsert);

    // A new start reads the same history.
    TJournal restarted(scene.Journal.Folder());
    EXPECT_TRUE(restarted.Recover().empty());
    const std::optional<TJournalRecord> next = LatestUndoable(restarted.History());
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->Header.Operation, opInsert);
    const TUndoResult second = Undo(restarted, next->Id, scene.FileSystem, scene.Trash, {});
    EXPECT_EQ(BlockOf(second), TUndoBlock::ubNone);
    EXPECT_EQ(scene.Folder.Contents(), Mixed);
    EXPECT_FALSE(LatestUndoable(restarted.History()).has_value());

    // The undo is a record of its own: undoing it makes the Insert again.
    const TUndoResult redo = Undo(restarted, second->Id, scene.FileSystem, scene.Trash, {});
    EXPECT_EQ(BlockOf(redo), TUndoBlock::ubNone);
    EXPECT_EQ(scene.Folder.Contents(), afterInsert);
    EXPECT_NE(afterChange, afterInsert);
}

/// The run's record names its folder's device as another than the folder's own: to the undo the
/// folder looks mounted again, with new numbers.
void MoveRecordsFolderToAnotherDevice(const TJournalScene& scene, const std::string& id)
{
    const std::string path = scene.State / ("Belvarn/Quavine/" + id + ".journal");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string record = text.str();
    const std::size_t at = record.find("\ndevice\t");
    ASSERT_NE(at, std::string::npos);
    record.insert(at + 8, "9");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << record;
}

TEST(Undo, WhatAnUndoKeptOrDidNotReachIsTriedAgainByTheNext)
{
    struct TCase
    {
        const char* Label;
        bool Copy;
        /// Makes the first undo leave some changes; undone by `unblock`.
        std::function<void(TJournalScene&, TUndoHooks&, std::stop_source&)> Block;
        std::function<void(TJournalScene&)> Unblock;
        std::size_t FirstDone;
        /// The folder comes back with other numbers before the second undo, as a file system
        /// mounted again does.
        bool Remounted = false;
    };
    const TCase cases[] = {
        {"a newcomer at an old name", false,
         [](TJournalScene& scene, TUndoHooks&, std::stop_source&) {
             scene.Folder.Write("b", "newcomer");
         },
         [](TJournalScene& scene) { ASSERT_EQ(::unlink((scene.Folder / "b").c_str()), 0); }, 2},
        {"renames stopped after the first", false,
         [](TJournalScene&, TUndoHooks& hooks, std::stop_source& stop) {
             hooks.Outcome = [&stop](const TUndoOutcome&) { stop.request_stop(); };
         },
         [](TJournalScene&) {}, 1},
        {"copies stopped after the first", true,
         [](TJournalScene&, TUndoHooks& hooks, std::stop_source& stop) {
             hooks.Outcome = [&stop](const TUndoOutcome&) { stop.request_stop(); };
         },
         [](TJournalScene&) {}, 1},
        {"copies the trash refused", true,
         [](TJournalScene& scene, TUndoHooks&, std::stop_source&) { scene.Trash.Refusal = EIO; },
         [](TJournalScene& scene) { scene.Trash.Refusal = 0; }, 0},
        {"renames stopped, then the folder mounted again", false,
         [](TJournalScene&, TUndoHooks& hooks, std::stop_source& stop) {
             hooks.Outcome = [&stop](const TUndoOutcome&) { stop.request_stop(); };
         },
         [](TJournalScene&) {}, 1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TJournalScene scene;
        const TContents before = {{"a", "A"}, {"b", "B"}, {"c", "C"}};
        Fill(scene.Folder, before);
        TParameters parameters;
        parameters.InsertString = "x";
        parameters.CopyCount = 1;
        const TExpected<TJournalledRun> run = scene.Run(c.Copy ? opCopy : opInsert, parameters);
        ASSERT_EQ(run->Summary.Done, 3U);

        TUndoHooks hooks;
        std::stop_source stop;
        c.Block(scene, hooks, stop);
        hooks.Stop = stop.get_token();
        const TUndoResult first =
            Undo(scene.Journal, run->Id, scene.FileSystem, scene.Trash, hooks);
        EXPECT_EQ(BlockOf(first), TUndoBlock::ubNone);
        EXPECT_EQ(first->Done, c.FirstDone);
        c.Unblock(scene);
        if (c.Remounted)
            MoveRecordsFolderToAnotherDevice(scene, run->Id);

        // The run is still offered, counted by what is left, and the next undo puts back the
        // rest, no more.
        const std::vector<TJournalRecord> history = scene.Journal.History();
        const std::optional<TJournalRecord> again = LatestUndoable(history);
        ASSERT_TRUE(again.has_value() && again->Id == run->Id);
        EXPECT_EQ(LeftToUndo(*again, history), 3U - c.FirstDone);
        const TJournalScene::TUndone second = scene.UndoLatest();
        EXPECT_EQ(BlockOf(second.Result), TUndoBlock::ubNone);
        EXPECT_EQ(second.Result->Done, 3U - c.FirstDone);
        for (const TUndoOutcome& kept : second.Kept)
            ADD_FAILURE() << "kept " << kept.Name;
        EXPECT_EQ(scene.Folder.Contents(), before);
        EXPECT_FALSE(LatestUndoable(scene.Journal.History()).has_value());
    }
}

TEST(Undo, WhatIsLeftToUndoLeavesOutWhatAnEarlierUndoFoundGone)
{
    TJournalScene scene;
    Fill(scene.Folder, {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}});
    TParameters parameters;
    parameters.InsertString = "x";
    const TExpected<TJournalledRun> run = scene.Run(opInsert, parameters);
    ASSERT_EQ(run->Summary.Done, 4U);
    ASSERT_EQ(::unlink((scene.Folder / "xa").c_str()), 0);
    {
        const std::vector<TJournalRecord> history = scene.Journal.History();
        const std::optional<TJournalRecord> latest = LatestUndoable(history);
        ASSERT_TRUE(latest.has_value() && latest->Id == run->Id);
        EXPECT_EQ(LeftToUndo(*latest, history), 4U); // nothing has looked at the folder yet
    }

    // Stopped after its first rename back: one put back, one found gone, two left.
    std::stop_source stop;
    TUndoHooks hooks;
    hooks.Stop = stop.get_token();
    hooks.Outcome = [&stop](const TUndoOutcome& outcome) {
        if (outcome.Reason == TUndoReason::urNone)
            stop.request_stop();
    };
    const TUndoResult first = Undo(scene.Journal, run->Id, scene.FileSystem, scene.Trash, hooks);
    ASSERT_EQ(BlockOf(first), TUndoBlock::ubNone);
    ASSERT_EQ(first->Done, 1U);
    const std::vector<TJournalRecord> history = scene.Journal.History();
    const std::optional<TJournalRecord> again = LatestUndoable(history);
    ASSERT_TRUE(again.has_value() && again->Id == run->Id);
    EXPECT_EQ(LeftToUndo(*again, history), 2U);
    EXPECT_EQ(scene.UndoLatest().Result->Done, 2U);
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"b", "B"}, {"c", "C"}, {"d", "D"}}));
}

TEST(Undo, AFolderSwappedDuringAnUndoOfCopiesLosesNothingOfTheOther)
{
    TJournalScene scene;
    Fill(scene.Folder, {{"a", "A"}, {"b", "B"}, {"c", "C"}});
    TParameters copy;
    copy.CopyCount = 1;
    ASSERT_EQ(scene.Run(opCopy, copy)->Summary.Done, 3U);
    // Another folder with files of the very names, the copies' among them.
    TTempFolder other;
    const TContents afterRun = scene.Folder.Contents();
    Fill(other, afterRun);
    const std::string path = scene.Folder.Path();
    const std::string aside = path + "-aside";
    const std::string otherPath = other.Path();

    // After the first copy is in the trash, the other folder takes the path.
    TUndoHooks hooks;
    bool swapped = false;
    hooks.Outcome = [&](const TUndoOutcome&) {
        if (!std::exchange(swapped, true)) {
            ASSERT_EQ(::rename(path.c_str(), aside.c_str()), 0);
            ASSERT_EQ(::rename(otherPath.c_str(), path.c_str()), 0);
        }
    };
    const std::optional<TJournalRecord> latest = LatestUndoable(scene.Journal.History());
    ASSERT_TRUE(latest.has_value());
    const TUndoResult result =
        Undo(scene.Journal, latest->Id, scene.FileSystem, scene.Trash, hooks);
    const TContents atPath = scene.Folder.Contents();
    // Both folders back where their fixtures remove them.
    ASSERT_EQ(::rename(path.c_str(), otherPath.c_str()), 0);
    ASSERT_EQ(::rename(aside.c_str(), path.c_str()), 0);

    EXPECT_EQ(BlockOf(result), TUndoBlock::ubNone);
    EXPECT_EQ(atPath, afterRun) << "a file of the other folder went to the trash";
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a", "A"}, {"b", "B"}, {"c", "C"}}));
    EXPECT_EQ(scene.Trash.Contents().size(), 3U);
}

TEST(Undo, RefusesAFolderThatIsNoLongerTheOneChanged)
{
    TJournalScene scene;
    Fill(scene.Folder, {{"a", "A"}});
    TParameters insert;
    insert.InsertString = "x";
    const TExpected<TJournalledRun> run = scene.Run(opInsert, insert);
    const std::string aside = scene.State / "aside";
    ASSERT_EQ(::rename(scene.Folder.Path().c_str(), aside.c_str()), 0);
    ASSERT_EQ(::mkdir(scene.Folder.Path().c_str(), 0755), 0);
    scene.Folder.Write("xa", "other folder");

    const TUndoResult result = Undo(scene.Journal, run->Id, scene.FileSystem, scene.Trash, {});
    EXPECT_EQ(BlockOf(result), TUndoBlock::ubFolderChanged);
    EXPECT_EQ(scene.Folder.Read("xa"), "other folder");
}

TEST(Undo, TwoInstancesNeverUndoOneRunTwice)
{
    TJournalScene scene;
    Fill(scene.Folder, {{"a", "A"}, {"b", "B"}});
    TParameters insert;
    insert.InsertString = "x";
    const TExpected<TJournalledRun> run = scene.Run(opInsert, insert);
    // Put back by hand and renamed again: a second undo would find files to move.
    TUndoResult results[2];
    std::thread other([&] {
        TJournal journal(scene.Journal.Folder());
        TPosixFileSystem layer;
        results[1] = Undo(journal, run->Id, layer, scene.Trash, {});
    });
    results[0] = Undo(scene.Journal, run->Id, scene.FileSystem, scene.Trash, {});
    other.join();
    const int undone = (BlockOf(results[0]) == TUndoBlock::ubNone ? 1 : 0) +
                       (BlockOf(results[1]) == TUndoBlock::ubNone ? 1 : 0);
    EXPECT_EQ(undone, 1);
    EXPECT_TRUE(BlockOf(results[0]) == TUndoBlock::ubUndone ||
                BlockOf(results[1]) == TUndoBlock::ubUndone);
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a", "A"}, {"b", "B"}}));
}

TEST(Undo, WaitsForAnotherInstancesRunOnTheSameFolder)
{
    TJournalScene scene;
    Fill(scene.Folder, {{"a", "A"}});
    TParameters insert;
    insert.InsertString = "x";
    const TExpected<TJournalledRun> run = scene.Run(opInsert, insert);
    ASSERT_EQ(run->Summary.Done, 1U);
    // Another instance has begun a run in the folder and holds its record.
    TJournal other(scene.Journal.Folder());
    TJournalHeader header;
    header.Folder = scene.Folder.Path();
    TExpected<std::unique_ptr<TJournalWriter>> begun = other.Begin(
        header, 1, [](TRecordPlan& plan) { plan.Add(TChangeKind::ckRename, 0, "xa", "b"); });
    ASSERT_TRUE(begun) << begun.Error();
    std::unique_ptr<TJournalWriter> going = std::move(*begun);
    EXPECT_EQ(BlockOf(Undo(scene.Journal, run->Id, scene.FileSystem, scene.Trash, {})),
              TUndoBlock::ubFolderBusy);
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"xa", "A"}}));

    going->Close(true);
    going.reset();
    EXPECT_EQ(BlockOf(Undo(scene.Journal, run->Id, scene.FileSystem, scene.Trash, {})),
              TUndoBlock::ubNone);
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a", "A"}}));
}

TEST(Undo, ARunOverTheHistorysSizeLimitStaysUndoableWhileAnyOfItIsLeft)
{
    TJournalScene scene;
    for (int i = 0; i < 40; ++i)
        scene.Folder.Write("file " + std::to_string(i), std::to_string(i));
    const TContents before = scene.Folder.Contents();
    // Every record is over the limit, the run's and its undos' alike.
    scene.Journal = TJournal(scene.Journal.Folder(), 100, 64);
    TParameters insert;
    insert.InsertString = "x";
    ASSERT_EQ(scene.Run(opInsert, insert)->Summary.Done, 40U);
    // Other files take 30 of the old names: the undo keeps those.
    for (int i = 0; i < 30; ++i)
        scene.Folder.Write("file " + std::to_string(i), "another");
    const TJournalScene::TUndone first = scene.UndoLatest();
    EXPECT_EQ(first.Result->Done, 10U);
    EXPECT_EQ(first.Kept.size(), 30U);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(::unlink((scene.Folder / ("file " + std::to_string(i))).c_str()), 0);

    const std::optional<TJournalRecord> latest = LatestUndoable(scene.Journal.History());
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(LeftToUndo(*latest, scene.Journal.History()), 30U);
    const TJournalScene::TUndone second = scene.UndoLatest();
    EXPECT_EQ(BlockOf(second.Result), TUndoBlock::ubNone);
    EXPECT_EQ(second.Result->Done, 30U);
    EXPECT_EQ(scene.Folder.Contents(), before);
    EXPECT_FALSE(LatestUndoable(scene.Journal.History()).has_value());
}

TEST(Undo, AFullTrashEndsTheUndoAtItsFirstRefusal)
{
    TJournalScene scene;
    for (int i = 0; i < 5; ++i)
        scene.Folder.Write("doc" + std::to_string(i), std::string(10, static_cast<char>('a' + i)));
    const TContents before = scene.Folder.Contents();
    TParameters copy;
    copy.CopyCount = 10;
    ASSERT_EQ(scene.Run(opCopy, copy)->Summary.Done, 50U);
    scene.Trash.Refusal = ENOSPC;
    const TJournalScene::TUndone full = scene.UndoLatest();
    EXPECT_EQ(full.Result->Done, 0U);
    EXPECT_TRUE(full.Result->Stopped);
    // Told once, not once for each copy left.
    ASSERT_EQ(full.Kept.size(), 1U);
    EXPECT_EQ(full.Kept[0].Reason, TUndoReason::urTrashFailed);
    EXPECT_EQ(full.Kept[0].Error, ENOSPC);
    const std::optional<TJournalRecord> latest = LatestUndoable(scene.Journal.History());
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(LeftToUndo(*latest, scene.Journal.History()), 50U);

    // Another refusal is the copy's own: the undo goes on with the next.
    scene.Trash.Refusal = EACCES;
    EXPECT_EQ(scene.UndoLatest().Kept.size(), 50U);
    scene.Trash.Refusal = 0;
    EXPECT_EQ(scene.UndoLatest().Result->Done, 50U);
    EXPECT_EQ(scene.Folder.Contents(), before);
}

TEST(Undo, ARenameCutShortBetweenItsLinkAndItsRemovalLeavesTheFileOnce)
{
    TJournalScene scene;
    scene.Folder.Write("a", "A");
    scene.Folder.Write("b", "B");
    const auto [names, inodes] = scene.Listing();
    TJournalHeader header;
    header.Folder = scene.Folder.Path();
    TExpected<std::unique_ptr<TJournalWriter>> begun =
        scene.Journal.Begin(header, 2, [&names, &inodes](TRecordPlan& plan) {
            for (std::size_t i = 0; i < names.size(); ++i)
                plan.Add(TChangeKind::ckRename, inodes[i], names[i], "x" + names[i]);
        });
    ASSERT_TRUE(begun) << begun.Error();
    std::unique_ptr<TJournalWriter> writer = std::move(*begun);
    // The run renamed a by a link and the removal of its old name, and was killed between the
    // two on b; nothing reached its record.
    ASSERT_EQ(::rename((scene.Folder / "a").c_str(), (scene.Folder / "xa").c_str()), 0);
    ASSERT_EQ(::link((scene.Folder / "b").c_str(), (scene.Folder / "xb").c_str()), 0);
    writer.reset();
    EXPECT_TRUE(scene.Journal.Recover().empty());

    const TJournalScene::TUndone undone = scene.UndoLatest();
    EXPECT_EQ(BlockOf(undone.Result), TUndoBlock::ubNone);
    EXPECT_EQ(undone.Result->Done, 1U);
    EXPECT_TRUE(undone.Kept.empty());
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a", "A"}, {"b", "B"}}));
    struct stat status = {};
    ASSERT_EQ(::stat((scene.Folder / "b").c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 1U);
    EXPECT_FALSE(LatestUndoable(scene.Journal.History()).has_value());
}

/// Gives every file of `folder` a time in whole seconds, as sshfs and FAT drivers show them:
/// there a record proves each file before its change.
void WholeSecondTimes(const TTempFolder& folder)
{
    for (const std::string& name : folder.Entries()) {
        const struct timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
    }
}

TEST(Undo, ANameAKillLeftReservedIsClearedByTheNextUndo)
{
    TJournalScene scene;
    Fill(scene.Folder, {{"a", "A"}, {"b", "B"}});
    WholeSecondTimes(scene.Folder);
    TParameters insert;
    insert.InsertString = "x";
    const TExpected<TJournalledRun> run = scene.Run(opInsert, insert, {"a"});
    ASSERT_EQ(run->Summary.Done, 1U);

    // An undo of it killed right after it reserved the old name with an empty file.
    TJournalHeader undoHeader;
    undoHeader.Folder = scene.Folder.Path();
    undoHeader.Undoes = run->Id;
    TExpected<std::unique_ptr<TJournalWriter>> undo = scene.Journal.Begin(
        undoHeader, 1, [](TRecordPlan& plan) { plan.Add(TChangeKind::ckRename, 0, "xa", "a"); });
    ASSERT_TRUE(undo) << undo.Error();
    ASSERT_TRUE((*undo)->Proves());
    TFileProof proof;
    ASSERT_EQ((*undo)->Prove("xa", proof), 0);
    scene.Folder.Write("a", "");
    undo->reset();
    EXPECT_TRUE(scene.Journal.Recover().empty());
    const TJournalScene::TUndone first = scene.UndoLatest();
    EXPECT_EQ(BlockOf(first.Result), TUndoBlock::ubNone);
    EXPECT_TRUE(first.Kept.empty());
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a", "A"}, {"b", "B"}}));

    // A run killed right after it reserved a new name.
    TJournalHeader header;
    header.Folder = scene.Folder.Path();
    TExpected<std::unique_ptr<TJournalWriter>> cut = scene.Journal.Begin(
        header, 1, [](TRecordPlan& plan) { plan.Add(TChangeKind::ckRename, 0, "b", "xb"); });
    ASSERT_TRUE(cut) << cut.Error();
    ASSERT_EQ((*cut)->Prove("b", proof), 0);
    scene.Folder.Write("xb", "");
    cut->reset();
    EXPECT_TRUE(scene.Journal.Recover().empty());
    const TJournalScene::TUndone second = scene.UndoLatest();
    EXPECT_EQ(BlockOf(second.Result), TUndoBlock::ubNone);
    EXPECT_TRUE(second.Kept.empty());
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a", "A"}, {"b", "B"}}));
    EXPECT_FALSE(LatestUndoable(scene.Journal.History()).has_value());
}

TEST(Undo, ProbesAKillLeftAreClearedByTheUndoOfItsRun)
{
    TJournalScene scene;
    scene.Folder.Write("a", "A");
    const auto [names, inodes] = scene.Listing();
    TJournalHeader header;
    header.Folder = scene.Folder.Path();
    TExpected<std::unique_ptr<TJournalWriter>> begun =
        scene.Journal.Begin(header, 1, [&](TRecordPlan& plan) {
            plan.Add(TChangeKind::ckRename, inodes[0], "a", "xa");
        });
    ASSERT_TRUE(begun) << begun.Error();
    // Killed while the folder's rules were learnt, after the rename: the probes stayed. Files
    // that only look like them are someone's.
    ASSERT_EQ(::rename((scene.Folder / "a").c_str(), (scene.Folder / "xa").c_str()), 0);
    for (const char* probe :
         {".quavine-probe-0123456789abcdef", "COM1.quavine-probe-0123456789abcdef",
          ".quavine-probe-0123456789abcdef\xc3\xa9"})
        scene.Folder.Write(probe, "");
    const TContents someones = {{".quavine-probe-0123456789abcdef.txt", "notes"},
                                {".quavine-probe-not-hex-digits!!", ""}};
    Fill(scene.Folder, someones);
    begun->reset();
    EXPECT_TRUE(scene.Journal.Recover().empty());

    const TJournalScene::TUndone undone = scene.UndoLatest();
    EXPECT_EQ(BlockOf(undone.Result), TUndoBlock::ubNone);
    TContents expected = someones;
    expected["a"] = "A";
    EXPECT_EQ(scene.Folder.Contents(), expected);
}

TEST(Undo, ARecordOfTheFirstVersionIsUndoneAsBefore)
{
    TJournalScene scene;
    scene.Folder.Write("xa", "A");
    scene.Folder.Write("a 001", "copy");
    struct stat folder = {};
    struct stat renamed = {};
    struct stat copied = {};
    ASSERT_EQ(::stat(scene.Folder.Path().c_str(), &folder), 0);
    ASSERT_EQ(::stat((scene.Folder / "xa").c_str(), &renamed), 0);
    ASSERT_EQ(::stat((scene.Folder / "a 001").c_str(), &copied), 0);
    const std::int64_t copiedNs =
        static_cast<std::int64_t>(copied.st_mtim.tv_sec) * 1'000'000'000 + copied.st_mtim.tv_nsec;
    // As the first version wrote it: a rename, then a copy with the status it was made with.
    const std::string text = "Quavine journal 1\ntime\t1700000000\t2023-11-14T22:13:20Z\nfolder\t" +
                             scene.Folder.Path() + "\ndevice\t" + std::to_string(folder.st_dev) +
                             "\ninode\t" + std::to_string(folder.st_ino) +
                             "\npage\t0\tInsert\nentries\t2\nR\t" + std::to_string(renamed.st_ino) +
                             "\ta\txa\nC\t0\ta\ta 001\nstart\n+0\n+1\t" +
                             std::to_string(copied.st_ino) + "\t4\t" + std::to_string(copiedNs) +
                             "\nend\t2\t0\tcomplete\n";
    ASSERT_EQ(MakeFolders(scene.Journal.Folder()), 0);
    std::ofstream(scene.Journal.Folder() + "/00000000001700000000-1-0.journal") << text;

    const TJournalScene::TUndone undone = scene.UndoLatest();
    EXPECT_EQ(BlockOf(undone.Result), TUndoBlock::ubNone);
    EXPECT_EQ(undone.Result->Done, 2U);
    EXPECT_TRUE(undone.Kept.empty());
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a", "A"}}));
    EXPECT_EQ(scene.Trash.Contents().size(), 1U);
}

/// Every name of a folder with a hash of its bytes, in bytewise order: "exactly as before" for a
/// folder too big to hold twice in memory.
using TFolderPrint = std::vector<std::pair<std::string, std::uint64_t>>;

TFolderPrint Print(const std::string& path)
{
    const TFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(path.c_str()), &::closedir);
    if (folder.Get() < 0 || !listing)
        throw std::runtime_error("cannot read " + path);
    TFolderPrint print;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // FNV-1a over the file's bytes.
        std::uint64_t hash = 14695981039346656037ULL;
        const TFd file(::openat(folder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.Get() < 0)
            throw std::runtime_error("cannot open " + name);
        char buffer[4096];
        ssize_t got = 0;
        // A short read of a regular file is its end: one call for a small file.
        do {
            got = ::read(file.Get(), buffer, sizeof buffer);
            for (ssize_t i = 0; i < got; ++i)
                hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ULL;
        } while (got == static_cast<ssize_t>(sizeof buffer));
        if (got < 0)
            throw std::runtime_error("cannot read " + name);
        print.emplace_back(name, hash);
    }
    std::sort(print.begin(), print.end());
    return print;
}

/// `count` files of a few bytes each, made through one handle on the folder.
void MakeFiles(const std::string& path, int count)
{
    const TFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(folder.Get(), 0);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img_%06d.jpg", i);
        const std::string content = std::to_string(i);
        const TFd file(::openat(folder.Get(), name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        ASSERT_GE(file.Get(), 0) << name;
        ASSERT_EQ(::write(file.Get(), content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
    }
}

/// A run of every file in a child process, killed `killAfter` after it was started (or left to
/// end when there is none); a fresh start then undoes what it did, and the folder must be as
/// `before`. Gives how long the child lived.
std::chrono::microseconds KillAndUndo(TJournalScene& scene, const TExecuteInput& input,
                                      const std::vector<std::uint64_t>& inodes,
                                      const TFolderPrint& before,
                                      std::optional<std::chrono::microseconds> killAfter)
{
    using TClock = std::chrono::steady_clock;
    const TClock::time_point start = TClock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return {};
    }
    if (child == 0) {
        TPosixFileSystem layer;
        const TJournal journal(scene.Journal.Folder());
        (void)RunJournalled(journal, input, inodes, layer, {});
        ::_exit(0);
    }
    if (killAfter) {
        std::this_thread::sleep_until(start + *killAfter);
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto lived = std::chrono::duration_cast<std::chrono::microseconds>(TClock::now() - start);
    const std::string when =
        killAfter ? "killed after " + std::to_string(killAfter->count()) + " us" : "left to end";
    EXPECT_TRUE(killAfter || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << when;

    TJournal restarted(scene.Journal.Folder());
    restarted.Recover();
    const std::optional<TJournalRecord> latest = LatestUndoable(restarted.History());
    if (latest) {
        TUndoHooks hooks;
        std::size_t kept = 0;
        hooks.Outcome = [&](const TUndoOutcome& o) { kept += o.Reason != TUndoReason::urNone; };
        const TUndoResult result =
            Undo(restarted, latest->Id, scene.FileSystem, scene.Trash, hooks);
        EXPECT_EQ(BlockOf(result), TUndoBlock::ubNone) << when;
        EXPECT_EQ(kept, 0U) << when;
    }
    const TFolderPrint after = Print(scene.Folder.Path());
    EXPECT_TRUE(after == before) << when << ": " << before.size() << " files before, "
                                 << after.size() << " after";
    return lived;
}

TEST(Undo, ARunKilledAnywhereIsPutBackAtTheNextStart)
{
    constexpr int Files = 100000;
    // Each round is a run, its undo and a reading of every file: one run left to end and three
    // kills keep the test within half a minute under the address sanitizer.
    constexpr int Kills = 3;
    TJournalScene scene;
    MakeFiles(scene.Folder.Path(), Files);
    const TFolderPrint before = Print(scene.Folder.Path());
    ASSERT_EQ(before.size(), static_cast<std::size_t>(Files));
    // Each round leaves the folder as it found it, inodes included: one listing serves them all.
    const auto [names, inodes] = scene.Listing();
    TParameters insert;
    insert.InsertString = "2024 ";
    const std::vector<std::uint8_t> all(names.size(), 1);
    const TExecuteInput input{scene.Folder.Path(), names, all, opInsert, insert};
    // A run left to end tells how long one lasts, so that the kills fall anywhere in it, from
    // the writing of its record to its closing, however fast this build is.
    const std::chrono::microseconds whole = KillAndUndo(scene, input, inodes, before, std::nullopt);
    std::mt19937 random(20261216);
    std::uniform_int_distribution<std::int64_t> moment(0, whole.count());
    for (int kill = 0; kill < Kills; ++kill)
        KillAndUndo(scene, input, inodes, before, std::chrono::microseconds(moment(random)));
}

TEST(Undo, ACopyRunKilledAnywhereLeavesNoCopyBehind)
{
    TJournalScene scene;
    for (int i = 0; i < 400; ++i)
        scene.Folder.Write("doc" + std::to_string(i),
                           std::string(100, static_cast<char>('a' + i % 26)));
    const TFolderPrint before = Print(scene.Folder.Path());
    const auto [names, inodes] = scene.Listing();
    TParameters copy;
    copy.CopySeparator = " ";
    const std::vector<std::uint8_t> all(names.size(), 1);
    const TExecuteInput input{scene.Folder.Path(), names, all, opCopy, copy};
    std::mt19937 random(11);
    std::uniform_int_distribution<int> moment(0, 300000);
    for (int kill = 0; kill < 4; ++kill)
        KillAndUndo(scene, input, inodes, before, std::chrono::microseconds(moment(random)));
}

} // namespace
