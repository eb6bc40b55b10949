/*
 * Checks how numbered file names are built, from the counter text up to the finished rename or
 * copy name. FormatCounter turns start, step, digits and a zero-based index into text,
 * JoinByScheme puts that text, a name and a separator in one of six orders, and the two builders
 * combine both steps. They differ on a scheme outside 0..5: a rename then gives no name, a copy
 * gives the bare name piece.
 */
#include "engine/names/Counters.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>

namespace quavine {
namespace {

// The number is Start + Step * K in wrapping 32-bit arithmetic: INT_MAX * 2 becomes -2. Digits is
// a minimum width that counts the minus sign, and the zeros go before the sign, so -2 in three
// places is "0-2". A width of zero or below adds nothing.
TEST(Counters, FormatCounter)
{
    const struct
    {
        std::int32_t Start, Step, Digits, K;
        const char* Text;
    } cases[] = {
        {0, 1, 3, 0, "000"},
        {0, 1, 3, 7, "007"},
        {1, 1, 3, 1234, "1235"},
        {5, 0, 2, 999, "05"},
        {10, -5, 3, 0, "010"},
        {10, -5, 3, 1, "005"},
        {10, -5, 3, 2, "000"},
        {10, -5, 3, 3, "0-5"},
        {10, -5, 4, 5, "0-15"},
        {0, -1, 1, 1, "-1"},
        {0, INT_MAX, 3, 2, "0-2"},
        {0, 1, 0, 5, "5"},
        {123, 1, -4, 0, "123"},
        {INT_MIN, 0, 1, 0, "-2147483648"},
        {INT_MIN, 0, 12, 0, "0-2147483648"},
        {INT_MAX, 1, 1, 1, "-2147483648"},
        {INT_MIN, INT_MIN, 1, INT_MIN, "-2147483648"},
        {INT_MAX, INT_MAX, 1, INT_MAX, "-2147483648"}, // (2^31-1)^2 wraps to 1
        {0, 1, INT_MIN, 3, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Start << " " << c.Step << " " << c.Digits << " " << c.K);
        EXPECT_EQ(FormatCounter({c.Start, c.Step, c.Digits}, c.K), c.Text);
    }
}

TEST(Counters, ZeroFillStopsAtTheLongestFileName)
{
    EXPECT_EQ(FormatCounter({7, 1, 255}, 0), std::string(254, '0') + "7");
    EXPECT_EQ(FormatCounter({7, 1, INT_MAX}, 0).size(), 255u);
    // The minus sign takes one of the 255 places, which leaves 253 zeros before "-7".
    EXPECT_EQ(FormatCounter({-7, 1, 100000}, 0), std::string(253, '0') + "-7");
}

TEST(Counters, JoinBySchemeInEveryOrder)
{
    const char* expected[] = {"Photo_007", "Photo007_", "_Photo007",
                              "_007Photo", "007Photo_", "007_Photo"};
    // The scheme number indexes the expected texts, so their order must follow the enum values.
    for (std::int32_t scheme = 0; scheme < NameSchemeCount; ++scheme) {
        EXPECT_EQ(JoinByScheme(static_cast<TNameScheme>(scheme), "Photo", "_", "007"),
                  expected[scheme]);
    }
    EXPECT_EQ(JoinByScheme(nsCounterSeparatorName, "", "", "01"), "01");
}

TEST(Counters, BuildRenameName)
{
    const TCounterSettings counter{1, 1, 2};
    EXPECT_EQ(BuildRenameName("Trip", "-", counter, 0, 0), "Trip-01");
    EXPECT_EQ(BuildRenameName("Trip", "-", counter, 0, 2), "Trip-03");
    EXPECT_EQ(BuildRenameName("", "", counter, 0, 1), "02");
    EXPECT_EQ(BuildRenameName("Trip", "-", counter, 5, 0), "01-Trip");
    // No scheme chosen: no name at all, whatever was built before.
    for (const std::int32_t scheme : {-1, 6, INT_MIN, INT_MAX})
        EXPECT_EQ(BuildRenameName("Trip", "-", counter, scheme, 0), std::nullopt);
}

TEST(Counters, BuildCopyName)
{
    const TCounterSettings counter{1, 1, 1};
    EXPECT_EQ(BuildCopyName("report", "_", counter, 0, 0), "report_1");
    EXPECT_EQ(BuildCopyName("report", "_", counter, 5, 2), "3_report");
    EXPECT_EQ(BuildCopyName("", "_", counter, 0, 0), "_1");
    // The separator stays even beside an empty name: counter 1 + 1 * 2 = 3, then "", then "_".
    EXPECT_EQ(BuildCopyName("", "_", counter, 4, 2), "3_");
    // Outside 0..5 the piece alone: the copy would carry the file's own name, or none.
    for (const std::int32_t scheme : {-1, 6, INT_MIN, INT_MAX}) {
        EXPECT_EQ(BuildCopyName("report", "_", counter, scheme, 1), "report");
        EXPECT_EQ(BuildCopyName("", "_", counter, scheme, 1), "");
    }
}

} // namespace
} // namespace quavine
