/*
 * Runs the executor over real temporary folders and checks what is left on disk, how often it
 * beeps and what it reports for each file. RunIn wraps Execute for most tests, while the hook
 * tests call ExecuteWith to watch outcomes and ask for a stop. The page cases come from one table,
 * in which every file holds its own original name, so a lost or overwritten file shows in the
 * contents. The remaining tests bring about failures: injected errors, a read-only folder, a
 * vanished file, a pipe and rules that refuse a character.
 */
#include "engine/run/Executor.h"

#include "engine/fs/PosixFileSystem.h"
#include "tests/engine/fixtures/FsFixtures.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quavine;
using quavine::test_support::TTempFolder;
using TContents = std::map<std::string, std::string>;

/// Fails the n-th rename or copy (counted from 1) with `error`, touching nothing; passes every
/// other call to the real layer.
class TFaultyFileSystem final : public TFileSystem
{
public:
    // Calls are counted from 1, so a `failingCall` of 0 would fail nothing.
    TFaultyFileSystem(int failingCall, int error) : m_FailingCall(failingCall), m_Error(error) {}

    TExpected<TListing> ListFolder(const std::string& folder) override
    {
        return m_Real.ListFolder(folder);
    }
    TChangeResult Rename(const std::string& folder, const std::string& oldName,
                         const std::string& newName) override
    {
        // The counter moves before the comparison, and on a match the real layer is not reached,
        // so the folder stays as it was. The empty verdict means that no naming rule is blamed.
        return ++m_Calls == m_FailingCall ? Failed(m_Error, TNameVerdict{})
                                          : m_Real.Rename(folder, oldName, newName);
    }
    TChangeResult Copy(const std::string& folder, const std::string& oldName,
                       const std::string& newName) override
    {
        // Copies use the same counter as renames. In a copy run each single copy is a call, not
        // each file.
        return ++m_Calls == m_FailingCall ? Failed(m_Error, TNameVerdict{})
                                          : m_Real.Copy(folder, oldName, newName);
    }

private:
    TPosixFileSystem m_Real;
    // Counts for the lifetime of the layer, not per run, so a test that needs the failure at a
    // known place makes a new one.
    int m_Calls = 0;
    int m_FailingCall;
    int m_Error;
};

/// A run over a real folder: the names are listed in the given order; `beeps` counts the calls
/// of the beep callback.
struct TRun
{
    TExecuteResult Result;
    int Beeps = 0;
};

// Runs Execute once and checks on the way that the beeps heard through the callback equal the
// number the result reports. Tests may then rely on either.
TRun RunIn(const std::string& folder, const std::vector<std::string>& names,
           const std::vector<std::uint8_t>& selected, std::int32_t operation,
           const TParameters& parameters, TFileSystem& fileSystem)
{
    TRun run;
    // Filled by position, so the order must follow the fields of TExecuteInput.
    const TExecuteInput input{folder, names, selected, operation, parameters};
    run.Result = Execute(input, fileSystem, [&run] { ++run.Beeps; });
    EXPECT_EQ(run.Beeps, run.Result.Beeps);
    return run;
}

// Builds parameters from the defaults plus the changes `set` makes. Being a single expression, it
// can stand inside the case tables.
TParameters With(const std::function<void(TParameters&)>& set)
{
    TParameters p;
    set(p);
    return p;
}

// Parameters that name files Trip-01, Trip-02 and so on. `order` says from which end of the list
// the counting starts.
TParameters TripRename(std::int32_t order = roBegin)
{
    return With([order](TParameters& p) {
        p.RenameName = "Trip";
        p.RenameSeparator = "-";
        p.RenameDigits = 2;
        p.RenameOrder = order;
    });
}

// Parameters that give, with the name first, report_1.txt up to report_3.txt. `nameUnused` leaves
// the old base name out, so "_1.txt" remains.
TParameters ReportCopy(std::int32_t scheme, bool nameUnused = false, std::int32_t count = 3)
{
    return With([=](TParameters& p) {
        p.CopyCount = count;
        p.CopySeparator = "_";
        p.CopyDigits = 1;
        p.CopyScheme = scheme;
        p.CopyNameUnused = nameUnused;
    });
}

