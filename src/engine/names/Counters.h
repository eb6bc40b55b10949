#pragma once

#include "engine/names/Operation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quavine {

/// The zero fill stops here: no file name is longer.
inline constexpr std::int32_t MaxCounterDigits = 255;

/// Start + Step * k in wrapping 32-bit arithmetic, zero-filled in front (of a minus sign too)
/// to Digits characters, at most MaxCounterDigits.
std::string FormatCounter(const TCounterSettings& counter, std::int32_t k);

/// The three pieces in the order of scheme (0..5).
std::string JoinByScheme(TNameScheme scheme, std::string_view name, std::string_view separator,
                         std::string_view counter);

/// The Rename page's new base name; nullopt when no scheme (an index outside 0..5) is chosen.
std::optional<std::string> BuildRenameName(std::string_view name, std::string_view separator,
                                           const TCounterSettings& counter, std::int32_t scheme,
                                           std::int32_t k);

/// The Copy page's new base name; an index outside 0..5 gives the name piece alone.
std::string BuildCopyName(std::string_view namePiece, std::string_view separator,
                          const TCounterSettings& counter, std::int32_t scheme, std::int32_t k);

} // namespace quavine
