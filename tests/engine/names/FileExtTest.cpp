/*
 * Checks how a path is cut into base name and extension, and how paths to files beside the program
 * are made. The cutting functions take the folder delimiters as an argument, so Windows and POSIX
 * rules are both tested on one platform. Calls that leave the argument out use the default
 * delimiters, and the last test compares that form with the real path of the running test program.
 */
#include "engine/names/FileExt.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace quavine {
namespace {

// Base and Extension together give what follows the last folder delimiter in Name; the dot belongs
// to Extension.
struct PiecesCase
{
    std::string Name;
    std::string Base;
    std::string Extension;
};

// The trace carries the name because a failure in here reports the same line for every row.
void ExpectPieces(const PiecesCase& c, const TPathDelimiters& delimiters)
{
    SCOPED_TRACE("name: " + c.Name);
    EXPECT_EQ(ExtractBaseName(c.Name, delimiters), c.Base);
    EXPECT_EQ(ExtractExtension(c.Name, delimiters), c.Extension);
}

// Names without any folder delimiter cut the same way whatever the platform.
const PiecesCase BareNames[] = {
    {"report.txt", "report", ".txt"},
    {"archive.tar.gz", "archive.tar", ".gz"},
    {"README", "README", ""},
    {".profile", "", ".profile"},
    {"name.", "name", "."},
    {"a..b", "a.", ".b"},
    {"..", ".", "."},
    {"", "", ""},
    {"caf\xC3\xA9.\xC3\xA9t\xC3\xA9", "caf\xC3\xA9", ".\xC3\xA9t\xC3\xA9"},
    {"bad\xFF.t\xFFxt", "bad\xFF", ".t\xFFxt"},
};

// The cut is made at the last dot after the last delimiter, so the dot in "C:\dir.d\file" yields
// no extension. A colon is a delimiter too, which shortens "Meeting 12:30.txt" to "30".
TEST(FileExt, WindowsDelimiters)
{
    const PiecesCase withFolders[] = {
        {"C:\\dir\\file.txt", "file", ".txt"}, {"C:\\dir.d\\file", "file", ""},
        {"C:file.txt", "file", ".txt"},        {"dir\\", "", ""},
        {"Meeting 12:30.txt", "30", ".txt"},
    };
    for (const auto& c : BareNames)
        ExpectPieces(c, WindowsDelimiters);
    for (const auto& c : withFolders)
        ExpectPieces(c, WindowsDelimiters);
}

TEST(FileExt, PosixDelimitersKeepColonAndBackslash)
{
    const PiecesCase withFolders[] = {
        {"Meeting 12:30.txt", "Meeting 12:30", ".txt"},
        {"C:\\dir\\file.txt", "C:\\dir\\file", ".txt"},
        {"back\\slash", "back\\slash", ""},
        {"/home/u/dir.d/file", "file", ""},
        {"/home/u/file.tar.gz", "file.tar", ".gz"},
        {"dir/", "", ""},
    };
    for (const auto& c : BareNames)
        ExpectPieces(c, PosixDelimiters);
    for (const auto& c : withFolders)
        ExpectPieces(c, PosixDelimiters);
}

TEST(FileExt, BaseAndExtensionGiveBackTheBareName)
{
    for (const std::string name : {"a.b.c", ".x", "x.", "...", "plain", "sp ace .t x t"}) {
        EXPECT_EQ(ExtractBaseName(name) + ExtractExtension(name), name);
    }
}

// A delimiter is added unless the text already ends in one. Under Windows rules the colon counts,
// so "C:" stays as it is, while under POSIX rules "a:" gets a slash. Empty text becomes the
// delimiter alone.
TEST(FileExt, AddBackslash)
{
    EXPECT_EQ(AddBackslash("C:\\tools", WindowsDelimiters), "C:\\tools\\");
    EXPECT_EQ(AddBackslash("C:\\tools\\", WindowsDelimiters), "C:\\tools\\");
    EXPECT_EQ(AddBackslash("C:", WindowsDelimiters), "C:");
    EXPECT_EQ(AddBackslash("", WindowsDelimiters), "\\");
    EXPECT_EQ(AddBackslash("/usr/lib", PosixDelimiters), "/usr/lib/");
    EXPECT_EQ(AddBackslash("/usr/lib/", PosixDelimiters), "/usr/lib/");
    EXPECT_EQ(AddBackslash("a:", PosixDelimiters), "a:/");
    EXPECT_EQ(AddBackslash("", PosixDelimiters), "/");
}

// The program path is kept through its last delimiter and the rest is replaced by the file name,
// so a program directly in the root still gives "/QuavinEn.hlp".
TEST(FileExt, ProgramFolderFile)
{
    EXPECT_EQ(ProgramFolderFile("QuavinEn.hlp", "C:\\Apps\\Tool\\tool.exe", WindowsDelimiters),
              "C:\\Apps\\Tool\\QuavinEn.hlp");
    EXPECT_EQ(ProgramFolderFile("QuavinEn.hlp", "C:\\tool.exe", WindowsDelimiters),
              "C:\\QuavinEn.hlp");
    EXPECT_EQ(ProgramFolderFile("QuavinEn.hlp", "/opt/quavine/quavine", PosixDelimiters),
              "/opt/quavine/QuavinEn.hlp");
    EXPECT_EQ(ProgramFolderFile("QuavinEn.hlp", "/quavine", PosixDelimiters), "/QuavinEn.hlp");

    // The running test program, as the build placed it with every link in its path resolved:
    // its real folder, not the link it was started through nor the folder it was started from.
    const std::string self = std::filesystem::canonical(QUAVINE_TEST_PROGRAM).string();
    EXPECT_EQ(ProgramPath(), self);
    EXPECT_EQ(ProgramFolderFile("x.hlp"), self.substr(0, self.rfind('/') + 1) + "x.hlp");
}

} // namespace
} // namespace quavine
