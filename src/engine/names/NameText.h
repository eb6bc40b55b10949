#pragma once

#include <string>
#include <string_view>

namespace quavine {

/// The value of a hexadecimal digit of either case, or -1.
int HexDigitValue(char c);

/// Appends "\xHH" for `byte`, capital digits.
void AppendHexEscape(std::string& out, unsigned char byte);

/// Whether every byte of `bytes` is part of a UTF-8 character.
bool IsUtf8(std::string_view bytes);

/// A file name or path as people are shown it, in UTF-8: its UTF-8 as it reads, each byte that is
/// not part of UTF-8 as "\xHH". Names that differ in such a byte show apart, and the user can
/// tell which byte it is, as a replacement character would not let them.
std::string VisibleUtf8(std::string_view bytes);

/// An error number in the system's words (in the encoding of the user's locale).
std::string SystemErrorWords(int error);

} // namespace quavine
