// Replace against the matching library's own substitution over generated patterns and valid
// names: the expansion of $n, ${n} and $$ is the page's own and must agree with it, and so must
// that of the letter case escapes and choices, on names whose letters map to one letter in either
// case (the library maps one to one: "ß" to "ẞ", and "\u" gives upper case, not title case). Names
// that are not UTF-8 must come out the same whether the JIT compiler matched them or the
// interpreter did.

#include "engine/names/Replace.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <pcre2.h>
#include <random>
#include <string>
#include <vector>

namespace quavine {
namespace {

class TGenerator
{
public:
    explicit TGenerator(std::uint32_t seed) : m_random(seed) {}

    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    template <typename T>
    const T& OneOf(const std::vector<T>& items)
    {
        return items[static_cast<std::size_t>(Pick(0, static_cast<int>(items.size()) - 1))];
    }

    /// A name of up to 12 characters: letters of a few scripts in both cases, digits, blanks and
    /// separators; with `broken`, bytes that are not UTF-8 too.
    std::string Name(bool broken)
    {
        static const std::vector<std::string> valid{"a",      "b",      "A",      "B", "\u00e9",
                                                    "\u00c9", "\u00df", "\u65e5", "1", "2",
                                                    " ",      "-",      "_",      "."};
        static const std::vector<std::string> bad{"\xff", "\xc3", "\xe2\x82", "\x80"};
        std::string name;
        const int length = Pick(0, 12);
        for (int i = 0; i < length; ++i)
            name += broken && Pick(0, 3) == 0 ? OneOf(bad) : OneOf(valid);
        return name;
    }

    /// A pattern of up to four pieces, each an atom with perhaps a quantifier, a group or an
    /// alternation; anchors and look-arounds among them.
    std::string Pattern()
    {
        std::string pattern;
        const int pieces = Pick(1, 4);
        for (int i = 0; i < pieces; ++i)
            pattern += Piece(2);
        return pattern;
    }

    /// A name of up to 12 characters whose letters have one letter for each case, the same by
    /// the simple and the full mapping, and a title case equal to their upper case.
    std::string SimpleCaseName()
    {
        static const std::vector<std::string> letters{
            "a",      "b",      "A", "B", "\u00e9", "\u00c9", "\u0436",
            "\u0416", "\u65e5", "1", " ", "-",      "_",      "."};
        std::string name;
        const int length = Pick(0, 12);
        for (int i = 0; i < length; ++i)
            name += OneOf(letters);
        return name;
    }

    /// A replacement with letter case escapes, choices by a group and escaped signs. The library
    /// ends \U and \L at a \u or \l, which go on here ("\u\L$1" gives "École"): a replacement
    /// takes one kind or the other, and ends with its case closed.
    std::string ExtendedReplacement(bool group)
    {
        static const std::vector<std::string> common{"x",    "$0",  "$$",  "-",  "\u00e9",
                                                     "\\\\", "\\$", "\\:", "\\}"};
        static const std::vector<std::string> whole{"\\U", "\\L", "\\E"};
        static const std::vector<std::string> next{"\\u", "\\l"};
        static const std::vector<std::string> withGroup{"$1", "${1}", "${1:+y$1:n$0}",
                                                        "${1:+\u00c9:}"};
        const bool wholeKind = Pick(0, 1) == 0;
        const std::vector<std::string>& escapes = wholeKind ? whole : next;
        std::string with;
        const int pieces = Pick(0, 5);
        for (int i = 0; i < pieces; ++i) {
            const int kind = Pick(0, 2);
            with += kind == 0 ? OneOf(escapes)
                              : (group && kind == 1 ? OneOf(withGroup) : OneOf(common));
        }
        // The library carries a case left open into the next match's replacement, where each
        // replacement starts anew here ("\\U" at the end does nothing): the end closes it.
        return with + (wholeKind ? "\\E" : "x");
    }

