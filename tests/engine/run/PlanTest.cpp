// The plan against the real run: on random folders with random parameters, every rename and copy
// the plan foresees must end exactly as the real run on the same folder ends it.

#include "engine/run/Plan.h"

#include "engine/fs/FolderEntries.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/names/LetterCase.h"
#include "engine/outcome/RunReport.h"
#include "tests/engine/fixtures/FsFixtures.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace quavine {
namespace {

using test_support::TTempFolder;

// The plan as the window makes it: the index matched with the list's names once, so that old
// names are not looked up. It must agree, row for row, with a plan that looks every name up.
TPlan PlanOn(const std::string& folder, const TExecuteInput& input)
{
    // One shared copy of the names serves the index, the matched input and the plan, so the row
    // order the index was matched with is the order the plan walks.
    auto names =
        std::make_shared<const std::vector<std::string>>(input.Names.begin(), input.Names.end());
    TExecuteInput matched = input;
    matched.Names = *names;
    const TFolderIndex index(ReadFolderEntries(folder), names);
    TPlan plan = MakePlan(matched, index, names);

    // The second plan uses an index built without the list, so each old name has to be found by
    // its text. Nothing has been renamed yet, so both indexes read the same folder.
    const TFolderIndex unmatched(ReadFolderEntries(folder));
    const TPlan looked = MakePlan(input, unmatched, names);
    EXPECT_EQ(looked.Rows.size(), plan.Rows.size());
    // The size check above does not end the function, so the loop stops at the shorter plan and
    // never reads past its end.
    for (std::size_t i = 0; i < std::min(looked.Rows.size(), plan.Rows.size()); ++i) {
        EXPECT_EQ(looked.Rows[i].NewName, plan.Rows[i].NewName) << i;
        EXPECT_EQ(looked.Rows[i].Error, plan.Rows[i].Error) << i;
        EXPECT_EQ(looked.Rows[i].Reason, plan.Rows[i].Reason) << i;
    }
    // The matched plan is the one handed on. The looked-up one serves only for the comparison.
    return plan;
}

std::vector<std::string> FilesOf(const std::string& folder)
{
    TPosixFileSystem fileSystem;
    return fileSystem.ListFolder(folder).Value().Names;
}

// A random folder and random parameters, drawn from small alphabets so that names collide.
class TCaseMaker
{
public:
    // The seed and the name limit settle everything that is drawn. Every draw comes from the one
    // generator, so adding, dropping or reordering a draw changes what each later draw of the same
    // seed yields.
    TCaseMaker(std::uint32_t seed, std::size_t nameMax) : m_random(seed), m_nameMax(nameMax) {}

    void FillFolder(const TTempFolder& folder)
    {
        // This is an upper bound: a name drawn twice is made once, so 14 draws may leave fewer
        // entries.
        const int count = Pick(1, 14);
        std::set<std::string> used;
        for (int i = 0; i < count; ++i) {
            const std::string name = EntryName();
            // The set compares bytes, so "a" and "A" count as two names and both are made.
            if (!used.insert(name).second)
                continue;
            const std::string path = folder / name;
            // Six draws in ten make a regular file. The other four share out a folder, a dangling
            // link, a pipe and a link to a folder.
            switch (Pick(0, 9)) {
            case 0:
                ::mkdir(path.c_str(), 0755);
                break;
            // No name drawn here is "nowhere", so the link stays dangling however the folder is
            // filled.
            case 1:
                ::symlink("nowhere", path.c_str());
                break;
            case 2:
                ::mkfifo(path.c_str(), 0644);
                break;
            case 3:
                ::symlink(".", path.c_str()); // a link to a folder
                break;
            default:
                // The file holds its own name as its data.
                folder.Write(name, name);
                break;
            }
        }
    }

