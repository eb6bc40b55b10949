/*
 * Checks how ResolveStartPaths turns a list of paths into one folder to show, the names selected
 * in it, the paths left out and the paths that are missing. The first path that exists decides: a
 * folder is shown itself, while a file brings up its parent folder and is selected there, joined
 * by later files of that same folder. StartPathsTest gives each test the same small tree in a
 * temporary folder. The root test works on the machine's real root instead, and skips its second
 * half if no file lies there.
 */
#include "engine/fs/StartPaths.h"

#include "tests/engine/fixtures/FsFixtures.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using quavine::ResolveStartPaths;
using quavine::TStartPaths;
using quavine::test_support::TTempFolder;
using TStrings = std::vector<std::string>;

// Runs with the process's current folder moved, and moves it back.
class TCurrentFolder
{
public:
    // The old folder is stored before the move, so the destructor knows the way back. If chdir
    // fails, the exception leaves the object unbuilt and the destructor does not run, which is
    // right as nothing has moved.
    explicit TCurrentFolder(const std::string& folder)
    {
        // With a null buffer, glibc's getcwd allocates one of the needed size, which the caller
        // must free once the string has its copy.
        char* previous = ::getcwd(nullptr, 0);
        m_previous = previous;
        std::free(previous);
        if (::chdir(folder.c_str()) != 0)
            throw std::runtime_error("chdir failed");
    }
    // A destructor has no way to report a failure here, so the result is dropped openly.
    ~TCurrentFolder() { static_cast<void>(::chdir(m_previous.c_str())); }
    // A copy would move the process back a second time, perhaps in the middle of another test.
    TCurrentFolder(const TCurrentFolder&) = delete;
    TCurrentFolder& operator=(const TCurrentFolder&) = delete;

private:
    std::string m_previous;
};

// The tree has folder a with three files and folder b with one. All files are empty, as only paths
// matter here.
class StartPathsTest : public ::testing::Test
{
protected:
    StartPathsTest()
    {
        ::mkdir((m_root / "a").c_str(), 0755);
        ::mkdir((m_root / "b").c_str(), 0755);
        // The bytes ff and fe cannot occur in UTF-8, so the third name shows that names pass
        // through as raw bytes.
        for (const char* name : {"a/one.txt", "a/two.txt", "a/\xff\xfe name", "b/three.txt"})
            m_root.Write(name, "");
    }

    // Lets a test write *this / "a" for the full path of something in the tree.
    std::string operator/(const std::string& name) const { return m_root / name; }
    const std::string& Root() const { return m_root.Path(); }

    // Keeps the order of Missing, so a test can compare all error codes at once.
    static std::vector<int> Errors(const TStartPaths& start)
    {
        std::vector<int> errors;
        for (const auto& missing : start.Missing)
            errors.push_back(missing.Error);
        return errors;
    }

private:
    TTempFolder m_root;
};

TEST_F(StartPathsTest, AFolderIsShownAsItIsWrittenTheOneWay)
{
    // The detour through ".." and the trailing "./" must both vanish from the folder shown.
    const TStrings paths{*this / "a/../a/./"};
    const TStartPaths start = ResolveStartPaths(paths);
    EXPECT_EQ(start.Folder, *this / "a");
    EXPECT_TRUE(start.Selected.empty());
    EXPECT_TRUE(start.Missing.empty());
    EXPECT_TRUE(start.LeftOut.empty());
}

TEST_F(StartPathsTest, FilesOfOneFolderAreSelectedOnceInTheOrderGiven)
{
    // The third path reaches folder a by way of b, and the fourth names two.txt again with a
    // doubled slash. Paths are thus compared after tidying: four paths give three selected names.
    const TStrings paths{*this / "a/two.txt", *this / "a/\xff\xfe name", *this / "b/../a/one.txt",
                         *this / "a//two.txt"};
    const TStartPaths start = ResolveStartPaths(paths);
    EXPECT_EQ(start.Folder, *this / "a");
    EXPECT_EQ(start.Selected, (TStrings{"two.txt", "\xff\xfe name", "one.txt"}));
    EXPECT_TRUE(start.LeftOut.empty());
}

TEST_F(StartPathsTest, RelativePathsAreTakenFromTheCurrentFolder)
{
    // Lives until the end of the test body, so the process has left the tree before the fixture
    // removes it.
    const TCurrentFolder current(*this / "a");
    const TStartPaths start = ResolveStartPaths(TStrings{"one.txt", "./two.txt", "../b"});
    EXPECT_EQ(start.Folder, *this / "a");
    EXPECT_EQ(start.Selected, (TStrings{"one.txt", "two.txt"}));
    // A path left out is handed back as it was given, not made absolute.
    EXPECT_EQ(start.LeftOut, TStrings{"../b"});

    const TStartPaths folder = ResolveStartPaths(TStrings{"."});
    EXPECT_EQ(folder.Folder, *this / "a");
}

