/*
 * Checks listing, renaming and copying through TPosixFileSystem on real temporary folders, with
 * system calls that can be made to refuse. The fixture builds the file system from a table of
 * Injected* functions; each of these reads the global g_Injected, fails as it says or passes the
 * call on to the kernel. A test sets the scene with m_Dir, sets refusals in g_Injected, calls
 * Rename or Copy, then looks at the error and at the names and contents left in the folder.
 * Parameterized fixtures repeat the same checks while refusals push the code onto its fallback
 * roads. State must be reset before refusals are set, since the reset clears them too.
 */
#include "engine/fs/PosixFileSystem.h"
#include "engine/fs/TemporaryNames.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/StalledCopy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using quavine::TPosixCalls;
using quavine::TPosixFileSystem;
using quavine::test_support::TTempFolder;

/// A refusal to inject: the `Call` whose names start with `OldName` and `NewName` (empty
/// matches any) fails once with `Error`, after `Pass` such calls went through; `Done` performs
/// the call before failing, as a network file system may that loses its answer.
struct TFault
{
    // Compared for equality, not as a prefix. Renames go by two names here: "renameat2" when flags
    // were passed and "rename" when they were zero, although both arrive through
    // InjectedRenameat2.
    std::string Call;
    std::string OldName;
    // Stays empty for calls that have one name or none: those pass a null new name, which a
    // non-empty prefix does not match.
    std::string NewName;
    int Error = EIO;
    // Counted down by matching calls: with 2, the first two go through and the third fails.
    int Pass = 0;
    bool Done = false;
    // Set when the refusal is handed out, which also retires it. Tests read it back to prove that
    // the step they meant to break was really reached.
    bool Fired = false;
};

/// What the injected system calls do; reset before every test.
struct TInjected
{
    int RenameCalls = 0;
    // Zero switches a refusal off, here and in the other error fields. Unlike a TFault, a refusal
    // set here repeats on each matching call, so it describes what a file system cannot do rather
    // than one accident.
    int RenameError = 0;       ///< renameat2 with RENAME_NOREPLACE refuses with this
    int LinkError = 0;         ///< linkat between two names refuses with this
    int TmpFileError = 0;      ///< O_TMPFILE opens refuse with this
    int CopyRangeError = 0;    ///< copy_file_range refuses with this ...
    size_t CopyRangeAfter = 0; ///< ... once this many bytes went through it
    int WriteError = 0;        ///< write refuses with this ...
    size_t WriteAfter = 0;     ///< ... once this many bytes went through it
    // Running totals that Budget compares with the limits above. They carry on from one copy to
    // the next until a test sets them back.
    size_t CopiedByRange = 0;
    size_t Written = 0;
    std::vector<TFault> Faults;
    std::vector<std::string> Opened;                            ///< every name openat was asked for
    std::function<void(const char*, const char*)> BeforeRename; ///< runs before each renameat2
    std::function<void()> DuringCopy; ///< runs once, when the first data has been copied
};
// Global because the injected calls are free functions with the signatures of the system calls and
// have nowhere else to find their state. A forked child works on its own copy, so what it changes
// here is not seen by the parent.
TInjected g_Injected;

bool StartsWith(const char* name, const std::string& prefix)
{
    // The empty prefix is tested first, so a null name matches it without being read; a null name
    // matches no other prefix.
    return prefix.empty() || (name != nullptr && std::string_view(name).starts_with(prefix));
}

/// The fault that `call` with these names meets now, if any.
const TFault* Fault(const std::string& call, const char* oldName, const char* newName = nullptr)
{
    // By reference, because Pass and Fired are changed in place. The returned pointer leads into
    // this vector and holds only until Faults is assigned again.
    for (TFault& fault : g_Injected.Faults) {
        if (fault.Fired || fault.Call != call || !StartsWith(oldName, fault.OldName) ||
            !StartsWith(newName, fault.NewName))
            continue;
        // A call let through here is still compared with the faults further down the list, so one
        // of those may refuse the same call.
        if (fault.Pass > 0) {
            --fault.Pass;
            continue;
        }
        fault.Fired = true;
        return &fault;
    }
    return nullptr;
}

/// Fails the call as `fault` says, after doing it when the fault says so.
template <typename TCall>
int Refuse(const TFault& fault, TCall call)
{
    // The result of the real call is dropped, and errno is written after it because that call may
    // set errno itself.
    if (fault.Done)
        call();
    errno = fault.Error;
    return -1;
}

int InjectedRenameat2(int oldDir, const char* oldName, int newDir, const char* newName,
                      unsigned flags)
{
    // Counted before any refusal, so zero means that no rename was even tried.
    ++g_Injected.RenameCalls;
    if (g_Injected.BeforeRename)
        g_Injected.BeforeRename(oldName, newName);
    const auto call = [&] { return ::renameat2(oldDir, oldName, newDir, newName, flags); };
    // A plain rename carries no flag and slips past this refusal, which is what leaves the look-up
    // road a way to finish. The return comes before Fault is asked, so on the other roads a
    // "renameat2" fault stays unfired for no-replace renames.
    if ((flags & RENAME_NOREPLACE) != 0 && g_Injected.RenameError != 0) {
        errno = g_Injected.RenameError;
        return -1;
    }
    if (const TFault* fault = Fault(flags != 0 ? "renameat2" : "rename", oldName, newName))
        return Refuse(*fault, call);
    return call();
}