    /// A replacement of literal text, the whole match, groups and dollars.
    std::string Replacement(bool group)
    {
        static const std::vector<std::string> plain{"x", "$0", "$$", "-", "\u00e9"};
        static const std::vector<std::string> withGroup{"$1", "${1}", "[$1]"};
        std::string with;
        const int pieces = Pick(0, 3);
        for (int i = 0; i < pieces; ++i)
            with += group && Pick(0, 1) == 0 ? OneOf(withGroup) : OneOf(plain);
        return with;
    }

private:
    std::string Piece(int depth)
    {
        static const std::vector<std::string> atoms{
            "a",    "b",   "\u00e9", "\u00df", "1",   "-", " ",   "[ab]",
            "[^a]", "\\d", "\\w",    "\\W",    "\\s", ".", "\\.", "[\u00e9\u65e5]"};
        static const std::vector<std::string> anchors{
            "^", "$", "\\b", "\\B", "(?<=a)", "(?<!\\d)", "(?=b)", "(?!a)", "(?<=\\w)"};
        static const std::vector<std::string> quantifiers{"",  "",      "*",  "+",
                                                          "?", "{1,2}", "*?", "+?"};
        switch (Pick(0, 5)) {
        case 0:
            return OneOf(anchors);
        case 1:
            if (depth > 0)
                return "(" + Piece(depth - 1) + Piece(depth - 1) + ")" + OneOf(quantifiers);
            break;
        case 2:
            if (depth > 0)
                return "(" + Piece(depth - 1) + "|" + Piece(depth - 1) + ")";
            break;
        default:
            break;
        }
        return OneOf(atoms) + OneOf(quantifiers);
    }

