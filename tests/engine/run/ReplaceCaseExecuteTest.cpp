// The Replace and Case pages through Execute, on real folders: the extension is put back, a
// pattern that cannot run touches nothing.

#include "engine/fs/PosixFileSystem.h"
#include "engine/run/Executor.h"
#include "tests/engine/fixtures/FsFixtures.h"

#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quavine {
namespace {

using quavine::test_support::TTempFolder;
using TContents = std::map<std::string, std::string>;

struct TOutcome
{
    TContents After;
    TExecuteResult Result;
    int Beeps = 0;
};

/// Every name a file holding its own name, all of them selected, one run of the page.
TOutcome RunOn(const std::vector<std::string>& names, std::int32_t operation,
               const TParameters& parameters)
{
    TTempFolder dir;
    for (const std::string& name : names)
        dir.Write(name, name);
    const std::vector<std::uint8_t> selected(names.size(), 1);
    TPosixFileSystem fs;
    TOutcome outcome;
    outcome.Result = Execute({dir.Path(), names, selected, operation, parameters}, fs,
                             [&outcome] { ++outcome.Beeps; });
    outcome.After = dir.Contents();
    EXPECT_EQ(outcome.Beeps, outcome.Result.Beeps);
    return outcome;
}

TParameters ReplacePage(const std::string& find, const std::string& with, bool regex)
{
    TParameters p;
    p.ReplaceFind = find;
    p.ReplaceWith = with;
    p.ReplaceRegularExpression = regex;
    p.ReplaceAll = true;
    return p;
}

TEST(ReplaceCaseExecute, ReplaceWorksOnTheBaseNameAndPutsTheExtensionBack)
{
    const TOutcome run = RunOn({"JPG_one.JPG", "IMG_002.jpg", "notes.txt"}, opReplace,
                               ReplacePage("^(img|jpg)_(.*)", "$2-$1", true));
    const TContents after{
        {"one-JPG.JPG", "JPG_one.JPG"}, {"002-IMG.jpg", "IMG_002.jpg"}, {"notes.txt", "notes.txt"}};
    EXPECT_EQ(run.After, after);
    EXPECT_EQ(run.Beeps, 0);
}

TEST(ReplaceCaseExecute, ReplacementThatEmptiesTheBaseName)
{
    // Without an extension nothing is left, which the file system refuses; with one, the
    // extension alone is the new name.
    const TOutcome run = RunOn({"draft", "draft.txt"}, opReplace, ReplacePage("draft", "", false));
    const TContents after{{"draft", "draft"}, {".txt", "draft.txt"}};
    EXPECT_EQ(run.After, after);
    EXPECT_EQ(run.Beeps, 1);
}

TEST(ReplaceCaseExecute, InvalidPatternBeepsOnceAndTouchesNothing)
{
    // A pattern the library refuses, and a replacement naming a group the pattern lacks.
    const std::pair<const char*, const char*> texts[] = {{"(IMG", "x"}, {"(IMG)", "$9"}};
    for (const auto& [find, with] : texts) {
        const TOutcome run = RunOn({"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg"}, opReplace,
                                   ReplacePage(find, with, true));
        const TContents after{
            {"IMG_1.jpg", "IMG_1.jpg"}, {"IMG_2.jpg", "IMG_2.jpg"}, {"IMG_3.jpg", "IMG_3.jpg"}};
        EXPECT_EQ(run.After, after) << find;
        EXPECT_EQ(run.Beeps, 1) << find;
        EXPECT_TRUE(run.Result.Files.empty()) << find;
    }
}

TEST(ReplaceCaseExecute, NameTheMatcherGivesUpOnIsRefusedAlone)
{
    // Nested quantifiers before a "c" that breaks the run: even 16 letters cost the matcher
    // more than a name may.
    for (const std::size_t letters : {16U, 40U}) {
        const std::string hard = std::string(letters, 'a') + "cb";
        const TOutcome run =
            RunOn({hard + ".txt", "aab.txt"}, opReplace, ReplacePage("(a+)+b", "x", true));
        const TContents after{{hard + ".txt", hard + ".txt"}, {"x.txt", "aab.txt"}};
        EXPECT_EQ(run.After, after);
        EXPECT_EQ(run.Beeps, 1);
        ASSERT_EQ(run.Result.Files.size(), 2U);
        EXPECT_EQ(run.Result.Files[0].Error, TooCostlyError) << letters;
        EXPECT_EQ(run.Result.Files[0].NewName, "") << letters;
    }
}

TEST(ReplaceCaseExecute, CaseKeepsExtensionsAndDotFiles)
{
    const std::vector<std::string> names{"ÉTÉ.JPG", "README", ".bashrc", "straße.Txt"};
    TParameters p;
    p.CaseMode = cmUpper;
    TOutcome run = RunOn(names, opCase, p);
    EXPECT_EQ(run.After, (TContents{{"ÉTÉ.JPG", "ÉTÉ.JPG"},
                                    {"README", "README"},
                                    {".bashrc", ".bashrc"},
                                    {"STRASSE.Txt", "straße.Txt"}}));
    EXPECT_EQ(run.Beeps, 0);

    p.CaseMode = cmLower;
    run = RunOn(names, opCase, p);
    EXPECT_EQ(run.After, (TContents{{"été.JPG", "ÉTÉ.JPG"},
                                    {"readme", "README"},
                                    {".bashrc", ".bashrc"},
                                    {"straße.Txt", "straße.Txt"}}));
    EXPECT_EQ(run.Beeps, 0);
}

TEST(ReplaceCaseExecute, CaseWithTheExtension)
{
    const std::vector<std::string> names{"IMG_0001.JPG", "my PHOTO.JPG", "README", ".BASHRC",
                                         "Été.Tar.GZ"};
    const struct
    {
        std::int32_t Mode;
        TContents After;
    } cases[] = {
        {cmLower,
         {{"img_0001.jpg", "IMG_0001.JPG"},
          {"my photo.jpg", "my PHOTO.JPG"},
          {"readme", "README"},
          {".bashrc", ".BASHRC"},
          {"été.tar.gz", "Été.Tar.GZ"}}},
        {cmUpper,
         {{"IMG_0001.JPG", "IMG_0001.JPG"},
          {"MY PHOTO.JPG", "my PHOTO.JPG"},
          {"README", "README"},
          {".BASHRC", ".BASHRC"},
          {"ÉTÉ.TAR.GZ", "Été.Tar.GZ"}}},
        // Title and Sentence case give the extension in lower case.
        {cmTitle,
         {{"Img_0001.jpg", "IMG_0001.JPG"},
          {"My Photo.jpg", "my PHOTO.JPG"},
          {"Readme", "README"},
          {".bashrc", ".BASHRC"},
          {"Été.Tar.gz", "Été.Tar.GZ"}}},
        {cmSentence,
         {{"Img_0001.jpg", "IMG_0001.JPG"},
          {"My photo.jpg", "my PHOTO.JPG"},
          {"Readme", "README"},
          {".bashrc", ".BASHRC"},
          {"Été.tar.gz", "Été.Tar.GZ"}}},
    };
    for (const auto& c : cases) {
        TParameters p;
        p.CaseMode = c.Mode;
        p.CaseExtension = npNameAndExtension;
        const TOutcome run = RunOn(names, opCase, p);
        EXPECT_EQ(run.After, c.After) << c.Mode;
        EXPECT_EQ(run.Beeps, 0) << c.Mode;
    }
}

TEST(ReplaceCaseExecute, ReplaceWithTheExtension)
{
    TParameters p = ReplacePage("\\.jpe?g$", ".jpg", true);
    p.ReplaceExtension = npNameAndExtension;
    TOutcome run = RunOn({"a.JPEG", "b.jpg", "c.jpeg.txt"}, opReplace, p);
    EXPECT_EQ(run.After,
              (TContents{{"a.jpg", "a.JPEG"}, {"b.jpg", "b.jpg"}, {"c.jpeg.txt", "c.jpeg.txt"}}));
    EXPECT_EQ(run.Beeps, 0);

    // Off, the same pattern never sees the extension.
    p.ReplaceExtension = npName;
    run = RunOn({"a.JPEG"}, opReplace, p);
    EXPECT_EQ(run.After, (TContents{{"a.JPEG", "a.JPEG"}}));

    // The rules for names stay: nothing left, or an extension alone, is refused untouched;
    // so is a name too long for the file system.
    p = ReplacePage("^([^.]*)(.*)$", "", true);
    p.ReplaceExtension = npNameAndExtension;
    run = RunOn({"photo.jpg"}, opReplace, p);
    EXPECT_EQ(run.After, (TContents{{"photo.jpg", "photo.jpg"}}));
    EXPECT_EQ(run.Beeps, 1);
    p = ReplacePage("^([^.]*)(.*)$", "$2", true);
    p.ReplaceExtension = npNameAndExtension;
    run = RunOn({"photo.jpg"}, opReplace, p);
    EXPECT_EQ(run.After, (TContents{{"photo.jpg", "photo.jpg"}}));
    EXPECT_EQ(run.Beeps, 1);
    p = ReplacePage("\\.txt$", "." + std::string(300, 'x'), true);
    p.ReplaceExtension = npNameAndExtension;
    run = RunOn({"notes.txt"}, opReplace, p);
    EXPECT_EQ(run.After, (TContents{{"notes.txt", "notes.txt"}}));
    EXPECT_EQ(run.Beeps, 1);
}

TEST(ReplaceCaseExecute, TheExtensionAlone)
{
    const std::vector<std::string> names{"IMG_0001.JPG", "README", ".BASHRC", "Été.Tar.GZ",
                                         "notes.tmp"};
    const auto casePage = [](std::int32_t mode) {
        TParameters p;
        p.CaseMode = mode;
        p.CaseExtension = npExtension;
        return p;
    };
    TParameters upper = ReplacePage("^(jpe?g|gz)$", "\\U$0", true);
    upper.ReplaceExtension = npExtension;
    // An extension replaced by nothing takes its dot with it.
    TParameters away = ReplacePage("tmp", "", false);
    away.ReplaceExtension = npExtension;
    const struct
    {
        const char* Title;
        std::int32_t Operation;
        TParameters Page;
        TContents After;
    } cases[] = {
        // The base name keeps its letters; a name without an extension, or with nothing before
        // its dot, has none to change.
        {"lower case",
         opCase,
         casePage(cmLower),
         {{"IMG_0001.jpg", "IMG_0001.JPG"},
          {"README", "README"},
          {".BASHRC", ".BASHRC"},
          {"Été.Tar.gz", "Été.Tar.GZ"},
          {"notes.tmp", "notes.tmp"}}},
        {"title case gives lower case",
         opCase,
         casePage(cmTitle),
         {{"IMG_0001.jpg", "IMG_0001.JPG"},
          {"README", "README"},
          {".BASHRC", ".BASHRC"},
          {"Été.Tar.gz", "Été.Tar.GZ"},
          {"notes.tmp", "notes.tmp"}}},
        {"replace sees the extension without its dot",
         opReplace,
         upper,
         {{"IMG_0001.JPG", "IMG_0001.JPG"},
          {"README", "README"},
          {".BASHRC", ".BASHRC"},
          {"Été.Tar.GZ", "Été.Tar.GZ"},
          {"notes.tmp", "notes.tmp"}}},
        {"replace by nothing",
         opReplace,
         away,
         {{"IMG_0001.JPG", "IMG_0001.JPG"},
          {"README", "README"},
          {".BASHRC", ".BASHRC"},
          {"Été.Tar.GZ", "Été.Tar.GZ"},
          {"notes", "notes.tmp"}}},
    };
    for (const auto& c : cases) {
        const TOutcome run = RunOn(names, c.Operation, c.Page);
        EXPECT_EQ(run.After, c.After) << c.Title;
        EXPECT_EQ(run.Beeps, 0) << c.Title;
    }
    // A pattern that finds the empty text gives no extension to a name without one.
    TParameters empty = ReplacePage("^", "x", true);
    empty.ReplaceExtension = npExtension;
    const TOutcome none = RunOn({"README", ".BASHRC", "a.b"}, opReplace, empty);
    EXPECT_EQ(none.After,
              (TContents{{"README", "README"}, {".BASHRC", ".BASHRC"}, {"a.xb", "a.b"}}));
    // Replace ignores case unless told: "JPG" and "GZ" match lower-case patterns.
    upper.ReplaceMatchCase = false;
    upper.ReplaceWith = "\\L$0";
    const TOutcome lowered = RunOn({"a.JPG", "b.Jpeg", "c.GZ.txt"}, opReplace, upper);
    EXPECT_EQ(lowered.After,
              (TContents{{"a.jpg", "a.JPG"}, {"b.jpeg", "b.Jpeg"}, {"c.GZ.txt", "c.GZ.txt"}}));
}

TEST(ReplaceCaseExecute, LettersWrittenAnewOnTheCasePage)
{
    const auto page = [](std::int32_t mode, bool strip, bool latin, std::int32_t part = npName) {
        TParameters p;
        p.CaseMode = mode;
        p.CaseStripAccents = strip;
        p.CaseLatin = latin;
        p.CaseExtension = part;
        return p;
    };
    const struct
    {
        const char* Title;
        TParameters Page;
        std::vector<std::string> Names;
        TContents After;
        int Beeps;
    } cases[] = {
        {"strip accents as it is",
         page(cmAsItIs, true, false),
         {"Crème Brûlée.JPG", "Cre\u0300me.txt", "Москва.txt", "plain.txt"},
         {{"Creme Brulee.JPG", "Crème Brûlée.JPG"},
          {"Creme.txt", "Cre\u0300me.txt"},
          {"Москва.txt", "Москва.txt"},
          {"plain.txt", "plain.txt"}},
         0},
        {"latin letters in title case",
         page(cmTitle, false, true),
         {"москва центр.txt", "東京.jpg", "Ελλάδα.png"},
         {{"Moskva Centr.txt", "москва центр.txt"},
          {"Dong Jing.jpg", "東京.jpg"},
          {"Ellada.png", "Ελλάδα.png"}},
         0},
        {"latin letters of the whole name",
         page(cmLower, false, true, npNameAndExtension),
         {"Фото.ЖПГ"},
         {{"foto.zpg", "Фото.ЖПГ"}},
         0},
        // A name that would hold "/" is refused untouched.
        {"a slash",
         page(cmAsItIs, false, true),
         {"½ cup.txt", "ok.txt"},
         {{"½ cup.txt", "½ cup.txt"}, {"ok.txt", "ok.txt"}},
         1},
    };
    for (const auto& c : cases) {
        const TOutcome run = RunOn(c.Names, opCase, c.Page);
        EXPECT_EQ(run.After, c.After) << c.Title;
        EXPECT_EQ(run.Beeps, c.Beeps) << c.Title;
    }
}

} // namespace
} // namespace quavine