int InjectedLinkat(int oldDir, const char* oldName, int newDir, const char* newName, int flags)
{
    const auto call = [&] { return ::linkat(oldDir, oldName, newDir, newName, flags); };
    // A nameless O_TMPFILE file gets its name through linkat as well, either with AT_EMPTY_PATH or
    // from a /proc/ path. Those two forms are let through, so LinkError stands for a file system
    // without hard links between names and does not block the publishing of such a copy.
    if (g_Injected.LinkError != 0 && (flags & AT_EMPTY_PATH) == 0 &&
        !std::string_view(oldName).starts_with("/proc/")) {
        errno = g_Injected.LinkError;
        return -1;
    }
    if (const TFault* fault = Fault("linkat", oldName, newName))
        return Refuse(*fault, call);
    return call();
}

int InjectedUnlinkat(int dir, const char* name, int flags)
{
    const auto call = [&] { return ::unlinkat(dir, name, flags); };
    if (const TFault* fault = Fault("unlinkat", name))
        return Refuse(*fault, call);
    return call();
}

int InjectedFstatat(int dir, const char* name, struct stat* status, int flags)
{
    const auto call = [&] { return ::fstatat(dir, name, status, flags); };
    if (const TFault* fault = Fault("fstatat", name))
        return Refuse(*fault, call);
    return call();
}

int InjectedOpenat(int dir, const char* name, int flags, mode_t mode)
{
    // Noted before any refusal, so an empty list proves that nothing was opened, not merely that
    // no open succeeded.
    g_Injected.Opened.emplace_back(name);
    // O_TMPFILE contains the O_DIRECTORY bit, so the whole mask is compared. A test for any common
    // bit would also refuse the plain opening of a folder.
    if ((flags & O_TMPFILE) == O_TMPFILE && g_Injected.TmpFileError != 0) {
        errno = g_Injected.TmpFileError;
        return -1;
    }
    const auto call = [&] { return ::openat(dir, name, flags, mode); };
    if (const TFault* fault = Fault("openat", name))
        return Refuse(*fault, call);
    return call();
}

int InjectedFchmod(int fd, mode_t mode)
{
    // The call works on a descriptor and has no name to match, so a fault for it must leave both
    // names empty. The empty action means that Done has no effect here.
    if (const TFault* fault = Fault("fchmod", nullptr))
        return Refuse(*fault, [] {});
    return ::fchmod(fd, mode);
}

int InjectedFutimens(int fd, const struct timespec times[2])
{
    if (const TFault* fault = Fault("futimens", nullptr))
        return Refuse(*fault, [] {});
    return ::futimens(fd, times);
}

/// Lets `length` bytes through at most up to the budget, then fails with `error`.
bool Budget(int error, size_t after, size_t done, size_t& length)
{
    // No error set means no limit: the length stays as asked and the totals do not matter.
    if (error == 0)
        return true;
    // With a limit of zero this refuses the very first call, which is how a road without
    // copy_file_range is made.
    if (done >= after) {
        errno = error;
        return false;
    }
    // Shortens the call that would cross the limit, so the failure falls on an exact byte. With a
    // limit of 64 KiB and a request for 256 KiB, the first call moves at most 64 KiB; once the
    // total has reached 64 KiB, the next call fails.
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
    // Adds what the kernel really moved, which may be less than was asked; an error or the end of
    // the file adds nothing.
    if (done > 0)
        g_Injected.CopiedByRange += static_cast<size_t>(done);
    // The hook is taken out of g_Injected before it runs, so it runs once for the whole copy and
    // cannot be entered again from within itself.
    if (done > 0 && g_Injected.DuringCopy)
        std::exchange(g_Injected.DuringCopy, nullptr)();
    return done;
}

ssize_t InjectedWrite(int fd, const void* buffer, size_t length)
{
    if (!Budget(g_Injected.WriteError, g_Injected.WriteAfter, g_Injected.Written, length))
        return -1;
    const ssize_t done = ::write(fd, buffer, length);
    if (done > 0)
        g_Injected.Written += static_cast<size_t>(done);
    if (done > 0 && g_Injected.DuringCopy)
        std::exchange(g_Injected.DuringCopy, nullptr)();
    return done;
}

TPosixCalls InjectedCalls()
{
    // Starts from the real calls, so those not replaced below still reach the system. The
    // replacements look at g_Injected when they are called, so one table serves a whole test
    // however often the settings change.
    TPosixCalls calls = TPosixCalls::System();
    calls.Renameat2 = &InjectedRenameat2;
    calls.Linkat = &InjectedLinkat;
    calls.Unlinkat = &InjectedUnlinkat;
    calls.Fstatat = &InjectedFstatat;
    calls.Openat = &InjectedOpenat;
    calls.Fchmod = &InjectedFchmod;
    calls.Futimens = &InjectedFutimens;
    calls.CopyFileRange = &InjectedCopyFileRange;
    calls.Write = &InjectedWrite;
    return calls;
}

