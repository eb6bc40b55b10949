/*
 * Turns a position k into counter text and joins it with a name and a separator in one of six
 * orders. Both builders check the scheme index before they cast it to the enum, then pass the
 * output of FormatCounter to JoinByScheme. They differ in what an index out of range gives: no
 * name for a rename, the bare name piece for a copy.
 */
#include "engine/names/Counters.h"

#include <algorithm>
#include <cstdint>

namespace quavine {

std::string FormatCounter(const TCounterSettings& counter, std::int32_t k)
{
    // Unsigned arithmetic wraps by definition; the cast back gives the two's-complement value.
    const std::uint32_t raw =
        static_cast<std::uint32_t>(counter.Start) +
        static_cast<std::uint32_t>(counter.Step) * static_cast<std::uint32_t>(k);
    // A Start of 2147483647 with Step 1 and k 1 comes out as -2147483648.
    std::string text = std::to_string(static_cast<std::int32_t>(raw));
    // Clamped before the cast, as a negative Digits would otherwise become a huge unsigned width.
    const auto digits = static_cast<std::size_t>(std::clamp(counter.Digits, 0, MaxCounterDigits));
    // With Digits 4, 14 becomes "0014" and -5 becomes "00-5"; longer text is never cut.
    if (text.size() < digits)
        text.insert(0, digits - text.size(), '0');
    return text;
}

std::string JoinByScheme(TNameScheme scheme, std::string_view name, std::string_view separator,
                         std::string_view counter)
{
    // The pieces start in the order of the first scheme, and each case reassigns just those that
    // move. They are views, so nothing is copied until the result is built.
    std::string_view first = name;
    std::string_view second = separator;
    std::string_view third = counter;
    switch (scheme) {
    case nsNameSeparatorCounter:
        break;
    case nsNameCounterSeparator:
        second = counter;
        third = separator;
        break;
    case nsSeparatorNameCounter:
        first = separator;
        second = name;
        break;
    case nsSeparatorCounterName:
        first = separator;
        second = counter;
        third = name;
        break;
    case nsCounterNameSeparator:
        first = counter;
        second = name;
        third = separator;
        break;
    // The separator is already second, so it stays.
    case nsCounterSeparatorName:
        first = counter;
        third = name;
        break;
    }
    std::string result;
    result.reserve(first.size() + second.size() + third.size());
    return result.append(first).append(second).append(third);
}

namespace {

bool IsScheme(std::int32_t scheme)
{
    return scheme >= 0 && scheme < NameSchemeCount;
}

} // namespace

std::optional<std::string> BuildRenameName(std::string_view name, std::string_view separator,
                                           const TCounterSettings& counter, std::int32_t scheme,
                                           std::int32_t k)
{
    if (!IsScheme(scheme))
        return std::nullopt;
    return JoinByScheme(static_cast<TNameScheme>(scheme), name, separator,
                        FormatCounter(counter, k));
}

std::string BuildCopyName(std::string_view namePiece, std::string_view separator,
                          const TCounterSettings& counter, std::int32_t scheme, std::int32_t k)
{
    if (!IsScheme(scheme))
        return std::string(namePiece);
    return JoinByScheme(static_cast<TNameScheme>(scheme), namePiece, separator,
                        FormatCounter(counter, k));
}

} // namespace quavine