/// One run on a fresh folder whose files hold their own names; Names are listed in this
/// order, the unselected ones included.
struct TFolderCase
{
    // Also serves as the test's name, so it must be unique in the table and made only of letters,
    // digits and underscores.
    const char* Title;
    std::int32_t Operation;
    TParameters Parameters;
    std::vector<std::string> Names;
    // Runs parallel to Names, one entry for each: 1 for a file the run works on, 0 for one that is
    // only listed.
    std::vector<std::uint8_t> Selected;
    // Maps each name expected at the end to its content, which is the name the file had at the
    // start. {"Trip-01.jpg", "a.jpg"} thus says that a.jpg became Trip-01.jpg.
    TContents After;
    int Beeps;
};

// Keeps the listed test names short: the case's name says which it is.
void PrintTo(const TFolderCase& c, std::ostream* os)
{
    *os << c.Title;
}

class ExecutorFolderTest : public ::testing::TestWithParam<TFolderCase>
{};

TEST_P(ExecutorFolderTest, LeavesTheFolderAsExpected)
{
    const TFolderCase& c = GetParam();
    TTempFolder dir;
    for (const std::string& name : c.Names)
        dir.Write(name, name);
    TPosixFileSystem fs;
    const TRun run = RunIn(dir.Path(), c.Names, c.Selected, c.Operation, c.Parameters, fs);
    // Compares the whole folder, so a file too many fails the case just as a missing or
    // overwritten one does.
    EXPECT_EQ(dir.Contents(), c.After);
    EXPECT_EQ(run.Beeps, c.Beeps);
}