    std::mt19937 m_random;
};

struct TCodeFree
{
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};

/// The library's own substitution, or nullopt when it fails; `extended` takes escapes and
/// choices in the replacement.
std::optional<std::string> Substitute(const pcre2_code& code, const std::string& name,
                                      const std::string& with, bool all, bool extended = false)
{
    // A group that took no part in the match gives nothing, as on the page.
    const std::uint32_t options = PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY |
                                  (all ? PCRE2_SUBSTITUTE_GLOBAL : 0) |
                                  (extended ? PCRE2_SUBSTITUTE_EXTENDED : 0);
    std::string out(1024, '\0');
    PCRE2_SIZE length = out.size();
    int rc = pcre2_substitute(&code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0,
                              options, nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>(with.data()),
                              with.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    if (rc == PCRE2_ERROR_NOMEMORY) {
        out.assign(length, '\0');
        rc = pcre2_substitute(&code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0,
                              options, nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>(with.data()),
                              with.size(), reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
    }
    if (rc < 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

struct TCase
{
    std::string Find;
    std::string With;
    bool MatchCase = false;
    bool All = false;
    std::unique_ptr<pcre2_code, TCodeFree> Code; ///< the library's own compilation of Find
};

/// A generated pattern that the library compiles, with a replacement it takes.
std::optional<TCase> MakeCase(TGenerator& generator, bool extended = false)
{
    TCase c;
    c.Find = generator.Pattern();
    c.MatchCase = generator.Pick(0, 1) == 1;
    c.All = generator.Pick(0, 1) == 1;
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP;
    if (!c.MatchCase)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    c.Code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(c.Find.data()), c.Find.size(), options,
                               &error, &offset, nullptr));
    if (!c.Code)
        return std::nullopt;
    pcre2_jit_compile(c.Code.get(), PCRE2_JIT_COMPLETE);
    std::uint32_t groups = 0;
    pcre2_pattern_info(c.Code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
    c.With =
        extended ? generator.ExtendedReplacement(groups > 0) : generator.Replacement(groups > 0);
    return c;
}

TParameters Page(const TCase& c)
{
    TParameters p;
    p.ReplaceFind = c.Find;
    p.ReplaceWith = c.With;
    p.ReplaceRegularExpression = true;
    p.ReplaceMatchCase = c.MatchCase;
    p.ReplaceAll = c.All;
    return p;
}

TEST(ReplaceDifferential, AgreesWithTheLibrarysSubstitutionOnValidNames)
{
    TGenerator generator(2595);
    std::size_t compared = 0;
    std::size_t tooCostly = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::optional<TCase> c = MakeCase(generator);
        if (!c)
            continue;
        const TReplacer replacer(Page(*c));
        ASSERT_EQ(replacer.Error(), std::nullopt) << c->Find << " / " << c->With;
        for (int n = 0; n < 20; ++n) {
            const std::string name = generator.Name(false);
            TReplaceFailure failure = TReplaceFailure::rfNone;
            const std::optional<std::string> ours = replacer.Apply(name, failure);
            if (failure == TReplaceFailure::rfTooCostly) {
                ++tooCostly;
                continue;
            }
            ++compared;
            EXPECT_EQ(ours, Substitute(*c->Code, name, c->With, c->All))
                << "find " << c->Find << " with " << c->With << " on \"" << name << "\""
                << (c->All ? " (all)" : "") << (c->MatchCase ? " (match case)" : "");
        }
    }
    // The generated cases must really have been compared, and the limits must not have taken
    // a visible part of them.
    EXPECT_GT(compared, 20'000U);
    EXPECT_LT(tooCostly * 100, compared);
}

TEST(ReplaceDifferential, LetterCaseAndChoicesAgreeWithTheLibrarysExtendedSubstitution)
{
    TGenerator generator(4181);
    std::size_t compared = 0;
    std::size_t escaped = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::optional<TCase> c = MakeCase(generator, true);
        if (!c)
            continue;
        const TReplacer replacer(Page(*c));
        ASSERT_EQ(replacer.Error(), std::nullopt) << c->Find << " / " << c->With;
        escaped += c->With.find('\\') != std::string::npos ? 1 : 0;
        for (int n = 0; n < 20; ++n) {
            const std::string name = generator.SimpleCaseName();
            TReplaceFailure failure = TReplaceFailure::rfNone;
            const std::optional<std::string> ours = replacer.Apply(name, failure);
            if (failure == TReplaceFailure::rfTooCostly)
                continue;
            ++compared;
            EXPECT_EQ(ours, Substitute(*c->Code, name, c->With, c->All, true))
                << "find " << c->Find << " with " << c->With << " on \"" << name << "\""
                << (c->All ? " (all)" : "") << (c->MatchCase ? " (match case)" : "");
        }
    }
    EXPECT_GT(compared, 20'000U);
    EXPECT_GT(escaped, 1000U);
}

TEST(ReplaceDifferential, NamesThatAreNotUtf8GiveTheInterpretersResult)
{
    TGenerator generator(337);
    std::size_t compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::optional<TCase> c = MakeCase(generator);
        if (!c)
            continue;
        const TReplacer replacer(Page(*c));
        for (int n = 0; n < 20; ++n) {
            const std::string name = generator.Name(true);
            TReplaceFailure failure = TReplaceFailure::rfNone;
            const std::optional<std::string> ours = replacer.Apply(name, failure);
            if (failure == TReplaceFailure::rfTooCostly)
                continue;
            ++compared;
            const auto where = [&] {
                return "find " + c->Find + " with " + c->With + " on \"" + name + "\"" +
                       (c->All ? " (all)" : "") + (c->MatchCase ? " (match case)" : "");
            };
            // The interpreter is the reference, whose reading of bad bytes is the documented one.
            TReplaceFailure interpretedFailure = TReplaceFailure::rfNone;
            EXPECT_EQ(ours, replacer.ApplyInterpreted(name, interpretedFailure)) << where();
        }
    }
    EXPECT_GT(compared, 20'000U);
}

} // namespace
} // namespace quavine