    // Draws what a user could set on the window, values outside the sensible range included,
    // because the plan must refuse them just as the run does. The selection is written into the
    // caller's vector, which the input refers to or copies and which stays with the caller after
    // the return.
    TExecuteInput Input(const std::string& folder, const std::vector<std::string>& names,
                        std::vector<std::uint8_t>& selected)
    {
        selected.clear();
        // Four files in five are selected, so most runs also step over some that are not.
        for (std::size_t i = 0; i < names.size(); ++i)
            selected.push_back(Pick(0, 4) != 0 ? 1 : 0);
        TExecuteInput input;
        input.Folder = folder;
        input.Names = names;
        input.Selected = selected;
        // Pick includes both ends, so OperationCount itself is drawn as well as the numbers below
        // it.
        input.Operation = Pick(0, OperationCount);
        TParameters& p = input.Parameters;
        p.InsertString = Piece();
        p.InsertFrom = Pick(-1, 6);
        p.ChangeString = Piece();
        p.ChangeFrom = Pick(-1, 6);
        p.RemoveStartFrom = Pick(-1, 2);
        p.RemoveHowMuch = Pick(0, 6);
        p.RemoveFromPosition = Pick(0, 6);
        p.RenameName = Piece();
        p.RenameSeparator = Piece();
        p.RenameStart = Pick(-2, 3);
        p.RenameStep = Pick(-1, 2);
        p.RenameDigits = Pick(0, 3);
        // A scheme of -1 stands for none chosen, which SaysWhyInWords expects to be refused as not
        // allowed.
        p.RenameScheme = Pick(-1, 5);
        p.RenameOrder = Pick(0, 1);
        p.CopyCount = Pick(0, 3);
        // True for one case in six only: a copy run with this set can be refused as a whole, and
        // such a run has no rows to compare.
        p.CopyNameUnused = Pick(0, 5) == 0;
        p.CopySeparator = Piece();
        p.CopyStart = Pick(-1, 3);
        p.CopyStep = Pick(-1, 2);
        p.CopyDigits = Pick(0, 2);
        p.CopyScheme = Pick(-1, 5);
        // The same texts serve as plain text and as patterns. As patterns, "^" and "a*" can match
        // without taking a character, and "\xff" is never valid UTF-8.
        static const char* const Finds[] = {"a", "b", ".", "\xff", "(a|b)", "^", "a*", "x"};
        p.ReplaceFind = Finds[Pick(0, std::size(Finds) - 1)];
        p.ReplaceWith = Piece();
        p.ReplaceRegularExpression = Pick(0, 1) != 0;
        p.ReplaceMatchCase = Pick(0, 1) != 0;
        p.ReplaceAll = Pick(0, 1) != 0;
        // Reaches one below and one above the modes, as both ends are included.
        p.CaseMode = Pick(-1, CaseModeCount);
        return input;
    }

private:
    // Both ends can be drawn, which is why picks from an array stop at its size less one.
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    std::string EntryName()
    {
        // The stems are a letter or a dot apart, so one edit often lands on another entry: "a"
        // with "b" put after it is "ab". "\xff.a" and "\xc3" are not valid UTF-8, the latter being
        // a lead byte with nothing after it.
        static const char* const Stems[] = {"a",  "b",     "ab",    ".a",     "a.b",  "b.a",
                                            "a1", "1",     "a.",    "\xff.a", "\xc3", "a a",
                                            "b1", ".hide", "a.b.c", "a-1.b",  "A",    "AB.a"};
        switch (Pick(0, 9)) {
        // One name in ten is 0 to 3 bytes short of the limit, so that an insert of a few bytes can
        // cross it.
        case 0:
            return Long(Pick(-3, 0));
        default:
            return Stems[Pick(0, std::size(Stems) - 1)];
        }
    }

    // A name near the folder's limit, `offset` bytes from it, with an extension.
    std::string Long(int offset)
    {
        // The sum is done in signed numbers because the offset is zero or negative. With a limit
        // of 255 and an offset of -3 the length is 252.
        const auto length = static_cast<std::size_t>(static_cast<long>(m_nameMax) + offset);
        // The extension takes two of the bytes: for a length of 252 that is 250 letters and ".b".
        // With two letters and four lengths, only eight long names exist, so they collide too.
        return std::string(length - 2, static_cast<char>('a' + Pick(0, 1))) + ".b";
    }

    std::string Piece()
    {
        // "/" and "a/b" can never be part of a file name, "." and ".." are names every folder
        // already has, and the empty piece often leaves a name as it was.
        static const char* const Pieces[] = {"",  "a",  "b",    ".",  "..",  "/",  "1",
                                             "-", ".a", "\xfe", "ab", "b.a", "a/b"};
        // One piece in thirteen is nearly a whole name long. With a limit of 255 it has 251 to 255
        // bytes, so it may fit alone and go over once joined to a name.
        if (Pick(0, 12) == 0)
            return std::string(m_nameMax - static_cast<std::size_t>(Pick(0, 4)), 'x');
        return Pieces[Pick(0, std::size(Pieces) - 1)];
    }