std::string Pattern(size_t size)
{
    std::string text(size, '\0');
    // The steps of 7 alone would repeat every 26 bytes; i / 251 moves the pattern on by one letter
    // every 251 bytes. Byte 251 is 'a' + (1757 + 1) % 26 = 'q' where it would have been 'p'. A
    // piece lost or written at the wrong offset therefore shows up in a comparison.
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

struct stat StatOf(const std::string& path)
{
    struct stat status
    {};
    // Uses lstat, so a symbolic link is described itself and not its target. A failure is recorded
    // against the test, but the function still returns its status.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

// GoogleTest builds a new object for each test, so each one has its own empty folder and its own
// file system object; only g_Injected outlives a test and has to be reset by hand.
class FileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override { g_Injected = {}; }

    TTempFolder m_Dir;
    TPosixFileSystem m_Fs{InjectedCalls()};
};

TEST_F(FileSystemTest, ListsEveryEntryThatIsNotAFolder)
{
    m_Dir.Write("b.txt", "b");
    m_Dir.Write(".hidden", "h");
    // The byte 0xE9 followed by a dot is not valid UTF-8. The name must come back byte for byte.
    m_Dir.Write("caf\xe9.txt", "latin-1 name");
    ASSERT_EQ(::mkdir((m_Dir / "sub").c_str(), 0755), 0);
    // A link that leads to a folder is left out like a folder, while links to a file or to nothing
    // are listed, as is the pipe.
    ASSERT_EQ(::symlink("sub", (m_Dir / "to-folder").c_str()), 0);
    ASSERT_EQ(::symlink("b.txt", (m_Dir / "to-file").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (m_Dir / "dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((m_Dir / "pipe").c_str(), 0644), 0);

    const quavine::TExpected<quavine::TListing> listing = m_Fs.ListFolder(m_Dir.Path());
    ASSERT_EQ(listing.Error(), 0);
    std::vector<std::string> names = listing->Names;
    // A directory is read in no particular order, so the names are sorted before they are
    // compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "b.txt", "caf\xe9.txt", "dangling",
                                               "pipe", "to-file"}));
}

TEST_F(FileSystemTest, FolderThatCannotBeReadIsAnError)
{
    m_Dir.Write("plain", "x");
    const struct
    {
        std::string Path;
        int Error;
    } cases[] = {{m_Dir / "missing", ENOENT}, {m_Dir / "plain", ENOTDIR}};
    for (const auto& c : cases) {
        const quavine::TExpected<quavine::TListing> listing = m_Fs.ListFolder(c.Path);
        EXPECT_FALSE(listing) << c.Path;
        EXPECT_EQ(listing.Error(), c.Error) << c.Path;
    }
}

TEST_F(FileSystemTest, NamesThatLeaveTheFolderAreRefusedBeforeTheSystemIsAsked)
{
    m_Dir.Write("a.txt", "a");
    ASSERT_EQ(::mkdir((m_Dir / "sub").c_str(), 0755), 0);
    // The explicit length keeps the NUL inside the name: handed to a system call as a C string, it
    // would end there and mean "a".
    const std::string bad[] = {
        "", ".", "..", "sub/a.txt", "../a.txt", std::string("a\0b", 3), "/tmp/a.txt"};
    for (const std::string& name : bad) {
        EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", name).Error(), EINVAL) << name;
        EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), name, "b.txt").Error(), EINVAL) << name;
        EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "a.txt", name).Error(), EINVAL) << name;
        EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), name, "b.txt").Error(), EINVAL) << name;
    }
    // The EINVAL answers came without a rename call, and the listings below show that nothing was
    // created on the way.
    EXPECT_EQ(g_Injected.RenameCalls, 0);
    EXPECT_EQ(m_Dir.Entries(), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_TRUE(m_Dir.Entries("sub").empty());
}

TEST_F(FileSystemTest, IdenticalNameSucceedsWithoutTouchingTheFile)
{
    m_Dir.Write("a.txt", "a");
    const struct stat before = StatOf(m_Dir / "a.txt");
    ::usleep(20'000); // a touched file would show a later change time
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", "a.txt").Error(), 0);
    const struct stat after = StatOf(m_Dir / "a.txt");
    // The change time alone might miss a rename of a file to itself, so the count of calls is
    // checked too.
    EXPECT_EQ(g_Injected.RenameCalls, 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    // The shortcut for equal names still has to find out whether the file exists.
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "gone.txt", "gone.txt").Error(), ENOENT);
}

TEST_F(FileSystemTest, NamesAreRenamedInTheFolderTheyWereListedFrom)
{
    const std::string folder = m_Dir / "shown";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    m_Dir.Write("shown/a.txt", "listed");
    // This listing ties the path to the folder that stands there now. The rename further down uses
    // the same path text, yet must act on that folder after it has been moved to "old".
    ASSERT_EQ(m_Fs.ListFolder(folder).Value().Names, std::vector<std::string>{"a.txt"});
    // Another program puts a new folder in its place.
    ASSERT_EQ(::rename(folder.c_str(), (m_Dir / "old").c_str()), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    m_Dir.Write("shown/a.txt", "new");

    EXPECT_EQ(m_Fs.Rename(folder, "a.txt", "b.txt").Error(), 0);
    EXPECT_EQ(m_Dir.Contents("old"), (std::map<std::string, std::string>{{"b.txt", "listed"}}));
    EXPECT_EQ(m_Dir.Contents("shown"), (std::map<std::string, std::string>{{"a.txt", "new"}}));

    // Reading the folder again moves to the folder that now stands there.
    ASSERT_EQ(m_Fs.ListFolder(folder).Value().Names, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(m_Fs.Copy(folder, "a.txt", "c.txt").Error(), 0);
    EXPECT_EQ(m_Dir.Read("shown/c.txt"), "new");
}

/// The rename roads: the native no-replace rename; link then unlink where the file system
/// does not take the flag; a look-up then a plain rename where it has no hard links either.
struct TRenameRoad
{
    const char* Name;
    int RenameError;
    int LinkError;
};

// Both errors are zero, so the kernel's own no-replace rename does the work, provided the file
// system under /tmp supports it.
constexpr TRenameRoad NativeRoad{"Native", 0, 0};
// EINVAL is what renameat2 answers where the file system does not support a flag.
constexpr TRenameRoad LinkRoad{"LinkAfterEinval", EINVAL, 0};
// EPERM is what linkat answers where the file system has no hard links, so neither of the better
// roads is open.
constexpr TRenameRoad LookUpRoad{"LookUpWithoutLinks", EINVAL, EPERM};

class RenameRoadTest : public FileSystemTest, public ::testing::WithParamInterface<TRenameRoad>
{
protected:
    void SetUp() override
    {
        // Must come first: it clears g_Injected, and would wipe out the refusals of the road if it
        // ran after them.
        FileSystemTest::SetUp();
        g_Injected.RenameError = GetParam().RenameError;
        g_Injected.LinkError = GetParam().LinkError;
    }
};

TEST_P(RenameRoadTest, RenamesAndNeverReplaces)
{
    m_Dir.Write("a.txt", "A");
    m_Dir.Write("b.txt", "B");
    m_Dir.Write("c.txt", "C");
    ASSERT_EQ(::mkdir((m_Dir / "folder").c_str(), 0755), 0);
    // Two names of one inode. A plain rename between them does nothing and reports success, so a
    // road that ends in one has to notice the taken name by itself and answer EEXIST.
    ASSERT_EQ(::link((m_Dir / "c.txt").c_str(), (m_Dir / "c-link.txt").c_str()), 0);

    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", "b.txt").Error(), EEXIST);
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", "folder").Error(), EEXIST);
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "c.txt", "c-link.txt").Error(), EEXIST);
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "gone.txt", "new.txt").Error(), ENOENT);
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path() + "/missing", "a.txt", "new.txt").Error(), ENOENT);
    EXPECT_EQ(m_Dir.Contents(),
              (std::map<std::string, std::string>{
                  {"a.txt", "A"}, {"b.txt", "B"}, {"c-link.txt", "C"}, {"c.txt", "C"}}));
    // The refused rename onto the folder must not have moved the file into it either.
    EXPECT_TRUE(m_Dir.Entries("folder").empty());

    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", "new \xff name.txt").Error(), 0);
    EXPECT_EQ(
        m_Dir.Contents(),
        (std::map<std::string, std::string>{
            {"b.txt", "B"}, {"c-link.txt", "C"}, {"c.txt", "C"}, {"new \xff name.txt", "A"}}));
}

