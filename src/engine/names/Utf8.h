#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quavine {

/// Byte length of the character that starts at text[pos]: a valid UTF-8 sequence, or 1 for a
/// byte that does not start one (it is a character of its own).
std::size_t CharLength(std::string_view text, std::size_t pos);

/// The length of the run of valid UTF-8 that starts at pos (0 when text[pos] starts none).
std::size_t ValidRun(std::string_view text, std::size_t pos);

/// The number of characters of text.
std::size_t CharCount(std::string_view text);

/// The byte offset at which character `index` (0-based) begins; text.size() at or past the end.
std::size_t ByteOffsetOfChar(std::string_view text, std::size_t index);

} // namespace quavine
