#include "engine/names/Replace.h"

#include "engine/names/ComposedName.h"
#include "engine/names/Utf8.h"
#include "engine/names/WordMarks.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <cstdint>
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

struct TMatchContextFree
{
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

struct TJitStackFree
{
    void operator()(pcre2_jit_stack* stack) const { pcre2_jit_stack_free(stack); }
};

// The JIT's own stack: its default of 32 KiB runs out on long names before the interpreter's
// depth limit does, and a search that runs out is done again by the interpreter.
constexpr std::size_t JitStackStart = 32 * 1024;
constexpr std::size_t JitStackMost = 1024 * 1024;

std::unique_ptr<pcre2_code, TCodeFree> Compile(std::string_view pattern, std::uint32_t options,
                                               int& error, PCRE2_SIZE& offset)
{
    return std::unique_ptr<pcre2_code, TCodeFree>(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                      &offset, nullptr));
}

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

std::uint32_t MatchStepLimit(std::size_t bytes)
{
    const std::size_t steps = MatchStepsBase + MatchStepsPerByte * bytes;
    return steps > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(steps);
}

struct TReplacer::TCompiled
{
    std::unique_ptr<pcre2_code, TCodeFree> Code;
    std::unique_ptr<pcre2_match_data, TMatchDataFree> Match;
    std::unique_ptr<pcre2_match_context, TMatchContextFree> Context;
    std::unique_ptr<pcre2_jit_stack, TJitStackFree> JitStack;
    std::vector<TPiece> Pieces;
    bool All = false;
    bool Jit = false;
};