    std::mt19937 m_random;
    // In bytes, and at least 5: Long takes off up to 3 and then 2 for the extension, and a smaller
    // limit would wrap around to a huge length.
    std::size_t m_nameMax;
};

// Each case gets a folder of its own, is planned, is then really run, and the two are compared row
// by row. The plan has to come first, because the run changes the folder that the plan is read
// from.
TEST(Plan, EveryRowEndsAsTheRealRunEndsIt)
{
    const char* given = std::getenv("QUAVINE_PLAN_SEED");
    // Without the variable the seeds are the same on every run. A value that does not start with a
    // number is read as 0.
    const std::uint32_t firstSeed =
        given != nullptr ? static_cast<std::uint32_t>(std::strtoul(given, nullptr, 10)) : 20261216U;
    constexpr int Cases = 400;
    // What the cases met, so that a generator drifting to easy cases does not go unnoticed.
    std::map<int, int> errorsMet;
    std::size_t unchangedMet = 0;
    for (int c = 0; c < Cases; ++c) {
        // Each case has its own seed and generator, so a case can be repeated without going
        // through those before it.
        const std::uint32_t seed = firstSeed + static_cast<std::uint32_t>(c);
        SCOPED_TRACE("seed " + std::to_string(seed) +
                     " (QUAVINE_PLAN_SEED=" + std::to_string(seed) + " repeats it first)");
        TTempFolder folder;
        // The limit is read from the scratch folder itself, so the long names sit at the edge of
        // whatever file system holds it.
        TCaseMaker maker(seed, ReadFolderEntries(folder.Path()).NameMax);
        maker.FillFolder(folder);
        const std::vector<std::string> names = FilesOf(folder.Path());
        std::vector<std::uint8_t> selected;
        const TExecuteInput input = maker.Input(folder.Path(), names, selected);

        const TPlan plan = PlanOn(folder.Path(), input);
        TPosixFileSystem fileSystem;
        const TExecuteResult real = Execute(input, fileSystem, {});

        // The loop below reads both lists with one index, so a difference in length has to end the
        // test here.
        ASSERT_EQ(plan.Rows.size(), real.Files.size()) << "page " << input.Operation;
        for (std::size_t i = 0; i < real.Files.size(); ++i) {
            const TPlanRow& row = plan.Rows[i];
            const TFileOutcome& done = real.Files[i];
            EXPECT_EQ(row.Index, done.Index) << "row " << i;
            EXPECT_EQ(row.NewName, done.NewName) << "row " << i;
            EXPECT_EQ(row.Error, done.Error)
                << "row " << i << ": " << done.OldName << " -> " << done.NewName;
            // A row carries a reason exactly when it carries an error; a reason without an error,
            // or the reverse, fails here.
            EXPECT_EQ(row.Reason == TPlanReason::prNone, row.Error == 0) << "row " << i;
            ++errorsMet[done.Error];
        }
        // The plan's counts, as the report of the real run counts its outcomes.
        TRunReport report(input.Operation, plan.Names);
        for (const TFileOutcome& done : real.Files)
            report.Add(done);
        // Take is handed no totals, so the counts compared below come from the outcomes added
        // above.
        const TPlan counted = report.Take({});
        EXPECT_EQ(plan.Renamed, counted.Renamed);
        EXPECT_EQ(plan.Unchanged, counted.Unchanged);
        EXPECT_EQ(plan.Copied, counted.Copied);
        EXPECT_EQ(plan.Refused, counted.Refused);
        // Both say what they are, and both know a copy run from a rename run.
        EXPECT_EQ(plan.Kind, TPlanKind::pkPlan);
        EXPECT_EQ(counted.Kind, TPlanKind::pkRunReport);
        EXPECT_EQ(counted.Copies, plan.Copies);
        // In a copy run each row must be a copy, in any other run none may be. A plan without rows
        // passes.
        EXPECT_TRUE(std::all_of(plan.Rows.begin(), plan.Rows.end(), [&](const TPlanRow& row) {
            return (row.Action == TPlanAction::paCopy) == plan.Copies;
        }));
        unchangedMet += plan.Unchanged;
        // A run refused as a whole beeps once more than it has refused rows.
        const auto refusedRows = std::count_if(real.Files.begin(), real.Files.end(),
                                               [](const TFileOutcome& f) { return f.Error != 0; });
        // With three refused rows, three beeps mean the rows alone were refused, and a fourth
        // means the whole run was.
        EXPECT_EQ(plan.RefusedAsWhole, real.Beeps > refusedRows);
        // Stops at the first case that differs, so the output stays with one seed and the tallies
        // below are not judged on a cut-off run.
        if (HasFailure())
            return;
    }
    // Looking up an errno that was never met adds it with a count of 0, which fails the check.
    // Narrowing the alphabets or the odds in TCaseMaker can bring that about.
    for (const int error : {0, EEXIST, EINVAL, ENAMETOOLONG, ENOENT})
        EXPECT_GT(errorsMet[error], 0) << "no row ended with errno " << error;
    EXPECT_GT(unchangedMet, 0U) << "no file was given its own name again";
}

struct TReasonCase
{
    const char* Title;
    std::int32_t Operation;
    std::vector<std::string> Files; // renamed or copied, all selected, in this order
    TParameters Parameters;
    // One for each row, in row order; the number of rows is checked against it.
    std::vector<TPlanReason> Reasons;
};

TParameters InsertText(const std::string& text)
{
    TParameters p;
    p.InsertString = text;
    // Positions count from 1, so the text goes before the first letter: "b" into "x" gives "bx".
    p.InsertFrom = 1;
    return p;
}

TParameters RenameTo(const std::string& name)
{
    TParameters p;
    p.RenameName = name;
    // With no digits there is no counter in the name, so all the files ask for the same one: x
    // takes "z", and y then finds it taken by the run.
    p.RenameDigits = 0;
    p.RenameStart = 0;
    p.RenameStep = 0;
    return p;
}

// The cases share one folder because they are only planned, never run, so none can disturb the
// next. "bx" and the folder "ay" are there to stand in the way of "x" with "b" and "y" with "a"
// put before it.
TEST(Plan, SaysWhyInWords)
{
    TTempFolder folder;
    folder.Write("bx", "");
    folder.Write("x", "");
    folder.Write("y", "");
    ::mkdir((folder / "ay").c_str(), 0755);
    ::symlink("nowhere", (folder / "link").c_str());
    ::mkfifo((folder / "pipe").c_str(), 0644);
    // The case of a name too long inserts this many letters into "x", which makes the name just
    // one byte over the limit.
    const std::size_t nameMax = ReadFolderEntries(folder.Path()).NameMax;
    TParameters copy;
    copy.CopyScheme = nsNameSeparatorCounter;
    copy.CopySeparator = "-";

    const std::vector<TReasonCase> cases = {
        {"a file is there", opInsert, {"x"}, InsertText("b"), {TPlanReason::prFileExists}},
        {"a folder is there", opInsert, {"y"}, InsertText("a"), {TPlanReason::prFolderExists}},
        {"an earlier file took it; the last is free",
         opRename,
         {"x", "y"},
         RenameTo("z"),
         {TPlanReason::prNone, TPlanReason::prTakenByRun}},
        {"a freed name is free",
         opInsert,
         {"x", "bx"},
         InsertText("b"),
         // x -> bx is refused; bx -> bbx goes through
         {TPlanReason::prFileExists, TPlanReason::prNone}},
        {"not allowed", opInsert, {"x"}, InsertText("a/"), {TPlanReason::prNotAllowed}},
        {"too long",
         opInsert,
         {"x"},
         InsertText(std::string(nameMax, 'q')),
         {TPlanReason::prTooLong}},
        {"no scheme chosen",
         opRename,
         {"x"},
         [] {
             TParameters p = RenameTo("z");
             // Everything else would give a good name, so the missing scheme alone is what refuses
             // it.
             p.RenameScheme = -1;
             return p;
         }(),
         {TPlanReason::prNotAllowed}},
        {"same name", opInsert, {"x"}, InsertText(""), {TPlanReason::prNone}},
        {"the matcher gives up on one name",
         opReplace,
         {"aaaaaaaaaaaaaaaa-b", "x"},
         [] {
             TParameters p;
             // A group that repeats inside a repeat can split a row of a's in a great many ways:
             // four a's already have 8. The name has a dash where the pattern wants "b", so a
             // backtracking matcher tries them all. "x" has no a, fails at once and keeps its
             // name, which shows that giving up is settled name by name.
             p.ReplaceFind = "(a+)+b";
             p.ReplaceWith = "x";
             p.ReplaceRegularExpression = true;
             return p;
         }(),
         {TPlanReason::prTooCostly, TPlanReason::prNone}},
        {"copies of a link and a pipe",
         opCopy,
         {"link", "pipe"},
         copy,
         {TPlanReason::prNotRegular, TPlanReason::prNotRegular}},
    };
    for (const TReasonCase& test : cases) {
        SCOPED_TRACE(test.Title);
        const std::vector<std::uint8_t> selected(test.Files.size(), 1);
        TExecuteInput input;
        input.Folder = folder.Path();
        input.Names = test.Files;
        input.Selected = selected;
        input.Operation = test.Operation;
        input.Parameters = test.Parameters;
        // Going through PlanOn checks each reason with both a matched and an unmatched index.
        const TPlan plan = PlanOn(folder.Path(), input);
        ASSERT_EQ(plan.Rows.size(), test.Reasons.size());
        for (std::size_t i = 0; i < plan.Rows.size(); ++i)
            EXPECT_EQ(plan.Rows[i].Reason, test.Reasons[i])
                << "row " << i << ": " << plan.Rows[i].NewName;
    }
}

// A file system this machine may not mount, told by its rules alone: names compare without case
// and the characters of Windows, bytes from 0x80 up and names that are not UTF-8 are refused.
TParameters ChangeText(const std::string& text)
{
    TParameters p;
    p.ChangeString = text;
    // The text is written over the name from its first letter, not put before it: "b" on "c.txt"
    // gives "b.txt".
    p.ChangeFrom = 1;
    return p;
}

TEST(Plan, FollowsTheFolderRules)
{
    TFolderEntries entries;
    entries.Names = {"a.txt", "B.txt", "c.txt", "d.TXT"};
    // Types runs parallel to Names, one entry for each.
    entries.Types.assign(entries.Names.size(), TEntryType::etFile);
    entries.Rules.IgnoresCase = true;
    entries.Rules.RefusesWindowsCharacters = true;
    entries.Rules.RefusesHighBytes = true;
    // The byte \xFF breaks this rule and the one on high bytes together, and the case below
    // expects the UTF-8 reason. An accent is valid UTF-8, so it is refused as a character instead.
    entries.Rules.RequiresUtf8 = true;
    TFolderEntries readOnly = entries;
    // The rules are cleared after the copy, so the names stay and nothing but the read-only rule
    // can refuse.
    readOnly.Rules = {};
    readOnly.Rules.ReadOnly = true;
    TParameters insertLater = InsertText(":");
    // The colon goes in after the first letter: "a.txt" becomes "a:.txt", and the refused
    // character is at 1, counted from 0.
    insertLater.InsertFrom = 2;

    struct TCase
    {
        const char* Title;
        // A reference to one of the two locals above, which outlive the cases.
        const TFolderEntries& Entries;
        std::int32_t Operation;
        std::vector<std::string> Files;
        TParameters Parameters;
        std::vector<TPlanReason> Reasons;
        // Where the refused character stands in the new name, from 0. It is compared only in cases
        // that expect prCharacter first.
        std::size_t At = 0;
    };
    // Writing "b" over "c.txt" meets "B.txt", yet "A" over "a.txt" goes through, as the only name
    // it meets is the file's own. With "q", a.txt becomes q.txt, and d.TXT then asks for q.TXT,
    // which is the same name here.
    const std::vector<TCase> cases = {
        {"another spelling of a file's name",
         entries,
         opChange,
         {"c.txt"},
         ChangeText("b"),
         {TPlanReason::prOtherCase}},
        {"a new spelling of the file's own name",
         entries,
         opChange,
         {"a.txt"},
         ChangeText("A"),
         {TPlanReason::prNone}},
        {"another spelling of a name the run took",
         entries,
         opChange,
         {"a.txt", "d.TXT"},
         ChangeText("q"),
         {TPlanReason::prNone, TPlanReason::prOtherCase}},
        {"a refused character",
         entries,
         opInsert,
         {"a.txt"},
         insertLater,
         {TPlanReason::prCharacter},
         1},
        {"an accent",
         entries,
         opInsert,
         {"a.txt"},
         InsertText("\xC3\xA9"),
         {TPlanReason::prCharacter},
         0},
        {"not UTF-8", entries, opInsert, {"a.txt"}, InsertText("\xFF"), {TPlanReason::prNotUtf8}},
        {"read-only", readOnly, opInsert, {"a.txt"}, InsertText("x"), {TPlanReason::prReadOnly}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Title);
        const std::vector<std::uint8_t> selected(test.Files.size(), 1);
        TExecuteInput input;
        input.Folder = "/nowhere";
        input.Names = test.Files;
        input.Selected = selected;
        input.Operation = test.Operation;
        input.Parameters = test.Parameters;
        const auto names = std::make_shared<const std::vector<std::string>>(test.Files);
        // The index gets a copy, since several cases use the same entries.
        const TFolderIndex index{TFolderEntries(test.Entries)};
        const TPlan plan = MakePlan(input, index, names);
        ASSERT_EQ(plan.Rows.size(), test.Reasons.size());
        for (std::size_t i = 0; i < plan.Rows.size(); ++i) {
            EXPECT_EQ(plan.Rows[i].Reason, test.Reasons[i])
                << "row " << i << ": " << plan.Rows[i].NewName;
            EXPECT_EQ(plan.Rows[i].Error != 0, test.Reasons[i] != TPlanReason::prNone);
        }
        if (test.Reasons.front() == TPlanReason::prCharacter) {
            EXPECT_EQ(plan.Rows.front().At, test.At) << plan.Rows.front().NewName;
        }
    }
}

// A run long enough that its books are kept in bulk: names taken hundreds of files before, an
// entry renamed away and its name taken again, and entries left as they are must each end as the
// real run ends them.
TEST(Plan, MeetsNamesTakenOrFreedLongBeforeInALongRun)
{
    constexpr int Count = 300;
    TTempFolder folder;
    std::vector<std::string> names;
    for (int i = 0; i < Count; ++i) {
        const std::string number = std::to_string(1000 + i);
        // Removing the first letter: b1000.t takes 1000.t, cb1000.t takes the b1000.t it freed,
        // d1000.t meets the 1000.t taken 2 * Count renames before, yz1000.t meets an entry.
        for (const char* stem : {"b", "cb", "d", "yz", "z"}) {
            names.push_back(stem + number + ".t");
            folder.Write(names.back(), "");
        }
    }
    // The order matters: sorted, all the b files run first, then cb, d and yz. In the order they
    // were made, b1000.t and d1000.t would be two apart, and no name would have been taken long
    // before.
    std::sort(names.begin(), names.end());
    std::vector<std::uint8_t> selected;
    for (const std::string& name : names)
        selected.push_back(name[0] == 'z' ? 0 : 1);
    TExecuteInput input;
    input.Folder = folder.Path();
    input.Names = names;
    input.Selected = selected;
    // The parameters keep their defaults, which remove the first letter; a change to those
    // defaults changes this test.
    input.Operation = opRemove;

    const TPlan plan = PlanOn(folder.Path(), input);
    TPosixFileSystem fileSystem;
    const TExecuteResult real = Execute(input, fileSystem, {});
    ASSERT_EQ(plan.Rows.size(), real.Files.size());
    std::map<TPlanReason, int> reasons;
    for (std::size_t i = 0; i < real.Files.size(); ++i) {
        EXPECT_EQ(plan.Rows[i].NewName, real.Files[i].NewName) << "row " << i;
        EXPECT_EQ(plan.Rows[i].Error, real.Files[i].Error)
            << "row " << i << ": " << real.Files[i].OldName;
        ++reasons[plan.Rows[i].Reason];
    }
    // The 300 b files and the 300 cb files go through. The d files all meet names the run took,
    // and the yz files all meet z files still in place.
    EXPECT_EQ(plan.Renamed, 2U * Count);
    EXPECT_EQ(reasons[TPlanReason::prTakenByRun], Count);
    EXPECT_EQ(reasons[TPlanReason::prFileExists], Count);
}

TEST(Plan, CountsAndLimitsAndStops)
{
    TTempFolder folder;
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) {
        names.push_back("f" + std::to_string(i));
        folder.Write(names.back(), "");
    }
    const std::vector<std::uint8_t> selected(names.size(), 1);
    TExecuteInput input;
    input.Folder = folder.Path();
    input.Names = names;
    input.Selected = selected;
    input.Operation = opCopy;
    input.Parameters.CopyCount = 3;
    input.Parameters.CopySeparator = "-";
    // One index serves all four plans below. Planning writes nothing to the folder, so each starts
    // from the same ten files.
    const TFolderIndex index(ReadFolderEntries(folder.Path()));
    const auto shared = std::make_shared<const std::vector<std::string>>(names);