// Each row gives title, page, parameters, listed names, selection, folder afterwards and beeps. A
// beep count above 0 marks the rows where something is refused.
const TFolderCase FolderCases[] = {
    // The name edits keep the extension, also where there is none.
    {"InsertInFront",
     opInsert,
     With([](TParameters& p) { p.InsertString = "XY"; }),
     {"abc.txt", "README", "keep.txt"},
     {1, 1, 0},
     {{"XYabc.txt", "abc.txt"}, {"XYREADME", "README"}, {"keep.txt", "keep.txt"}},
     0},
    {"InsertAppendsAtZeroToANameThatIsNotUtf8",
     opInsert,
     With([](TParameters& p) {
         p.InsertString = "_x";
         // Position 0 means the end of the base name, not its front: the text goes between
         // "caf\xe9" and ".txt". The odd byte has to survive unchanged.
         p.InsertFrom = 0;
     }),
     {"caf\xe9.txt"},
     {1},
     {{"caf\xe9_x.txt", "caf\xe9.txt"}},
     0},
    {"Change",
     opChange,
     With([](TParameters& p) {
         p.ChangeString = "XY";
         // Positions count from 1, so 3 is the "c". The two letters of "XY" overwrite "cd" and the
         // length stays the same.
         p.ChangeFrom = 3;
     }),
     {"abcdef.txt"},
     {1},
     {{"abXYef.txt", "abcdef.txt"}},
     0},
    {"RemoveFromTheEndAndAnUnchangedNameIsNoFailure",
     opRemove,
     With([](TParameters& p) {
         p.RemoveStartFrom = rsEnd;
         // Takes "rt" off "report" and leaves the extension alone. ".profile" comes out as it was,
         // and a name that does not change costs no beep.
         p.RemoveHowMuch = 2;
     }),
     {".profile", "report.txt"},
     {1, 1},
     {{".profile", ".profile"}, {"repo.txt", "report.txt"}},
     0},
    // Rename: the old base name plays no part, the extension carries over.
    {"RenameTrip",
     opRename,
     TripRename(),
     {"a.jpg", "b.jpg", "c.png"},
     {1, 1, 1},
     {{"Trip-01.jpg", "a.jpg"}, {"Trip-02.jpg", "b.jpg"}, {"Trip-03.png", "c.png"}},
     0},
    {"RenameWithoutNameOrSeparator",
     opRename,
     With([](TParameters& p) { p.RenameDigits = 2; }),
     {"a.jpg", "b.jpg", "c.png"},
     {1, 1, 1},
     {{"01.jpg", "a.jpg"}, {"02.jpg", "b.jpg"}, {"03.png", "c.png"}},
     0},
    {"RenameFromTheEnd",
     opRename,
     TripRename(roEnd),
     {"a.jpg", "b.jpg", "c.png"},
     {1, 1, 1},
     {{"Trip-03.jpg", "a.jpg"}, {"Trip-02.jpg", "b.jpg"}, {"Trip-01.png", "c.png"}},
     0},
    {"RenameWithNoOrderChosenWalksFromTheEnd",
     opRename,
     TripRename(-1),
     {"a.jpg", "b.jpg", "c.png"},
     {1, 1, 1},
     {{"Trip-03.jpg", "a.jpg"}, {"Trip-02.jpg", "b.jpg"}, {"Trip-01.png", "c.png"}},
     0},
    {"RenameCountsOnlySelectedItems",
     opRename,
     TripRename(),
     {"a.txt", "b.txt", "c.txt", "d.txt"},
     {0, 1, 0, 1},
     {{"a.txt", "a.txt"}, {"Trip-01.txt", "b.txt"}, {"c.txt", "c.txt"}, {"Trip-02.txt", "d.txt"}},
     0},
    {"RenameCountsOnlySelectedItemsFromTheEnd",
     opRename,
     TripRename(roEnd),
     {"a.txt", "b.txt", "c.txt", "d.txt"},
     {0, 1, 0, 1},
     {{"a.txt", "a.txt"}, {"Trip-02.txt", "b.txt"}, {"c.txt", "c.txt"}, {"Trip-01.txt", "d.txt"}},
     0},
    // Copy: k starts again at 0 for every file.
    {"CopyNameSeparatorCounter",
     opCopy,
     ReportCopy(nsNameSeparatorCounter),
     {"report.txt"},
     {1},
     {{"report.txt", "report.txt"},
      {"report_1.txt", "report.txt"},
      {"report_2.txt", "report.txt"},
      {"report_3.txt", "report.txt"}},
     0},
    {"CopyCounterSeparatorName",
     opCopy,
     ReportCopy(nsCounterSeparatorName),
     {"report.txt"},
     {1},
     {{"report.txt", "report.txt"},
      {"1_report.txt", "report.txt"},
      {"2_report.txt", "report.txt"},
      {"3_report.txt", "report.txt"}},
     0},
    {"CopyNameUnused",
     opCopy,
     ReportCopy(nsNameSeparatorCounter, true),
     {"report.txt"},
     {1},
     {{"report.txt", "report.txt"},
      {"_1.txt", "report.txt"},
      {"_2.txt", "report.txt"},
      {"_3.txt", "report.txt"}},
     0},
    {"CopyNameUnusedCounterFirst",
     opCopy,
     ReportCopy(nsCounterNameSeparator, true),
     {"report.txt"},
     {1},
     {{"report.txt", "report.txt"},
      {"1_.txt", "report.txt"},
      {"2_.txt", "report.txt"},
      {"3_.txt", "report.txt"}},
     0},
    {"CopyCountsEveryFileFromZero",
     opCopy,
     ReportCopy(nsNameSeparatorCounter),
     {"a.txt", "b.txt", "c.txt"},
     {1, 0, 1},
     {{"a.txt", "a.txt"},
      {"a_1.txt", "a.txt"},
      {"a_2.txt", "a.txt"},
      {"a_3.txt", "a.txt"},
      {"b.txt", "b.txt"},
      {"c.txt", "c.txt"},
      {"c_1.txt", "c.txt"},
      {"c_2.txt", "c.txt"},
      {"c_3.txt", "c.txt"}},
     0},
    {"CopyCountZeroCopiesNothingSilently",
     opCopy,
     ReportCopy(nsNameSeparatorCounter, false, 0),
     {"a.txt"},
     {1},
     {{"a.txt", "a.txt"}},
     0},
    {"CopyCountNegativeCopiesNothingSilently",
     opCopy,
     ReportCopy(nsNameSeparatorCounter, false, -2),
     {"a.txt"},
     {1},
     {{"a.txt", "a.txt"}},
     0},
    {"CopyNameUnusedWithTwoSelectedBeepsOnceAndCopiesNothing",
     opCopy,
     ReportCopy(nsNameSeparatorCounter, true),
     {"a.txt", "b.txt"},
     {1, 1},
     {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}},
     1},
    {"CopyNameUnusedWithNothingSelectedIsSilent",
     opCopy,
     ReportCopy(nsNameSeparatorCounter, true),
     {"a.txt", "b.txt"},
     {0, 0},
     {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}},
     0},
    // Pages that change nothing.
    {"NothingSelected",
     opInsert,
     With([](TParameters& p) { p.InsertString = "XY"; }),
     {"a.txt"},
     {0},
     {{"a.txt", "a.txt"}},
     0},
    {"Numbering", opNumbering, TripRename(), {"a.txt"}, {1}, {{"a.txt", "a.txt"}}, 0},
    {"UnknownPageAbove", opSteps + 1, TripRename(), {"a.txt"}, {1}, {{"a.txt", "a.txt"}}, 0},
    {"UnknownPageBelow", -1, TripRename(), {"a.txt"}, {1}, {{"a.txt", "a.txt"}}, 0},
    // Refusals: one beep each, nothing lost, the run goes on.
    {"TargetTakenByAnUnselectedFile",
     opInsert,
     With([](TParameters& p) { p.InsertString = "x"; }),
     {"a.txt", "b.txt", "xa.txt"},
     {1, 1, 0},
     {{"a.txt", "a.txt"}, {"xb.txt", "b.txt"}, {"xa.txt", "xa.txt"}},
     1},
    {"TwoSelectedFilesComingOutAlike",
     opRemove,
     With([](TParameters& p) { p.RemoveHowMuch = 1; }),
     {"xa.txt", "ya.txt"},
     {1, 1},
     {{"a.txt", "xa.txt"}, {"ya.txt", "ya.txt"}},
     1},
    {"RenameWhereTheSecondFailsKeepsCounting",
     opRename,
     TripRename(),
     {"a.jpg", "b.jpg", "c.jpg", "Trip-02.jpg"},
     {1, 1, 1, 0},
     {{"Trip-01.jpg", "a.jpg"},
      {"b.jpg", "b.jpg"},
      {"Trip-03.jpg", "c.jpg"},
      {"Trip-02.jpg", "Trip-02.jpg"}},
     1},
    {"CopyWhereOneTargetExistsKeepsCounting",
     opCopy,
     ReportCopy(nsNameSeparatorCounter),
     {"report.txt", "report_2.txt"},
     {1, 0},
     {{"report.txt", "report.txt"},
      {"report_1.txt", "report.txt"},
      {"report_2.txt", "report_2.txt"},
      {"report_3.txt", "report.txt"}},
     1},
    {"SwapLosesNothing",
     opRename,
     With([](TParameters& p) {
         // Start 2 and step -1 make 1.txt ask for 2.txt and 2.txt ask for 1.txt. Each target is
         // still taken when its turn comes, so both renames are refused and the two files keep
         // their names.
         p.RenameStart = 2;
         p.RenameStep = -1;
         p.RenameDigits = 1;
     }),
     {"1.txt", "2.txt"},
     {1, 1},
     {{"1.txt", "1.txt"}, {"2.txt", "2.txt"}},
     2},
    {"ChainLosesNothing",
     opRename,
     With([](TParameters& p) {
         // Each file asks for the next number. 1.txt and 2.txt find their targets taken, and only
         // 3.txt finds 4.txt free. Files are handled in list order and refused ones are not tried
         // again, so the place 3.txt leaves is not filled.
         p.RenameStart = 2;
         p.RenameDigits = 1;
     }),
     {"1.txt", "2.txt", "3.txt"},
     {1, 1, 1},
     {{"1.txt", "1.txt"}, {"2.txt", "2.txt"}, {"4.txt", "3.txt"}},
     2},
    {"SlashInTheInsertedText",
     opInsert,
     With([](TParameters& p) { p.InsertString = "../"; }),
     {"a.txt", "b.txt"},
     {1, 1},
     {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}},
     2},
    {"SlashInTheRenameSeparator",
     opRename,
     With([](TParameters& p) {
         p.RenameName = "sub";
         // The new name would hold a slash and point into a folder "sub". It is refused, so a
         // rename cannot move a file elsewhere.
         p.RenameSeparator = "/";
     }),
     {"a.txt"},
     {1},
     {{"a.txt", "a.txt"}},
     1},
    {"RenameWithNoSchemeRefusesEveryFile",
     opRename,
     With([](TParameters& p) { p.RenameScheme = -1; }),
     {"a.txt", "b.txt", "c.txt"},
     {1, 0, 1},
     {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}, {"c.txt", "c.txt"}},
     2},
    {"CopyWithNoSchemeNamesEveryCopyAfterItsFile",
     opCopy,
     ReportCopy(9, false, 2),
     {"a.txt"},
     {1},
     {{"a.txt", "a.txt"}},
     2},
};

