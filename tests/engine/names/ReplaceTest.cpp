/*
 * Checks the Replace operation through fixed rows: base name, find text, replacement and options
 * on one side, the exact new name or the exact error on the other. Page() turns a row into
 * TParameters, which then go to ValidateReplace, to a TReplacer kept for several names, or to
 * ApplyReplace for a single call. Further tests cover replacements written for an older syntax,
 * find texts that are not UTF-8, and the matcher's limits from both sides: a pattern that must hit
 * them and realistic ones that must not. A refused or abandoned replacement shows as an empty
 * optional, never as an unchanged name.
 */
#include "engine/names/Replace.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quavine {
namespace {

// Named values instead of a bool, so that a table row, which already has two flags side by side,
// stays readable.
enum TMode
{
    Plain,
    Regex,
};

// One row of the table of successful replacements. The members are filled by position, so a new
// one in the middle shifts all rows.
struct TReplaceCase
{
    const char* Title;
    std::string Base;
    std::string Find;
    std::string With;
    TMode Mode;
    bool MatchCase;
    // False replaces the first match only: "photo of a photo" becomes "pic of a photo", and with
    // true "pic of a pic".
    bool All;
    // The whole new name, including the parts outside the match.
    std::string Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TReplaceCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const TReplaceCase& c, std::ostream* os)
{
    *os << c.Title;
}

// Sets the five Replace fields and leaves the rest of TParameters at its defaults. The last two
// arguments are both bool, so swapping them compiles and silently tests something else.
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

// Runs once per row of Cases. Validation comes first, so a row whose texts are refused is reported
// as such and not just as a wrong name.
TEST_P(ReplaceTest, GivesTheNewBaseName)
{
    const TReplaceCase& c = GetParam();
    const TParameters p = Page(c.Find, c.With, c.Mode, c.MatchCase, c.All);
    EXPECT_EQ(ValidateReplace(p), std::nullopt);
    const TReplacer replacer(p);
    // Apply returns an optional; comparing it with a plain string also fails when it is empty, so
    // a row that expects "" is not satisfied by a missing result.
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
    // Names with accents written apart (decomposed) match as those with composed letters, and
    // the name's bytes outside a match stay as they were.
    {"WordsTakeTheirAccents", "e\u0301te\u0301 x", "\\w+", "W", Regex, true, true, "W W"},
    {"WordsTakeAccentsWithoutComposedForm", "q\u0301q x", "\\w+", "W", Regex, true, true, "W W"},
    {"NonWordSkipsAccents", "a\u0301-b", "\\W", "_", Regex, true, true, "a\u0301_b"},
    {"NoBoundaryBeforeAnAccent", "q\u0301x q", "\\b", "|", Regex, true, true, "|q\u0301x| |q|"},
    {"NotBoundaryBetweenLetterAndAccent", "q\u0301", "\\B", "|", Regex, true, true, "q|\u0301"},
    {"WordClassTakesAccents", "q\u0301!", "[\\w]+", "W", Regex, true, false, "W!"},
    {"ComposedFindInDecomposedName", "e\u0301te\u0301 2024", "\u00e9t\u00e9", "summer", Plain, true,
     false, "summer 2024"},
    {"DecomposedFindInComposedName", "\u00e9t\u00e9 2024", "e\u0301te\u0301", "summer", Plain, true,
     false, "summer 2024"},
    {"DecomposedIgnoringCase", "E\u0301TE\u0301", "\u00e9t\u00e9", "x", Plain, false, false, "x"},
    {"PatternLettersInEitherForm", "cafe\u0301 bar", "caf\u00e9 (\\w+)", "$1", Regex, true, false,
     "bar"},
    {"BytesOutsideTheMatchKept", "e\u0301 \u00e9 e\u0301", "\u00e9", "E", Plain, true, false,
     "E \u00e9 e\u0301"},
    {"GroupKeepsTheNamesOwnBytes", "x e\u0301t", "x (\\w+)", "$1!", Regex, true, false,
     "e\u0301t!"},
    {"DecomposedNextToBrokenBytes",
     "\xff"
     "e\u0301\xfe",
     "\u00e9", "E", Plain, true, false,
     "\xff"
     "E\xfe"},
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
    // Letter case inside a replacement, by the full mapping: "ß" grows, "\u" gives title case,
    // and \u or \l combine with \U or \L.
    {"UpperGroup", "straße", "(.*)", "\\U$1", Regex, true, false, "STRASSE"},
    {"TitleThenLower", "ÉCOLE", "(.*)", "\\u\\L$1", Regex, true, false, "École"},
    {"TitleThenLowerDecomposed", "E\u0301COLE", "(.*)", "\\u\\L$1", Regex, true, false,
     "E\u0301cole"},
    {"LowerThenNextUpper", "ÉCOLE", "(.*)", "\\L\\u$1", Regex, true, false, "École"},
    {"UpperThenNextLower", "abc", "(.*)", "\\U\\l$1", Regex, true, false, "aBC"},
    {"TitleOfADigraph", "ǆungla", "(.*)", "\\u$1", Regex, true, false, "ǅungla"},
    {"TitleOfSharpS", "ßx", "(.*)", "\\u$1", Regex, true, false, "Ssx"},
    {"LowerKeepsTheFinalSigma", "ΟΔΟΣ", "(.*)", "\\L$1", Regex, true, false, "οδος"},
    {"EndStopsTheCase", "abc def", "(\\w+) (\\w+)", "\\U$1\\E $2", Regex, true, false, "ABC def"},
    {"LowerEndsUpper", "ab", "(a)(b)", "\\U$1\\L$2X", Regex, true, false, "Abx"},
    {"CaseReachesLiterals", "x", "x", "\\Unew-$0", Regex, true, false, "NEW-X"},
    {"CaseGoesOnOverMatches", "a-b", "\\w", "\\U$0", Regex, true, true, "A-B"},
    {"NextLowerOfOneCharacter", "ABC", "(.*)", "\\l$1", Regex, true, false, "aBC"},
    {"NextWaitsForText", "b", "(a)?(b)", "\\u$1$2", Regex, true, false, "B"},
    {"NextOfADigitChangesNothing", "1abc", "(.*)", "\\u$1", Regex, true, false, "1abc"},
    {"TrailingCaseDoesNothing", "ab", "b", "x\\U", Regex, true, false, "ax"},
    {"CaseKeepsBytesThatAreNotUtf8",
     "a\xff"
     "b",
     "\\w+", "\\U$0", Regex, true, true,
     "A\xff"
     "B"},
    // Choices by a group, and signs made literal by a backslash.
    {"ChoiceYes", "IMG_1", "(IMG)?_(\\d)", "${1:+photo:file}-$2", Regex, true, false, "photo-1"},
    {"ChoiceNo", "_1", "(IMG)?_(\\d)", "${1:+photo:file}-$2", Regex, true, false, "file-1"},
    {"ChoiceByName", "b", "(?<a>a)?b", "${a:+A:none}", Regex, true, false, "none"},
    {"ChoiceWithoutNo", "b", "(a)?b", "[${1:+yes}]", Regex, true, false, "[]"},
    {"ChoiceOfGroupsAndCase", "ab", "(a)?(b)", "${1:+\\U$1$2:n}!", Regex, true, false, "AB!"},
    {"ChoiceInAChoice", "ab", "(a)?(b)?", "${1:+${2:+both:a}:none}", Regex, true, false, "both"},
    {"EscapedSignsInAChoice", "a", "(a)", "${1:+x\\:y\\}:z}", Regex, true, false, "x:y}"},
    {"ColonAndBraceOutsideAChoice", "a", "a", "x:y}", Regex, true, false, "x:y}"},
    {"BackslashEscapesSigns", "a", "a", "\\\\\\$\\{\\.", Regex, true, false, "\\${."},
    {"PlainKeepsBackslashes", "a", "a", "\\U\\", Plain, true, false, "\\U\\"},
};

// The title becomes part of the test's name, so titles must be unique within the table and made of
// ASCII letters and digits; GoogleTest rejects duplicates and blanks.
INSTANTIATE_TEST_SUITE_P(Table, ReplaceTest, ::testing::ValuesIn(Cases),
                         [](const auto& row) { return std::string(row.param.Title); });

// One row for a find text or replacement that must be refused. It has no mode or flags, since the
// test runs all rows as regular expressions with both flags on.
struct TErrorCase
{
    const char* Title;
    std::string Find;
    std::string With;
    // The field at fault, the message and the position, counted in characters from the start of
    // that field's text.
    TReplaceError Error;
};

// A separate overload, because the one for TReplaceCase does not accept this type.
void PrintTo(const TErrorCase& c, std::ostream* os)
{
    *os << c.Title;
}

class ReplaceErrorTest : public ::testing::TestWithParam<TErrorCase>
{};

// The same texts go through both entry points: ValidateReplace explains the error, ApplyReplace
// only withholds the name.
TEST_P(ReplaceErrorTest, SaysWhatAndWhereAndChangesNothing)
{
    const TErrorCase& c = GetParam();
    const TParameters p = Page(c.Find, c.With, Regex, true, true);
    EXPECT_EQ(ValidateReplace(p), c.Error);
    // Several of the patterns are valid and would match the "a" in "abc", so a faulty replacement
    // alone must be enough to give no result.
    EXPECT_EQ(ApplyReplace("abc", p), std::nullopt);
}

using F = TReplaceError::TField;

// Something left open is reported at the end of the text, a bad reference or escape at the sign
// that starts it. In "é${1" the end is 4, though the text has five bytes; in "x$2" the dollar is
// at 1. Positions inside a choice still count from the start of the whole replacement: in
// "${1:+a\:b\" the last backslash is at 9, not at 4 within its branch.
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
    // An escape that ends early points at its backslash.
    {"BackslashAtTheEnd", "(a)", "ab\\", {F::ReplaceWith, "nothing follows the backslash", 2}},
    {"UnknownLetter", "(a)", "é\\q", {F::ReplaceWith, "unknown escape \\q", 1}},
    {"UnknownDigit", "(a)", "\\1", {F::ReplaceWith, "unknown escape \\1", 0}},
    {"UnknownAccentedLetter", "(a)", "x\\é", {F::ReplaceWith, "unknown escape \\é", 1}},
    {"ChoiceUnclosed",
     "(a)",
     "${1:+a:b",
     {F::ReplaceWith, "expected closing curly bracket in replacement string", 8}},
    {"ChoiceOfNoSuchGroup", "(a)", "${2:+a:b}", {F::ReplaceWith, "unknown substring", 0}},
    {"ErrorInsideAChoice",
     "(a)",
     "${1:+a\\:b\\",
     {F::ReplaceWith, "nothing follows the backslash", 9}},
};

