/*
 * Tests listing, renaming and copying of TPosixFileSystem on real files in a temporary folder.
 * Four of its system calls go through wrappers that pass on to the system unless g_Injected tells
 * them to fail, which is how a test forces a fallback or breaks a copy halfway. The fixture clears
 * that shared state before each test; the parameterized fixtures then set the failures of their
 * road, so one set of expectations is run against each way of doing the work. Most tests check the
 * returned errno and then what the folder holds, since a refused operation must leave nothing
 * behind.
 */
#include "FsFixtures.h"
#include "engine/PosixFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using quavine::TPosixCalls;
using quavine::TPosixFileSystem;
using quavine::test_support::TTempFolder;

/// What the injected system calls do; reset before every test.
struct TInjected
{
    // Counts refused calls too, so 0 proves that a rename was settled without asking the system.
    int RenameCalls = 0;
    int RenameError = 0;       ///< renameat2 refuses with this before doing anything
    int TmpFileError = 0;      ///< O_TMPFILE opens refuse with this
    int CopyRangeError = 0;    ///< copy_file_range refuses with this ...
    size_t CopyRangeAfter = 0; ///< ... once this many bytes went through it
    int WriteError = 0;        ///< write refuses with this ...
    size_t WriteAfter = 0;     ///< ... once this many bytes went through it
    // Running totals that Budget compares with the two limits above; they grow across calls until
    // a test or SetUp clears them.
    size_t CopiedByRange = 0;
    size_t Written = 0;
};
// Global because the wrappers are plain function pointers and have no object to read their orders
// from.
TInjected g_Injected;

int InjectedRenameat2(int oldDir, const char* oldName, int newDir, const char* newName,
                      unsigned flags)
{
    ++g_Injected.RenameCalls;
    if (g_Injected.RenameError != 0) {
        errno = g_Injected.RenameError;
        return -1;
    }
    return ::renameat2(oldDir, oldName, newDir, newName, flags);
}

int InjectedOpenat(int dir, const char* name, int flags, mode_t mode)
{
    // O_TMPFILE contains the bits of O_DIRECTORY on Linux, so the whole mask is compared; a plain
    // non-zero test would also catch the opening of folders.
    if ((flags & O_TMPFILE) == O_TMPFILE && g_Injected.TmpFileError != 0) {
        errno = g_Injected.TmpFileError;
        return -1;
    }
    return ::openat(dir, name, flags, mode);
}

/// Lets `length` bytes through at most up to the budget, then fails with `error`.
bool Budget(int error, size_t after, size_t done, size_t& length)
{
    // No error set means no limit: the length goes through unchanged.
    if (error == 0)
        return true;
    if (done >= after) {
        errno = error;
        return false;
    }
    // Shortens the call that would cross the limit, so the failure comes at an exact byte. With a
    // limit of 65536 and 0 done, a request for 262144 is cut to 65536; the next call finds done
    // equal to the limit and fails. A limit of 0 refuses the first call.
    length = std::min(length, after - done);
    return true;
}

ssize_t InjectedCopyFileRange(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t length,
                              unsigned flags)
{
    if (!Budget(g_Injected.CopyRangeError, g_Injected.CopyRangeAfter, g_Injected.CopiedByRange,
                length))
        return -1;
    const ssize_t done = ::copy_file_range(in, inOffset, out, outOffset, length, flags);
    // A failed call returns -1, which as size_t would wrap to a huge total, so just positive
    // results are added.
    if (done > 0)
        g_Injected.CopiedByRange += static_cast<size_t>(done);
    return done;
}

ssize_t InjectedWrite(int fd, const void* buffer, size_t length)
{
    if (!Budget(g_Injected.WriteError, g_Injected.WriteAfter, g_Injected.Written, length))
        return -1;
    const ssize_t done = ::write(fd, buffer, length);
    if (done > 0)
        g_Injected.Written += static_cast<size_t>(done);
    return done;
}

TPosixCalls InjectedCalls()
{
    // Starts from the real calls, so whatever is not replaced here still reaches the system.
    TPosixCalls calls = TPosixCalls::System();
    calls.Renameat2 = &InjectedRenameat2;
    calls.Openat = &InjectedOpenat;
    calls.CopyFileRange = &InjectedCopyFileRange;
    calls.Write = &InjectedWrite;
    return calls;
}