INSTANTIATE_TEST_SUITE_P(Pages, ExecutorFolderTest, ::testing::ValuesIn(FolderCases),
                         [](const ::testing::TestParamInfo<TFolderCase>& folderCase) {
                             // Shows the case's title instead of its index in the test's name.
                             return std::string(folderCase.param.Title);
                         });

TEST(ExecutorTest, ReportsEveryRenameWithItsNewNameAndReason)
{
    TTempFolder dir;
    const std::vector<std::string> names{"a.jpg", "b.jpg", "c.jpg", "Trip-02.jpg"};
    for (const std::string& name : names)
        dir.Write(name, name);
    TPosixFileSystem fs;
    // Trip-02.jpg is listed but not selected, and it holds the name the second rename asks for.
    const TRun run = RunIn(dir.Path(), names, {1, 1, 1, 0}, opRename, TripRename(), fs);
    // Only selected files get an outcome, so there are 3 for 4 listed names. ASSERT guards the
    // indexing below.
    ASSERT_EQ(run.Result.Files.size(), 3U);
    EXPECT_EQ(run.Result.Files[0].OldName, "a.jpg");
    EXPECT_EQ(run.Result.Files[0].NewName, "Trip-01.jpg");
    EXPECT_EQ(run.Result.Files[0].Error, 0);
    EXPECT_EQ(run.Result.Files[1].OldName, "b.jpg");
    // A refused outcome still carries the name that was tried, so a caller can say what was in the
    // way.
    EXPECT_EQ(run.Result.Files[1].NewName, "Trip-02.jpg");
    EXPECT_EQ(run.Result.Files[1].Error, EEXIST);
    // The refused second file used up number 2, so the third gets 03.
    EXPECT_EQ(run.Result.Files[2].NewName, "Trip-03.jpg");

    TTempFolder other;
    other.Write("x.txt", "x");
    // The value 6 stands for no naming scheme, so no new name can be built: the outcome has an
    // empty NewName and EINVAL.
    const TParameters noScheme = With([](TParameters& p) { p.RenameScheme = 6; });
    const TRun refused = RunIn(other.Path(), {"x.txt"}, {1}, opRename, noScheme, fs);
    ASSERT_EQ(refused.Result.Files.size(), 1U);
    EXPECT_EQ(refused.Result.Files[0].NewName, "");
    EXPECT_EQ(refused.Result.Files[0].Error, EINVAL);
}