/// Two files alike in size, mode and times: on a file system whose inode numbers cannot be
/// trusted they might be one file, and only the temporary road tells.
void WriteTwins(const TTempFolder& dir)
{
    dir.Write("a.txt", "A");
    dir.Write("b.txt", "B");
    // The times are set last, because writing the content would change them again. A failed ASSERT
    // leaves only this helper, not the test that called it.
    const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    for (const char* name : {"a.txt", "b.txt"}) {
        ASSERT_EQ(::chmod((dir / name).c_str(), 0644), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    }
}

TEST_P(RenameRoadTest, LookAlikeFileInTheWayGoesBackUnderItsName)
{
    WriteTwins(m_Dir);
    // Equal metadata must not be taken for one file under two spellings: "b.txt" has to survive,
    // and "a.txt" must be back if it was moved aside to find out.
    EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", "b.txt").Error(), EEXIST);
    EXPECT_EQ(m_Dir.Contents(),
              (std::map<std::string, std::string>{{"a.txt", "A"}, {"b.txt", "B"}}));
    EXPECT_EQ(m_Dir.Entries(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

/// A tmpfs folder that ignores case, where the kernel has them; its spellings share one inode.
std::optional<std::string> CaseInsensitiveFolder(TTempFolder& dir)
{
    if (!dir.MountTmpfs("nocase", "size=1m,casefold=utf8"))
        return std::nullopt;
    const std::string path = dir / "nocase/folder";
    // The kernel takes the case-folding flag only on an empty folder, so it is set right after
    // creation and before any file is written.
    if (::mkdir(path.c_str(), 0755) != 0)
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    // Reads the flags, adds one and writes all of them back, so the others are kept. The comma
    // lets the change happen between the two calls, and only if the read succeeded.
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= FS_CASEFOLD_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        ::close(fd);
    return set ? std::optional(path) : std::nullopt;
}

TEST_P(RenameRoadTest, CaseOnlyRenameWhereCaseIsIgnored)
{
    const auto folder = CaseInsensitiveFolder(m_Dir);
    if (!folder)
        GTEST_SKIP()
            << "no tmpfs that ignores case here (needs root and a kernel of 6.13 or later)";
    m_Dir.Write("nocase/folder/abc.txt", "abc");
    m_Dir.Write("nocase/folder/other.txt", "other");
    // Here the new name already leads to the file being renamed, so a bare check for "name taken"
    // would refuse this wrongly.
    EXPECT_EQ(m_Fs.Rename(*folder, "abc.txt", "ABC.txt").Error(), 0);
    // "OTHER.TXT" finds "other.txt", which is another file, so this one must be refused. The
    // listing then shows the spellings as they are stored.
    EXPECT_EQ(m_Fs.Rename(*folder, "ABC.txt", "OTHER.TXT").Error(), EEXIST);
    EXPECT_EQ(m_Dir.Contents("nocase/folder"),
              (std::map<std::string, std::string>{{"ABC.txt", "abc"}, {"other.txt", "other"}}));
}

INSTANTIATE_TEST_SUITE_P(Roads, RenameRoadTest,
                         ::testing::Values(NativeRoad, LinkRoad,
                                           TRenameRoad{"LinkAfterEnosys", ENOSYS, 0}, LookUpRoad,
                                           TRenameRoad{"LookUpWithoutLinkCall", ENOSYS, ENOSYS}),
                         [](const ::testing::TestParamInfo<TRenameRoad>& road) {
                             // Becomes part of the test's name, where GoogleTest wants unique
                             // names of letters, digits and underscores.
                             return std::string(road.param.Name);
                         });

/// A refusal at one step of a road, and the names the folder must hold afterwards.
struct TStepFault
{
    const char* Step;
    TRenameRoad Road;
    std::vector<TFault> Faults;
    int Error;
    std::map<std::string, std::string> After;
};

TEST_F(FileSystemTest, RefusalAtEveryStepOfARoadIsReportedAsWhatHappened)
{
    const std::map<std::string, std::string> untouched{{"a.txt", "A"}};
    const std::map<std::string, std::string> renamed{{"b.txt", "A"}};
    // The expected names follow the steps. On the link road "b.txt" is linked first and "a.txt"
    // removed second: if that removal fails, "b.txt" is taken back; if the taking back fails too,
    // both names stay. Where the call did its work before reporting EIO, the file is found under
    // its new name and Rename returns 0.
    const TStepFault cases[] = {
        {"native rename", NativeRoad, {{"renameat2", "a.txt", "", EIO}}, EIO, untouched},
        {"link", LinkRoad, {{"linkat", "a.txt", "", EIO}}, EIO, untouched},
        {"unlink of the old name, taken back",
         LinkRoad,
         {{"unlinkat", "a.txt", "", EPERM}},
         EPERM,
         untouched},
        {"unlink of the old name and the rollback",
         LinkRoad,
         {{"unlinkat", "a.txt", "", EPERM}, {"unlinkat", "b.txt", "", EPERM}},
         EPERM,
         {{"a.txt", "A"}, {"b.txt", "A"}}},
        {"unlink done yet reported as failed",
         LinkRoad,
         {{"unlinkat", "a.txt", "", EIO, 0, true}},
         0,
         renamed},
        {"placeholder of the new name", LookUpRoad, {{"openat", "b.txt", "", EIO}}, EIO, untouched},
        {"plain rename", LookUpRoad, {{"rename", "a.txt", "", EIO}}, EIO, untouched},
        // A driver that moved the file and still reports a failure: the file is where it went.
        {"plain rename done yet reported as failed",
         LookUpRoad,
         {{"rename", "a.txt", "", EIO, 0, true}},
         0,
         renamed},
    };
    for (const TStepFault& c : cases) {
        SCOPED_TRACE(c.Step);
        // Clears what the previous case left; removing a name that is not there is no error.
        std::filesystem::remove(m_Dir / "b.txt");
        m_Dir.Write("a.txt", "A");
        g_Injected = {};
        g_Injected.RenameError = c.Road.RenameError;
        g_Injected.LinkError = c.Road.LinkError;
        g_Injected.Faults = c.Faults;
        EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", "b.txt").Error(), c.Error);
        EXPECT_EQ(m_Dir.Contents(), c.After);
        // Looks at the copies in g_Injected, because Fired is set there and not in the table. A
        // fault that never fired would mean the case did not test its step.
        for (const TFault& fault : g_Injected.Faults)
            EXPECT_TRUE(fault.Fired) << fault.Call << " " << fault.OldName;
        std::filesystem::remove(m_Dir / "a.txt");
    }
}

TEST_F(FileSystemTest, RefusalOnTheTemporaryRoadKeepsTheFile)
{
    const struct
    {
        const char* Step;
        // The prefixes pick out single moves. A first attempt from "a.txt" straight to "b.txt"
        // does not match the temporary prefix and meets the real kernel, which refuses it because
        // the name is taken.
        std::vector<TFault> Faults;
        std::vector<std::string> After; ///< "~" for the temporary name
    } cases[] = {
        {"to the temporary name",
         {{"renameat2", "a.txt", ".quavine-rename-", EIO}},
         {"a.txt", "b.txt"}},
        {"to the new name", {{"renameat2", ".quavine-rename-", "b.txt", EIO}}, {"a.txt", "b.txt"}},
        // Neither onwards nor back: the file stays under the temporary name, and that is said.
        {"to the new name and back",
         {{"renameat2", ".quavine-rename-", "b.txt", EIO},
          {"renameat2", ".quavine-rename-", "a.txt", EIO}},
         {"b.txt", "~"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Step);
        // A case may leave a file under a temporary name, so whatever is there is removed rather
        // than a fixed list.
        for (const std::string& name : m_Dir.Entries())
            std::filesystem::remove(m_Dir / name);
        WriteTwins(m_Dir);
        g_Injected = {};
        g_Injected.Faults = c.Faults;
        EXPECT_EQ(m_Fs.Rename(m_Dir.Path(), "a.txt", "b.txt").Error(), EIO);
        std::vector<std::string> after;
        for (const std::string& name : m_Dir.Entries())
            after.push_back(
                quavine::IsTemporaryName(name, quavine::TTemporaryKind::tkRename) ? "~" : name);
        // Sorted again because the replacement moves: a temporary name begins with a dot and comes
        // first, while "~" comes after the letters. So {"~", "b.txt"} becomes {"b.txt", "~"}.
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, c.After);
        // Whatever the names are, both contents must still exist once each.
        std::vector<std::string> contents;
        for (const auto& [name, content] : m_Dir.Contents())
            contents.push_back(content);
        std::sort(contents.begin(), contents.end());
        EXPECT_EQ(contents, (std::vector<std::string>{"A", "B"}));
    }
}

TEST_F(FileSystemTest, StickyFolderNeverLeavesTwoNames)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user in a shared folder";
    const std::string shared = m_Dir / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    // Set separately because the mode given to mkdir is cut down by the umask.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    // mkdtemp makes the folder for its owner alone; the other user could not even reach "shared"
    // through it.
    ASSERT_EQ(::chmod(m_Dir.Path().c_str(), 0755), 0);
    m_Dir.Write("shared/a.txt", "A");
    ASSERT_EQ(::chmod((m_Dir / "shared/a.txt").c_str(), 0666), 0); // any user may link it
    // In a sticky folder a name can be removed by the owner of the file or of the folder, or by a
    // privileged process. The child is none of these, so a second name linked to this file could
    // not be taken back by it; the link road has to end with "a.txt" alone all the same.
    for (const TRenameRoad& road : {NativeRoad, LinkRoad}) {
        SCOPED_TRACE(road.Name);
        g_Injected = {};
        g_Injected.RenameError = road.RenameError;
        const pid_t child = ::fork();
        // The child gives up root for good, which is why it is a separate process. The group goes
        // first, since the right to change it is lost with the user. Leaving through _exit runs no
        // destructors, so the parent's temporary folder is not removed.
        if (child == 0) {
            // Another user than the file's owner: the sticky bit keeps the old name.
            if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(100);
            TPosixFileSystem fs(InjectedCalls());
            ::_exit(fs.Rename(shared, "a.txt", "b.txt").Error());
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // The child's exit status carries the error of its Rename; 100 stands for a failed change
        // of user.
        EXPECT_EQ(WEXITSTATUS(status), EPERM);
        EXPECT_EQ(m_Dir.Entries("shared"), std::vector<std::string>{"a.txt"});
    }
}

/// The copy roads: O_TMPFILE or a hidden temporary name, copy_file_range or read and write;
/// the temporary name is published by whichever rename road the file system allows.
struct TCopyRoad
{
    const char* Name;
    int TmpFileError;
    int CopyRangeError;
    TRenameRoad Publish = NativeRoad;

    // True when O_TMPFILE is refused: the unfinished copy then has a hidden name that a listing
    // shows, while an O_TMPFILE copy has none until it is published.
    bool Exclusive() const { return TmpFileError != 0; }
};

class CopyRoadTest : public FileSystemTest, public ::testing::WithParamInterface<TCopyRoad>
{
protected:
    void SetUp() override
    {
        FileSystemTest::SetUp();
        g_Injected.TmpFileError = GetParam().TmpFileError;
        g_Injected.CopyRangeError = GetParam().CopyRangeError;
        g_Injected.RenameError = GetParam().Publish.RenameError;
        g_Injected.LinkError = GetParam().Publish.LinkError;
    }

    /// Makes the data copy fail with `error` once `after` bytes went through.
    void FailDataAfter(int error, size_t after)
    {
        // Picks the call that carries the data on this road. It asks the parameter and not
        // g_Injected, whose CopyRangeError is already set after the first use; a second use would
        // otherwise take the wrong branch.
        if (GetParam().CopyRangeError == 0) {
            g_Injected.CopyRangeError = error;
            g_Injected.CopyRangeAfter = after;
        } else {
            g_Injected.WriteError = error;
            g_Injected.WriteAfter = after;
        }
    }
};

TEST_P(CopyRoadTest, CopiesDataModeAndTimes)
{
    const std::string big = Pattern(300 * 1024); // more than one read buffer
    m_Dir.Write("big.bin", big);
    m_Dir.Write("empty", "");
    ASSERT_EQ(::chmod((m_Dir / "big.bin").c_str(), 0640), 0);
    const timespec times[2] = {{1'000'000'000, 123'456'789}, {1'200'000'000, 987'654'321}};
    // Comes after the writing and the chmod, so the odd nanoseconds are still in place when the
    // copy starts. They show a road that carries over whole seconds only.
    ASSERT_EQ(::utimensat(AT_FDCWD, (m_Dir / "big.bin").c_str(), times, 0), 0);

    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "big.bin", "copy \xe9.bin").Error(), 0);
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "empty", "empty copy").Error(), 0);

    EXPECT_EQ(m_Dir.Read("copy \xe9.bin"), big);
    EXPECT_EQ(m_Dir.Read("empty copy"), "");
    const struct stat copy = StatOf(m_Dir / "copy \xe9.bin");
    EXPECT_EQ(copy.st_mode & 07777, 0640U);
    EXPECT_EQ(copy.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(copy.st_mtim.tv_nsec, times[1].tv_nsec);
    EXPECT_EQ(m_Dir.Entries(),
              (std::vector<std::string>{"big.bin", "copy \xe9.bin", "empty", "empty copy"}));
}

TEST_P(CopyRoadTest, NeverOverwritesAndLeavesNothingBehind)
{
    m_Dir.Write("a.txt", "A");
    m_Dir.Write("b.txt", "B");
    ASSERT_EQ(::mkdir((m_Dir / "folder").c_str(), 0755), 0);

    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "a.txt", "b.txt").Error(), EEXIST);
    // Unlike Rename, which accepts a name equal to the old one, a copy onto itself is a taken
    // name.
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "a.txt", "a.txt").Error(), EEXIST);
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "a.txt", "folder").Error(), EEXIST);
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "gone.txt", "c.txt").Error(), ENOENT);
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "folder", "c.txt").Error(), EISDIR);
    EXPECT_EQ(m_Dir.Contents(),
              (std::map<std::string, std::string>{{"a.txt", "A"}, {"b.txt", "B"}}));
    // Entries lists hidden names too, so a forgotten temporary copy would show here.
    EXPECT_EQ(m_Dir.Entries(), (std::vector<std::string>{"a.txt", "b.txt", "folder"}));
}

