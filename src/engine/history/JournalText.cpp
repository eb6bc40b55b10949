/*
 * Turns arbitrary bytes into text that holds no raw tab or newline, and turns that text back into
 * the same bytes. Writing escapes the backslash too, so when reading, a backslash can only begin
 * an escape. A malformed escape fails the whole reading, with no partial result.
 */
#include "engine/history/JournalText.h"

#include "engine/names/NameText.h"
#include "engine/names/Utf8.h"

namespace quavine {
namespace {

bool IsPlain(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x7F && byte != '\\';
}

} // namespace

void AppendEscaped(std::string& out, std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Plain ASCII goes out a stretch at a time: most names are nothing else.
        std::size_t plain = i;
        while (plain < bytes.size() && IsPlain(static_cast<unsigned char>(bytes[plain])))
            ++plain;
        out.append(bytes.substr(i, plain - i));
        i = plain;
        // The plain stretch may have reached the end, where there is no byte left to escape.
        if (i == bytes.size())
            break;
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80) {
            // A byte that starts no longer character falls through to the hex escape alone, and
            // the next byte is judged afresh.
            const std::size_t length = CharLength(bytes, i);
            if (length > 1) {
                out.append(bytes.substr(i, length));
                i += length;
                continue;
            }
        }
        if (byte == '\\')
            out += "\\\\";
        else if (byte == '\t')
            out += "\\t";
        else if (byte == '\n')
            out += "\\n";
        else
            AppendHexEscape(out, byte);
        ++i;
    }
}

std::optional<std::string> Unescape(std::string_view text)
{
    if (text.find('\\') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out.push_back('\\');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'x': {
            // A digit past the end counts as invalid, so a text cut off after "\x1" is refused.
            const int high = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            // For "\x1B" the digits 1 and 11 give 27; the loop's own increment then steps past the
            // last digit.
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

} // namespace quavine
