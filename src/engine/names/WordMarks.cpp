/*
 * Rewrites a regular expression so that combining marks count as part of words, replacing \w, \W,
 * \b and \B by longer forms built on \p{M}. One pass copies the pattern and tracks whether it is
 * inside a bracketed class, where other replacements apply; quoted text and comments are copied
 * untouched.
 */
#include "engine/names/WordMarks.h"

namespace quavine {
namespace {

constexpr std::string_view Word = "[\\w\\p{M}]";
constexpr std::string_view NotWord = "[^\\w\\p{M}]";
// Either a word character before and none after, or the reverse. The negative lookarounds also
// hold at the ends of the text, where [^...] would demand a character.
constexpr std::string_view Boundary =
    "(?:(?<=[\\w\\p{M}])(?![\\w\\p{M}])|(?<![\\w\\p{M}])(?=[\\w\\p{M}]))";
constexpr std::string_view NotBoundary =
    "(?:(?<=[\\w\\p{M}])(?=[\\w\\p{M}])|(?<![\\w\\p{M}])(?![\\w\\p{M}]))";

/// The end of what starts at `from` and runs up to and including `close` (the end of pattern
/// when it is missing).
std::size_t Through(std::string_view pattern, std::size_t from, std::string_view close)
{
    const std::size_t at = pattern.find(close, from);
    return at == std::string_view::npos ? pattern.size() : at + close.size();
}

} // namespace

std::string WithMarksInWords(std::string_view pattern)
{
    std::string out;
    out.reserve(pattern.size() + 16);
    bool inClass = false;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        // An escape is consumed as a pair, so an escaped backslash before "w" is not taken for \w,
        // and \[ opens no class.
        if (c == '\\' && i + 1 < pattern.size()) {
            const char next = pattern[i + 1];
            if (next == 'Q') {
                const std::size_t end = Through(pattern, i + 2, "\\E");
                out.append(pattern.substr(i, end - i));
                i = end;
                continue;
            }
            // Inside a class the brackets are already there, so \w adds only its members: [\w-]
            // becomes [\w\p{M}-]. \W, \b and \B are left as written there.
            if (!inClass && next == 'w')
                out.append(Word);
            else if (!inClass && next == 'W')
                out.append(NotWord);
            else if (!inClass && next == 'b')
                out.append(Boundary);
            else if (!inClass && next == 'B')
                out.append(NotBoundary);
            else if (inClass && next == 'w')
                out.append("\\w\\p{M}");
            else
                out.append(pattern.substr(i, 2));
            i += 2;
            continue;
        }
        if (inClass) {
            // Copied whole, since the "]" of ":]" would otherwise end the outer class too early.
            if (c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
                // A POSIX class such as [:alpha:] inside the class.
                const std::size_t end = Through(pattern, i + 2, ":]");
                out.append(pattern.substr(i, end - i));
                i = end;
                continue;
            }
            inClass = c != ']';
            out += c;
            ++i;
            continue;
        }
        if (c == '[') {
            inClass = true;
            out += c;
            ++i;
            if (i < pattern.size() && pattern[i] == '^')
                out += pattern[i++];
            // A "]" first in a class is one of its characters.
            if (i < pattern.size() && pattern[i] == ']')
                out += pattern[i++];
            continue;
        }
        // A bracket or escape within a comment must not change the state or be replaced.
        if (pattern.substr(i, 3) == "(?#") {
            const std::size_t end = Through(pattern, i + 3, ")");
            out.append(pattern.substr(i, end - i));
            i = end;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace quavine