// Repeatable letters whose 26-byte cycle is moved on by one every 251 bytes, so that data shifted
// or repeated by a block is likely to differ. Index 0 gives 'a', index 1 gives 'h', and index 251
// gives (1757 + 1) % 26 = 16, which is 'q'.
std::string Pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// Uses lstat, so a symbolic link is described itself, not its target. A failure is recorded
// against the test and the zeroed structure is returned.
struct stat StatOf(const std::string& path)
{
    struct stat status
    {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// GoogleTest builds a new fixture for each test, so the folder and the file system object start
// fresh; g_Injected outlives them and has to be cleared in SetUp.
class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override { g_Injected = {}; }

    TTempFolder m_Dir;
    TPosixFileSystem m_Fs{InjectedCalls()};
};

// A link is judged by its target: the one to a folder is left out with the folder itself, while a
// link to a file, a dangling link and a pipe are listed. The name with the byte 0xe9 is not valid
// UTF-8 and must come back byte for byte.
TEST_F(FileSystemTest, ListsEveryEntryThatIsNotAFolder)
{
    m_Dir.Write("b.txt", "b");
    m_Dir.Write(".hidden", "h");
    m_Dir.Write("caf\xe9.txt", "latin-1 name");
    ASSERT_EQ(::mkdir((m_Dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("sub", (m_Dir / "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("b.txt", (m_Dir / "to-file").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (m_Dir / "dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((m_Dir / "pipe").c_str(), 0644), 0);

    const quavine::TListing listing = m_Fs.ListFolder(m_Dir.Path());
    std::vector<std::string> names = listing.Names;
    // Sorted because a folder is read in no particular order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(listing.Error, 0);
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "b.txt", "caf\xe9.txt", "dangling",
                                               "pipe", "to-file"}));
}

// A missing path and a path to a plain file must give different errors, both with no names, so a
// failed listing can be told from an empty folder.
TEST_F(FileSystemTest, FolderThatCannotBeReadIsAnError)
{
    m_Dir.Write("plain", "x");
    const struct
    {
        std::string Path;
        int Error;
    } cases[] = {{m_Dir / "missing", ENOENT}, {m_Dir / "plain", ENOTDIR}};
    for (const auto& c : cases) {
        const quavine::TListing listing = m_Fs.ListFolder(c.Path);
        EXPECT_EQ(listing.Error, c.Error) << c.Path;
        EXPECT_TRUE(listing.Names.empty()) << c.Path;
    }
}

// Each bad name is tried as the source and as the target, for both operations. The string with a
// NUL is built with its length, since the literal alone would end at "a".
TEST_F(FileSystemTest, NamesThatLeaveTheFolderAreRefusedBeforeTheSystemIsAsked)
{
    m_Dir.Write("a.txt", "a");
    ASSERT_EQ(::mkdir((m_Dir / "sub").c_str(), 0755), 0);
    const std::string bad[] = {
        "", ".", "..", "sub/a.txt", "../a.txt", std::string("a\0b", 3), "/tmp/a.txt"};
    for (const std::string& name : bad) {
        EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", name), EINVAL) << name;
        EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), name, "b.txt"), EINVAL) << name;
        EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "a.txt", name), EINVAL) << name;
        EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), name, "b.txt"), EINVAL) << name;
    }
    // The counter speaks for the renames; for the copies, the unchanged folder contents below are
    // the evidence.
    EXPECT_EQ(g_Injected.RenameCalls, 0);
    EXPECT_EQ(m_Dir.Entries(), (std::vector<std::string>{"a.txt", "sub"}));
    // "sub/a.txt" names a place that exists, so a name let through would have shown up here.
    EXPECT_TRUE(m_Dir.Entries("sub").empty());
}

// Renaming a file to its own name is a success that makes no rename call, and inode and change
// time must stay as they were. The source is still looked up: a missing file gives ENOENT even
// when both names are equal.
TEST_F(FileSystemTest, IdenticalNameSucceedsWithoutTouchingTheFile)
{
    m_Dir.Write("a.txt", "a");
    const struct stat before = StatOf(m_Dir / "a.txt");
    ::usleep(20'000); // a touched file would show a later change time
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", "a.txt"), 0);
    const struct stat after = StatOf(m_Dir / "a.txt");
    EXPECT_EQ(g_Injected.RenameCalls, 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "gone.txt", "gone.txt"), ENOENT);
}

