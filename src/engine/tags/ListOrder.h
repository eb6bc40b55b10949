#pragma once

#include "engine/names/FileTags.h"

#include <cstdint>
#include <span>
#include <vector>

namespace quavine {

/// The orders the file list can be shown in; the stored value of "Sort by".
enum TSortBy : std::int32_t
{
    sbName = 0,
    sbModified = 1,
    sbTaken = 2,
    sbSize = 3,
};

inline constexpr std::int32_t SortByCount = 4;

/// Whether the order needs each file's size and times read, and its tags too.
constexpr bool SortNeedsReading(TSortBy by)
{
    return by != sbName;
}
constexpr bool SortNeedsTags(TSortBy by)
{
    return by == sbTaken;
}

/// The rows of a list put in the order `by`: the row shown first, then the next and so on.
/// `nameRank` gives each row's place in name order and breaks every tie, so the order is total
/// and going back to sbName restores the name order. `reads`, parallel to the rows, holds the
/// keys; a file that could not be read at all goes after those that could. Oldest and smallest
/// come first; photos of a burst taken within one second go by their sub-second.
std::vector<std::uint32_t> ListOrder(TSortBy by, std::span<const std::uint32_t> nameRank,
                                     std::span<const TTagRead> reads);

} // namespace quavine
