// Runs of several steps through Execute, on real folders: each step takes the name the step
// before made, and each file is renamed once.
#include "engine/fs/PosixFileSystem.h"
#include "engine/names/FileExt.h"
#include "engine/run/Executor.h"
#include "tests/engine/fixtures/FsFixtures.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

namespace {

using namespace quavine;
using quavine::test_support::TTempFolder;
using TContents = std::map<std::string, std::string>;

// Starts from default parameters and lets `set` change just the fields the step needs. The
// callback runs before this returns, so the builders below can capture their arguments by
// reference.
TRunStep Step(std::int32_t operation, const std::function<void(TParameters&)>& set, bool on = true)
{
    TRunStep step;
    step.Operation = operation;
    step.On = on;
    set(step.Parameters);
    return step;
}

// Replaces all matches, not just the first. With the default `part` the extension is left alone;
// pass npExtension or npNameAndExtension to reach it.
TRunStep ReplaceStep(const std::string& find, const std::string& with, bool regex = false,
                     std::int32_t part = npName)
{
    return Step(opReplace, [&](TParameters& p) {
        p.ReplaceFind = find;
        p.ReplaceWith = with;
        p.ReplaceRegularExpression = regex;
        p.ReplaceAll = true;
        p.ReplaceExtension = part;
    });
}

// With `from` 1 the text goes before the first character; with 0 it goes after the last one of the
// name, ahead of the extension: "_" at 0 turns "1note.md" into "1note_.md".
TRunStep InsertStep(const std::string& text, std::int32_t from = 1)
{
    return Step(opInsert, [&](TParameters& p) {
        p.InsertString = text;
        p.InsertFrom = from;
    });
}

// Gives "Trip-01", "Trip-02" and so on before the extension. roBegin numbers the selection from
// its first file, roEnd from its last.
TRunStep RenameStep(std::int32_t order = roBegin)
{
    return Step(opRename, [order](TParameters& p) {
        p.RenameName = "Trip";
        p.RenameSeparator = "-";
        p.RenameDigits = 2;
        p.RenameOrder = order;
    });
}

// In the template, {name} is the name as the step before left it, without its extension, and {n:2}
// is the counter padded to two digits.
TRunStep TagsStep(const std::string& text)
{
    return Step(opTags, [&](TParameters& p) { p.TagsTemplate = text; });
}

// 1000 is more than the length of the names used here, so the whole name goes and just the
// extension stays: "old.txt" becomes ".txt", while "README" becomes an empty name.
TRunStep RemoveAllStep()
{
    return Step(opRemove, [](TParameters& p) { p.RemoveHowMuch = 1000; });
}

struct TOutcome
{
    TExecuteResult Result;
    TContents After;
    // Stays sfNone unless the list is refused as a whole. Look here and not at FaultStep to tell a
    // refusal, since a fault that belongs to no single step also reports -1.
    TStepsFault Fault = TStepsFault::sfNone;
    std::int32_t FaultStep = -1;
};

// Each file is written with its own name as its content, so `After` maps a final name to the name
// the file began with. That shows which file ended up where, and a lost or overwritten file shows
// too.
TOutcome RunSteps(const std::vector<std::string>& names, const std::vector<std::uint8_t>& selected,
                  const std::vector<TRunStep>& steps)
{
    TTempFolder dir;
    for (const std::string& name : names)
        dir.Write(name, name);
    TExecuteInput input;
    input.Folder = dir.Path();
    input.Names = names;
    input.Selected = selected;
    input.Operation = opSteps;
    input.Steps = steps;
    TOutcome outcome;
    TRunHooks hooks;
    // The hooks write into `outcome` by reference, so it has to be declared before them and
    // outlive the run. The outcomes of single files reach the result through this hook alone.
    hooks.Done = [&outcome](TFileOutcome&& file) {
        outcome.Result.Files.push_back(std::move(file));
    };
    hooks.StepsRefused = [&outcome](TStepsFault fault, std::int32_t step) {
        outcome.Fault = fault;
        outcome.FaultStep = step;
    };
    TPosixFileSystem fs;
    // Of the returned summary just the beeps are kept; `Files` was already filled by the Done hook
    // while this call ran.
    outcome.Result.Beeps = ExecuteWith(input, fs, hooks).Beeps;
    outcome.After = dir.Contents();
    return outcome;
}

// `Selected` runs parallel to `Names`, nonzero meaning selected. `After` maps each final name to
// the original one, and has to list unselected files too, because the whole folder is compared.
struct TStepsCase
{
    const char* Title;
    std::vector<TRunStep> Steps;
    std::vector<std::string> Names;
    std::vector<std::uint8_t> Selected;
    TContents After;
    int Beeps;
};

// GoogleTest finds this by argument-dependent lookup and prints the title of a failing case in
// place of the raw bytes of the struct.
void PrintTo(const TStepsCase& c, std::ostream* os)
{
    *os << c.Title;
}

class StepsExecuteTest : public ::testing::TestWithParam<TStepsCase>
{};

TEST_P(StepsExecuteTest, LeavesTheFolderAsExpected)
{
    const TStepsCase& c = GetParam();
    const TOutcome run = RunSteps(c.Names, c.Selected, c.Steps);
    EXPECT_EQ(run.After, c.After);
    EXPECT_EQ(run.Result.Beeps, c.Beeps);
    // One rename per selected file, whatever the number of steps.
    std::size_t selected = 0;
    // A refused file counts as well: in TheLastNameMeetsTheFolder "a" is not renamed, yet both
    // selected files have an outcome.
    for (const std::uint8_t s : c.Selected)
        selected += s != 0 ? 1 : 0;
    EXPECT_EQ(run.Result.Files.size(), selected);
}

// In CounterBeforeAReplace, "b.txt" is second in the selection, so it becomes "Trip-02.txt" and
// then "Trip#2.txt". In WholeNameInAMiddleStep, "note.txt" goes through "1note.txt" and "1note.md"
// to "1note_.md". In TheLastNameMeetsTheFolder, "a" has no extension, so its last name is empty
// and it is refused with one beep, whereas "b.txt" still has ".txt" left and is renamed.
const TStepsCase StepsCases[] = {
    {"TwoEditsInOneRename",
     {ReplaceStep("IMG_", ""), ReplaceStep("_", " ")},
     {"IMG_beach_day.jpg", "IMG_x.png"},
     {1, 1},
     {{"beach day.jpg", "IMG_beach_day.jpg"}, {"x.png", "IMG_x.png"}},
     0},
    // The counter counts the selection in list order, unselected files between them not
    // counted, and the Replace after it sees the number the Rename gave.
    {"CounterBeforeAReplace",
     {RenameStep(), ReplaceStep("-0", "#")},
     {"a.txt", "skip.txt", "b.txt", "c.txt"},
     {1, 0, 1, 1},
     {{"Trip#1.txt", "a.txt"},
      {"skip.txt", "skip.txt"},
      {"Trip#2.txt", "b.txt"},
      {"Trip#3.txt", "c.txt"}},
     0},
    {"CounterAfterAReplace",
     {ReplaceStep("a", "b"), TagsStep("{name}_{n:2}")},
     {"a.txt", "skip.txt", "ca.txt"},
     {1, 0, 1},
     {{"b_01.txt", "a.txt"}, {"skip.txt", "skip.txt"}, {"cb_02.txt", "ca.txt"}},
     0},
    // Counting from the end gives the last selected file the first number, as the page alone.
    {"RenameFromTheEnd",
     {RenameStep(roEnd), InsertStep("x")},
     {"a.txt", "b.txt"},
     {1, 1},
     {{"xTrip-02.txt", "a.txt"}, {"xTrip-01.txt", "b.txt"}},
     0},
    // The middle step works on the whole name; the step after it cuts the new extension.
    {"WholeNameInAMiddleStep",
     {InsertStep("1"), ReplaceStep("\\.txt$", ".md", true, npNameAndExtension), InsertStep("_", 0)},
     {"note.txt", "plain"},
     {1, 1},
     {{"1note_.md", "note.txt"}, {"1plain_", "plain"}},
     0},
    {"ExtensionOnlyInAMiddleStep",
     {InsertStep("a"), ReplaceStep("jpeg", "jpg", false, npExtension), InsertStep("z", 0)},
     {"p.jpeg"},
     {1},
     {{"apz.jpg", "p.jpeg"}},
     0},
    // An empty name between steps goes on to the next step; only the last name meets the folder.
    {"AStepThatEmptiesTheNameGoesOn",
     {RemoveAllStep(), InsertStep("new")},
     {"old.txt", "README"},
     {1, 1},
     {{"new.txt", "old.txt"}, {"new", "README"}},
     0},
    // The same name twice between steps is no clash either: only the last names are the folder's.
    {"TheLastNameMeetsTheFolder",
     {RemoveAllStep()},
     {"a", "b.txt"},
     {1, 1},
     {{"a", "a"}, {".txt", "b.txt"}},
     1},
    {"UncheckedStepsDoNothing",
     {Step(
          opInsert, [](TParameters& p) { p.InsertString = "no"; }, false),
      InsertStep("yes"),
      Step(
          opCopy, [](TParameters&) {}, false)},
     {"f.txt"},
     {1},
     {{"yesf.txt", "f.txt"}},
     0},
    {"CaseThenTemplate",
     {Step(opCase, [](TParameters& p) { p.CaseMode = cmUpper; }), TagsStep("{name} v{n}")},
     {"ab.txt"},
     {1},
     {{"AB v1.txt", "ab.txt"}},
     0},
};

INSTANTIATE_TEST_SUITE_P(Table, StepsExecuteTest, ::testing::ValuesIn(StepsCases),
                         [](const ::testing::TestParamInfo<TStepsCase>& param) {
                             // The title becomes part of the test's name, so it has to be unique
                             // in the table and made of letters, digits and underscores;
                             // GoogleTest rejects a space.
                             return std::string(param.param.Title);
                         });

// Faulty steps stand after good ones in several cases, so a run that applied steps until it met
// the fault would leave "xa.txt" behind and fail.
TEST(StepsExecute, AListThatCannotRunTouchesNothingAndNamesTheStep)
{
    struct TCase
    {
        const char* Title;
        std::vector<TRunStep> Steps;
        TStepsFault Fault;
        // Zero-based place in the list as given, or -1 when the fault lies with the list as a
        // whole, as with too many steps or none checked.
        std::int32_t FaultStep;
    };
    // One step over the limit, each valid by itself, so the length is the one thing that can be
    // refused.
    const std::vector<TRunStep> tooMany(MaxSteps + 1, InsertStep("x"));
    const TCase cases[] = {
        {"none checked",
         {Step(
             opInsert, [](TParameters&) {}, false)},
         TStepsFault::sfNoneChecked,
         -1},
        {"no steps at all", {}, TStepsFault::sfNoneChecked, -1},
        {"bad pattern", {InsertStep("x"), ReplaceStep("(", "", true)}, TStepsFault::sfPattern, 1},
        {"bad template",
         {InsertStep("x"), InsertStep("y"), TagsStep("{nope}")},
         TStepsFault::sfTemplate,
         2},
        {"copy is no step", {Step(opCopy, [](TParameters&) {})}, TStepsFault::sfNotAStep, 0},
        {"numbering is no step",
         {InsertStep("x"), Step(opNumbering, [](TParameters&) {})},
         TStepsFault::sfNotAStep,
         1},
        {"too many", tooMany, TStepsFault::sfTooMany, -1},
    };
    for (const TCase& c : cases) {
        const TOutcome run = RunSteps({"a.txt"}, {1}, c.Steps);
        // The parentheses around the braced map are needed: the preprocessor would otherwise split
        // the macro's arguments at the commas inside the braces.
        EXPECT_EQ(run.After, (TContents{{"a.txt", "a.txt"}})) << c.Title;
        EXPECT_TRUE(run.Result.Files.empty()) << c.Title;
        // A refused list beeps once in all, whereas files refused one by one beep once each.
        EXPECT_EQ(run.Result.Beeps, 1) << c.Title;
        EXPECT_EQ(run.Fault, c.Fault) << c.Title;
        EXPECT_EQ(run.FaultStep, c.FaultStep) << c.Title;
    }
    // The longest list runs.
    const std::vector<TRunStep> longest(MaxSteps, InsertStep("x"));
    // Each step puts one "x" in front, so the number of x's equals the number of steps applied.
    // This pins the limit as inclusive: MaxSteps runs, MaxSteps + 1 does not.
    EXPECT_EQ(RunSteps({"a.txt"}, {1}, longest).After,
              (TContents{{std::string(MaxSteps, 'x') + "a.txt", "a.txt"}}));
}

// Here the list itself is valid and the refusal comes from one file's name, so it is reported in
// that file's outcome and not through StepsRefused.
TEST(StepsExecute, ARefusedNameSaysWhichStep)
{
    // Nested quantifiers before a "c" that breaks the run cost the matcher more than a name may.
    const std::string hard = std::string(40, 'a') + "cb";
    // Step 0 appends the hard text, giving "x" followed by 40 a's and "cb". Step 1 then tries the
    // many ways to split the a's between the two quantifiers, each failing at the "c". Step 2 is
    // never reached for either file.
    const TOutcome run =
        RunSteps({"x.txt", "y.txt"}, {1, 1},
                 {InsertStep(hard, 0), ReplaceStep("(a+)+b", "", true), InsertStep("z")});
    EXPECT_EQ(run.After, (TContents{{"x.txt", "x.txt"}, {"y.txt", "y.txt"}}));
    // Stops the test here if there are no outcomes; the loop below would otherwise pass without
    // checking anything.
    ASSERT_EQ(run.Result.Files.size(), 2U);
    for (const TFileOutcome& file : run.Result.Files) {
        EXPECT_EQ(file.Error, TooCostlyError);
        EXPECT_EQ(file.Step, 1);
        // The name made by step 0 is not reported: a refused file has no new name, however far it
        // got.
        EXPECT_EQ(file.NewName, "");
    }
    EXPECT_EQ(run.Result.Beeps, 2);

    // A Tags step refuses a file whose tags are not read, naming itself.
    const TOutcome unread = RunSteps({"p.jpg"}, {1}, {InsertStep("a"), TagsStep("{taken:%Y}")});
    ASSERT_EQ(unread.Result.Files.size(), 1U);
    // Just that there is an error is checked, not which one; the step number below is what
    // matters.
    EXPECT_NE(unread.Result.Files[0].Error, 0);
    EXPECT_EQ(unread.Result.Files[0].Step, 1);
}

TEST(StepsExecute, AStopEndsTheRunBeforeItsNextRename)
{
    // More files than the names made ahead of the renames, so that the namer is still busy.
    TTempFolder dir;
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i)
        names.push_back("f" + std::to_string(i));
    for (const std::string& name : names)
        dir.Write(name, "");
    const std::vector<std::uint8_t> selected(names.size(), 1);
    const std::vector<TRunStep> steps{InsertStep("a"), InsertStep("b")};
    TExecuteInput input;
    input.Folder = dir.Path();
    input.Names = names;
    input.Selected = selected;
    input.Operation = opSteps;
    input.Steps = steps;
    std::stop_source stop;
    TRunHooks hooks;
    std::size_t done = 0;
    hooks.Stop = stop.get_token();
    // The stop is requested from inside the hook for the second file, so the run has to look at
    // the token between that rename and the third.
    hooks.Done = [&](TFileOutcome&&) {
        if (++done == 2)
            stop.request_stop();
    };
    TPosixFileSystem fs;
    const TRunSummary summary = ExecuteWith(input, fs, hooks);
    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(summary.Done, 2U);
    const std::vector<std::string> entries = dir.Entries();
    // Both inserts go to the front, so "f0" becomes "af0" and then "baf0". Counting the "baf"
    // prefix on disk checks that the summary's count of 2 matches the real renames.
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string& e) { return e.rfind("baf", 0) == 0; }),
              2);
}

