#include "engine/names/Replace.h"

#include "engine/names/Utf8.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <cstdint>
#include <new>
#include <pcre2.h>
#include <string>
#include <utility>
#include <vector>

namespace quavine {
namespace {

struct TCodeFree
{
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};

struct TMatchDataFree
{
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

/// A piece of the replacement: literal text, or the text of capture group `Group` (0 is the
/// whole match).
struct TPiece
{
    std::string Literal;
    int Group = -1;
};

std::string LibraryMessage(int code)
{
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (length < 0)
        return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

TReplaceError ErrorAt(TReplaceError::TField field, int code, std::string_view text,
                      std::size_t byteOffset)
{
    const std::size_t within = byteOffset < text.size() ? byteOffset : text.size();
    return {field, LibraryMessage(code), CharCount(text.substr(0, within))};
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsWordChar(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

/// The group that a reference names (digits give its number, anything else is a group's name),
/// or the library's error code, which is negative.
int GroupOf(std::string_view reference, const pcre2_code& code)
{
    if (IsDigit(reference.front())) {
        std::uint32_t count = 0;
        pcre2_pattern_info(&code, PCRE2_INFO_CAPTURECOUNT, &count);
        std::uint64_t number = 0;
        for (const char c : reference) {
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
            if (number > count)
                return PCRE2_ERROR_NOSUBSTRING;
        }
        return static_cast<int>(number);
    }
    const std::string name(reference);
    return pcre2_substring_number_from_name(&code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
}

/// Cuts a regular-expression replacement into pieces: "$$" is one "$"; "$n", "${n}", "$name"
/// and "${name}" take a group's text. Any other "$" is an error, as is a group the pattern does
/// not have.
std::optional<TReplaceError> ParseReplacement(std::string_view text, const pcre2_code& code,
                                              std::vector<TPiece>& pieces)
{
    const auto fail = [text](int error, std::size_t at) {
        return ErrorAt(TReplaceError::TField::ReplaceWith, error, text, at);
    };
    std::string literal;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t dollar = text.find('$', i);
        if (dollar == std::string_view::npos) {
            literal.append(text.substr(i));
            break;
        }
        literal.append(text.substr(i, dollar - i));
        std::size_t p = dollar + 1;
        if (p < text.size() && text[p] == '$') {
            literal += '$';
            i = p + 1;
            continue;
        }
        const bool braced = p < text.size() && text[p] == '{';
        if (braced)
            ++p;
        std::size_t end = p;
        const bool number = end < text.size() && IsDigit(text[end]);
        while (end < text.size() && (number ? IsDigit(text[end]) : IsWordChar(text[end])))
            ++end;
        if (end == p)
            return fail(PCRE2_ERROR_BADREPESCAPE, dollar);
        const std::string_view reference = text.substr(p, end - p);
        if (braced) {
            if (end >= text.size() || text[end] != '}')
                return fail(PCRE2_ERROR_REPMISSINGBRACE, end);
            ++end;
        }
        const int group = GroupOf(reference, code);
        if (group < 0)
            return fail(group, dollar);
        if (!literal.empty())
            pieces.push_back({std::exchange(literal, {}), -1});
        pieces.push_back({{}, group});
        i = end;
    }
    if (!literal.empty())
        pieces.push_back({std::move(literal), -1});
    return std::nullopt;
}

} // namespace

struct TReplacer::TCompiled
{
    std::unique_ptr<pcre2_code, TCodeFree> Code;
    std::unique_ptr<pcre2_match_data, TMatchDataFree> Match;
    std::vector<TPiece> Pieces;
    bool All = false;
};

TReplacer::TReplacer(const TParameters& parameters)
{
    const std::string_view find = parameters.ReplaceFind;
    // An empty find text finds nothing: the page changes no name.
    if (find.empty())
        return;
    // Names that are not valid UTF-8 are matched around their bad bytes, never refused.
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (!parameters.ReplaceMatchCase)
        options |= PCRE2_CASELESS;
    // \w, \d and \b take every script's letters and digits, as names hold them.
    options |= parameters.ReplaceRegularExpression ? PCRE2_UCP : PCRE2_LITERAL;
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::unique_ptr<pcre2_code, TCodeFree> code(pcre2_compile(
        reinterpret_cast<PCRE2_SPTR>(find.data()), find.size(), options, &error, &offset, nullptr));
    if (!code) {
        m_Error = ErrorAt(TReplaceError::TField::Find, error, find, offset);
        return;
    }
    // Without a JIT the interpreter gives the same matches, only slower.
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);

    auto compiled = std::make_unique<TCompiled>();
    compiled->All = parameters.ReplaceAll;
    if (parameters.ReplaceRegularExpression) {
        if (auto bad = ParseReplacement(parameters.ReplaceWith, *code, compiled->Pieces)) {
            m_Error = std::move(bad);
            return;
        }
    } else if (!parameters.ReplaceWith.empty()) {
        compiled->Pieces.push_back({parameters.ReplaceWith, -1});
    }
    compiled->Match.reset(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!compiled->Match)
        throw std::bad_alloc();
    compiled->Code = std::move(code);
    m_Compiled = std::move(compiled);
}

TReplacer::~TReplacer() = default;
TReplacer::TReplacer(TReplacer&&) noexcept = default;
TReplacer& TReplacer::operator=(TReplacer&&) noexcept = default;

std::optional<std::string> TReplacer::Apply(std::string_view base) const
{
    if (m_Error)
        return std::nullopt;
    if (!m_Compiled)
        return std::string(base);
    const TCompiled& compiled = *m_Compiled;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(base.data());
    std::string result;
    std::size_t copied = 0;
    std::size_t start = 0;
    std::uint32_t options = 0;
    for (;;) {
        const int found = pcre2_match(compiled.Code.get(), subject, base.size(), start, options,
                                      compiled.Match.get(), nullptr);
        if (found == PCRE2_ERROR_NOMATCH) {
            if (options == 0 || start >= base.size())
                break;
            // No non-empty match where the last empty one was: search again a character on.
            start += CharLength(base, start);
            options = 0;
            continue;
        }
        if (found < 0)
            return std::nullopt; // a limit of the matcher: this name is not given a new one
        const PCRE2_SIZE* groups = pcre2_get_ovector_pointer(compiled.Match.get());
        const std::size_t begin = groups[0];
        const std::size_t end = groups[1];
        if (begin < copied || end < begin)
            return std::nullopt; // \K in a lookaround can move a match back: no sure result
        result.append(base.substr(copied, begin - copied));
        for (const TPiece& piece : compiled.Pieces) {
            if (piece.Group < 0) {
                result.append(piece.Literal);
                continue;
            }
            const auto group = static_cast<std::size_t>(piece.Group);
            // A group that took no part in the match gives nothing.
            if (piece.Group < found && groups[2 * group] != PCRE2_UNSET &&
                groups[2 * group] <= groups[2 * group + 1])
                result.append(
                    base.substr(groups[2 * group], groups[2 * group + 1] - groups[2 * group]));
        }
        copied = end;
        if (!compiled.All)
            break;
        // After an empty match the next one must not be empty at the same place, or it would
        // repeat for ever.
        start = end;
        options = begin == end ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
    }
    result.append(base.substr(copied));
    return result;
}

std::optional<TReplaceError> ValidateReplace(const TParameters& parameters)
{
    return TReplacer(parameters).Error();
}

std::optional<std::string> ApplyReplace(std::string_view base, const TParameters& parameters)
{
    return TReplacer(parameters).Apply(base);
}

} // namespace quavine