TEST_P(CopyRoadTest, FailureInTheMiddleOfTheDataLeavesNoPartialFile)
{
    const std::string big = Pattern(256 * 1024);
    m_Dir.Write("big.bin", big);
    for (const int error : {ENOSPC, EIO, EDQUOT}) {
        // The limit is compared with running totals. Without this, the second error would strike
        // at once, before any data, and the cleaning up of a partial copy would not be tested.
        g_Injected.CopiedByRange = g_Injected.Written = 0;
        FailDataAfter(error, 64 * 1024);
        EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "big.bin", "copy.bin").Error(), error);
        EXPECT_GT(g_Injected.CopiedByRange + g_Injected.Written, 0U) << "failed before any data";
        EXPECT_EQ(m_Dir.Entries(), (std::vector<std::string>{"big.bin"}));
        EXPECT_EQ(m_Dir.Read("big.bin"), big);
    }
}

TEST_P(CopyRoadTest, FullTmpfsLeavesNoPartialFile)
{
    if (!m_Dir.MountTmpfs("small", "size=64k"))
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string folder = m_Dir / "small";
    // Two files of 40 KiB need 80 KiB and the tmpfs has 64, so the copy starts with room left and
    // runs out on the way. This is a real ENOSPC, not an injected one.
    const std::string big = Pattern(40 * 1024);
    m_Dir.Write("small/big.bin", big);
    m_Dir.Write("small/note.txt", "note");

    EXPECT_EQ(m_Fs.Copy(folder, "big.bin", "copy.bin").Error(), ENOSPC);
    EXPECT_EQ(m_Dir.Entries("small"), (std::vector<std::string>{"big.bin", "note.txt"}));
    EXPECT_EQ(m_Dir.Read("small/big.bin"), big);
    // The space of the failed copy came back: a small copy still fits.
    EXPECT_EQ(m_Fs.Copy(folder, "note.txt", "note copy.txt").Error(), 0);
    EXPECT_EQ(m_Dir.Read("small/note copy.txt"), "note");
}

