/*
 * Checks how typed numbers are read, clamped and written back, which values a first run starts
 * with, and how the parameter table maps onto stored settings. The first two tests feed literal
 * inputs to free functions, and the third compares a fresh parameter set field by field. The last
 * walks the table once, in order, against a hand-written list of section and value names, so a
 * reordered, renamed or dropped stored row fails there.
 */
#include "engine/Parameters.h"

#include <climits>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace quavine {
namespace {

// Leading spaces are skipped, but a tab or a trailing space refuses the text. A sign goes with
// decimal digits only. Hex after $ may fill all 32 bits and is taken as two's complement, so
// $FFFFFFFF gives -1 and $80000000 gives INT_MIN, while decimal -2147483648 is refused.
TEST(Parameters, ReadingRule)
{
    // Refused text yields this fallback. It equals no number expected below, so a refusal cannot
    // pass for a successful read.
    constexpr std::int32_t Min = -77;
    const struct
    {
        const char* Text;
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
        // All rows fail at the same line, so the trace tells which text was being read.
        SCOPED_TRACE(std::string("text: \"") + c.Text + "\"");
        EXPECT_EQ(ReadNumber(c.Text, Min), c.Value);
    }
}

TEST(Parameters, ClampNumber)
{
    EXPECT_EQ(ClampNumber(500, 1, 100), 100);
    EXPECT_EQ(ClampNumber(0, 1, 100), 1);
    EXPECT_EQ(ClampNumber(50, 1, 100), 50);
    EXPECT_EQ(ClampNumber(INT_MIN, 0, 1000000000), 0);
    EXPECT_EQ(ClampNumber(INT_MAX, 1, 100000), 100000);
    EXPECT_EQ(ClampNumber(-3, 0, 0), -3); // equal bounds: no range
    EXPECT_EQ(ClampNumber(INT_MIN, 0, 0), INT_MIN);
    // INT_MIN has no positive counterpart in 32 bits, so a conversion that negates first would
    // overflow here.
    EXPECT_EQ(NumberText(INT_MIN), "-2147483648");
    EXPECT_EQ(NumberText(-3), "-3");
    EXPECT_EQ(NumberText(0), "0");
}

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
}

TEST(Parameters, TableIsTheStoredLayout)
{
    // The settings rows after "Folder" and "ActivePage", in the order they are read and written.
    const char* stored[][2] = {
        {"Insert", "FromPosition"},   {"Change", "ChangeString"}, {"Change", "FromPosition"},
        {"Rename", "Separator"},      {"Rename", "Scheme"},       {"Rename", "StartAt"},
        {"Rename", "Step"},           {"Rename", "Digits"},       {"Rename", "StartFrom"},
        {"Numbering", "WhichNumber"}, {"Numbering", "Plus"},      {"Remove", "StartFrom"},
        {"Remove", "HowMuch"},        {"Remove", "FromPosition"}, {"Copy", "Separator"},
        {"Copy", "Scheme"},           {"Copy", "StartAt"},        {"Copy", "Step"},
        {"Copy", "Digits"},           {"Copy", "CopyCount"},      {"Copy", "CopyNameUnused"},
        {"Replace", "Find"},          {"Replace", "ReplaceWith"}, {"Replace", "RegularExpression"},
        {"Replace", "MatchCase"},     {"Replace", "ReplaceAll"},  {"Case", "Mode"},
    };
    // Advances for stored definitions only, so an unstored one may sit anywhere in the table
    // without shifting the comparison.
    std::size_t row = 0;
    std::set<std::string_view> names;
    std::set<const void*> fields;
    const TParameters sample;
    for (const TParamDef& def : ParameterTable()) {
        EXPECT_TRUE(names.insert(def.Name).second) << def.Name;
        // Compares addresses: the lookup must return the table's own element, not an equal copy.
        EXPECT_EQ(FindParameter(def.Name), &def);
        // Two definitions bound to the same member give the same address within `sample`, so the
        // second insert fails.
        std::visit([&](auto member) { EXPECT_TRUE(fields.insert(&(sample.*member)).second); },
                   def.Field);
        if (!def.IsStored()) {
            EXPECT_TRUE(def.Name == "InsertString" || def.Name == "RenameName") << def.Name;
            continue;
        }
        // Must be an ASSERT: it leaves the test before a surplus row reads past the end of
        // `stored`.
        ASSERT_LT(row, std::size(stored));
        EXPECT_EQ(def.Section, stored[row][0]) << def.Name;
        EXPECT_EQ(def.ValueName, stored[row][1]) << def.Name;
        ++row;
    }
    // Catches the opposite case, a table with too few stored rows.
    EXPECT_EQ(row, std::size(stored));
    EXPECT_EQ(FindParameter("NoSuchField"), nullptr);

    const TParamDef* digits = FindParameter("RenameDigits");
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(digits->MinValue, 1);
    EXPECT_EQ(digits->MaxValue, 100);
    const TParamDef* step = FindParameter("CopyStep");
    ASSERT_NE(step, nullptr);
    // Equal bounds mean no range to ClampNumber, so a step may be zero or negative.
    EXPECT_EQ(step->MinValue, step->MaxValue);
}

} // namespace
} // namespace quavine
