/*
 * Checks the names given to temporary files and the clearing away of copies left behind. Names are
 * made by NewTemporaryName and recognised by IsTemporaryName, each for one kind only. The second
 * test fills a folder with entries that resemble leftovers and demands that RemoveLeftoverCopies
 * deletes just the one real leftover.
 */
#include "engine/fs/TemporaryNames.h"

#include "tests/engine/fixtures/FsFixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using quavine::IsTemporaryName;
using quavine::NewTemporaryName;
using quavine::TTemporaryKind;
using quavine::test_support::TTempFolder;

// The near misses are the bare prefix, a real name with one character more or fewer, one with an
// extension, one with capital hex digits and one without its leading dot.
TEST(TemporaryNamesTest, NamesAreHiddenDistinctAndKnownByTheirKindOnly)
{
    const std::string copy = NewTemporaryName(TTemporaryKind::tkCopy);
    const std::string rename = NewTemporaryName(TTemporaryKind::tkRename);
    EXPECT_EQ(copy.front(), '.');
    EXPECT_TRUE(IsTemporaryName(copy, TTemporaryKind::tkCopy));
    EXPECT_FALSE(IsTemporaryName(copy, TTemporaryKind::tkRename));
    EXPECT_TRUE(IsTemporaryName(rename, TTemporaryKind::tkRename));
    EXPECT_FALSE(IsTemporaryName(rename, TTemporaryKind::tkCopy));
    EXPECT_NE(NewTemporaryName(TTemporaryKind::tkCopy), copy);

    // A user's names that come close are not ours.
    const std::string close[] = {".quavine-copy-", ".quavine-copy-notes.txt",
                                 copy + "0",       copy.substr(0, copy.size() - 1),
                                 copy + ".txt",    ".quavine-copy-0123456789ABCDEF",
                                 copy.substr(1)};
    for (const std::string& name : close)
        EXPECT_FALSE(IsTemporaryName(name, TTemporaryKind::tkCopy)) << name;
}

// Most entries carry a genuine copy name but differ in one respect: locked, a folder, a symbolic
// link, a pipe, or a file with a second hard link. A rename's temporary name must stay too, since
// it may hold the user's only data.
TEST(TemporaryNamesTest, OnlyUnlockedLeftoverCopiesAreRemoved)
{
    TTempFolder dir;
    const std::string leftover = NewTemporaryName(TTemporaryKind::tkCopy);
    const std::string inUse = NewTemporaryName(TTemporaryKind::tkCopy);
    const std::string asFolder = NewTemporaryName(TTemporaryKind::tkCopy);
    const std::string asLink = NewTemporaryName(TTemporaryKind::tkCopy);
    const std::string asPipe = NewTemporaryName(TTemporaryKind::tkCopy);
    const std::string linked = NewTemporaryName(TTemporaryKind::tkCopy);
    const std::string renaming = NewTemporaryName(TTemporaryKind::tkRename);
    dir.Write(leftover, "partial");
    dir.Write(inUse, "being written");
    dir.Write(".quavine-copy-notes.txt", "the user's");
    // Matches the pattern, and no copy of the program's made it.
    const std::string lookAlike = ".quavine-copy-0123456789abcdef";
    dir.Write(lookAlike, "the user's look-alike");
    dir.Write(renaming, "a user's file on its way to a new name");
    dir.Write("target", "t");
    dir.Write("other name", "x");
    ASSERT_EQ(::mkdir((dir / asFolder).c_str(), 0755), 0);
    ASSERT_EQ(::symlink("target", (dir / asLink).c_str()), 0);
    // Opening a pipe for reading normally waits for a writer, so this entry also shows that the
    // clearing does not hang.
    ASSERT_EQ(::mkfifo((dir / asPipe).c_str(), 0600), 0);
    ASSERT_EQ(::link((dir / "other name").c_str(), (dir / linked).c_str()), 0);
    // A flock lock belongs to the open file, not to the process, so a lock held here also counts
    // against another open of the file in this same process.
    const int held = ::open((dir / inUse).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    const int folder = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    // Must run while held is still open, because closing it gives up the lock. The result is the
    // number of files removed.
    EXPECT_EQ(quavine::RemoveLeftoverCopies(folder), 1);
    ::close(folder);
    ::close(held);

    // Ten of the eleven entries remain. They are sorted because Entries returns names in order.
    std::vector<std::string> expected{
        inUse,    asFolder,     asLink,   asPipe, linked, renaming, ".quavine-copy-notes.txt",
        "target", "other name", lookAlike};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Entries(), expected);
}

} // namespace
