/*
 * Checks upper-casing by exFAT's table, for whole UTF-8 names and for single code points. The
 * first test folds both spellings of a pair with UpCaseNameByTable and compares the results, so it
 * shows which names the table treats as one. The second compares the folded text itself, since two
 * spellings could agree on a wrong result.
 */
#include "engine/names/UpCaseTable.h"

#include <gtest/gtest.h>
#include <string>

namespace quavine {
namespace {

// Same tells whether both spellings must fold to the same bytes. Title only labels a failure.
struct TSpellings
{
    const char* Title;
    std::string First;
    std::string Second;
    bool Same;
};

// Pairs where exFAT's table and Unicode's case rules part ways, and a few where they agree.
const TSpellings Spellings[] = {
    {"ASCII letters", "Report.TXT", "rEPORT.txt", true},
    {"Latin-1 letters", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},
    {"y with diaeresis leaves Latin-1 to upper-case", "\xC3\xBF", "\xC5\xB8", true},
    {"final and plain sigma and capital sigma", "\xCF\x82\xCF\x83", "\xCE\xA3\xCE\xA3", true},
    {"dz with caron and its capital", "\xC7\x86", "\xC7\x84", true},
    {"Greek alpha with ypogegrammeni and with prosgegrammeni", "\xE1\xBE\xB3", "\xE1\xBE\xBC",
     true},
    {"sharp s and capital sharp s", "\xC3\x9F", "\xE1\xBA\x9E", false},
    {"sharp s and SS", "\xC3\x9F", "SS", false},
    {"Kelvin sign and K", "\xE2\x84\xAA", "K", false},
    {"Kelvin sign and k", "\xE2\x84\xAA", "k", false},
    {"long s and S", "\xC5\xBF", "S", false},
    {"Angstrom sign and A with ring", "\xE2\x84\xAB", "\xC3\x85", false},
    {"dz with caron and its title case", "\xC7\x86", "\xC7\x85", false},
    {"capital DZ with caron and its title case", "\xC7\x84", "\xC7\x85", false},
    {"dotless i and I", "\xC4\xB1", "I", false},
    {"capital I with dot and i", "\xC4\xB0", "i", false},
    {"composed and decomposed e acute", "\xC3\xA9", "e\xCC\x81", false},
    {"Deseret letters, beyond one UTF-16 unit", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},
    {"bytes that are not UTF-8 stay as they are", "a\xFF\xC3", "A\xFF\xC3", true},
    {"nor are they folded as Latin-1", "\xE9", "\xC9", false},
};

TEST(UpCaseTable, TellsSpellingsApartAsExfatDoes)
{
    for (const TSpellings& pair : Spellings) {
        SCOPED_TRACE(pair.Title);
        // Comparing the equality with Same checks both directions: pairs marked false have to stay
        // different after folding, as "ß" and "SS" do.
        EXPECT_EQ(UpCaseNameByTable(pair.First) == UpCaseNameByTable(pair.Second), pair.Same);
    }
}

TEST(UpCaseTable, GivesUpperCaseInUtf8WhateverTheLength)
{
    // The letters around the two-byte é must be folded as well, and é becomes É, also two bytes.
    EXPECT_EQ(UpCaseNameByTable("a\xC3\xA9z"), "A\xC3\x89Z");
    // U+1FB3 is three bytes, and so is U+1FBC; U+00FF is two, U+0178 two.
    EXPECT_EQ(UpCaseNameByTable("\xE1\xBE\xB3.\xC3\xBF"), "\xE1\xBE\xBC.\xC5\xB8");
    // Sharp s maps to itself, which is why the pairs above keep it apart from both its capital and
    // SS.
    EXPECT_EQ(UpCaseByTable(U'\u00DF'), U'\u00DF');
    EXPECT_EQ(UpCaseByTable(U'\uFF41'), U'\uFF21'); // fullwidth a, near the table's end
    // The largest value one UTF-16 unit can hold, so it probes the upper edge of the range. It has
    // no upper case and stays as it is.
    EXPECT_EQ(UpCaseByTable(U'\uFFFF'), U'\uFFFF');
}

} // namespace
} // namespace quavine