TEST_P(CopyRoadTest, RefusesWhatIsNotARegularFile)
{
    ASSERT_EQ(::mkfifo((m_Dir / "pipe").c_str(), 0644), 0);
    // Links are followed to what they lead to: a link to a pipe or a device is refused just like
    // the thing itself.
    ASSERT_EQ(::symlink("pipe", (m_Dir / "to-pipe").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", (m_Dir / "to-device").c_str()), 0);
    ::alarm(20); // a copy that waits for a writer ends the test instead of hanging it
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "pipe", "pipe copy").Error(), EINVAL); // returns, never waits
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "to-pipe", "pipe copy").Error(), EINVAL);
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "to-device", "device copy").Error(), EINVAL);
    ::alarm(0);
    // Opening a pipe would release a writer waiting on it; opening a device may start it.
    EXPECT_TRUE(g_Injected.Opened.empty());
    EXPECT_EQ(m_Dir.Entries(), (std::vector<std::string>{"pipe", "to-device", "to-pipe"}));
}

TEST_P(CopyRoadTest, RefusedModeOrTimesKeepTheCopy)
{
    m_Dir.Write("a.txt", "data");
    const struct
    {
        TFault Fault;
        // ENOSYS, EPERM and EOPNOTSUPP say that the file system cannot keep a mode or times, and
        // the copy stands without them. EIO is a real failure, so the copy fails and leaves no
        // file.
        int Error;
    } cases[] = {
        {{"fchmod", "", "", ENOSYS}, 0},     {{"fchmod", "", "", EPERM}, 0},
        {{"fchmod", "", "", EOPNOTSUPP}, 0}, {{"futimens", "", "", EPERM}, 0},
        {{"futimens", "", "", ENOSYS}, 0},   {{"fchmod", "", "", EIO}, EIO},
        {{"futimens", "", "", EIO}, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Fault.Call + " " + std::to_string(c.Fault.Error));
        std::filesystem::remove(m_Dir / "copy.txt");
        // Replaces only the faults, which also arms a fresh one. Resetting all of g_Injected would
        // lose the refusals that make up this road.
        g_Injected.Faults = {c.Fault};
        EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "a.txt", "copy.txt").Error(), c.Error);
        EXPECT_TRUE(g_Injected.Faults.front().Fired);
        if (c.Error == 0)
            EXPECT_EQ(m_Dir.Contents(), (std::map<std::string, std::string>{{"a.txt", "data"},
                                                                            {"copy.txt", "data"}}));
        else
            EXPECT_EQ(m_Dir.Entries(), std::vector<std::string>{"a.txt"});
    }
}