TEST(ExecutorTest, FileDeletedAfterListingBeepsAndTheRunGoesOn)
{
    TTempFolder dir;
    dir.Write("a.txt", "a");
    dir.Write("c.txt", "c");
    TPosixFileSystem fs;
    const TParameters insert = With([](TParameters& p) { p.InsertString = "new-"; });
    // b.txt is listed but was not written, which to the run looks like a file deleted after the
    // listing.
    const TRun run =
        RunIn(dir.Path(), {"a.txt", "b.txt", "c.txt"}, {1, 1, 1}, opInsert, insert, fs);
    EXPECT_EQ(run.Beeps, 1);
    EXPECT_EQ(run.Result.Files.at(1).Error, ENOENT);
    EXPECT_EQ(dir.Contents(), (TContents{{"new-a.txt", "a"}, {"new-c.txt", "c"}}));
}

/// Rules of a file system that refuses the characters Windows refuses.
class TWindowsRules final : public TRulesProber
{
public:
    // Gives the same answer whatever it is asked about, so the test does not depend on the file
    // system that holds the temporary folder.
    TFolderRules Learn(int) override
    {
        TFolderRules rules;
        rules.RefusesWindowsCharacters = true;
        return rules;
    }
};

// A layer serves one run after another; a refusal of the folder's rules must not stay with it
// and name the rule behind a later refusal that had nothing to do with the rules.
TEST(ExecutorTest, ARefusalNamesOnlyItsOwnRule)
{
    TTempFolder dir;
    dir.Write("a.txt", "a");
    // The system calls are the real ones and only the source of the folder's rules is replaced.
    TPosixFileSystem fs(TPosixCalls::System(), std::make_shared<TWindowsRules>());
    // Linux itself would accept "?a.txt", so the refusal below can come only from the rules.
    const TParameters question = With([](TParameters& p) { p.InsertString = "?"; });
    const TRun ruled = RunIn(dir.Path(), {"a.txt"}, {1}, opInsert, question, fs);
    ASSERT_EQ(ruled.Result.Files.size(), 1U);
    EXPECT_EQ(ruled.Result.Files[0].Refusal.Refusal, TNameRefusal::nrCharacter);

    const TParameters plain = With([](TParameters& p) { p.InsertString = "x"; });
    // The missing folder goes first, while a.txt is still in place. In the second round the real
    // folder lets a.txt become xa.txt and leaves only "b/c" to fail.
    for (const std::string& folder : {dir / "gone", dir.Path()}) {
        SCOPED_TRACE(folder);
        // Uses the same layer that has just refused the question mark. With a new one, a rule left
        // over from that run could not show.
        const TRun other = RunIn(folder, {"a.txt", "b/c"}, {1, 1}, opInsert, plain, fs);
        ASSERT_EQ(other.Result.Files.size(), 2U);
        for (const TFileOutcome& outcome : other.Result.Files) {
            if (outcome.OldName == "a.txt" && folder == dir.Path())
                continue; // renamed
            EXPECT_NE(outcome.Error, 0) << outcome.OldName;
            // Both failures, the missing folder and the slash, have an error number but no rule
            // behind them.
            EXPECT_EQ(outcome.Refusal.Refusal, TNameRefusal::nrNone) << outcome.OldName;
        }
    }
}

