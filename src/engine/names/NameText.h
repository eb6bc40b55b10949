#pragma once

#include <string>
#include <string_view>

namespace quavine {

/// The value of a hexadecimal digit of either case, or -1.
int HexDigitValue(char c);

/// Appends "\xHH" for `byte`, capital digits.
void AppendHexEscape(std::string& out, unsigned char byte);

} // namespace quavine