TEST_P(CopyRoadTest, TooLongNameIsRefusedBeforeAnyData)
{
    m_Dir.Write("big.bin", Pattern(64 * 1024));
    // The limit of 255 counts bytes, not characters: this name has 100 characters but 300 bytes.
    const std::string cjk = [] {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "\xe4\xb8\xad"; // 100 characters, 300 bytes
        return text;
    }();
    for (const std::string& name : {std::string(256, 'n'), cjk}) {
        EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "big.bin", name).Error(), ENAMETOOLONG);
        EXPECT_TRUE(g_Injected.Opened.empty()) << "opened before the name was checked";
    }
    // Exactly at the limit the copy must work, also on the roads that go through a hidden name
    // first.
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "big.bin", std::string(255, 'n')).Error(), 0);
    // The total is that of one copy, so the refused names moved no data at all.
    EXPECT_EQ(g_Injected.CopiedByRange + g_Injected.Written, 64U * 1024U);
    EXPECT_EQ(m_Dir.Entries(), (std::vector<std::string>{"big.bin", std::string(255, 'n')}));
}

TEST_P(CopyRoadTest, NameTakenWhileCopyingKeepsTheOtherFile)
{
    m_Dir.Write("a.txt", Pattern(100 * 1024));
    g_Injected.DuringCopy = [this] {
        // Only the source and, on the exclusive road, the hidden copy are there meanwhile.
        const std::vector<std::string> entries = m_Dir.Entries();
        // The hook looks at the folder while the copy is under way. The hidden name begins with a
        // dot and so sorts before "a.txt", which makes it the front entry.
        EXPECT_EQ(entries.size(), GetParam().Exclusive() ? 2U : 1U);
        if (GetParam().Exclusive()) {
            EXPECT_TRUE(quavine::IsTemporaryName(entries.front(), quavine::TTemporaryKind::tkCopy))
                << entries.front();
        }
        // Takes the name after the copy has begun, so a check made only at the start would miss
        // it; the refusal has to come from the publishing step.
        m_Dir.Write("copy.txt", "another program's");
    };
    EXPECT_EQ(m_Fs.Copy(m_Dir.Path(), "a.txt", "copy.txt").Error(), EEXIST);
    EXPECT_EQ(m_Dir.Read("copy.txt"), "another program's");
    EXPECT_EQ(m_Dir.Entries(), (std::vector<std::string>{"a.txt", "copy.txt"}));
}