TEST(ExecutorTest, PipeSelectedForCopyIsRefusedWithoutWaiting)
{
    TTempFolder dir;
    dir.Write("a.txt", "a");
    // Opening a pipe to read normally blocks until someone opens it to write, and nobody does
    // here.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
    TPosixFileSystem fs;
    ::alarm(20); // a copy that waits for a writer ends the test instead of hanging it
    const TRun run = RunIn(dir.Path(), {"a.txt", "pipe"}, {1, 1}, opCopy,
                           ReportCopy(nsNameSeparatorCounter, false, 1), fs);
    ::alarm(0);
    EXPECT_EQ(run.Beeps, 1);
    // The ordinary file is copied as usual. The pipe stays, with no copy of it and no empty file
    // in its place.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"a.txt", "a_1.txt", "pipe"}));
}

TEST(ExecutorTest, ReadOnlyFolderBeepsForEveryFileAndKeepsThem)
{
    TTempFolder dir;
    const TContents files{{"a.txt", "a"}, {"b.txt", "b"}};
    const auto folder = dir.ReadOnlyFolder("ro", files);
    // Read-only cannot be brought about everywhere, so the test is skipped there rather than
    // failed.
    if (!folder)
        GTEST_SKIP() << "no way to make a folder read-only here";
    TPosixFileSystem fs;
    const std::vector<std::string> names{"a.txt", "b.txt"};
    // One attempt for each file, so two beeps. The names stay as they were, and the copy run below
    // can use the same list.
    EXPECT_EQ(RunIn(*folder, names, {1, 1}, opRename, TripRename(), fs).Beeps, 2);
    // Two files with three copies each make six attempts. Each refused copy beeps, not each file.
    EXPECT_EQ(RunIn(*folder, names, {1, 1}, opCopy, ReportCopy(0), fs).Beeps, 6);
    EXPECT_EQ(dir.Contents("ro"), files);
}

