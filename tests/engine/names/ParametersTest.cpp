/*
 * Checks how the number fields of the operation pages read, limit and print their values, what a
 * first run starts with, and the table that describes the parameters. The reading and clamping
 * tests call the functions directly with literal values. The first-run test looks at the filled
 * TParameters, while the table test compares ParameterTable() with a second, hand-written copy,
 * position by position. A change to a range, a default, a settings place or the row order
 * therefore has to be made in both copies.
 */
#include "engine/names/Parameters.h"

#include <climits>
#include <gtest/gtest.h>
#include <span>
#include <string>

namespace quavine {
namespace {

// ReadNumber takes the whole text or nothing: leading blanks are skipped, but a tab, a trailing
// blank or a sign before "$" makes it give back its second argument. Decimal magnitudes stop at
// 2147483647 with either sign, so "-2147483648" is refused, while "$" and up to eight significant
// hexadecimal digits fill all 32 bits: "$80000000" is INT_MIN and "$FFFFFFFF" is -1.
TEST(Parameters, ReadingRule)
{
    // The fallback handed to ReadNumber. No row has a text that reads as -77, so getting it back
    // can only mean that the text was refused; 0 or -1 would be mistaken for the results of "-0"
    // and "$FFFFFFFF".
    constexpr std::int32_t Min = -77;
    const struct
    {
        const char* Text;
        // The number read, or Min where the text must be refused.
        std::int32_t Value;
    } cases[] = {
        {" 7", 7},
        {"   7", 7},
        {"7 ", Min},
        {"\t7", Min},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {"-0", 0},
        {"$10", 16},
        {"$ff", 255},
        {"$FFFFFFFF", -1},
        {"$7FFFFFFF", INT_MAX},
        {"$80000000", INT_MIN},
        {"$000000000010", 16}, // leading zeros carry no value
        {"$100000000", Min},   // nine significant digits
        {"  $1", 1},
        {"$", Min},
        {"$g", Min},
        {"-$1", Min},
        {"+$1", Min},
        {"$ 1", Min},
        {"", Min},
        {" ", Min},
        {"+", Min},
        {"-", Min},
        {"1-2", Min},
        {"--1", Min},
        {"1.5", Min},
        {"1,5", Min},
        {"0x10", Min}, // the settings store maps 0x itself; a field does not
        {"2147483647", INT_MAX},
        {"-2147483647", -INT_MAX},
        {"2147483648", Min},
        {"-2147483648", Min},
        {"99999999999999999999", Min},
        {"0000000000000000000012", 12},
    };
    for (const auto& c : cases) {
        // The rows share one expectation, so the trace names the text that failed; the quotes make
        // leading and trailing blanks visible.
        SCOPED_TRACE(std::string("text: \"") + c.Text + "\"");
        EXPECT_EQ(ReadNumber(c.Text, Min), c.Value);
    }
}

// A value outside the bounds moves to the nearer one, and one inside stays: 500 in 1..100 gives
// 100, 0 gives 1, 50 stays 50.
TEST(Parameters, ClampNumber)
{
    EXPECT_EQ(ClampNumber(500, 1, 100), 100);
    EXPECT_EQ(ClampNumber(0, 1, 100), 1);
    EXPECT_EQ(ClampNumber(50, 1, 100), 50);
    // The extremes of the type must be compared with the bounds directly; a subtraction such as
    // INT_MIN - 1 would overflow.
    EXPECT_EQ(ClampNumber(INT_MIN, 0, 1000000000), 0);
    EXPECT_EQ(ClampNumber(INT_MAX, 1, 100000), 100000);
    EXPECT_EQ(ClampNumber(-3, 0, 0), -3); // equal bounds: no range
    EXPECT_EQ(ClampNumber(INT_MIN, 0, 0), INT_MIN);
    // INT_MIN has no positive counterpart in 32 bits, so a conversion that negates first and then
    // writes the digits would fail here.
    EXPECT_EQ(NumberText(INT_MIN), "-2147483648");
    EXPECT_EQ(NumberText(-3), "-3");
    EXPECT_EQ(NumberText(0), "0");
}

// Fields are read by name here, so a default that lands in the wrong member shows up even if the
// table's own numbers are right.
TEST(Parameters, FirstRunValues)
{
    const TParameters p = FirstRunParameters();
    EXPECT_EQ(p.InsertString, "");
    EXPECT_EQ(p.InsertFrom, 1);
    EXPECT_EQ(p.ChangeFrom, 1);
    EXPECT_EQ(p.RemoveStartFrom, rsBegin);
    EXPECT_EQ(p.RemoveHowMuch, 1);
    EXPECT_EQ(p.RemoveFromPosition, 1);
    EXPECT_EQ(p.RenameStart, 1);
    EXPECT_EQ(p.RenameStep, 1);
    EXPECT_EQ(p.RenameDigits, 3);
    EXPECT_EQ(p.RenameScheme, 0);
    EXPECT_EQ(p.RenameOrder, roBegin);
    EXPECT_EQ(p.CopyCount, 1);
    EXPECT_EQ(p.CopyStart, 1);
    EXPECT_EQ(p.CopyStep, 1);
    EXPECT_EQ(p.CopyDigits, 3);
    EXPECT_EQ(p.CopyScheme, 0);
    EXPECT_FALSE(p.CopyNameUnused);
    EXPECT_EQ(p.NumberingWhich, 1);
    EXPECT_EQ(p.NumberingPlus, 1);
    // The one text checked here that starts with content. Its table row has 0 as first-run number,
    // as all text rows do, so this default cannot come from that number.
    EXPECT_EQ(p.TagsTemplate, "{date:%Y-%m-%d} {name}");
}

TEST(Parameters, EveryRowHasItsRangeFirstRunValueAndStoredPlace)
{
    // Written out row by row from the pages' tables, not derived from the code: every range,
    // first-run value and settings place, in the order the settings are read and written.
    // Numbers without a range have equal bounds; texts have 0..0; choices 0..last item; the
    // flag 0..1.
    constexpr std::int32_t B = 1000000000;
    using K = TParamKind;
    using P = TParameters;
    const struct
    {
        // Also the key that FindParameter looks up.
        std::string_view Name;
        TParamKind Kind;
        TOperation Page;
        // Equal bounds follow the ClampNumber convention: RenameStep with 0 and 0 is unlimited, so
        // a step may be negative, whereas RenameDigits is held to 1..100.
        std::int32_t MinValue;
        std::int32_t MaxValue;
        std::int32_t FirstRun;
        std::string_view Section;
        std::string_view ValueName;
        // Says which member of TParameters the row stands for, so two rows of the same kind with
        // swapped members are told apart.
        TParamField Field;
    } expected[] = {
        {"InsertString", K::pkText, opInsert, 0, 0, 0, "Insert", "", &P::InsertString},
        {"InsertFrom", K::pkNumber, opInsert, 0, B, 1, "Insert", "FromPosition", &P::InsertFrom},
        {"ChangeString", K::pkText, opChange, 0, 0, 0, "Change", "ChangeString", &P::ChangeString},
        {"ChangeFrom", K::pkNumber, opChange, 1, B, 1, "Change", "FromPosition", &P::ChangeFrom},
        {"RenameName", K::pkText, opRename, 0, 0, 0, "Rename", "", &P::RenameName},
        {"RenameSeparator", K::pkText, opRename, 0, 0, 0, "Rename", "Separator",
         &P::RenameSeparator},
        {"RenameScheme", K::pkChoice, opRename, 0, 5, 0, "Rename", "Scheme", &P::RenameScheme},
        {"RenameStart", K::pkNumber, opRename, 0, B, 1, "Rename", "StartAt", &P::RenameStart},
        {"RenameStep", K::pkNumber, opRename, 0, 0, 1, "Rename", "Step", &P::RenameStep},
        {"RenameDigits", K::pkNumber, opRename, 1, 100, 3, "Rename", "Digits", &P::RenameDigits},
        {"RenameOrder", K::pkChoice, opRename, 0, 1, 0, "Rename", "StartFrom", &P::RenameOrder},
        {"NumberingWhich", K::pkNumber, opNumbering, 1, B, 1, "Numbering", "WhichNumber",
         &P::NumberingWhich},
        {"NumberingPlus", K::pkNumber, opNumbering, 0, 0, 1, "Numbering", "Plus",
         &P::NumberingPlus},
        {"RemoveStartFrom", K::pkChoice, opRemove, 0, 2, 0, "Remove", "StartFrom",
         &P::RemoveStartFrom},
        {"RemoveHowMuch", K::pkNumber, opRemove, 0, B, 1, "Remove", "HowMuch", &P::RemoveHowMuch},
        {"RemoveFromPosition", K::pkNumber, opRemove, 0, B, 1, "Remove", "FromPosition",
         &P::RemoveFromPosition},
        {"CopySeparator", K::pkText, opCopy, 0, 0, 0, "Copy", "Separator", &P::CopySeparator},
        {"CopyScheme", K::pkChoice, opCopy, 0, 5, 0, "Copy", "Scheme", &P::CopyScheme},
        {"CopyStart", K::pkNumber, opCopy, 0, B, 1, "Copy", "StartAt", &P::CopyStart},
        {"CopyStep", K::pkNumber, opCopy, 0, 0, 1, "Copy", "Step", &P::CopyStep},
        {"CopyDigits", K::pkNumber, opCopy, 1, 100, 3, "Copy", "Digits", &P::CopyDigits},
        {"CopyCount", K::pkNumber, opCopy, 1, 100000, 1, "Copy", "CopyCount", &P::CopyCount},
        {"CopyNameUnused", K::pkFlag, opCopy, 0, 1, 0, "Copy", "CopyNameUnused",
         &P::CopyNameUnused},
        // The two pages after Copy, in their own sections.
        {"ReplaceFind", K::pkText, opReplace, 0, 0, 0, "Replace", "Find", &P::ReplaceFind},
        {"ReplaceWith", K::pkText, opReplace, 0, 0, 0, "Replace", "ReplaceWith", &P::ReplaceWith},
        {"ReplaceRegularExpression", K::pkFlag, opReplace, 0, 1, 0, "Replace", "RegularExpression",
         &P::ReplaceRegularExpression},
        {"ReplaceMatchCase", K::pkFlag, opReplace, 0, 1, 0, "Replace", "MatchCase",
         &P::ReplaceMatchCase},
        {"ReplaceAll", K::pkFlag, opReplace, 0, 1, 0, "Replace", "ReplaceAll", &P::ReplaceAll},
        // 0 the name, 1 name and extension, 2 the extension: a check box's 0 and 1 read as before.
        {"ReplaceExtension", K::pkChoice, opReplace, 0, 2, 0, "Replace", "Extension",
         &P::ReplaceExtension},
        {"CaseMode", K::pkChoice, opCase, 0, 4, 0, "Case", "Mode", &P::CaseMode},
        {"CaseExtension", K::pkChoice, opCase, 0, 2, 0, "Case", "Extension", &P::CaseExtension},
        {"CaseStripAccents", K::pkFlag, opCase, 0, 1, 0, "Case", "StripAccents",
         &P::CaseStripAccents},
        {"CaseLatin", K::pkFlag, opCase, 0, 1, 0, "Case", "Latin", &P::CaseLatin},
        {"TagsTemplate", K::pkText, opTags, 0, 0, 0, "Tags", "Template", &P::TagsTemplate},
    };
    const std::span<const TParamDef> table = ParameterTable();
    // Must stop the test on a mismatch: the loop runs over the table's size and would read past
    // the end of expected if the table were longer.
    ASSERT_EQ(table.size(), std::size(expected));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TParamDef& def = table[i];
        const auto& want = expected[i];
        SCOPED_TRACE(std::string(want.Name));
        EXPECT_EQ(def.Name, want.Name);
        EXPECT_EQ(def.Kind, want.Kind);
        EXPECT_EQ(def.Page, want.Page);
        EXPECT_EQ(def.MinValue, want.MinValue);
        EXPECT_EQ(def.MaxValue, want.MaxValue);
        EXPECT_EQ(def.FirstRun, want.FirstRun);
        EXPECT_EQ(def.Section, want.Section);
        EXPECT_EQ(def.ValueName, want.ValueName);
        // Only equality is needed of TParamField this way. A failure prints no values, so the
        // row's name in the trace tells which member is wrong.
        EXPECT_TRUE(def.Field == want.Field);
        // Compares addresses: the lookup has to return the table's own entry, not a copy. It also
        // keeps names unique, because with two rows of one name the lookup could match only one of
        // them.
        EXPECT_EQ(FindParameter(def.Name), &def);
    }
    EXPECT_EQ(FindParameter("NoSuchField"), nullptr);
}

} // namespace
} // namespace quavine
