#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quavine {

// Positions count characters from 1; every 32-bit value is accepted.

/// text with piece inserted so that it begins at position, clamped to 1..length + 1.
std::string InsertText(std::string_view piece, std::string_view text, std::int32_t position);

/// text without at most count characters beginning at position; out-of-range arguments change
/// nothing.
std::string DeleteText(std::string_view text, std::int32_t position, std::int32_t count);

/// The "Insert / Add" edit: a position below 1 appends.
std::string ApplyInsert(std::string_view base, std::string_view insertString,
                        std::int32_t insertFrom);

/// The "Change" edit: insertString overwrites as many characters as it has from changeFrom.
std::string ApplyChange(std::string_view base, std::string_view changeString,
                        std::int32_t changeFrom);

/// The "Remove" edit; a startFrom outside TRemoveStart leaves the base name as it is.
std::string ApplyRemove(std::string_view base, std::int32_t startFrom, std::int32_t howMuch,
                        std::int32_t fromPosition);

} // namespace quavine