TEST(ExecutorTest, InjectedFailureCostsOneBeepAndTheCounterMovesOn)
{
    // The outcome has to be the same whichever error the layer reports. The run neither tries
    // again nor gives up early on any of these.
    for (const int error : {ENOSPC, EACCES, ENOENT}) {
        SCOPED_TRACE(error);
        {
            TTempFolder dir;
            const std::vector<std::string> names{"a.jpg", "b.jpg", "c.jpg", "d.jpg"};
            for (const std::string& name : names)
                dir.Write(name, name);
            // The second call is the rename of b.jpg. It keeps its name, and number 02 is left
            // unused instead of passing to c.jpg.
            TFaultyFileSystem fs(2, error);
            const TRun run = RunIn(dir.Path(), names, {1, 1, 1, 1}, opRename, TripRename(), fs);
            EXPECT_EQ(run.Beeps, 1);
            EXPECT_EQ(run.Result.Files.at(1).Error, error);
            EXPECT_EQ(dir.Contents(), (TContents{{"Trip-01.jpg", "a.jpg"},
                                                 {"b.jpg", "b.jpg"},
                                                 {"Trip-03.jpg", "c.jpg"},
                                                 {"Trip-04.jpg", "d.jpg"}}));
        }
        {
            TTempFolder dir;
            dir.Write("a.txt", "A");
            dir.Write("b.txt", "B");
            // Calls 1 to 3 are the copies of a.txt, so the failing one is a_2.txt. The run still
            // makes a_3.txt, and then all three copies of b.txt.
            TFaultyFileSystem fs(2, error);
            const TRun run = RunIn(dir.Path(), {"a.txt", "b.txt"}, {1, 1}, opCopy,
                                   ReportCopy(nsNameSeparatorCounter), fs);
            EXPECT_EQ(run.Beeps, 1);
            EXPECT_EQ(dir.Contents(), (TContents{{"a.txt", "A"},
                                                 {"a_1.txt", "A"},
                                                 {"a_3.txt", "A"},
                                                 {"b.txt", "B"},
                                                 {"b_1.txt", "B"},
                                                 {"b_2.txt", "B"},
                                                 {"b_3.txt", "B"}}));
        }
        {
            TTempFolder dir;
            dir.Write("a.txt", "A");
            dir.Write("b.txt", "B");
            // Here the very first rename fails, and the file after it is still renamed.
            TFaultyFileSystem fs(1, error);
            const TParameters insert = With([](TParameters& p) { p.InsertString = "x"; });
            const TRun run = RunIn(dir.Path(), {"a.txt", "b.txt"}, {1, 1}, opInsert, insert, fs);
            EXPECT_EQ(run.Beeps, 1);
            EXPECT_EQ(dir.Contents(), (TContents{{"a.txt", "A"}, {"xb.txt", "B"}}));
        }
    }
}