TEST_F(StartPathsTest, TheFirstFileDecidesAndEverythingElseIsLeftOut)
{
    // Once b/three.txt has chosen folder b, a file elsewhere, another folder and even the parent
    // of b are all left out.
    const TStrings paths{*this / "b/three.txt", *this / "a/one.txt", *this / "a", Root()};
    const TStartPaths start = ResolveStartPaths(paths);
    EXPECT_EQ(start.Folder, *this / "b");
    EXPECT_EQ(start.Selected, TStrings{"three.txt"});
    EXPECT_EQ(start.LeftOut, (TStrings{*this / "a/one.txt", *this / "a", Root()}));
}

TEST_F(StartPathsTest, AfterAFolderEverythingIsLeftOut)
{
    const TStrings paths{*this / "a", *this / "a/one.txt", *this / "b"};
    const TStartPaths start = ResolveStartPaths(paths);
    EXPECT_EQ(start.Folder, *this / "a");
    EXPECT_TRUE(start.Selected.empty());
    // Even a/one.txt, which lies in the folder shown, is left out: only a file in the deciding
    // place starts a selection.
    EXPECT_EQ(start.LeftOut, (TStrings{*this / "a/one.txt", *this / "b"}));
}

TEST_F(StartPathsTest, MissingPathsAreNamedAndPassedOver)
{
    // Three kinds of missing path: one that does not exist, a file with a trailing slash, which
    // asks for a folder and so gives ENOTDIR, and an empty path, which gives ENOENT. The valid
    // path after them still decides.
    const TStrings paths{*this / "gone", *this / "a/one.txt/", "", *this / "b/three.txt"};
    const TStartPaths start = ResolveStartPaths(paths);
    ASSERT_EQ(start.Missing.size(), 3U);
    EXPECT_EQ(start.Missing[0].Path, *this / "gone");
    EXPECT_EQ(start.Missing[1].Path, *this / "a/one.txt/");
    EXPECT_EQ(Errors(start), (std::vector<int>{ENOENT, ENOTDIR, ENOENT}));
    EXPECT_EQ(start.Folder, *this / "b");
    EXPECT_EQ(start.Selected, TStrings{"three.txt"});

    // With no path that exists, the folder stays empty, so a caller has to be ready for that.
    const TStartPaths none = ResolveStartPaths(TStrings{*this / "gone"});
    EXPECT_TRUE(none.Folder.empty());
    EXPECT_TRUE(none.Selected.empty());
}

TEST_F(StartPathsTest, LinksCountAsWhatTheFileListShows)
{
    // Link targets are resolved from the folder that holds the link, so "../b" in a leads to b,
    // while "nowhere" leads to nothing. The dangling link still counts as an entry that can be
    // selected.
    ASSERT_EQ(::symlink("nowhere", (*this / "a/dangling").c_str()), 0);
    ASSERT_EQ(::symlink("../b", (*this / "a/to-b").c_str()), 0);

    const TStartPaths dangling = ResolveStartPaths(TStrings{*this / "a/dangling"});
    EXPECT_EQ(dangling.Folder, *this / "a");
    EXPECT_EQ(dangling.Selected, TStrings{"dangling"});

    // A link to a folder opens like the folder, under the link's own path.
    const TStartPaths linked = ResolveStartPaths(TStrings{*this / "a/to-b"});
    EXPECT_EQ(linked.Folder, *this / "a/to-b");
    EXPECT_TRUE(linked.Selected.empty());
}

TEST(StartPathsRootTest, TheRootAndItsFilesAreShownInTheRoot)
{
    EXPECT_EQ(ResolveStartPaths(TStrings{"/"}).Folder, "/");
    // POSIX lets a system give a path with exactly two leading slashes a meaning of its own; here
    // it must come out as the plain root.
    EXPECT_EQ(ResolveStartPaths(TStrings{"//"}).Folder, "/");

    std::string file;
    for (const auto& entry : std::filesystem::directory_iterator("/")) {
        // is_directory follows links, so a link to a folder, as /bin often is, is passed over.
        if (!entry.is_directory()) {
            file = entry.path().string();
            break;
        }
    }
    if (file.empty())
        GTEST_SKIP() << "no file at the root of this machine";
    const TStartPaths start = ResolveStartPaths(TStrings{file});
    EXPECT_EQ(start.Folder, "/");
    // Dropping the first character removes the slash: "/x" is selected as "x".
    EXPECT_EQ(start.Selected, TStrings{file.substr(1)});
}

} // namespace
