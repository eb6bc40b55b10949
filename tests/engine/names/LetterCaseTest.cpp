#include "engine/names/LetterCase.h"

#include "engine/names/Operation.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace quavine {
namespace {

struct TCaseCase
{
    const char* Title;
    std::int32_t Mode;
    std::string Base;
    std::string Expected;
};

void PrintTo(const TCaseCase& c, std::ostream* os)
{
    *os << c.Title;
}

class LetterCaseTest : public ::testing::TestWithParam<TCaseCase>
{};

TEST_P(LetterCaseTest, GivesTheNewBaseName)
{
    const TCaseCase& c = GetParam();
    EXPECT_EQ(ApplyCase(c.Base, c.Mode), c.Expected);
}

const TCaseCase Cases[] = {
    {"LowerAscii", cmLower, "Holiday PHOTO 07", "holiday photo 07"},
    {"LowerAccents", cmLower, "ÉTÉ À Paris", "été à paris"},
    {"LowerSharpS", cmLower, "STRAẞE straße", "straße straße"},
    // Final sigma at the end of each word, the other sigma inside one.
    {"LowerGreekFinalSigma", cmLower, "ΟΔΟΣ ΣΟΦΟΣ", "οδος σοφος"},
    {"UpperAscii", cmUpper, "holiday-Photo_07", "HOLIDAY-PHOTO_07"},
    {"UpperAccents", cmUpper, "été à paris", "ÉTÉ À PARIS"},
    {"UpperSharpSGrows", cmUpper, "straße", "STRASSE"},
    {"UpperGreek", cmUpper, "οδος σοφος", "ΟΔΟΣ ΣΟΦΟΣ"},
    {"TitleAscii", cmTitle, "hELLO wORLD", "Hello World"},
    {"TitleAccents", cmTitle, "ÉTÉ À PARIS", "Été À Paris"},
    {"TitleSharpS", cmTitle, "ßtraße straße", "Sstraße Straße"},
    {"TitleGreekFinalSigma", cmTitle, "ΟΔΟΣ ΣΟΦΟΣ", "Οδος Σοφος"},
    // Digits and punctuation between words: every sign that is not a letter or digit separates,
    // a word that begins with a digit keeps its letters small, an apostrophe inside stays.
    {"TitleSeparators", cmTitle, "my_file-name.v2 (final)", "My_File-Name.V2 (Final)"},
    {"TitleDigitFirst", cmTitle, "2nd place 10x", "2nd Place 10x"},
    {"TitleApostrophe", cmTitle, "don't STOP 'em", "Don't Stop 'Em"},
    {"SentenceAscii", cmSentence, "hELLO wORLD", "Hello world"},
    {"SentenceAfterDigits", cmSentence, "01 - my SONG", "01 - My song"},
    {"SentenceAccents", cmSentence, "ÉTÉ À PARIS", "Été à paris"},
    {"SentenceSharpS", cmSentence, "ßig", "Ssig"},
    {"SentenceGreekFinalSigma", cmSentence, "ΟΔΟΣ ΣΟΦΟΣ", "Οδος σοφος"},
    // A number that starts the name keeps its letters small, as in Title Case; the first letter
    // is raised only where it starts a word.
    {"SentenceOrdinalFirst", cmSentence, "2nd place", "2nd place"},
    {"SentenceResolutionFirst", cmSentence, "1080p clip", "1080p clip"},
    {"SentenceNumberThenCapitals", cmSentence, "4k video FINAL", "4k video final"},
    {"SentenceNumberWordThenWord", cmSentence, "3rd-EDITION notes", "3rd-edition notes"},
    {"SentenceUncasedScriptFirst", cmSentence, "日本 PHOTO", "日本 Photo"},
    {"SentenceDecomposedFirst", cmSentence, "e\u0301TE\u0301", "E\u0301te\u0301"},
    {"SentenceApostrophe", cmSentence, "'TIS DON'T", "'Tis don't"},
    {"TitleMarksStayInTheWord", cmTitle, "e\u0301te\u0301 a\u0300 PARIS",
     "E\u0301te\u0301 A\u0300 Paris"},
    {"TitleOtherScripts", cmTitle, "москва ΑΘΗΝΑ 東京", "Москва Αθηνα 東京"},
    {"UpperLigature", cmUpper, "ﬁle", "FILE"},
    {"DigitsOnly", cmTitle, "2024-06-01", "2024-06-01"},
    {"Empty", cmUpper, "", ""},
    // Bytes that are not UTF-8 stay as they are, and separate words.
    {"LowerInvalidUtf8", cmLower,
     "AB\xff"
     "CD\xc3",
     "ab\xff"
     "cd\xc3"},
    {"UpperInvalidUtf8", cmUpper,
     "\xe2\x82"
     "é",
     "\xe2\x82"
     "É"},
    {"TitleInvalidUtf8", cmTitle,
     "ab\xff"
     "cd",
     "Ab\xff"
     "Cd"},
    {"SentenceInvalidUtf8First", cmSentence,
     "\xff"
     "aB",
     "\xff"
     "Ab"},
    // A mode that is none of the four changes nothing.
    {"NoModeChosen", -1, "MiXeD", "MiXeD"},
    {"ModeBeyondTheList", 4, "MiXeD", "MiXeD"},
};

INSTANTIATE_TEST_SUITE_P(Table, LetterCaseTest, ::testing::ValuesIn(Cases),
                         [](const auto& row) { return std::string(row.param.Title); });

} // namespace
} // namespace quavine
