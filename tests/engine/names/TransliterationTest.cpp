// Strip accents and Latin letters: hand-written names, then ICU's own transliterators on names of
// many scripts in composed and decomposed form, bytes that are not UTF-8, and several threads.

#include "engine/names/Transliteration.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <vector>

namespace quavine {
namespace {

// Name is the input, Stripped what StripAccents must give and Latin what LatinLetters must give.
// They are plain byte strings, so a row can also hold bytes that are not UTF-8.
struct TWritten
{
    std::string Name;
    std::string Stripped;
    std::string Latin;
};

TEST(Transliteration, GivesTheExpectedNames)
{
    // The first two rows are the same name, once with composed letters and once with combining
    // marks after the base letter, and must come out alike. The half sign becomes " 1/2" with a
    // blank of its own, hence the two blanks in that row. In the last row the stray bytes pass
    // through while the letters between them are still converted. Its literals are split because
    // "\xffe" would be read as one escape, e being a hex digit.
    const TWritten names[] = {
        {"Crème brûlée", "Creme brulee", "Creme brulee"},
        {"Cre\u0300me bru\u0302le\u0301e", "Creme brulee", "Creme brulee"},
        {"straße Łódź", "strasse Lodz", "strasse Lodz"},
        {"Æsir Þór Œuvre", "AEsir THor OEuvre", "AEsir THor OEuvre"},
        // Other scripts and signs are the business of Latin letters alone.
        {"Ελλάδα", "Ελλάδα", "Ellada"},
        {"Москва 2024", "Москва 2024", "Moskva 2024"},
        {"東京", "東京", "dong jing"},
        {"café © ½", "cafe © ½", "cafe (C)  1/2"},
        {"plain ASCII_1.x", "plain ASCII_1.x", "plain ASCII_1.x"},
        {"", "", ""},
        {"\xff"
         "é\xfe"
         "Ж",
         "\xff"
         "e\xfe"
         "Ж",
         "\xff"
         "e\xfe"
         "Z"},
    };
    for (const TWritten& name : names) {
        EXPECT_EQ(StripAccents(name.Name), name.Stripped) << name.Name;
        EXPECT_EQ(LatinLetters(name.Name), name.Latin) << name.Name;
        // Asked again, the remembered answer is the same.
        EXPECT_EQ(LatinLetters(name.Name), name.Latin) << name.Name;
    }
}

std::string Utf8(const icu::UnicodeString& text)
{
    // toUTF8String appends to its argument, so the string has to start empty.
    std::string out;
    text.toUTF8String(out);
    return out;
}

/// ICU's transliterator of `id` run on the whole text at once.
std::string ByIcu(const char* id, const std::string& text)
{
    // ICU functions return at once when handed a status that already holds a failure, so it must
    // start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
        icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
    EXPECT_TRUE(U_SUCCESS(status)) << id;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    transliterator->transliterate(unicode);
    return Utf8(unicode);
}

// Brings `text` to NFC when `composed` is true and to NFD otherwise, so that names differing only
// in form can be compared or produced on purpose.
std::string Normalized(const std::string& text, bool composed)
{
    UErrorCode status = U_ZERO_ERROR;
    // Both calls return a shared instance that ICU owns, so it must not be deleted.
    const icu::Normalizer2* normalizer = composed ? icu::Normalizer2::getNFCInstance(status)
                                                  : icu::Normalizer2::getNFDInstance(status);
    return Utf8(normalizer->normalize(icu::UnicodeString::fromUTF8(text), status));
}

const std::vector<std::string>& ManyScripts()
{
    // Built on the first call and kept until the program ends, which is why handing out a
    // reference is sound.
    static const std::vector<std::string> names{"Ångström façade naïve",
                                                "Dvořák Šťastný",
                                                "Ærøskøbing",
                                                "Ğüşçı İstanbul",
                                                "Nguyễn Thị",
                                                "Ελληνικά ΟΔΟΣ",
                                                "Київ Ґанок",
                                                "Београд",
                                                "日本語のテキスト",
                                                "北京 上海",
                                                "한국어 문서",
                                                "עברית",
                                                "ქართული",
                                                "Հայերեն",
                                                "ไทย",
                                                "हिन्दी",
                                                "ﬁne ǅ ŉ",
                                                "1½ ¼ € ™ — «quote»"};
    return names;
}

TEST(Transliteration, AgreesWithIcuComposedOrDecomposed)
{
    for (const std::string& name : ManyScripts()) {
        const std::string composed = Normalized(name, true);
        // The filter lets Latin-ASCII touch only Latin letters and nonspacing marks, so other
        // scripts and signs such as the euro stay, as StripAccents must leave them.
        const std::string stripped =
            Normalized(ByIcu("[[:Latin:][:Mn:]] Latin-ASCII", composed), true);
        // Each step skips what is already ASCII. Any-Latin turns other scripts into Latin letters
        // first, then Latin-ASCII takes off the accents that this leaves.
        const std::string latin =
            Normalized(ByIcu("[^[:ASCII:]] Any-Latin; [^[:ASCII:]] Latin-ASCII", composed), true);
        // What is left of other scripts keeps the form it had.
        for (const bool asComposed : {true, false}) {
            const std::string form = Normalized(name, asComposed);
            // The expected text was worked out from the composed form alone, yet must hold for
            // both forms. Hangul given decomposed comes back decomposed, so the result is composed
            // before the comparison.
            EXPECT_EQ(Normalized(StripAccents(form), true), stripped) << form;
            EXPECT_EQ(Normalized(LatinLetters(form), true), latin) << form;
        }
    }
}

TEST(Transliteration, ThreadsAtOnceGetTheSameNames)
{
    std::vector<std::string> names;
    // 200 rounds over 18 names give 3600 entries, but i % 50 leaves only 900 different ones, so
    // every thread meets both new names and names asked before.
    for (int i = 0; i < 200; ++i)
        for (const std::string& name : ManyScripts())
            names.push_back(name + " " + std::to_string(i % 50));
    std::vector<std::string> alone;
    for (const std::string& name : names)
        alone.push_back(LatinLetters(name + "x"));
    // Sized before the threads start, because each one holds a reference to its own element. As no
    // two threads share a vector, appending needs no lock.
    std::vector<std::vector<std::string>> byThread(4);
    {
        // A jthread joins in its destructor, so the end of this block waits for all four before
        // the results are read.
        std::vector<std::jthread> threads;
        for (auto& results : byThread)
            threads.emplace_back([&names, &results] {
                for (const std::string& name : names)
                    results.push_back(LatinLetters(name + "x"));
            });
    }
    for (const auto& results : byThread)
        EXPECT_EQ(results, alone);
}

} // namespace
} // namespace quavine
