// A run of several steps and its record: one record, one undo, every step's page and values.

#include "engine/session/RecordSteps.h"
#include "tests/engine/fixtures/JournalFixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quavine {
namespace {

using test_support::TContents;
using test_support::TJournalScene;

// The contents "A" and "B" identify the files whatever they are called, so the folder can be
// compared after the run and again after the undo.
TEST(StepsRecord, OneRecordHoldsTheCheckedStepsAndOneUndoTakesThemBack)
{
    TJournalScene scene;
    scene.Folder.Write("IMG_beach_day.jpg", "A");
    scene.Folder.Write("IMG_x.png", "B");
    // Names and inodes come from one listing taken before the run, and both are handed to
    // RunJournalled.
    const auto [names, inodes] = scene.Listing();

    std::vector<TRunStep> steps(3);
    steps[0].Operation = opReplace;
    steps[0].Parameters.ReplaceFind = "IMG_";
    steps[1].Operation = opInsert;
    steps[1].On = false;
    steps[1].Parameters.InsertString = "never";
    steps[2].Operation = opReplace;
    steps[2].Parameters.ReplaceFind = "_";
    steps[2].Parameters.ReplaceWith = " ";
    steps[2].Parameters.ReplaceAll = true;
    const std::vector<std::uint8_t> selected(names.size(), 1);
    TExecuteInput input;
    input.Folder = scene.Folder.Path();
    input.Names = names;
    input.Selected = selected;
    input.Operation = opSteps;
    input.Steps = steps;
    const TExpected<TJournalledRun> run =
        RunJournalled(scene.Journal, input, inodes, scene.FileSystem, {});
    ASSERT_TRUE(run);
    // Counts files, not steps: two files went through two checked steps each and were renamed
    // once.
    EXPECT_EQ(run->Summary.Done, 2U);
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"beach day.jpg", "A"}, {"x.png", "B"}}));

    const std::vector<TJournalRecord> history = scene.Journal.History();
    ASSERT_EQ(history.size(), 1U);
    const TJournalHeader& header = history[0].Header;
    EXPECT_EQ(header.Operation, opSteps);
    ASSERT_EQ(header.Steps.size(), 2U) << "an unchecked step did nothing and is not recorded";
    EXPECT_EQ(header.Steps[0].Operation, opReplace);
    EXPECT_EQ(header.Steps[0].Parameters.ReplaceFind, "IMG_");
    // The third step of the run is the second of the record, since the unchecked one between them
    // was dropped. Places in the record therefore differ from places in the list that was run.
    EXPECT_EQ(header.Steps[1].Parameters.ReplaceFind, "_");
    EXPECT_EQ(header.Steps[1].Parameters.ReplaceWith, " ");
    EXPECT_TRUE(header.Steps[1].Parameters.ReplaceAll);

    // The recipe loads again as the steps that ran.
    const std::vector<TRunStep> again = StepsOfRecord(header);
    ASSERT_EQ(again.size(), 2U);
    EXPECT_EQ(again[1].Parameters.ReplaceWith, " ");
    // The steps come back checked, ready to run again as they are.
    EXPECT_TRUE(again[0].On && again[1].On);

    const TJournalScene::TUndone undone = scene.UndoLatest();
    EXPECT_TRUE(undone.Kept.empty());
    // One undo goes straight back to the first names; "beach_day.jpg", the name between the steps,
    // never existed on disk.
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"IMG_beach_day.jpg", "A"}, {"IMG_x.png", "B"}}));
    // An undo's record holds no recipe.
    const std::vector<TJournalRecord> after = scene.Journal.History();
    ASSERT_EQ(after.size(), 2U);
    // The undo adds its own record beside the run's, and the loop finds it by its header, so the
    // order of the history does not matter.
    for (const TJournalRecord& record : after) {
        if (record.Header.UndoesRun()) {
            EXPECT_TRUE(StepsOfRecord(record.Header).empty());
        }
    }
}

// A run of a single operation has no list of steps of its own, yet it loads as a list of one with
// that operation and its parameters.
TEST(StepsRecord, ARunOfOnePageLoadsAsOneStep)
{
    TJournalScene scene;
    scene.Folder.Write("a.txt", "A");
    TParameters replace;
    replace.ReplaceFind = "a";
    replace.ReplaceWith = "b";
    ASSERT_TRUE(scene.Run(opReplace, replace));
    TParameters copy;
    copy.CopySeparator = "_";
    ASSERT_TRUE(scene.Run(opCopy, copy));
    bool sawReplace = false;
    // Tells the two records apart by their operation and not by their place in the history.
    for (const TJournalRecord& record : scene.Journal.History()) {
        const std::vector<TRunStep> steps = StepsOfRecord(record.Header);
        if (record.Header.Operation == opCopy) {
            EXPECT_TRUE(steps.empty()) << "a copy makes new files and is no step";
            continue;
        }
        ASSERT_EQ(steps.size(), 1U);
        EXPECT_EQ(steps[0].Operation, opReplace);
        EXPECT_EQ(steps[0].Parameters.ReplaceWith, "b");
        sawReplace = true;
    }
    // Without this the test would also pass on a history that held no Replace record.
    EXPECT_TRUE(sawReplace);
}

// Nothing is renamed when the list is refused, so a record would offer an undo with nothing to
// take back.
TEST(StepsRecord, AListRefusedAsAWholeLeavesNoRecord)
{
    TJournalScene scene;
    scene.Folder.Write("a.txt", "A");
    const auto [names, inodes] = scene.Listing();
    std::vector<TRunStep> steps(1);
    steps[0].Operation = opReplace;
    // An unclosed group is not a valid regular expression, so the list fails before a file is
    // looked at.
    steps[0].Parameters.ReplaceFind = "(";
    steps[0].Parameters.ReplaceRegularExpression = true;
    const std::vector<std::uint8_t> selected(names.size(), 1);
    TExecuteInput input;
    input.Folder = scene.Folder.Path();
    input.Names = names;
    input.Selected = selected;
    input.Operation = opSteps;
    input.Steps = steps;
    const TExpected<TJournalledRun> run =
        RunJournalled(scene.Journal, input, inodes, scene.FileSystem, {});
    // A refused list is not an error of the journalled run: the call still returns a value, whose
    // summary says that no file was done.
    ASSERT_TRUE(run);
    EXPECT_EQ(run->Summary.Done, 0U);
    EXPECT_TRUE(scene.Journal.History().empty());
    EXPECT_EQ(scene.Folder.Contents(), (TContents{{"a.txt", "A"}}));
}

} // namespace
} // namespace quavine