    const TPlan full = MakePlan(input, index, shared);
    EXPECT_TRUE(full.Copies);
    EXPECT_EQ(full.Copied, 30U);
    EXPECT_EQ(full.Refused, 0U);
    EXPECT_FALSE(full.Truncated);

    // Seven is no multiple of the three copies per file, so the limit is seen to count rows and
    // not files. Reaching it marks the plan as truncated, which is not the same as stopped.
    const TPlan limited = MakePlan(input, index, shared, {}, 7);
    EXPECT_EQ(limited.Rows.size(), 7U);
    EXPECT_TRUE(limited.Truncated);
    EXPECT_FALSE(limited.Stopped);

    std::stop_source stop;
    // The stop is asked for before the plan begins, so not even one row may appear.
    stop.request_stop();
    const TPlan stale = MakePlan(input, index, shared, stop.get_token());
    EXPECT_TRUE(stale.Stopped);
    EXPECT_TRUE(stale.Rows.empty());

    // This changes the input the plans above share, so it has to come last.
    input.Parameters.CopyNameUnused = true;
    const TPlan whole = MakePlan(input, index, shared);
    EXPECT_TRUE(whole.RefusedAsWhole);
    EXPECT_EQ(whole.Total(), 0U);
}

TEST(RunReport, KeepsOutcomesWithOneOldNamePerFile)
{
    // The 3 limits the rows kept, not the outcomes counted: the fourth outcome below gets no row
    // but still adds to Copied.
    TRunReport report(opCopy, 3);
    report.Add({4, "a", "a-1", 0});
    report.Add({4, "a", "a-2", EEXIST});
    report.Add({6, "b", "b-1", 0});
    report.Add({6, "b", "b-2", 0});
    const TPlan taken = report.Take({3, 1, 1, false});
    EXPECT_EQ(taken.Kind, TPlanKind::pkRunReport);
    EXPECT_TRUE(taken.Copies);
    EXPECT_EQ(taken.Copied, 3U);
    EXPECT_EQ(taken.Refused, 1U);
    ASSERT_EQ(taken.Rows.size(), 3U);
    EXPECT_TRUE(taken.Truncated);
    // The report was given no list of names, so it must find the old name from what was added,
    // though the files are numbered 4 and 6.
    EXPECT_EQ(taken.OldName(taken.Rows[1]), "a");
    // The outcome brings only its errno, so EEXIST becomes the general system reason and not the
    // plan's finer one for a taken name.
    EXPECT_EQ(taken.Rows[1].Reason, TPlanReason::prSystem);
    EXPECT_EQ(taken.OldName(taken.Rows[2]), "b");
    EXPECT_EQ(taken.Rows[2].NewName, "b-1");
}

