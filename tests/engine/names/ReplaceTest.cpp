#include "engine/names/Replace.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

namespace quavine {
namespace {

enum TMode
{
    Plain,
    Regex,
};

struct TReplaceCase
{
    const char* Title;
    std::string Base;
    std::string Find;
    std::string With;
    TMode Mode;
    bool MatchCase;
    bool All;
    std::string Expected;
};

void PrintTo(const TReplaceCase& c, std::ostream* os)
{
    *os << c.Title;
}

TParameters Page(const std::string& find, const std::string& with, TMode mode, bool matchCase,
                 bool all)
{
    TParameters p;
    p.ReplaceFind = find;
    p.ReplaceWith = with;
    p.ReplaceRegularExpression = mode == Regex;
    p.ReplaceMatchCase = matchCase;
    p.ReplaceAll = all;
    return p;
}

class ReplaceTest : public ::testing::TestWithParam<TReplaceCase>
{};

TEST_P(ReplaceTest, GivesTheNewBaseName)
{
    const TReplaceCase& c = GetParam();
    const TParameters p = Page(c.Find, c.With, c.Mode, c.MatchCase, c.All);
    EXPECT_EQ(ValidateReplace(p), std::nullopt);
    const TReplacer replacer(p);
    EXPECT_EQ(replacer.Apply(c.Base), c.Expected);
    // The same texts made ready once serve any number of names.
    EXPECT_EQ(replacer.Apply(c.Base), c.Expected);
}

const TReplaceCase Cases[] = {
    // Plain text.
    {"PlainFirst", "photo of a photo", "photo", "pic", Plain, false, false, "pic of a photo"},
    {"PlainAll", "photo of a photo", "photo", "pic", Plain, false, true, "pic of a pic"},
    {"PlainMatchCaseSkipsOtherCase", "Photo photo", "photo", "pic", Plain, true, false,
     "Photo pic"},
    {"PlainIgnoringCase", "Photo photo", "photo", "pic", Plain, false, false, "pic photo"},
    {"PlainIgnoringCaseOfAccents", "CAFÉ café", "é", "e", Plain, false, true, "CAFe cafe"},
    {"PlainTakesPatternSignsLiterally", "a.b(c)*(c)*", "(c)*", "$1\\", Plain, true, true,
     "a.b$1\\$1\\"},
    {"PlainNothingFound", "report", "draft", "x", Plain, false, true, "report"},
    {"PlainEmptyFindChangesNothing", "report", "", "x", Plain, false, true, "report"},
    {"PlainEmptiesTheName", "draft", "DRAFT", "", Plain, false, false, ""},
    {"PlainNonOverlapping", "aaaa", "aa", "b", Plain, true, true, "bb"},
    // Regular expressions: groups, references and empty matches.
    {"GroupsByNumber", "2023-12-31 report", "(\\d+)-(\\d+)-(\\d+)", "$3.$2.${1}", Regex, true,
     false, "31.12.2023 report"},
    {"GroupsByName", "IMG_1234", "(?<kind>[A-Z]+)_(?<no>\\d+)", "${no}-$kind", Regex, true, false,
     "1234-IMG"},
    {"DigitsEndANumberReference", "ab", "(a)", "$1x", Regex, true, false, "axb"},
    {"DollarDollar", "price 5", "(\\d+)", "$$$1 $$", Regex, true, false, "price $5 $"},
    {"WholeMatchIsGroupZero", "ab", "b", "[$0]", Regex, true, false, "a[b]"},
    {"GroupThatTookNoPartIsEmpty", "b", "(a)|b", "[$1]", Regex, true, false, "[]"},
    {"EmptyMatchAtTheStart", "name", "^", "new_", Regex, true, false, "new_name"},
    {"EmptyMatchesEverywhere", "abc", "x*", "-", Regex, true, true, "-a-b-c-"},
    {"EmptyMatchAfterALongerOne", "xxa", "x*", "-", Regex, true, true, "--a-"},
    {"WholeName", "anything at all", "^.*$", "fixed", Regex, true, true, "fixed"},
    {"EmptiesTheName", "abc", ".+", "", Regex, true, false, ""},
    {"RegexMatchCase", "Report REPORT", "report", "x", Regex, true, true, "Report REPORT"},
    {"RegexIgnoringCase", "Report REPORT", "report", "x", Regex, false, true, "x x"},
    {"RegexIgnoringCaseOfAccents", "ÉTÉ 2024", "été", "summer", Regex, false, false, "summer 2024"},
    // Characters, not bytes.
    {"DotIsACharacter", "日本語", ".", "x", Regex, true, true, "xxx"},
    {"FirstCharacterDoubled", "Ärger", "^(.)", "$1$1", Regex, true, false, "ÄÄrger"},
    {"WordsOfEveryScript", "Été 2024", "\\w+", "X", Regex, true, false, "X 2024"},
    // Bytes that are not UTF-8 are never matched, and kept.
    {"InvalidUtf8Kept",
     "a\xff"
     "b",
     ".", "-", Regex, true, true, "-\xff-"},
    {"InvalidUtf8MatchedAround",
     "\xff"
     "b\xc3\xa9"
     "B",
     "(.)b", "<$1>", Regex, false, false,
     "\xff"
     "b<\xc3\xa9>"},
    {"InvalidUtf8PlainText",
     "x\xfe"
     "draft\xfe",
     "draft", "final", Plain, true, true,
     "x\xfe"
     "final\xfe"},
};

INSTANTIATE_TEST_SUITE_P(Table, ReplaceTest, ::testing::ValuesIn(Cases),
                         [](const auto& row) { return std::string(row.param.Title); });

struct TErrorCase
{
    const char* Title;
    std::string Find;
    std::string With;
    TReplaceError Error;
};

void PrintTo(const TErrorCase& c, std::ostream* os)
{
    *os << c.Title;
}

class ReplaceErrorTest : public ::testing::TestWithParam<TErrorCase>
{};

TEST_P(ReplaceErrorTest, SaysWhatAndWhereAndChangesNothing)
{
    const TErrorCase& c = GetParam();
    const TParameters p = Page(c.Find, c.With, Regex, true, true);
    EXPECT_EQ(ValidateReplace(p), c.Error);
    EXPECT_EQ(ApplyReplace("abc", p), std::nullopt);
}

using F = TReplaceError::TField;

const TErrorCase ErrorCases[] = {
    {"UnclosedGroup", "(abc", "", {F::Find, "missing closing parenthesis", 4}},
    {"UnmatchedParenthesis", "a)", "", {F::Find, "unmatched closing parenthesis", 1}},
    // The position counts characters: "é" is two bytes.
    {"UnclosedClassAfterAccent",
     "é[",
     "",
     {F::Find, "missing terminating ] for character class", 2}},
    {"NoSuchGroup", "(a)", "x$2", {F::ReplaceWith, "unknown substring", 1}},
    {"NoSuchName", "(?<n>a)", "${m}", {F::ReplaceWith, "unknown substring", 0}},
    {"UnclosedBrace",
     "(a)",
     "é${1",
     {F::ReplaceWith, "expected closing curly bracket in replacement string", 4}},
    {"LoneDollar", "(a)", "ü$", {F::ReplaceWith, "bad escape sequence in replacement string", 1}},
    {"DollarBeforeASign",
     "(a)",
     "$-",
     {F::ReplaceWith, "bad escape sequence in replacement string", 0}},
};

INSTANTIATE_TEST_SUITE_P(Table, ReplaceErrorTest, ::testing::ValuesIn(ErrorCases),
                         [](const auto& row) { return std::string(row.param.Title); });

TEST(Replace, PlainModeHasNoErrors)
{
    const TParameters p = Page("(a", "$2 ${", Plain, true, false);
    EXPECT_EQ(ValidateReplace(p), std::nullopt);
    EXPECT_EQ(ApplyReplace("x(ay", p), "x$2 ${y");
}

TEST(Replace, FindTextThatIsNotUtf8IsAnError)
{
    // Only a hand-edited settings file can hold one.
    for (const TMode mode : {Plain, Regex}) {
        const std::optional<TReplaceError> error =
            ValidateReplace(Page("ab\xff", "", mode, true, false));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->Field, F::Find);
        EXPECT_EQ(error->Offset, 2U);
        EXPECT_EQ(error->Message.rfind("UTF-8 error", 0), 0U) << error->Message;
    }
}

TEST(Replace, MatcherLimitGivesNoNameInsteadOfHanging)
{
    // Nested quantifiers before a "c" that breaks the run backtrack past the matcher's limits.
    const TParameters p = Page("(a+)+b", "x", Regex, true, false);
    EXPECT_EQ(ValidateReplace(p), std::nullopt);
    EXPECT_EQ(ApplyReplace(std::string(40, 'a') + "cb", p), std::nullopt);
    EXPECT_EQ(ApplyReplace("aab", p), "x");
}

} // namespace
} // namespace quavine
