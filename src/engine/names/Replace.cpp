#include "engine/names/Replace.h"

#include "engine/names/ComposedName.h"
#include "engine/names/LetterCase.h"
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

/// A piece of the replacement: literal text, the text of capture group `Group` (0 is the whole
/// match), a choice between two replacements by whether a group took part in the match, or a
/// change of the letter case of what follows.
struct TPiece
{
    enum class TKind : std::uint8_t
    {
        Literal,
        Group,
        Choice, ///< Yes when Group took part in the match, else No
        Upper,  ///< what follows in upper case, until End, Lower or the end
        Lower,
        End,
        NextTitle, ///< the next character in title case
        NextLower, ///< the next character in lower case
    };

    TKind Kind = TKind::Literal;
    std::string Literal;
    int Group = -1;
    std::vector<TPiece> Yes;
    std::vector<TPiece> No;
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

/// Cuts a regular-expression replacement into pieces. "$$" is one "$"; "$n", "${n}", "$name"
/// and "${name}" take a group's text, and "${n:+yes:no}" one of two replacements by whether the
/// group took part in the match. A backslash starts \U, \L, \E, \u or \l, or makes the sign
/// after it ("\\", "\$", "\:", "\}") stand for itself. Anything else after "$" or "\" is an error,
/// as is a group the pattern does not have.
class TReplacementParser
{
public:
    TReplacementParser(std::string_view text, const pcre2_code& code) : m_Text(text), m_Code(code)
    {}

    std::optional<TReplaceError> Parse(std::vector<TPiece>& pieces)
    {
        if (auto error = Sequence(pieces, TEnd::Text, 0))
            return error;
        return std::nullopt;
    }

    /// Whether any piece changes the letter case, so that a replacement without one pays nothing.
    bool ChangesCase() const { return m_ChangesCase; }

private:
    /// Where a sequence of pieces ends: at the end of the text, at the ":" or "}" of a choice's
    /// first replacement, or at the "}" of its second.
    enum class TEnd
    {
        Text,
        Yes,
        No,
    };

    // Choices inside choices are read by recursion; the bound keeps a crafted text off the
    // stack's end.
    static constexpr int DepthLimit = 32;

    TReplaceError Fail(int error, std::size_t at) const
    {
        return ErrorAt(TReplaceError::TField::ReplaceWith, error, m_Text, at);
    }

    TReplaceError Fail(std::string message, std::size_t at) const
    {
        return {TReplaceError::TField::ReplaceWith, std::move(message),
                CharCount(m_Text.substr(0, at))};
    }

    static void Flush(std::string& literal, std::vector<TPiece>& pieces)
    {
        if (!literal.empty())
            pieces.push_back({TPiece::TKind::Literal, std::exchange(literal, {}), -1, {}, {}});
    }

    std::optional<TReplaceError> Sequence(std::vector<TPiece>& pieces, TEnd until, int depth)
    {
        std::string literal;
        while (m_Pos < m_Text.size()) {
            const char c = m_Text[m_Pos];
            if ((until == TEnd::Yes && (c == ':' || c == '}')) || (until == TEnd::No && c == '}'))
                break;
            if (c == '\\') {
                if (auto error = Escape(literal, pieces))
                    return error;
            } else if (c == '$') {
                if (auto error = Dollar(literal, pieces, depth))
                    return error;
            } else {
                literal += c;
                ++m_Pos;
            }
        }
        Flush(literal, pieces);
        return std::nullopt;
    }

    std::optional<TReplaceError> Escape(std::string& literal, std::vector<TPiece>& pieces)
    {
        const std::size_t backslash = m_Pos++;
        if (m_Pos >= m_Text.size())
            return Fail("nothing follows the backslash", backslash);
        const char c = m_Text[m_Pos++];
        TPiece::TKind kind = TPiece::TKind::Literal;
        switch (c) {
        case 'U':
            kind = TPiece::TKind::Upper;
            break;
        case 'L':
            kind = TPiece::TKind::Lower;
            break;
        case 'E':
            kind = TPiece::TKind::End;
            break;
        case 'u':
            kind = TPiece::TKind::NextTitle;
            break;
        case 'l':
            kind = TPiece::TKind::NextLower;
            break;
        default:
            // Signs stand for themselves; letters and digits are kept for escapes to come.
            if (IsWordChar(c) || static_cast<unsigned char>(c) >= 0x80)
                return Fail(
                    std::string("unknown escape \\") +
                        std::string(m_Text.substr(m_Pos - 1, CharLength(m_Text, m_Pos - 1))),
                    backslash);
            literal += c;
            return std::nullopt;
        }
        Flush(literal, pieces);
        pieces.push_back({kind, {}, -1, {}, {}});
        m_ChangesCase = true;
        return std::nullopt;
    }

