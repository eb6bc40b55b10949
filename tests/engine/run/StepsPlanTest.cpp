// The plan of a run of several steps: the last step's names, and a refused row names its step.
#include "engine/fs/FolderEntries.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/run/Plan.h"
#include "tests/engine/fixtures/FsFixtures.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quavine;
using quavine::test_support::TTempFolder;

// Plans and then runs the same input, so that what the plan foretells can be compared with what
// the run does, row by row.
TEST(StepsPlan, RowsAgreeWithTheRunAndNameTheRefusingStep)
{
    TTempFolder dir;
    const std::string hard = std::string(40, 'a') + "cb";
    auto names = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"IMG_1.jpg", hard + ".txt", "IMG_2.jpg"});
    for (const std::string& name : *names)
        dir.Write(name, name);
    // A step made by default is checked, so `On` needs no setting here.
    std::vector<TRunStep> steps(3);
    steps[0].Operation = opReplace;
    steps[0].Parameters.ReplaceFind = "IMG_";
    steps[1].Operation = opReplace;
    // Costly just for the row with 40 a's; "1" and "2" hold no "a", so they pass through unchanged
    // and go from "IMG_1.jpg" to "1.jpg" to "x1.jpg".
    steps[1].Parameters.ReplaceFind = "(a+)+b";
    steps[1].Parameters.ReplaceRegularExpression = true;
    steps[2].Operation = opInsert;
    steps[2].Parameters.InsertString = "x";
    const std::vector<std::uint8_t> selected(names->size(), 1);
    TExecuteInput input;
    input.Folder = dir.Path();
    input.Names = *names;
    input.Selected = selected;
    input.Operation = opSteps;
    input.Steps = steps;

    // The folder has to be read before Execute below, which renames the files the index describes.
    const TFolderIndex index(ReadFolderEntries(dir.Path()), names);
    const TPlan plan = MakePlan(input, index, names);
    ASSERT_EQ(plan.Rows.size(), 3U);
    EXPECT_EQ(plan.Rows[0].NewName, "x1.jpg");
    // -1 means that no step refused the row; 0 would name the first step.
    EXPECT_EQ(plan.Rows[0].Step, -1);
    EXPECT_EQ(plan.Rows[1].Error, TooCostlyError);
    EXPECT_EQ(plan.Rows[1].Reason, TPlanReason::prTooCostly);
    EXPECT_EQ(plan.Rows[1].Step, 1);
    EXPECT_EQ(plan.Rows[2].NewName, "x2.jpg");

    TPosixFileSystem fs;
    const TExecuteResult run = Execute(input, fs, [] {});
    // Has to hold before the loop, which uses one index for both lists.
    ASSERT_EQ(run.Files.size(), plan.Rows.size());
    for (std::size_t i = 0; i < run.Files.size(); ++i) {
        EXPECT_EQ(run.Files[i].NewName, plan.Rows[i].NewName) << i;
        EXPECT_EQ(run.Files[i].Error, plan.Rows[i].Error) << i;
    }
}

} // namespace