TEST(RunReport, RowsOfARunPointIntoItsOwnNames)
{
    const auto names =
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a", "b", "c"});
    TRunReport report(opInsert, names, 2);
    // The files arrive as 2, 0, 1, so a row must find its old name by the file's index and not by
    // its own place.
    report.Add({2, "c", "xc", 0});
    report.Add(TFileOutcome{0, "a", "xa", EACCES});
    report.Add({1, "b", "xb", 0});
    const TPlan taken = report.Take({2, 1, 1, false});
    // Compares the pointers: the plan must share the run's list, not hold an equal copy.
    EXPECT_EQ(taken.Names, names);
    ASSERT_EQ(taken.Rows.size(), 2U);
    EXPECT_EQ(taken.OldName(taken.Rows[0]), "c");
    EXPECT_EQ(taken.Rows[0].NewName, "xc");
    EXPECT_EQ(taken.OldName(taken.Rows[1]), "a");
    EXPECT_TRUE(taken.Rows[1].IsRefused());
    EXPECT_TRUE(taken.Truncated);
    // "xc" and "xb" were both renamed, though the limit of two left no row for "xb".
    EXPECT_EQ(taken.Renamed, 2U);
    EXPECT_EQ(taken.Refused, 1U);
}

// A file given its own name again is done but not renamed: the report counts it apart, as the
// plan does.
TEST(RunReport, CountsAFileLeftAsItIsAsUnchanged)
{
    const auto names =
        std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a", "b"});
    TRunReport report(opInsert, names);
    report.Add({0, "a", "xa", 0});
    // The new name equals the old one and there is no error, which makes the file unchanged
    // instead of renamed.
    report.Add({1, "b", "b", 0});
    const TPlan taken = report.Take({2, 0, 0, false});
    EXPECT_EQ(taken.Renamed, 1U);
    EXPECT_EQ(taken.Unchanged, 1U);
    ASSERT_EQ(taken.Rows.size(), 2U);
    EXPECT_EQ(taken.Rows[1].NewName, "b");
}

