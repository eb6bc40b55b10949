/*
 * Checks the edits that insert, overwrite and remove text in a name, and the character counting
 * beneath them. Positions start at 1 and count UTF-8 characters. Values out of range raise no
 * error: depending on the edit, they append, go in front, or leave the name alone. The Apply
 * functions carry the rules for a whole edit, while InsertText and DeleteText are simpler
 * primitives with their own treatment of low positions and their own argument order.
 */
#include "engine/names/NameEdits.h"

#include "engine/names/Operation.h"
#include "engine/names/Utf8.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

namespace quavine {
namespace {

// The text goes before character From, and From 4 on "abc" is already the end. Positions outside
// the name append, including zero and negative ones, so 0 gives "abcXY" rather than "XYabc".
TEST(NameEdits, Insert)
{
    const struct
    {
        std::int32_t From;
        const char* Result;
    } cases[] = {{1, "XYabc"}, {2, "aXYbc"},  {4, "abcXY"},       {10, "abcXY"},
                 {0, "abcXY"}, {-5, "abcXY"}, {INT_MIN, "abcXY"}, {INT_MAX, "abcXY"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.From);
        EXPECT_EQ(ApplyInsert("abc", "XY", c.From), c.Result);
        EXPECT_EQ(ApplyInsert("abc", "", c.From), "abc");
        EXPECT_EQ(ApplyInsert("", "XY", c.From), "XY");
    }
}

// As many characters are overwritten as the new text has: "XY" at 3 replaces "cd". Near the end
// the name grows, so 6 replaces "f" and adds one more. Past the end the text is appended; below 1
// it goes in front and nothing is overwritten.
TEST(NameEdits, Change)
{
    const struct
    {
        std::int32_t From;
        const char* Result;
    } cases[] = {{1, "XYcdef"},         {3, "abXYef"},        {5, "abcdXY"},   {6, "abcdeXY"},
                 {7, "abcdefXY"},       {10, "abcdefXY"},     {0, "XYabcdef"}, {-1, "XYabcdef"},
                 {INT_MIN, "XYabcdef"}, {INT_MAX, "abcdefXY"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.From);
        EXPECT_EQ(ApplyChange("abcdef", "XY", c.From), c.Result);
        EXPECT_EQ(ApplyChange("abcdef", "", c.From), "abcdef");
        EXPECT_EQ(ApplyChange("", "XY", c.From), "XY");
    }
}

TEST(NameEdits, Remove)
{
    // Stands where the position must be ignored. It lies past the six-character name, so a begin
    // or end removal that did use it would remove nothing and fail its row.
    constexpr std::int32_t Any = 99;
    const struct
    {
        std::int32_t StartFrom, HowMuch, FromPosition;
        const char* Result;
    } cases[] = {
        {rsBegin, 2, Any, "cdef"},
        {rsBegin, 6, Any, ""},
        {rsBegin, 10, Any, ""},
        {rsBegin, 0, Any, "abcdef"},
        {rsBegin, -3, Any, "abcdef"},
        {rsBegin, INT_MAX, Any, ""},
        {rsBegin, INT_MIN, Any, "abcdef"},
        {rsEnd, 2, Any, "abcd"},
        {rsEnd, 6, Any, ""},
        {rsEnd, 7, Any, ""}, // more than the name empties it, as from the begin
        {rsEnd, INT_MAX, Any, ""},
        {rsEnd, 0, Any, "abcdef"},
        {rsEnd, -3, Any, "abcdef"},
        {rsEnd, INT_MIN, Any, "abcdef"},
        {rsPosition, 2, 3, "abef"},
        {rsPosition, 10, 5, "abcd"},
        {rsPosition, 1, 6, "abcde"},
        {rsPosition, 6, 1, ""},
        {rsPosition, 1, 7, "abcdef"},
        {rsPosition, 2, 0, "abcdef"},
        {rsPosition, 0, 1, "abcdef"},
        {rsPosition, INT_MAX, INT_MAX, "abcdef"},
        {rsPosition, INT_MAX, 2, "a"},
        {rsPosition, 2, INT_MIN, "abcdef"},
        {-1, 2, Any, "abcdef"},
        {3, 2, Any, "abcdef"},
        {INT_MIN, 2, Any, "abcdef"},
    };
    // A count beyond what is left removes up to the end, even where position + count would not fit
    // in 32 bits: from 2 with INT_MAX leaves "a". A count of zero or below, a position outside the
    // name or an unknown StartFrom changes nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.StartFrom << " " << c.HowMuch << " " << c.FromPosition);
        EXPECT_EQ(ApplyRemove("abcdef", c.StartFrom, c.HowMuch, c.FromPosition), c.Result);
        EXPECT_EQ(ApplyRemove("", c.StartFrom, c.HowMuch, c.FromPosition), "");
    }
}

// Mind the argument order: InsertText takes the new text first and the name second, the reverse of
// ApplyInsert. DeleteText takes position before count, the reverse of ApplyRemove.
TEST(NameEdits, PrimitivesClampOrIgnore)
{
    EXPECT_EQ(InsertText("", "abc", 2), "abc");
    EXPECT_EQ(InsertText("X", "abc", 0), "Xabc"); // unlike ApplyInsert, below 1 goes in front
    EXPECT_EQ(InsertText("X", "abc", INT_MIN), "Xabc");
    EXPECT_EQ(InsertText("X", "", 5), "X");
    EXPECT_EQ(DeleteText("abc", 4, 1), "abc");
    EXPECT_EQ(DeleteText("abc", 3, INT_MAX), "ab");
    EXPECT_EQ(DeleteText("abc", 1, 0), "abc");
}

// Positions and counts are characters, never bytes; a stray byte is a character of its own.
TEST(NameEdits, CountsCharactersNotBytes)
{
    // Five bytes but three characters; counting bytes would split the first letter at position 2.
    const std::string ete = "\xC3\xA9t\xC3\xA9"; // été
    EXPECT_EQ(ApplyInsert(ete, "X", 2), "\xC3\xA9Xt\xC3\xA9");
    EXPECT_EQ(ApplyRemove("caf\xC3\xA9", rsEnd, 1, 0), "caf");
    EXPECT_EQ(ApplyRemove(ete, rsBegin, 1, 0), "t\xC3\xA9");
    // One character is overwritten because the new text is one character, though it has three
    // bytes and the replaced letter two.
    EXPECT_EQ(ApplyChange(ete, "\xE2\x82\xAC", 3), "\xC3\xA9t\xE2\x82\xAC"); // € over é
    EXPECT_EQ(ApplyRemove("\xF0\x9F\x98\x80z", rsPosition, 1, 1), "z");      // one emoji

    // Invalid bytes: each counts once and is kept as it is.
    EXPECT_EQ(ApplyRemove("a\xFF\xFE"
                          "b",
                          rsPosition, 1, 2),
              "a\xFE"
              "b");
    // "(" cannot follow the lead byte, so the two count separately and position 2 falls between
    // them.
    EXPECT_EQ(ApplyInsert("\xC3(", "X", 2), "\xC3X(");         // a lead byte without its follower
    EXPECT_EQ(ApplyRemove("x\xE2\x82", rsEnd, 1, 0), "x\xE2"); // a cut-off sequence
}

// A well-formed sequence counts as one character. In a malformed one each byte counts by itself,
// so the expected number equals the number of bytes, as with the surrogate's three.
TEST(Utf8, CharLengthRejectsMalformedSequences)
{
    const struct
    {
        const char* Text;
        std::size_t Chars;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},
        {"\xE2\x82\xAC", 1},
        {"\xF0\x9F\x98\x80", 1},
        {"\xC0\xAF", 2},             // overlong "/"
        {"\xE0\x80\xAF", 3},         // overlong, three bytes
        {"\xED\xA0\x80", 3},         // a surrogate
        {"\xF4\x90\x80\x80", 4},     // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", 5}, // five-byte form
        {"\x80", 1},                 // a lone continuation byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(CharCount(c.Text), c.Chars);
    }
}

} // namespace
} // namespace quavine