// The hooks see every outcome with its item's position as it ends, the counts add up, and a
// stop asked part-way ends the run before its next file, leaving the rest untouched.
TEST(ExecutorHooksTest, TellEachOutcomeAndStopBetweenFiles)
{
    TTempFolder dir;
    const std::vector<std::string> names{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};
    for (const std::string& name : names)
        dir.Write(name, name);
    // Takes the name that b.txt would get, so one refusal falls among the outcomes.
    dir.Write("xb.txt", "in the way");
    // c.txt is left out, so positions in the list and the count of outcomes drift apart after it.
    const std::vector<std::uint8_t> selected{1, 1, 0, 1, 1};
    const TExecuteInput input{dir.Path(), names, selected, opInsert,
                              With([](TParameters& p) { p.InsertString = "x"; })};

    std::stop_source stop;
    std::vector<TFileOutcome> seen;
    int beeps = 0;
    TRunHooks hooks;
    hooks.Beep = [&beeps] { ++beeps; };
    hooks.Stop = stop.get_token();
    hooks.Done = [&](const TFileOutcome& outcome) {
        seen.push_back(outcome);
        // Asked from within the third outcome, that of d.txt. The run sees it before it turns to
        // e.txt.
        if (seen.size() == 3)
            stop.request_stop();
    };
    TPosixFileSystem fs;
    const TRunSummary summary = ExecuteWith(input, fs, hooks);

    ASSERT_EQ(seen.size(), 3U);
    EXPECT_EQ(seen[0].Index, 0U);
    EXPECT_EQ(seen[1].Index, 1U);
    EXPECT_EQ(seen[1].Error, EEXIST);
    // The index is the position in the list of names, not among the selected: d.txt is the third
    // outcome but has index 3, because c.txt at index 2 was passed over.
    EXPECT_EQ(seen[2].Index, 3U);
    EXPECT_EQ(seen[2].NewName, "xd.txt");
    // a.txt and d.txt are done and b.txt is refused, which together make the three outcomes.
    // Stopping adds neither a refusal nor a beep.
    EXPECT_EQ(summary.Done, 2U);
    EXPECT_EQ(summary.Refused, 1U);
    EXPECT_EQ(summary.Beeps, 1);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(summary.Stopped);
    EXPECT_EQ(dir.Contents(), (TContents{{"b.txt", "b.txt"},
                                         {"c.txt", "c.txt"},
                                         {"e.txt", "e.txt"},
                                         {"xa.txt", "a.txt"},
                                         {"xb.txt", "in the way"},
                                         {"xd.txt", "d.txt"}}));
}

// A copy run asked to stop ends between two copies of the same file, and a run refused as a
// whole beeps once with no outcome.
TEST(ExecutorHooksTest, CopyStopsBetweenCopiesAndWholeRefusalTellsNoFile)
{
    TTempFolder dir;
    dir.Write("a.txt", "A");
    dir.Write("b.txt", "B");
    const std::vector<std::string> names{"a.txt", "b.txt"};
    const std::vector<std::uint8_t> selected{1, 1};
    std::stop_source stop;
    std::size_t seen = 0;
    TRunHooks hooks;
    hooks.Stop = stop.get_token();
    hooks.Done = [&](const TFileOutcome&) {
        // The second outcome is a_2.txt, with a third copy of a.txt and the whole of b.txt still
        // to come.
        if (++seen == 2)
            stop.request_stop();
    };
    TPosixFileSystem fs;
    const TRunSummary copied = ExecuteWith(
        {dir.Path(), names, selected, opCopy, ReportCopy(nsNameSeparatorCounter)}, fs, hooks);
    EXPECT_EQ(copied.Done, 2U);
    EXPECT_TRUE(copied.Stopped);
    EXPECT_EQ(dir.Contents(),
              (TContents{{"a.txt", "A"}, {"a_1.txt", "A"}, {"a_2.txt", "A"}, {"b.txt", "B"}}));

    // The copied Done hook refers to this same counter, so it has to be reset before the second
    // run.
    seen = 0;
    // New hooks without a stop token: a stop once requested cannot be taken back, and the old
    // token would end this run too.
    TRunHooks fresh;
    fresh.Done = hooks.Done;
    const TRunSummary refused = ExecuteWith(
        {dir.Path(), names, selected, opCopy, ReportCopy(nsNameSeparatorCounter, true)}, fs, fresh);
    // Two files are selected while the old name is left out, so both would ask for the same names.
    // The run is refused before any file is tried.
    EXPECT_EQ(seen, 0U);
    EXPECT_EQ(refused.Beeps, 1);
    EXPECT_EQ(refused.Refused + refused.Done, 0U);
    // A run refused as a whole is not a stopped one, and the two must stay distinguishable in the
    // summary.
    EXPECT_FALSE(refused.Stopped);
}

} // namespace