TEST(Plan, ShowsTheNameAFileSystemThatDropsTrailingDotsStores)
{
    TFolderEntries entries;
    entries.Names = {"a", "ab", "m1", "m2", "q"};
    entries.Types.assign(entries.Names.size(), TEntryType::etFile);
    entries.Rules.StripsTrailingDotsAndBlanks = true;
    // The entries are moved away here and must not be used afterwards; the one index serves all
    // the cases.
    const TFolderIndex index{std::move(entries)};
    struct TCase
    {
        const char* Title;
        std::vector<std::string> Files;
        TParameters Parameters;
        // The names the plan must show, which are those the file system would store and not those
        // asked for.
        std::vector<std::string> Shown;
        std::vector<TPlanReason> Reasons;
    };
    TParameters dotAt2 = ChangeText(".");
    // From the second place, "ab" becomes "a." and is stored as "a", while "m1" and "m2" both end
    // as "m".
    dotAt2.ChangeFrom = 2;
    TParameters dotBlankAt2 = ChangeText(". ");
    dotBlankAt2.ChangeFrom = 2;
    // "q" with ". " after it is stored as "q", its own name, so nothing is refused. With ". "
    // written over it nothing would remain, so the row shows the name as asked for along with the
    // refusal.
    const std::vector<TCase> cases = {
        {"meets the file of the stripped name", {"ab"}, dotAt2, {"a"}, {TPlanReason::prFileExists}},
        {"two files that end alike once stripped",
         {"m1", "m2"},
         dotAt2,
         {"m", "m"},
         {TPlanReason::prNone, TPlanReason::prTakenByRun}},
        {"nothing left but the file's own name", {"q"}, dotBlankAt2, {"q"}, {TPlanReason::prNone}},
        {"nothing left at all", {"q"}, ChangeText(". "), {". "}, {TPlanReason::prTrailing}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Title);
        const std::vector<std::uint8_t> selected(test.Files.size(), 1);
        TExecuteInput input;
        input.Folder = "/nowhere";
        input.Names = test.Files;
        input.Selected = selected;
        input.Operation = opChange;
        input.Parameters = test.Parameters;
        const TPlan plan =
            MakePlan(input, index, std::make_shared<const std::vector<std::string>>(test.Files));
        ASSERT_EQ(plan.Rows.size(), test.Reasons.size());
        for (std::size_t i = 0; i < plan.Rows.size(); ++i) {
            EXPECT_EQ(plan.Rows[i].NewName, test.Shown[i]) << "row " << i;
            EXPECT_EQ(plan.Rows[i].Reason, test.Reasons[i]) << "row " << i;
        }
    }
}