// The prefix Table is used for ReplaceTest as well; the two do not clash because the fixture's
// name is part of the full test name.
INSTANTIATE_TEST_SUITE_P(Table, ReplaceErrorTest, ::testing::ValuesIn(ErrorCases),
                         [](const auto& row) { return std::string(row.param.Title); });

// Both texts would be errors in a regular expression, an unclosed group and an unclosed brace. As
// plain text "(a" is simply found in "x(ay" and "$2 ${" put in its place unexpanded.
TEST(Replace, PlainModeHasNoErrors)
{
    const TParameters p = Page("(a", "$2 ${", Plain, true, false);
    EXPECT_EQ(ValidateReplace(p), std::nullopt);
    EXPECT_EQ(ApplyReplace("x(ay", p), "x$2 ${y");
}

TEST(Replace, ChoicesNestedWithoutEndAreAnError)
{
    // Only a hand-edited file can hold one; it must not run the parser off its stack.
    std::string with;
    // Builds 500,000 characters of openings with no closing brace. The depth has to be checked on
    // the way down, before the missing braces could be noticed at the end.
    for (int i = 0; i < 100'000; ++i)
        with += "${1:+";
    const std::optional<TReplaceError> error =
        ValidateReplace(Page("(a)", with, Regex, true, true));
    // Stops the test here if there is no error, since the next lines dereference the optional.
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Message, "choices are nested too deeply");
    // An opening "${1:+" has 5 characters, so the 33rd one starts at 32 * 5 = 160. The error
    // points at this first opening beyond the limit, not at the end of the text.
    EXPECT_EQ(error->Offset, 32U * 5);
}