// The trail leaves out the starting name and adds nothing for an unchecked step, so a place in the
// trail is not a place in the list of steps.
TEST(StepsExecute, TheTrailHoldsTheNameAfterEachCheckedStep)
{
    const std::vector<TRunStep> steps{ReplaceStep("IMG_", ""), InsertStep("no", 1), RenameStep(),
                                      ReplaceStep("-", " ")};
    std::vector<TRunStep> withOneOff = steps;
    withOneOff[1].On = false;
    // The 2 is a zero-based place in the count, hence "Trip-03". "IMG_a.jpg" becomes "a.jpg", the
    // insert is off, then come "Trip-03.jpg" and "Trip 03.jpg": three entries for four steps.
    const std::vector<std::string> trail = StepTrail(withOneOff, "IMG_a.jpg", 2, 5, TTagRead{});
    EXPECT_EQ(trail, (std::vector<std::string>{"a.jpg", "Trip-03.jpg", "Trip 03.jpg"}));
    // The trail stops at a refusing step.
    const std::vector<TRunStep> refusing{InsertStep("a"), TagsStep("{taken:%Y}"), InsertStep("b")};
    // The refusing step adds no entry, not even an empty one, and the insert of "b" after it is
    // not tried.
    EXPECT_EQ(StepTrail(refusing, "p.jpg", 0, 1, TTagRead{}), (std::vector<std::string>{"ap.jpg"}));
}

} // namespace
