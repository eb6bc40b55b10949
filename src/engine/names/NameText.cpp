#include "engine/names/NameText.h"

#include "engine/names/Utf8.h"

#include <cstring>

namespace quavine {
namespace {

/// Where the first byte that is not part of UTF-8 stands at or after `pos`, or the end.
std::size_t NextStray(std::string_view bytes, std::size_t pos)
{
    while (pos < bytes.size()) {
        const std::size_t length = CharLength(bytes, pos);
        if (length == 1 && static_cast<unsigned char>(bytes[pos]) >= 0x80)
            return pos;
        pos += length;
    }
    return pos;
}

} // namespace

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

bool IsUtf8(std::string_view bytes)
{
    return NextStray(bytes, 0) == bytes.size();
}

std::string VisibleUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    std::size_t from = 0;
    for (std::size_t stray = NextStray(bytes, 0); stray < bytes.size();
         stray = NextStray(bytes, from)) {
        text.append(bytes.substr(from, stray - from));
        AppendHexEscape(text, static_cast<unsigned char>(bytes[stray]));
        from = stray + 1;
    }
    text.append(bytes.substr(from));
    return text;
}

std::string SystemErrorWords(int error)
{
    char buffer[256];
    // The GNU strerror_r gives its words, which need not be in the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

} // namespace quavine