// In syntax version 1 a regular expression's replacement gets each backslash doubled: "\U$1"
// becomes "\\U$1" and still gives "\Uab" for "ab". Plain text needs no change, as backslashes are
// literal there, and a text already at ReplaceSyntaxVersion must be left alone, or its \U would
// stop raising letters.
TEST(Replace, OlderReplacementsGiveTheNamesTheyGave)
{
    // Written when a backslash stood for itself: upgraded, the text gives the same name.
    struct TOld
    {
        std::string With;
        TMode Mode;
        // The syntax version the replacement was written for, not the one it is upgraded to.
        std::int32_t Version;
        std::string Upgraded;
        // The result of applying the upgraded replacement to the name "ab".
        std::string Name;
    };
    const TOld olds[] = {
        {"C:\\U$1\\", Regex, 1, "C:\\\\U$1\\\\", "C:\\Uab\\"},
        {"\\U$1", Regex, 1, "\\\\U$1", "\\Uab"},
        {"x\\", Plain, 1, "x\\", "x\\"},
        {"\\U$1", Regex, ReplaceSyntaxVersion, "\\U$1", "AB"},
    };
    for (const TOld& old : olds) {
        // The regular expression needs a group for $1 to refer to; the plain search takes
        // parentheses literally and would not find "(ab)" in "ab".
        TParameters p = Page(old.Mode == Regex ? "(ab)" : "ab", old.With, old.Mode, true, false);
        // Changes ReplaceWith in place. The outcome depends on the mode, so
        // ReplaceRegularExpression has to be set before this call.
        UpgradeReplaceSyntax(p, old.Version);
        EXPECT_EQ(p.ReplaceWith, old.Upgraded) << old.With;
        EXPECT_EQ(ApplyReplace("ab", p), old.Name) << old.With;
    }
}