// A listing ties later operations to the folder that was read, not to its path. After the swap the
// path leads to the new folder, yet the rename must act on the listed one, now called "old", so
// that a file the user never saw is not renamed.
TEST_F(FileSystemTest, NamesAreRenamedInTheFolderTheyWereListedFrom)
{
    const std::string folder = m_Dir / "shown";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    m_Dir.Write("shown/a.txt", "listed");
    ASSERT_EQ(m_Fs.ListFolder(folder).Names, std::vector<std::string>{"a.txt"});
    // Another program puts a new folder in its place.
    ASSERT_EQ(::rename(folder.c_str(), (m_Dir / "old").c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    m_Dir.Write("shown/a.txt", "new");

    EXPECT_EQ(m_Fs.Rename(folder, "a.txt", "b.txt"), 0);
    EXPECT_EQ(m_Dir.Contents("old"), (std::map<std::string, std::string>{{"b.txt", "listed"}}));
    EXPECT_EQ(m_Dir.Contents("shown"), (std::map<std::string, std::string>{{"a.txt", "new"}}));

    // Reading the folder again moves to the folder that now stands there.
    ASSERT_EQ(m_Fs.ListFolder(folder).Names, std::vector<std::string>{"a.txt"});
    // The new listing has moved the tie, so the same path now reaches the new folder and its file.
    EXPECT_EQ(m_Fs.Copy(folder, "a.txt", "c.txt"), 0);
    EXPECT_EQ(m_Dir.Read("shown/c.txt"), "new");
}

/// The native rename and the link-then-unlink road that file systems without
/// RENAME_NOREPLACE take must keep the same promises.
class RenameRoadTest : public FileSystemTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        // The base must run first: it clears g_Injected and would wipe out the error set on the
        // next line.
        FileSystemTest::SetUp();
        g_Injected.RenameError = GetParam();
    }
};

// Covers a target that is a file, a folder, or another hard link to the source. The last matters
// because a plain POSIX rename between two links to one file reports success and does nothing;
// here it must be EEXIST.
TEST_P(RenameRoadTest, RenamesAndNeverReplaces)
{
    m_Dir.Write("a.txt", "A");
    m_Dir.Write("b.txt", "B");
    m_Dir.Write("c.txt", "C");
    ASSERT_EQ(::mkdir((m_Dir / "folder").c_str(), 0755), 0);
    ASSERT_EQ(::link((m_Dir / "c.txt").c_str(), (m_Dir / "c-link.txt").c_str()), 0);

    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", "b.txt"), EEXIST);
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", "folder"), EEXIST);
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "c.txt", "c-link.txt"), EEXIST);
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "gone.txt", "new.txt"), ENOENT);
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path() + "/missing", "a.txt", "new.txt"), ENOENT);
    EXPECT_EQ(m_Dir.Contents(),
              (std::map<std::string, std::string>{
                  {"a.txt", "A"}, {"b.txt", "B"}, {"c-link.txt", "C"}, {"c.txt", "C"}}));
    // The file must not have been moved into the folder either, as the mv command would do.
    EXPECT_TRUE(m_Dir.Entries("folder").empty());

    // The byte 0xff never occurs in UTF-8, so this passes only if names are handled as bytes.
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", "new \xff name.txt"), 0);
    EXPECT_EQ(
        m_Dir.Contents(),
        (std::map<std::string, std::string>{
            {"b.txt", "B"}, {"c-link.txt", "C"}, {"c.txt", "C"}, {"new \xff name.txt", "A"}}));
}

// 0 injects nothing and takes the native call. EINVAL stands for a file system that does not know
// the flag, ENOSYS for a kernel without the call; both must lead to the link road.
INSTANTIATE_TEST_SUITE_P(Roads, RenameRoadTest, ::testing::Values(0, EINVAL, ENOSYS),
                         [](const ::testing::TestParamInfo<int>& road) {
                             // GoogleTest allows letters, digits and underscores in these
                             // suffixes, hence names instead of raw errno values.
                             return road.param == 0        ? std::string("Native")
                                    : road.param == EINVAL ? std::string("LinkAfterEinval")
                                                           : std::string("LinkAfterEnosys");
                         });

