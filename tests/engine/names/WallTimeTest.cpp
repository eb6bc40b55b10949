// The calendar arithmetic of time shifts, against the C library's own on the same dates, and the
// shifts a template or a setting may write.

#include "engine/names/WallTime.h"

#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace quavine {
namespace {

TEST(WallTime, ShiftsCountOnTheCalendar)
{
    struct TCase
    {
        // The fields are year, month counted from 1, day, hour, minute and second.
        TWallTime From;
        std::int64_t Seconds;
        TWallTime To;
    };
    // An hour after 23:00 on 28 February is the 29th in 2024 but 1 March in 2023. Negative shifts
    // borrow across day, month and year, also to before 1970. From 29 February 2000, 366 days
    // would reach 1 March 2001, so 365 end on 28 February.
    const std::vector<TCase> cases{
        {{2024, 2, 28, 23, 0, 0}, 3600, {2024, 2, 29, 0, 0, 0}},
        {{2023, 2, 28, 23, 0, 0}, 3600, {2023, 3, 1, 0, 0, 0}},
        {{2024, 12, 31, 23, 59, 59}, 1, {2025, 1, 1, 0, 0, 0}},
        {{2025, 1, 1, 0, 0, 0}, -1, {2024, 12, 31, 23, 59, 59}},
        {{2024, 3, 1, 0, 30, 0}, -3600, {2024, 2, 29, 23, 30, 0}},
        {{1970, 1, 1, 0, 0, 0}, -86400, {1969, 12, 31, 0, 0, 0}},
        // A leap second counts as the minute's last.
        {{2016, 12, 31, 23, 59, 60}, 1, {2017, 1, 1, 0, 0, 0}},
        {{2000, 2, 29, 12, 0, 0}, 365LL * 86400, {2001, 2, 28, 12, 0, 0}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ShiftWallTime(c.From, c.Seconds), c.To) << c.From.Year << "-" << c.From.Month;
}

TEST(WallTime, ShiftsAgreeWithTheCLibrary)
{
    // The seed is fixed and the standard defines this generator's output, so a failing round can
    // be repeated.
    std::mt19937_64 random(39);
    for (int round = 0; round < 20000; ++round) {
        // From 1901 to 2099, shifted by up to ten years either way.
        const auto start = static_cast<std::int64_t>(random() % 6'000'000'000ULL) - 2'000'000'000LL;
        const auto shift = static_cast<std::int64_t>(random() % 630'000'000ULL) - 315'000'000LL;
        // The C library's answer for a count of seconds since 1970. gmtime_r works in UTC, so no
        // daylight saving enters. tm_year counts from 1900 and tm_mon from 0, hence the
        // corrections.
        const auto wall = [](std::int64_t seconds) {
            const auto time = static_cast<std::time_t>(seconds);
            std::tm parts{};
            gmtime_r(&time, &parts);
            return TWallTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                             parts.tm_hour,        parts.tm_min,     parts.tm_sec};
        };
        // Shifting the calendar time must equal converting the shifted seconds. ASSERT ends the
        // test at the first mismatch instead of reporting thousands.
        ASSERT_EQ(ShiftWallTime(wall(start), shift), wall(start + shift)) << start << " " << shift;
    }
}

TEST(WallTime, ShiftsAreReadAsWritten)
{
    struct TCase
    {
        std::string Text;
        std::optional<std::int64_t> Seconds;
        // How many characters the shift takes up, or 0 when the text is refused.
        std::size_t Length;
    };
    // Reading stops where the shift ends: "+45m:%Y" uses 4 characters and leaves ":%Y". Refused
    // are a missing sign, number or unit, minutes of one digit or above 59, a unit repeated or out
    // of order, and a count that is too large.
    const std::vector<TCase> cases{
        {"+1h", 3600, 3},
        {"-0:30", -1800, 5},
        {"+1:00:30", 3630, 8},
        {"+1d", 86400, 3},
        {"-1d2h30m15s", -(86400 + 7200 + 1800 + 15), 11},
        {"+90s", 90, 4},
        {"+45m:%Y", 2700, 4},
        {"-0:30:%H", -1800, 5},
        {"+1:7", std::nullopt, 0},
        {"+1:70", std::nullopt, 0},
        {"+1", std::nullopt, 0},
        {"+1h1h", std::nullopt, 0},
        {"+1m1h", std::nullopt, 0},
        {"+h", std::nullopt, 0},
        {"1h", std::nullopt, 0},
        {"+999999999d", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const TCase& c : cases) {
        // Starts at a value no case expects, so a parser that leaves the length unset on refusal
        // is noticed.
        std::size_t length = 99;
        EXPECT_EQ(ParseTimeShift(c.Text, length), c.Seconds) << c.Text;
        EXPECT_EQ(length, c.Length) << c.Text;
    }
}

TEST(WallTime, ZonesAreWrittenAsOffsets)
{
    // The argument is in minutes east of UTC: 345 is 5 * 60 + 45, hence "+0545", and -570 is 9
    // hours 30 west.
    EXPECT_EQ(ZoneText(120), "+0200");
    EXPECT_EQ(ZoneText(0), "+0000");
    EXPECT_EQ(ZoneText(-570), "-0930");
    EXPECT_EQ(ZoneText(345), "+0545");
}

} // namespace
} // namespace quavine