// Unlike a malformed pattern, this is refused in plain mode too, so both modes go through the same
// checks.
TEST(Replace, FindTextThatIsNotUtf8IsAnError)
{
    // Only a hand-edited settings file can hold one.
    for (const TMode mode : {Plain, Regex}) {
        const std::optional<TReplaceError> error =
            ValidateReplace(Page("ab\xff", "", mode, true, false));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->Field, F::Find);
        // The broken byte comes after two whole characters, so the position is 2.
        EXPECT_EQ(error->Offset, 2U);
        // Searching backwards from position 0 can only match at the very start, so this tests the
        // prefix and leaves the rest of the message free.
        EXPECT_EQ(error->Message.rfind("UTF-8 error", 0), 0U) << error->Message;
    }
}

// A run of 16 letters can be divided among the repeated groups in 2^15 = 32768 ways, and all of
// them fail at the "c". The "b" after it matters: without one in the name, a matcher that first
// looks for the required letter could give up at once and never reach a limit.
TEST(Replace, MatcherLimitGivesNoNameInsteadOfHanging)
{
    // Nested quantifiers before a "c" that breaks the run backtrack past the matcher's limits,
    // even on a short name.
    const TParameters p = Page("(a+)+b", "x", Regex, true, false);
    EXPECT_EQ(ValidateReplace(p), std::nullopt);
    for (const std::size_t as : {16U, 40U}) {
        TReplaceFailure failure = TReplaceFailure::rfNone;
        EXPECT_EQ(TReplacer(p).Apply(std::string(as, 'a') + "cb", failure), std::nullopt);
        EXPECT_EQ(failure, TReplaceFailure::rfTooCostly);
        // Reset, so that the check after ApplyInterpreted cannot pass on the value left by Apply.
        failure = TReplaceFailure::rfNone;
        EXPECT_EQ(TReplacer(p).ApplyInterpreted(std::string(as, 'a') + "cb", failure),
                  std::nullopt);
        EXPECT_EQ(failure, TReplaceFailure::rfTooCostly);
    }
    // The limit belongs to a single match, not to the pattern: the same parameters still work on a
    // name that matches quickly.
    EXPECT_EQ(ApplyReplace("aab", p), "x");
}