/// The copy roads: O_TMPFILE or an exclusive create, copy_file_range or read and write.
struct TCopyRoad
{
    const char* Name;
    // In both error fields 0 lets the call through, and any other value is the errno that sends
    // the copy down its fallback.
    int TmpFileError;
    int CopyRangeError;
};

class CopyRoadTest : public FileSystemTest, public ::testing::WithParamInterface<TCopyRoad>
{
protected:
    void SetUp() override
    {
        // Clears the injected state before the road's errors go in; the other order would lose
        // them.
        FileSystemTest::SetUp();
        g_Injected.TmpFileError = GetParam().TmpFileError;
        g_Injected.CopyRangeError = GetParam().CopyRangeError;
    }

    /// Makes the data copy fail with `error` once `after` bytes went through.
    void FailDataAfter(int error, size_t after)
    {
        // The failure has to hit the call that carries the data on this road. Where
        // copy_file_range is already refused, its error is left alone and write gets the limit, so
        // the copy stays on the read and write road. The choice reads the parameter, not
        // g_Injected, and so stays the same when a test calls this repeatedly.
        if (GetParam().CopyRangeError == 0) {
            g_Injected.CopyRangeError = error;
            g_Injected.CopyRangeAfter = after;
        } else {
            g_Injected.WriteError = error;
            g_Injected.WriteAfter = after;
        }
    }
};

// The large file needs several rounds of reading and the empty one none, so both ends of the copy
// loop are covered.
TEST_P(CopyRoadTest, CopiesDataModeAndTimes)
{
    const std::string big = Pattern(300 * 1024); // more than one read buffer
    m_Dir.Write("big.bin", big);
    m_Dir.Write("empty", "");
    ASSERT_EQ(::chmod((m_Dir / "big.bin").c_str(), 0640), 0);
    // Access time first, then modification time, as utimensat takes them. The nanoseconds are not
    // zero, so a copy that kept whole seconds alone would fail the check below.
    const timespec times[2] = {{1'000'000'000, 123'456'789}, {1'200'000'000, 987'654'321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (m_Dir / "big.bin").c_str(), times, 0), 0);

    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "big.bin", "copy \xe9.bin"), 0);
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "empty", "empty copy"), 0);

    EXPECT_EQ(m_Dir.Read("copy \xe9.bin"), big);
    EXPECT_EQ(m_Dir.Read("empty copy"), "");
    const struct stat copy = StatOf(m_Dir / "copy \xe9.bin");
    // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    EXPECT_EQ(copy.st_mode & 07777, 0640U);
    EXPECT_EQ(copy.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, times[1].tv_nsec);
    EXPECT_EQ(m_Dir.Entries(),
              (std::vector<std::string>{"big.bin", "copy \xe9.bin", "empty", "empty copy"}));
}

// Copying a file onto its own name is EEXIST, unlike a rename to the same name, which succeeds.
TEST_P(CopyRoadTest, NeverOverwritesAndLeavesNothingBehind)
{
    m_Dir.Write("a.txt", "A");
    m_Dir.Write("b.txt", "B");
    ASSERT_EQ(::mkdir((m_Dir / "folder").c_str(), 0755), 0);

    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "a.txt", "b.txt"), EEXIST);
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "a.txt", "a.txt"), EEXIST);
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "a.txt", "folder"), EEXIST);
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "gone.txt", "c.txt"), ENOENT);
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "folder", "c.txt"), EISDIR);
    EXPECT_EQ(m_Dir.Contents(),
              (std::map<std::string, std::string>{{"a.txt", "A"}, {"b.txt", "B"}}));
    // Contents above leaves out the folder, so the full list of entries is checked too; a leftover
    // under a temporary name would appear in it.
    EXPECT_EQ(m_Dir.Entries(), (std::vector<std::string>{"a.txt", "b.txt", "folder"}));
}