TEST_P(CopyRoadTest, RefusedPublishingLeavesNothing)
{
    m_Dir.Write("a.txt", "A");
    // Whichever call gives this road's copy its name fails, once, and so does the first
    // removal of the hidden copy's name where it had been linked already.
    const std::vector<TFault> publishing = {
        {"linkat", "/proc/", "", EIO},           {"renameat2", ".quavine-copy-", "", EIO},
        {"linkat", ".quavine-copy-", "", EIO},   {"rename", ".quavine-copy-", "", EIO},
        {"unlinkat", ".quavine-copy-", "", EIO},
    };
    int refused = 0;
    for (const TFault& fault : publishing) {
        SCOPED_TRACE(fault.Call + " " + fault.OldName);
        g_Injected.Faults = {fault};
        const int error = m_Fs.Copy(m_Dir.Path(), "a.txt", "copy.txt").Error();
        EXPECT_TRUE(error == 0 || error == EIO) << error;
        // A road makes only some of these calls. The faults for the others never fire and the copy
        // succeeds; a fault that did fire must be reported, not swallowed.
        EXPECT_EQ(error == EIO, g_Injected.Faults.front().Fired);
        refused += error == EIO ? 1 : 0;
        EXPECT_EQ(m_Dir.Entries(), error == 0 ? (std::vector<std::string>{"a.txt", "copy.txt"})
                                              : std::vector<std::string>{"a.txt"});
        std::filesystem::remove(m_Dir / "copy.txt");
    }
    // Guards against a table that matches no call of this road, in which case the loop would pass
    // without having refused anything.
    EXPECT_GE(refused, 1) << "no step of this road was refused";
}

TEST_P(CopyRoadTest, CopyKilledInTheMiddleLeavesNoFinishedLookingFile)
{
    const std::string big = Pattern(1024 * 1024);
    m_Dir.Write("big.bin", big);
    const std::string folder = m_Dir.Path();
    // Keeps the road's refusals, so the second copy below can start from the same settings with
    // fresh counters.
    const TInjected road = g_Injected;
    ASSERT_TRUE(quavine::test_support::KillInTheMiddle([&](const TPosixCalls& stalling) {
        TPosixCalls calls = InjectedCalls();
        // The two data calls are replaced by ones that stop for good after at most 64 KiB, a small
        // part of the 1 MiB file. Opening and publishing still go through the injected calls, so
        // the road's other refusals apply in the child.
        calls.CopyFileRange = stalling.CopyFileRange;
        calls.Write = stalling.Write;
        TPosixFileSystem fs(calls);
        fs.Copy(folder, "big.bin", "copy.bin").Error();
    }));
    // Nothing under the new name; on the exclusive road the hidden copy is left.
    const std::vector<std::string> entries = m_Dir.Entries();
    // The kernel frees a nameless O_TMPFILE file when the killed process's descriptor closes, but
    // a file with a name stays. Its temporary name is what marks it as unfinished.
    if (GetParam().Exclusive()) {
        ASSERT_EQ(entries.size(), 2U);
        EXPECT_TRUE(quavine::IsTemporaryName(entries[0], quavine::TTemporaryKind::tkCopy))
            << entries[0];
        EXPECT_EQ(entries[1], "big.bin");
    } else {
        EXPECT_EQ(entries, std::vector<std::string>{"big.bin"});
    }

    // The next run in the folder takes the leftover away and copies.
    g_Injected = road;
    // A new object stands for the next start of the program: it knows nothing of the killed copy
    // and must recognize the leftover from the folder alone.
    TPosixFileSystem next(InjectedCalls());
    EXPECT_EQ(next.Copy(folder, "big.bin", "copy.bin").Error(), 0);
    EXPECT_EQ(m_Dir.Entries(), (std::vector<std::string>{"big.bin", "copy.bin"}));
    EXPECT_EQ(m_Dir.Read("copy.bin"), big);
}

// The errors vary on purpose, since each is an answer that means "not supported". EISDIR, for one,
// comes from an open that does not know O_TMPFILE and sees only a folder opened for writing.
INSTANTIATE_TEST_SUITE_P(
    Roads, CopyRoadTest,
    ::testing::Values(TCopyRoad{"TmpFileCopyRange", 0, 0}, TCopyRoad{"TmpFileReadWrite", 0, ENOSYS},
                      TCopyRoad{"ExclusiveCopyRange", EOPNOTSUPP, 0},
                      TCopyRoad{"ExclusiveReadWrite", EISDIR, EXDEV},
                      TCopyRoad{"ExclusiveByLink", EOPNOTSUPP, 0, LinkRoad},
                      TCopyRoad{"ExclusiveAfterLookUp", EOPNOTSUPP, EXDEV, LookUpRoad}),
    [](const ::testing::TestParamInfo<TCopyRoad>& road) { return std::string(road.param.Name); });

TEST_F(FileSystemTest, ReadOnlyFolderRefusesAndKeepsEveryFile)
{
    const auto folder = m_Dir.ReadOnlyFolder("ro", {{"a.txt", "A"}});
    if (!folder)
        GTEST_SKIP() << "no way to make a folder read-only here";
    // The error itself is left open, because it depends on how the fixture made the folder
    // read-only: by a read-only mount for root, by permissions for other users.
    EXPECT_NE(m_Fs.Rename(*folder, "a.txt", "b.txt").Error(), 0);
    EXPECT_NE(m_Fs.Copy(*folder, "a.txt", "b.txt").Error(), 0);
    EXPECT_EQ(m_Dir.Contents("ro"), (std::map<std::string, std::string>{{"a.txt", "A"}}));
}

} // namespace
