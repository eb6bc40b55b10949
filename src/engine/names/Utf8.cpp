/*
 * Walks byte strings one character at a time, where a byte that starts no valid UTF-8 sequence
 * counts as a character of its own. CharLength decides how long each character is, and the other
 * three functions step by its result. That result is at least 1, so their loops move on and end
 * even on broken text.
 */
#include "engine/names/Utf8.h"

namespace quavine {
namespace {

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

} // namespace

std::size_t CharLength(std::string_view text, std::size_t pos)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const std::size_t left = text.size() - pos;
    // Read before any length check, so pos must be below text.size().
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 1;
    }
    // The bytes left are compared first, so a sequence cut short by the end of text is not read
    // past it: E2 82 alone gives 1.
    if (left < length || at(1) < low || at(1) > high)
        return 1;
    for (std::size_t i = 2; i < length; ++i) {
        if (!IsContinuation(at(i)))
            return 1;
    }
    return length;
}

std::size_t ValidRun(std::string_view text, std::size_t pos)
{
    std::size_t end = pos;
    while (end < text.size()) {
        const std::size_t length = CharLength(text, end);
        // A length of 1 means ASCII or a stray byte, and the byte's top bit tells them apart.
        if (length == 1 && static_cast<unsigned char>(text[end]) >= 0x80)
            break;
        end += length;
    }
    return end - pos;
}

std::size_t CharCount(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += CharLength(text, pos))
        ++count;
    return count;
}

std::size_t ByteOffsetOfChar(std::string_view text, std::size_t index)
{
    std::size_t pos = 0;
    for (; index > 0 && pos < text.size(); --index)
        pos += CharLength(text, pos);
    return pos;
}

} // namespace quavine