/// Names of 255 bytes of the kinds that make realistic patterns work hardest: long runs of one
/// letter or digit, many separators, dates, accents, words that repeat.
std::vector<std::string> LongNames()
{
    const auto fill = [](const std::string& unit) {
        std::string name;
        while (name.size() + unit.size() <= 255)
            name += unit;
        return name + std::string(255 - name.size(), 'z');
    };
    return {fill("a"),           fill("7"),       fill("ab cd-"),      fill("x 1_"),
            fill("2024-01-31 "), fill("é"),       fill("a-"),          fill("aa "),
            fill("IMG_0001 "),   fill("e\u0301"), fill("Song (1) - "), fill("a.b")};
}

// The counterpart of the test above: limits tight enough to stop runaway patterns must still let
// ordinary ones finish on the longest names. Lowering a limit, or adding a costlier pattern here,
// is what would make this fail.
TEST(Replace, RealisticPatternsNeverReachTheLimits)
{
    // Many of these combine several open-ended runs, or end in something the name may lack, such
    // as "(.*)(.*)x", which makes the matcher try many divisions before it gives up.
    const char* const patterns[] = {
        // dates and numbers
        "(\\d{4})-(\\d{2})-(\\d{2})", "(\\d{1,2})[./-](\\d{1,2})[./-](\\d{2,4})", "\\d+", "(\\d+)$",
        "^0+", "(\\d{1,3})(?=(?:\\d{3})+(?!\\d))",
        // groups
        "^(.*) - (.*)$", "^(\\w+)_(\\w+)_(\\w+)", "(\\w+)-(\\w+)-(\\w+)-(\\w+)",
        "(\\S+)\\s+(\\S+)$", "(\\w+)(?:\\s+\\1\\b)+", "(.+)\\s+\\1",
        // alternations
        "(jpeg|jpg|png|gif)", "\\b(the|a|an)\\b", "^\\s+|\\s+$",
        // lazy and greedy runs
        "^(.*?)\\s*\\((\\d+)\\)$", "(.+?)_+(.+)", "^(.*)\\.(.*)$", "(.*)(\\d+)", "(.*?)(\\d+)(.*)",
        "^(.+?)(\\d+)?$", "(.*?)-(.*?)-(.*?)-(.*)", "(.*?)\\s+-\\s+(.*?)\\s+-\\s+(.*)",
        "(?:(\\d+)\\D*)+", "^(?:(\\w+)\\s*)+$", "(.*)(.*)x", ".*", "[\\s_]+", "(.)\\1+",
        // look-arounds
        "(?<=\\d)(?=(\\d{3})+$)", "(?<!\\w)x(?!\\w)", "\\s+(?=\\S)", "(?<=[a-z])(?=[A-Z])",
        "(\\d+)(?!.*\\d)", "^(?=.*\\d)(.*)$", "(?<=^|_)(\\w)"};
    const std::vector<std::string> names = LongNames();
    for (const char* pattern : patterns) {
        for (const bool matchCase : {true, false}) {
            // Replacing all matches makes the search go on through the whole name, so the cost of
            // the failed attempts after the last match is included. One replacer serves all names
            // of a pattern and case setting.
            const TReplacer replacer(Page(pattern, "<$0>", Regex, matchCase, true));
            ASSERT_EQ(replacer.Error(), std::nullopt) << pattern;
            for (const std::string& name : names) {
                TReplaceFailure failure = TReplaceFailure::rfNone;
                // Only the presence of a result counts. A pattern that does not match still gives
                // the unchanged name, so an empty optional here means that matching was abandoned.
                EXPECT_TRUE(replacer.Apply(name, failure).has_value()) << pattern << " on " << name;
                // The interpreted path is held to the same demand, since a pattern that finishes
                // in Apply is no proof that it finishes here.
                EXPECT_TRUE(replacer.ApplyInterpreted(name, failure).has_value())
                    << pattern << " on " << name;
            }
        }
    }
}

} // namespace
} // namespace quavine