    std::optional<TReplaceError> Dollar(std::string& literal, std::vector<TPiece>& pieces,
                                        int depth)
    {
        const std::size_t dollar = m_Pos;
        std::size_t p = dollar + 1;
        if (p < m_Text.size() && m_Text[p] == '$') {
            literal += '$';
            m_Pos = p + 1;
            return std::nullopt;
        }
        const bool braced = p < m_Text.size() && m_Text[p] == '{';
        if (braced)
            ++p;
        std::size_t end = p;
        const bool number = end < m_Text.size() && IsDigit(m_Text[end]);
        while (end < m_Text.size() && (number ? IsDigit(m_Text[end]) : IsWordChar(m_Text[end])))
            ++end;
        if (end == p)
            return Fail(PCRE2_ERROR_BADREPESCAPE, dollar);
        const int group = GroupOf(m_Text.substr(p, end - p), m_Code);
        if (group < 0)
            return Fail(group, dollar);
        Flush(literal, pieces);
        if (braced && end + 1 < m_Text.size() && m_Text[end] == ':' && m_Text[end + 1] == '+') {
            if (depth >= DepthLimit)
                return Fail("choices are nested too deeply", dollar);
            TPiece choice{TPiece::TKind::Choice, {}, group, {}, {}};
            m_Pos = end + 2;
            if (auto error = Sequence(choice.Yes, TEnd::Yes, depth + 1))
                return error;
            if (m_Pos < m_Text.size() && m_Text[m_Pos] == ':') {
                ++m_Pos;
                if (auto error = Sequence(choice.No, TEnd::No, depth + 1))
                    return error;
            }
            if (m_Pos >= m_Text.size())
                return Fail(PCRE2_ERROR_REPMISSINGBRACE, m_Pos);
            ++m_Pos;
            pieces.push_back(std::move(choice));
            return std::nullopt;
        }
        if (braced) {
            if (end >= m_Text.size() || m_Text[end] != '}')
                return Fail(PCRE2_ERROR_REPMISSINGBRACE, end);
            ++end;
        }
        pieces.push_back({TPiece::TKind::Group, {}, group, {}, {}});
        m_Pos = end;
        return std::nullopt;
    }

    std::string_view m_Text;
    const pcre2_code& m_Code;
    std::size_t m_Pos = 0;
    bool m_ChangesCase = false;
};

/// The letter case that a replacement's \U, \L, \u and \l ask for at this point of the new text.
struct TCaseState
{
    TPiece::TKind Mode = TPiece::TKind::End;
    TPiece::TKind Next = TPiece::TKind::End;
};

std::string InCase(std::string_view text, TPiece::TKind mode)
{
    if (mode == TPiece::TKind::Upper)
        return UpperCaseText(text);
    if (mode == TPiece::TKind::Lower)
        return LowerCaseText(text);
    return std::string(text);
}

/// Appends text to out in the letter case that `state` asks for; a change of the next character
/// waits for the first text that has one.
void AppendInCase(std::string& out, std::string_view text, TCaseState& state)
{
    if (text.empty())
        return;
    if (state.Next != TPiece::TKind::End) {
        std::size_t taken = 0;
        if (state.Next == TPiece::TKind::NextTitle) {
            out += TitleCaseFirst(text, taken);
        } else {
            taken = CharLength(text, 0);
            out += LowerCaseText(text.substr(0, taken));
        }
        text.remove_prefix(taken);
        state.Next = TPiece::TKind::End;
    }
    out += InCase(text, state.Mode);
}

} // namespace

void UpgradeReplaceSyntax(TParameters& parameters, std::int32_t version)
{
    if (version >= ReplaceSyntaxVersion || !parameters.ReplaceRegularExpression)
        return;
    // The first syntax took a backslash as itself, which "\\" now says.
    std::string upgraded;
    upgraded.reserve(parameters.ReplaceWith.size());
    for (const char c : parameters.ReplaceWith) {
        if (c == '\\')
            upgraded += '\\';
        upgraded += c;
    }
    parameters.ReplaceWith = std::move(upgraded);
}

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
    bool ChangesCase = false;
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
        TReplacementParser parser(parameters.ReplaceWith, *code);
        if (auto bad = parser.Parse(compiled->Pieces)) {
            m_Error = std::move(bad);
            return;
        }
        compiled->ChangesCase = parser.ChangesCase();
    } else if (!parameters.ReplaceWith.empty()) {
        compiled->Pieces.push_back({TPiece::TKind::Literal, parameters.ReplaceWith, -1, {}, {}});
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
        // A group that took no part in the match gives nothing.
        const auto took = [&](int n) {
            const auto at = static_cast<std::size_t>(n);
            return n < found && groups[2 * at] != PCRE2_UNSET &&
                   groups[2 * at] <= groups[2 * at + 1];
        };
        TCaseState state;
        const auto emit = [&](const auto& self, const std::vector<TPiece>& pieces) -> void {
            for (const TPiece& piece : pieces) {
                switch (piece.Kind) {
                case TPiece::TKind::Literal:
                    if (compiled.ChangesCase)
                        AppendInCase(result, piece.Literal, state);
                    else
                        result.append(piece.Literal);
                    break;
                case TPiece::TKind::Group:
                    if (!took(piece.Group))
                        break;
                    if (compiled.ChangesCase)
                        AppendInCase(result, group(groups, static_cast<std::size_t>(piece.Group)),
                                     state);
                    else
                        result.append(group(groups, static_cast<std::size_t>(piece.Group)));
                    break;
                case TPiece::TKind::Choice:
                    self(self, took(piece.Group) ? piece.Yes : piece.No);
                    break;
                case TPiece::TKind::Upper:
                case TPiece::TKind::Lower:
                case TPiece::TKind::End:
                    state.Mode = piece.Kind;
                    break;
                case TPiece::TKind::NextTitle:
                case TPiece::TKind::NextLower:
                    state.Next = piece.Kind;
                    break;
                }
            }
        };
        emit(emit, compiled.Pieces);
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
