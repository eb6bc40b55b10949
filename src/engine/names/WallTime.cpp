/*
 * Does calendar arithmetic on wall times and converts time shifts and UTC offsets from and to
 * text. ShiftWallTime turns a date and time into one count of seconds, adds the shift, and splits
 * the sum again through CivilFromDays, the inverse of DaysFromCivil. ParseTimeShift gives its
 * result in the seconds that ShiftWallTime takes. The functions share no state beyond constants.
 */
#include "engine/names/WallTime.h"

#include <cstdlib>

namespace quavine {
namespace {

bool IsLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days since 1970-01-01 of a civil date, and back (Howard Hinnant's algorithms), so that shifts
// never meet a time zone or the limits of time_t.
std::int64_t DaysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day)
{
    // Years are counted from March, so that a leap day comes last: January and February belong to
    // the year before.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so a negative year is lowered by 399 to round down: year -1
    // gives era -1 and yearOfEra 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // March 1 is day 0; for January 1 the month term is 10, and (153 * 10 + 2) / 5 gives day 306.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01.
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, std::int64_t& month, std::int64_t& day)
{
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t dayOfEra = days - era * 146097;
    // Leap days are taken out before dividing by 365, or the last day of a leap year would spill
    // into the next: dayOfEra 1460 gives 1459 / 365 = 3, not 4.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

constexpr std::int64_t DaySeconds = 86400;
// Far beyond any date a file holds, and far inside what the arithmetic can count.
constexpr std::int64_t ShiftLimit = 100000LL * 366 * DaySeconds;

} // namespace

std::int32_t DaysInMonth(std::int32_t year, std::int32_t month)
{
    static constexpr std::int32_t Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Also keeps the index into Days within its bounds.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : Days[month - 1];
}

bool IsRealWallTime(const TWallTime& time)
{
    return time.Month >= 1 && time.Month <= 12 && time.Day >= 1 &&
           time.Day <= DaysInMonth(time.Year, time.Month) && time.Hour >= 0 && time.Hour <= 23 &&
           time.Minute >= 0 && time.Minute <= 59 && time.Second >= 0 && time.Second <= 60;
}

TWallTime ShiftWallTime(const TWallTime& time, std::int64_t seconds)
{
    // A leap second counts as the last second of its minute: it has no place in the count.
    const std::int64_t second = time.Second > 59 ? 59 : time.Second;
    const std::int64_t total = DaysFromCivil(time.Year, time.Month, time.Day) * DaySeconds +
                               time.Hour * 3600 + time.Minute * 60 + second + seconds;
    std::int64_t days = total / DaySeconds;
    std::int64_t within = total % DaySeconds;
    // A time before 1970 can leave a negative remainder, so a day is borrowed: a total of -1
    // becomes day -1 and second 86399, which is 1969-12-31 23:59:59.
    if (within < 0) {
        within += DaySeconds;
        --days;
    }
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    CivilFromDays(days, year, month, day);
    return {static_cast<std::int32_t>(year),
            static_cast<std::int32_t>(month),
            static_cast<std::int32_t>(day),
            static_cast<std::int32_t>(within / 3600),
            static_cast<std::int32_t>(within / 60 % 60),
            static_cast<std::int32_t>(within % 60)};
}

std::optional<std::int64_t> ParseTimeShift(std::string_view text, std::size_t& length)
{
    length = 0;
    if (text.empty() || (text[0] != '+' && text[0] != '-'))
        return std::nullopt;
    const std::int64_t sign = text[0] == '-' ? -1 : 1;
    std::size_t pos = 1;
    // Nine digits at most keep the value far inside 64 bits, even times DaySeconds. A tenth digit
    // stays unread and is then refused as a unit.
    const auto number = [&](std::int64_t& value, std::size_t maxDigits) {
        const std::size_t start = pos;
        value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < maxDigits)
            value = value * 10 + (text[pos++] - '0');
        return pos > start;
    };
    // Takes a colon and 00 to 59, or leaves pos and value untouched, so that another form can be
    // tried from the same place.
    const auto twoDigits = [&](std::int64_t& value) {
        if (pos + 3 > text.size() || text[pos] != ':' || text[pos + 1] < '0' ||
            text[pos + 1] > '5' || text[pos + 2] < '0' || text[pos + 2] > '9')
            return false;
        value = (text[pos + 1] - '0') * 10 + (text[pos + 2] - '0');
        pos += 3;
        return true;
    };
    std::int64_t first = 0;
    if (!number(first, 9))
        return std::nullopt;
    std::int64_t seconds = 0;
    std::int64_t minutes = 0;
    if (twoDigits(minutes)) {
        // A clock's hours and minutes, and maybe its seconds.
        std::int64_t clockSeconds = 0;
        // Seconds may be absent, which leaves clockSeconds at 0: "+1:30" gives 5400 with a length
        // of 5.
        twoDigits(clockSeconds);
        seconds = first * 3600 + minutes * 60 + clockSeconds;
    } else {
        std::int64_t amount = first;
        int lastUnit = -1;
        for (;;) {
            static constexpr std::string_view Units = "dhms";
            static constexpr std::int64_t Scale[] = {DaySeconds, 3600, 60, 1};
            // The position in Units picks the scale and also sets the order: "+1d2h30m" gives
            // 86400 + 7200 + 1800 = 95400, while "+1h1d" is refused.
            const std::size_t unit = pos < text.size() ? Units.find(text[pos]) : Units.npos;
            // Each unit once, from days down to seconds.
            if (unit == Units.npos || static_cast<int>(unit) <= lastUnit)
                return std::nullopt;
            seconds += amount * Scale[unit];
            lastUnit = static_cast<int>(unit);
            ++pos;
            // Text after a unit that starts with no digit is left to the caller, but a number
            // without its unit refuses the whole shift, as in "+1h2".
            if (!number(amount, 9))
                break;
        }
    }
    // seconds is still the magnitude here, so one test bounds both directions.
    if (seconds > ShiftLimit)
        return std::nullopt;
    length = pos;
    return sign * seconds;
}

std::string ZoneText(std::int32_t minutes)
{
    // The sign is taken off first, since / and % would give negative digits: -570 becomes 9 hours
    // and 30 minutes, "-0930".
    const std::int32_t magnitude = std::abs(minutes);
    std::string text(1, minutes < 0 ? '-' : '+');
    const std::int32_t hours = magnitude / 60;
    const std::int32_t rest = magnitude % 60;
    text += static_cast<char>('0' + hours / 10 % 10);
    text += static_cast<char>('0' + hours % 10);
    text += static_cast<char>('0' + rest / 10);
    text += static_cast<char>('0' + rest % 10);
    return text;
}

} // namespace quavine