TEST(FolderRules, JudgesTheNameAsAFileSystemThatDropsTrailingDotsStoresIt)
{
    TFolderRules rules;
    rules.StripsTrailingDotsAndBlanks = true;
    rules.NameMax = 4;
    // Dots and blanks go in any mixture, but only from the end: the dot inside "a.b" stays.
    EXPECT_EQ(rules.Stored("ab. ."), "ab");
    EXPECT_EQ(rules.Stored("a.b"), "a.b");
    EXPECT_FALSE(rules.Judge("abcd...").Refused()) << "four characters once stored";
    // Five characters remain once the dot is dropped, one over the limit of 4.
    EXPECT_EQ(rules.Judge("abcde.").Refusal, TNameRefusal::nrTooLong);
    EXPECT_EQ(rules.Judge(". .").Refusal, TNameRefusal::nrTrailing);
    TFolderRules plain;
    EXPECT_EQ(plain.Stored("ab."), "ab.");
}

// The second name below is written as two literals because a hex escape runs on over any hex digit
// after it, and the "b" would be read into it.
TEST(Plan, FoldsCaseAsUnicodeDoes)
{
    // Latin-1 is folded by hand for speed: it must agree with Unicode's lower case.
    std::vector<std::string> names = {"ABC.TXT",
                                      "a\xC2\xB5\xC3\x97"
                                      "b",
                                      "\xC3\x9F\xC3\x9E"};
    std::string latin;
    // Builds the letters from U+00C0 to U+00FF as two bytes of UTF-8 each: 0xC9 gives 0xC3 and
    // 0x89, E acute. The multiplication sign at 0xD7 lies among the capitals but has no lower
    // case, so folding by a fixed step would spoil it.
    for (unsigned c = 0xC0; c <= 0xFF; ++c) {
        latin.push_back(static_cast<char>(0xC0 | (c >> 6)));
        latin.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    names.push_back(latin);
    for (const std::string& name : names)
        EXPECT_EQ(FoldCase(name), ApplyCase(name, cmLower)) << name;
    // A letter beyond Latin-1 sends the whole name to Unicode's lower case, Latin-1 letters and
    // all: "ΑÉ" (Alpha, E acute) becomes "αé".
    EXPECT_EQ(FoldCase("\xCE\x91\xC3\x89"), "\xCE\xB1\xC3\xA9");
}

TEST(Plan, FoldsCaseAsTheFolderItselfDoes)
{
    const std::string sharpS = "\xC3\x9F.txt";
    const std::string capitalSharpS = "\xE1\xBA\x9E.txt";
    const std::string longS = "\xC5\xBF.txt";
    struct TCase
    {
        TCaseFolding Folding;
        std::string NewName;
        // What renaming x.txt to NewName must end with; 0 means the name is free.
        int Error;
    };
    // By the table, capital sharp s is a name apart from sharp s, but lower case makes them one.
    // An e with a separate accent never meets the composed letter, as folding does not compose.
    const TCase cases[] = {
        {TCaseFolding::cfUpCaseTable, capitalSharpS, 0},
        {TCaseFolding::cfUpCaseTable, "S.TXT", EEXIST},
        {TCaseFolding::cfUpCaseTable, "\xC3\x89.txt", EEXIST},
        {TCaseFolding::cfUpCaseTable, "\xC3\xA9.TXT", EEXIST},
        {TCaseFolding::cfUpCaseTable, "e\xCC\x81.txt", 0},
        {TCaseFolding::cfLowerCase, capitalSharpS, EEXIST},
        {TCaseFolding::cfLowerCase, "\xC3\x89.txt", EEXIST},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.NewName + (c.Folding == TCaseFolding::cfUpCaseTable ? " by the table"
                                                                           : " by lower case"));
        TFolderEntries entries;
        entries.Names = {sharpS, "\xC3\xA9.txt", "s.txt", "x.txt"};
        entries.Types.assign(entries.Names.size(), TEntryType::etFile);
        entries.Rules.IgnoresCase = true;
        entries.Rules.Folding = c.Folding;
        const TFolderIndex index(std::move(entries));
        // This object carries the run's state from call to call, the names taken and freed, so the
        // order of the calls below matters.
        TPlanFileSystem plan(index);
        EXPECT_EQ(plan.Rename("", "x.txt", c.NewName).Error(), c.Error);
        // The name the run took is met in the folder's own folding, and freed with the file.
        if (c.Error == 0) {
            EXPECT_EQ(plan.Rename("", sharpS, longS).Error(), 0) << "long s is no s to the table";
            // Sharp s has just been renamed away, so only the name taken by x.txt can refuse this
            // copy.
            EXPECT_EQ(plan.Copy("", "s.txt", c.NewName).Error(), EEXIST);
            // Moving the file on frees the name, and the same copy that was refused a moment ago
            // must now go through.
            EXPECT_EQ(plan.Rename("", c.NewName, "y.txt").Error(), 0);
            EXPECT_EQ(plan.Copy("", "s.txt", c.NewName).Error(), 0);
        }
    }
}

} // namespace
} // namespace quavine
