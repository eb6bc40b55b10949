#include "engine/names/LetterCase.h"

#include "engine/names/Operation.h"
#include "engine/names/Utf8.h"

#include <limits>
#include <memory>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <utility>

namespace quavine {
namespace {

struct TCaseMapClose
{
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};
using TCaseMap = std::unique_ptr<UCaseMap, TCaseMapClose>;

enum class TMapping
{
    Lower,
    Upper,
    Title,
};

/// A case map of the root locale, so that a name comes out the same in every language (no
/// dotless i from a Turkish one); nullptr when ICU cannot make one.
TCaseMap OpenCaseMap(std::uint32_t options)
{
    UErrorCode status = U_ZERO_ERROR;
    TCaseMap map(ucasemap_open("", options, &status));
    if (U_FAILURE(status))
        return nullptr;
    return map;
}

/// The case map for lower and upper case, which ICU only reads and so may share between threads;
/// title case asks for a map of each thread's own, whose word breaker it moves.
UCaseMap* SharedCaseMap()
{
    static const TCaseMap map = OpenCaseMap(0);
    return map.get();
}

/// text mapped as a whole; ICU copies byte sequences that are not UTF-8 unchanged. On any
/// failure the text stays as it was.
std::string Map(UCaseMap* map, TMapping mapping, std::string_view text)
{
    if (map == nullptr || text.empty() ||
        text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4))
        return std::string(text);
    const auto run = [&](std::string& out, UErrorCode& status) {
        const auto capacity = static_cast<std::int32_t>(out.size());
        const auto length = static_cast<std::int32_t>(text.size());
        switch (mapping) {
        case TMapping::Lower:
            return ucasemap_utf8ToLower(map, out.data(), capacity, text.data(), length, &status);
        case TMapping::Upper:
            return ucasemap_utf8ToUpper(map, out.data(), capacity, text.data(), length, &status);
        case TMapping::Title:
            break;
        }
        return ucasemap_utf8ToTitle(map, out.data(), capacity, text.data(), length, &status);
    };
    // Full mappings can grow a character ("ß" to "SS"); a second call takes the exact size.
    std::string out(text.size() + text.size() / 2 + 8, '\0');
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = run(out, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(length), '\0');
        status = U_ZERO_ERROR;
        length = run(out, status);
    }
    if (U_FAILURE(status) || length < 0)
        return std::string(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

/// The code point that starts at pos and its length in bytes; -1 for a byte that is not valid
/// UTF-8, a character of its own.
std::pair<UChar32, std::size_t> CodePointAt(std::string_view text, std::size_t pos)
{
    const std::size_t length = CharLength(text, pos);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data() + pos);
    if (length == 1)
        return {bytes[0] < 0x80 ? bytes[0] : -1, 1};
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(bytes, i, static_cast<std::int32_t>(length), c);
    return {c, length};
}

bool IsWordCharacter(UChar32 c)
{
    return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool IsApostrophe(UChar32 c)
{
    return c == 0x27 || c == 0x2019;
}

/// The end of the word that starts at pos. Words are runs of letters, marks and digits, with an
/// apostrophe inside one ("don't") kept in it; anything else between them (blanks, "-", "_", ".",
/// bytes that are not UTF-8) separates words.
std::size_t WordEnd(std::string_view text, std::size_t pos)
{
    while (pos < text.size()) {
        const auto [c, length] = CodePointAt(text, pos);
        if (IsWordCharacter(c) || (IsApostrophe(c) && pos + length < text.size() &&
                                   IsWordCharacter(CodePointAt(text, pos + length).first))) {
            pos += length;
            continue;
        }
        break;
    }
    return pos;
}

/// Each word gets its first letter or digit in title case and the rest in lower case, so that
/// "2nd" stays "2nd"; what lies between words stays as it is.
std::string TitleCase(std::string_view base)
{
    const TCaseMap map = OpenCaseMap(U_TITLECASE_WHOLE_STRING);
    std::string result;
    result.reserve(base.size());
    std::size_t pos = 0;
    while (pos < base.size()) {
        const auto [c, length] = CodePointAt(base, pos);
        if (!IsWordCharacter(c)) {
            result.append(base.substr(pos, length));
            pos += length;
            continue;
        }
        const std::size_t end = WordEnd(base, pos + length);
        result.append(Map(map.get(), TMapping::Title, base.substr(pos, end - pos)));
        pos = end;
    }
    return result;
}

/// Lower case, but for the first cased letter of the name, which is raised when it starts a word:
/// "01 - my song" gives "01 - My song", while a number that starts the name keeps its letters
/// small, as Title Case keeps them ("2nd place", "1080p clip").
std::string SentenceCase(std::string_view base)
{
    const TCaseMap lower = OpenCaseMap(0);
    std::size_t pos = 0;
    while (pos < base.size()) {
        const auto [c, length] = CodePointAt(base, pos);
        if (!IsWordCharacter(c)) {
            pos += length;
            continue;
        }
        const std::size_t end = WordEnd(base, pos + length);
        if (u_hasBinaryProperty(c, UCHAR_CASED)) {
            const TCaseMap title = OpenCaseMap(U_TITLECASE_WHOLE_STRING);
            return Map(lower.get(), TMapping::Lower, base.substr(0, pos)) +
                   Map(title.get(), TMapping::Title, base.substr(pos, end - pos)) +
                   Map(lower.get(), TMapping::Lower, base.substr(end));
        }
        // A word that starts with a digit or an uncased letter: its cased letters stay small,
        // and so does the rest of the name when they are the first.
        for (std::size_t at = pos; at < end;) {
            const auto [inner, innerLength] = CodePointAt(base, at);
            if (u_hasBinaryProperty(inner, UCHAR_CASED))
                return Map(lower.get(), TMapping::Lower, base);
            at += innerLength;
        }
        pos = end;
    }
    return Map(lower.get(), TMapping::Lower, base);
}

} // namespace

std::string UpperCaseText(std::string_view text)
{
    return Map(SharedCaseMap(), TMapping::Upper, text);
}

std::string LowerCaseText(std::string_view text)
{
    return Map(SharedCaseMap(), TMapping::Lower, text);
}

std::string TitleCaseFirst(std::string_view text, std::size_t& taken)
{
    taken = text.empty() ? 0 : CharLength(text, 0);
    if (taken == 0)
        return {};
    thread_local const TCaseMap title = OpenCaseMap(U_TITLECASE_WHOLE_STRING);
    return Map(title.get(), TMapping::Title, text.substr(0, taken));
}

std::string ApplyCase(std::string_view base, std::int32_t mode)
{
    switch (mode) {
    case cmLower:
        return LowerCaseText(base);
    case cmUpper:
        return UpperCaseText(base);
    case cmTitle:
        return TitleCase(base);
    case cmSentence:
        return SentenceCase(base);
    default:
        return std::string(base);
    }
}

} // namespace quavine

namespace quavine {

std::string ApplyCaseToExtension(std::string_view extension, std::int32_t mode)
{
    if (mode == cmTitle || mode == cmSentence)
        return ApplyCase(extension, cmLower);
    return ApplyCase(extension, mode);
}

} // namespace quavine
