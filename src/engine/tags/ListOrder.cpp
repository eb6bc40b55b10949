#include "engine/tags/ListOrder.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <tuple>

namespace quavine {
namespace {

/// A sub-second as a fraction in nanoseconds: "5" is half a second, as is "500".
std::int64_t SubSecondNanos(std::string_view digits)
{
    std::int64_t nanos = 0;
    int place = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            break;
        if (place++ == 9)
            break;
        nanos = nanos * 10 + (c - '0');
    }
    for (; place < 9; ++place)
        nanos *= 10;
    return nanos;
}

struct TKey
{
    bool Unread = true;
    std::int64_t Seconds = 0;
    TWallTime Time;
    std::int64_t Nanos = 0;
    std::uint64_t Size = 0;

    auto Tie() const { return std::tie(Unread, Seconds, Time, Nanos, Size); }
};

TKey KeyOf(TSortBy by, const TTagRead& read)
{
    TKey key;
    // A file whose status could not be had has no time and no size to go by.
    key.Unread = !read.Done || !read.Tags.Modified;
    if (key.Unread)
        return key;
    switch (by) {
    case sbModified:
        // The system's own count, which a change of the clock's zone rules cannot make ambiguous.
        key.Seconds = read.ModifiedSeconds;
        break;
    case sbTaken:
        if (read.Tags.Taken) {
            key.Time = *read.Tags.Taken;
            key.Nanos = SubSecondNanos(read.Tags.SubSec);
        } else {
            // Dates taken are wall times, so the fallback is compared as one too.
            key.Time = *read.Tags.Modified;
        }
        break;
    case sbSize:
        key.Size = read.Size;
        break;
    case sbName:
        break;
    }
    return key;
}

} // namespace

std::vector<std::uint32_t> ListOrder(TSortBy by, std::span<const std::uint32_t> nameRank,
                                     std::span<const TTagRead> reads)
{
    std::vector<std::uint32_t> order(nameRank.size());
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    const auto byRank = [&](std::uint32_t a, std::uint32_t b) { return nameRank[a] < nameRank[b]; };
    if (by == sbName || reads.size() != nameRank.size()) {
        std::sort(order.begin(), order.end(), byRank);
        return order;
    }
    // Keys are made once, not at each of the sort's comparisons.
    std::vector<TKey> keys(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i)
        keys[i] = KeyOf(by, reads[i]);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto left = keys[a].Tie();
        const auto right = keys[b].Tie();
        if (left != right)
            return left < right;
        return byRank(a, b);
    });
    return order;
}

} // namespace quavine
