#include "engine/names/NameText.h"

namespace quavine {

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void AppendHexEscape(std::string& out, unsigned char byte)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    out += '\\';
    out += 'x';
    out += Digits[byte >> 4];
    out += Digits[byte & 0x0F];
}

} // namespace quavine