// Lets 64 KiB of 256 KiB through before each error, so there is partial data to get rid of.
TEST_P(CopyRoadTest, FailureInTheMiddleOfTheDataLeavesNoPartialFile)
{
    const std::string big = Pattern(256 * 1024);
    m_Dir.Write("big.bin", big);
    for (const int error : {ENOSPC, EIO, EDQUOT}) {
        // The totals of the previous round would already have used up the limit, and the copy
        // would fail before its first byte.
        g_Injected.CopiedByRange = g_Injected.Written = 0;
        FailDataAfter(error, 64 * 1024);
        EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "big.bin", "copy.bin"), error);
        // Guards the test itself: without data moved, an absent partial file would prove nothing.
        EXPECT_GT(g_Injected.CopiedByRange + g_Injected.Written, 0U) << "failed before any data";
        EXPECT_EQ(m_Dir.Entries(), (std::vector<std::string>{"big.bin"}));
        EXPECT_EQ(m_Dir.Read("big.bin"), big);
    }
}

// Here the system itself runs out of space, with no injected write failure: of 64 KiB the source
// takes 40, and the at most 24 left cannot hold a second 40.
TEST_P(CopyRoadTest, FullTmpfsLeavesNoPartialFile)
{
    if (!m_Dir.MountTmpfs("small", "size=64k"))
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string folder = m_Dir / "small";
    const std::string big = Pattern(40 * 1024);
    m_Dir.Write("small/big.bin", big);
    m_Dir.Write("small/note.txt", "note");

    EXPECT_EQ(m_Fs.Copy(folder, "big.bin", "copy.bin"), ENOSPC);
    EXPECT_EQ(m_Dir.Entries("small"), (std::vector<std::string>{"big.bin", "note.txt"}));
    EXPECT_EQ(m_Dir.Read("small/big.bin"), big);
    // The space of the failed copy came back: a small copy still fits.
    EXPECT_EQ(m_Fs.Copy(folder, "note.txt", "note copy.txt"), 0);
    EXPECT_EQ(m_Dir.Read("small/note copy.txt"), "note");
}

// Opening a pipe for reading normally blocks until a writer appears, so the copy has to find out
// what it is dealing with without waiting. The link shows that the target's type counts, not the
// link's.
TEST_P(CopyRoadTest, RefusesWhatIsNotARegularFile)
{
    ASSERT_EQ(::mkfifo((m_Dir / "pipe").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("pipe", (m_Dir / "to-pipe").c_str()), 0);
    ::alarm(20); // a copy that waits for a writer ends the test instead of hanging it
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "pipe", "pipe copy"), EINVAL); // returns, never waits
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "to-pipe", "pipe copy"), EINVAL);
    ::alarm(0);
    // No "pipe copy" may exist, not even an empty one.
    EXPECT_EQ(m_Dir.Entries(), (std::vector<std::string>{"pipe", "to-pipe"}));
}

// The four pairs combine both ways of creating the target with both ways of moving the data.
// EOPNOTSUPP is the answer of a file system without O_TMPFILE and EISDIR that of a kernel that
// does not know the flag; ENOSYS and EXDEV are two reasons for copy_file_range to refuse.
INSTANTIATE_TEST_SUITE_P(Roads, CopyRoadTest,
                         ::testing::Values(TCopyRoad{"TmpFileCopyRange", 0, 0},
                                           TCopyRoad{"TmpFileReadWrite", 0, ENOSYS},
                                           TCopyRoad{"ExclusiveCopyRange", EOPNOTSUPP, 0},
                                           TCopyRoad{"ExclusiveReadWrite", EISDIR, EXDEV}),
                         [](const ::testing::TestParamInfo<TCopyRoad>& road) {
                             return std::string(road.param.Name);
                         });

// Any error will do, since which errno comes back depends on how the folder was made read-only;
// what counts is that the file keeps its name and data and gains no copy.
TEST_F(FileSystemTest, ReadOnlyFolderRefusesAndKeepsEveryFile)
{
    const auto folder = m_Dir.ReadOnlyFolder("ro", {{"a.txt", "A"}});
    if (!folder)
        GTEST_SKIP() << "no way to make a folder read-only here";
    EXPECT_NE(m_Fs.Rename(*folder, "a.txt", "b.txt"), 0);
    EXPECT_NE(m_Fs.Copy(*folder, "a.txt", "b.txt"), 0);
    EXPECT_EQ(m_Dir.Contents("ro"), (std::map<std::string, std::string>{{"a.txt", "A"}}));
}

} // namespace
