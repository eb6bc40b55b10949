#pragma once

#include "engine/names/FileTags.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quavine {

/// The days of a month of the proleptic Gregorian calendar: 29 for February of 2024.
std::int32_t DaysInMonth(std::int32_t year, std::int32_t month);

/// Whether a date could be on a calendar and a clock: no 30th of February, no hour 24. A second
/// of 60 is taken for the leap second it may be.
bool IsRealWallTime(const TWallTime& time);

/// The wall time `seconds` later (earlier when negative), counted on the calendar alone: a shift
/// of a day is 24 hours whatever the clocks of some zone did that day.
TWallTime ShiftWallTime(const TWallTime& time, std::int64_t seconds);

/// A time shift as written in a template or a setting: a sign, then amounts with their units
/// ("+1h", "-30m", "+1d2h30m", "-90s") or a clock's hours and minutes ("-0:30", "+1:00:30").
/// Gives the seconds, or nullopt for anything else; `length` tells how many bytes it took.
std::optional<std::int64_t> ParseTimeShift(std::string_view text, std::size_t& length);

/// An offset from UTC in minutes written as "+0200" or "-0930".
std::string ZoneText(std::int32_t minutes);

} // namespace quavine