TReplacer::TReplacer(const TParameters& parameters)
{
    const std::string_view find = parameters.ReplaceFind;
    // An empty find text finds nothing: the page changes no name.
    if (find.empty())
        return;
    const bool regex = parameters.ReplaceRegularExpression;
    // Names that are not valid UTF-8 are matched around their bad bytes, never refused.
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (!parameters.ReplaceMatchCase)
        options |= PCRE2_CASELESS;
    // \w, \d and \b take every script's letters and digits, as names hold them.
    options |= regex ? PCRE2_UCP : PCRE2_LITERAL;
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The text as typed is checked, so that an error points at what the user sees.
    std::unique_ptr<pcre2_code, TCodeFree> code = Compile(find, options, error, offset);
    if (!code) {
        m_Error = ErrorAt(TReplaceError::TField::Find, error, find, offset);
        return;
    }
    // What runs is the text in composed form, with accents counted in words.
    const std::string composed = ComposeText(find);
    const std::string working = regex ? WithMarksInWords(composed) : composed;
    if (working != find) {
        if (auto better = Compile(working, options, error, offset))
            code = std::move(better);
    }

    auto compiled = std::make_unique<TCompiled>();
    compiled->All = parameters.ReplaceAll;
    if (regex) {
        if (auto bad = ParseReplacement(parameters.ReplaceWith, *code, compiled->Pieces)) {
            m_Error = std::move(bad);
            return;
        }
    } else if (!parameters.ReplaceWith.empty()) {
        compiled->Pieces.push_back({parameters.ReplaceWith, -1});
    }
    compiled->Match.reset(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    compiled->Context.reset(pcre2_match_context_create(nullptr));
    if (!compiled->Match || !compiled->Context) {
        // The matcher's own allocations failed: the texts cannot run, said in its words.
        m_Error = ErrorAt(TReplaceError::TField::Find, PCRE2_ERROR_NOMEMORY, find, 0);
        return;
    }
    pcre2_set_depth_limit(compiled->Context.get(), MatchDepthLimit);
    // Without a JIT the interpreter gives the same names, only slower.
    compiled->Jit = pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
    if (compiled->Jit) {
        compiled->JitStack.reset(pcre2_jit_stack_create(JitStackStart, JitStackMost, nullptr));
        if (compiled->JitStack)
            pcre2_jit_stack_assign(compiled->Context.get(), nullptr, compiled->JitStack.get());
    }
    compiled->Code = std::move(code);
    m_Compiled = std::move(compiled);
}

TReplacer::~TReplacer() = default;
TReplacer::TReplacer(TReplacer&&) noexcept = default;
TReplacer& TReplacer::operator=(TReplacer&&) noexcept = default;

std::optional<std::string> TReplacer::Apply(std::string_view base) const
{
    TReplaceFailure failure = TReplaceFailure::rfNone;
    return Apply(base, failure);
}

std::optional<std::string> TReplacer::Apply(std::string_view base, TReplaceFailure& failure) const
{
    // The JIT reads bytes that are not UTF-8 next to lookbehinds, \b and $ otherwise than the
    // interpreter does, and the interpreter's reading is the documented one.
    return Run(base, m_Compiled && m_Compiled->Jit && IsValidUtf8(base), failure);
}

std::optional<std::string> TReplacer::ApplyInterpreted(std::string_view base,
                                                       TReplaceFailure& failure) const
{
    return Run(base, false, failure);
}

std::optional<std::string> TReplacer::Run(std::string_view base, bool jit,
                                          TReplaceFailure& failure) const
{
    failure = TReplaceFailure::rfNone;
    if (m_Error) {
        failure = TReplaceFailure::rfCannotRun;
        return std::nullopt;
    }
    if (!m_Compiled)
        return std::string(base);
    const TCompiled& compiled = *m_Compiled;
    const TComposedName name(base);
    const std::string_view text = name.Text();
    pcre2_set_match_limit(compiled.Context.get(), MatchStepLimit(text.size()));
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // Offsets into text are taken back to the name's bytes, which give the new name.
    const auto group = [&](const PCRE2_SIZE* groups, std::size_t n) {
        const std::size_t from = name.StartInName(groups[2 * n]);
        return base.substr(from, name.EndInName(groups[2 * n + 1]) - from);
    };
    std::string result;
    std::size_t copied = 0;
    std::size_t start = 0;
    std::uint32_t options = 0;
    for (;;) {
        int found = pcre2_match(compiled.Code.get(), subject, text.size(), start,
                                options | (jit ? 0 : PCRE2_NO_JIT), compiled.Match.get(),
                                compiled.Context.get());
        if (found == PCRE2_ERROR_JIT_STACKLIMIT)
            found =
                pcre2_match(compiled.Code.get(), subject, text.size(), start,
                            options | PCRE2_NO_JIT, compiled.Match.get(), compiled.Context.get());
        if (found == PCRE2_ERROR_NOMATCH) {
            if (options == 0 || start >= text.size())
                break;
            // No non-empty match where the last empty one was: search again a character on.
            start += CharLength(text, start);
            options = 0;
            continue;
        }
        if (found < 0) {
            // The matcher's limits, or its memory: this name is not given a new one.
            failure = TReplaceFailure::rfTooCostly;
            return std::nullopt;
        }
        const PCRE2_SIZE* groups = pcre2_get_ovector_pointer(compiled.Match.get());
        if (groups[1] < groups[0]) {
            failure = TReplaceFailure::rfNoSureResult; // \K can move a match's start past its end
            return std::nullopt;
        }
        const std::size_t begin = name.StartInName(groups[0]);
        const std::size_t end = name.EndInName(groups[1]);
        if (begin < copied) {
            failure = TReplaceFailure::rfNoSureResult;
            return std::nullopt;
        }
        result.append(base.substr(copied, begin - copied));
        for (const TPiece& piece : compiled.Pieces) {
            if (piece.Group < 0) {
                result.append(piece.Literal);
                continue;
            }
            const auto n = static_cast<std::size_t>(piece.Group);
            // A group that took no part in the match gives nothing.
            if (piece.Group < found && groups[2 * n] != PCRE2_UNSET &&
                groups[2 * n] <= groups[2 * n + 1])
                result.append(group(groups, n));
        }
        copied = end;
        if (!compiled.All)
            break;
        // After an empty match the next one must not be empty at the same place, or it would
        // repeat for ever.
        start = groups[1];
        options = groups[0] == groups[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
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
