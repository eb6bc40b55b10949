/*
 * Runs the file system layer against real mounts of several drivers: one suite repeated for each
 * driver, then two tests of single drivers. Each test has a scratch folder with the file system
 * mounted at its "mnt", makes changes through TPosixFileSystem, and then checks the folder through
 * the scratch fixture's own listing. A driver that cannot be mounted skips its tests instead of
 * failing them. The table at the end pairs each driver with the rules that probing it should
 * yield.
 */
#include "engine/fs/MountRules.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/fs/TemporaryNames.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/ScratchMount.h"
#include "tests/engine/fixtures/StalledCopy.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using quavine::TFolderRules;
using quavine::TPosixCalls;
using quavine::TPosixFileSystem;
using quavine::test_support::TMountKind;
using quavine::test_support::TScratchMount;
using quavine::test_support::TTempFolder;

/// Knows nothing of the file system, as for a driver that cannot be probed.
class TIgnorantProber final : public quavine::TRulesProber
{
public:
    // Default rules whatever the folder, so nothing measured reaches the layer and the driver's
    // own refusals have to be dealt with as they come.
    quavine::TFolderRules Learn(int) override { return {}; }
};

struct TMountCase
{
    // Ends up in the test's name through the generator at the end, so it must differ from case to
    // case and hold only letters, digits and underscores.
    const char* Name;
    TMountKind Kind;
    // Kept apart from Rules.IgnoresCase: the Vfat case leaves Rules empty but still needs the
    // checks with another spelling.
    bool IgnoresCase;
    quavine::TFolderRules Rules; ///< as measured with each driver by hand
};

class MountedFileSystemTest : public ::testing::TestWithParam<TMountCase>
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test's body from running, so the bodies may take the mount for
        // granted.
        if (!m_Mount.Mounted())
            GTEST_SKIP() << GetParam().Name << " cannot be mounted here: " << m_Mount.Reason();
    }

    std::string Folder() const { return m_Mount.Path(); }
    // Relative to the scratch folder, as m_Scratch takes its names; Folder() is the full path that
    // the layer is given.
    std::string Under(const std::string& name) const { return "mnt/" + name; }

    void Write(const std::string& name, const std::string& content) const
    {
        m_Scratch.Write(Under(name), content);
    }

    std::map<std::string, std::string> Contents() const { return m_Scratch.Contents("mnt"); }
    std::vector<std::string> Entries() const { return m_Scratch.Entries("mnt"); }

    TTempFolder m_Scratch;
    // Must come after m_Scratch: the initialiser uses that folder's path, and members are
    // destroyed in reverse order, so the mount goes before the folder it lies in.
    TScratchMount m_Mount{GetParam().Kind, m_Scratch.Path()};
    // Last, so that it is destroyed first: a layer can hold the folder open, which would keep the
    // mount busy.
    TPosixFileSystem m_Fs;
};

TEST_P(MountedFileSystemTest, RenamesAndRefusesATakenName)
{
    Write("a.txt", "A");
    Write("b.txt", "B");
    // Twelve characters before the dot, with blanks and lower case: on FAT such a name does not
    // fit a short entry and needs a long one.
    EXPECT_EQ(m_Fs.Rename(Folder(), "a.txt", "New name (1).txt").Error(), 0);
    // A plain rename(2) would silently replace the file that has the name; the layer has to answer
    // EEXIST and leave both files alone.
    EXPECT_EQ(m_Fs.Rename(Folder(), "b.txt", "New name (1).txt").Error(), EEXIST);
    EXPECT_EQ(m_Fs.Copy(Folder(), "b.txt", "New name (1).txt").Error(), EEXIST);
    EXPECT_EQ(m_Fs.Rename(Folder(), "gone.txt", "c.txt").Error(), ENOENT);
    if (GetParam().IgnoresCase) {
        // Another spelling of a taken name is taken too; the files are alike in size and may
        // be in their times, so the temporary road is tried and must bring b.txt back.
        EXPECT_EQ(m_Fs.Rename(Folder(), "b.txt", "NEW NAME (1).TXT").Error(), EEXIST);
        EXPECT_EQ(m_Fs.Copy(Folder(), "b.txt", "new name (1).txt").Error(), EEXIST);
    }
    EXPECT_EQ(Contents(),
              (std::map<std::string, std::string>{{"New name (1).txt", "A"}, {"b.txt", "B"}}));
    // No temporary name from the refused attempts may stay beside the two files.
    EXPECT_EQ(Entries().size(), 2U);
}

TEST_P(MountedFileSystemTest, CaseOnlyRename)
{
    Write("abc.txt", "abc");
    Write("other.txt", "other");
    // Where case is ignored, the new name already exists: it is the file itself. The check for a
    // taken name must not mistake that for another file and answer EEXIST.
    EXPECT_EQ(m_Fs.Rename(Folder(), "abc.txt", "ABC.txt").Error(), 0);
    EXPECT_EQ(Contents(),
              (std::map<std::string, std::string>{{"ABC.txt", "abc"}, {"other.txt", "other"}}));
    EXPECT_EQ(m_Fs.Rename(Folder(), "ABC.txt", "Abc.Txt").Error(), 0);
    // The exact spelling counts: a driver that took the second rename for no change at all would
    // still list ABC.txt.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Abc.Txt", "other.txt"}));
}

TEST_P(MountedFileSystemTest, CopyKeepsTheDataWhereModeOrTimesAreRefused)
{
    std::string data(300 * 1024, 'x');
    // Every seventh byte depends on its position: 0 gives 'a', 7 gives 'h', 28 gives 'c' (28 % 26
    // = 2). The pattern repeats after 182 bytes, which does not divide 4096, so two neighbouring 4
    // KiB blocks put in the wrong order would show.
    for (size_t i = 0; i < data.size(); i += 7)
        data[i] = static_cast<char>('a' + i % 26);
    Write("source.bin", data);
    const std::string source = m_Mount.Path() + "/source.bin";
    ::chmod(source.c_str(), 0640); // FAT through FUSE refuses it, and so may the copy
    // Access time first, then modification time. Both lie far in the past, so where the driver
    // keeps them, a copy stamped with the present would miss the two-second check below.
    const timespec times[2] = {{1'000'000'000, 0}, {1'200'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

    // Success is expected even where the driver refuses the mode or the times: only lost data
    // would make the copy a failure.
    EXPECT_EQ(m_Fs.Copy(Folder(), "source.bin", "copy.bin").Error(), 0);
    EXPECT_EQ(Contents(),
              (std::map<std::string, std::string>{{"copy.bin", data}, {"source.bin", data}}));
    // Times as the file system keeps them: fusefat takes a new time and keeps its own.
    struct stat original
    {};
    struct stat copied
    {};
    ASSERT_EQ(::stat(source.c_str(), &original), 0);
    ASSERT_EQ(::stat((m_Mount.Path() + "/copy.bin").c_str(), &copied), 0);
    EXPECT_LE(std::abs(copied.st_mtim.tv_sec - original.st_mtim.tv_sec), 2)
        << "FAT keeps times to two seconds";
}

TEST_P(MountedFileSystemTest, LearnsWhatTheFileSystemRefuses)
{
    if (GetParam().Kind == TMountKind::mkVfat)
        GTEST_SKIP() << "the kernel's vfat was never measured by hand to say what it should learn";
    const TFolderRules learnt = m_Fs.Rules(Folder());
    // Compared field by field, so that a failure names the rule that was learnt wrongly.
    const TFolderRules& wanted = GetParam().Rules;
    EXPECT_EQ(learnt.IgnoresCase, wanted.IgnoresCase);
    EXPECT_EQ(learnt.Folding, wanted.Folding);
    EXPECT_EQ(learnt.RefusesWindowsCharacters, wanted.RefusesWindowsCharacters);
    EXPECT_EQ(learnt.RefusesHighBytes, wanted.RefusesHighBytes);
    EXPECT_EQ(learnt.RequiresUtf8, wanted.RequiresUtf8);
    EXPECT_EQ(learnt.RefusesTrailingDotOrBlank, wanted.RefusesTrailingDotOrBlank);
    EXPECT_EQ(learnt.RefusesReservedNames, wanted.RefusesReservedNames);
    EXPECT_EQ(learnt.StripsTrailingDotsAndBlanks, wanted.StripsTrailingDotsAndBlanks);
    EXPECT_EQ(learnt.LengthInUtf16, wanted.LengthInUtf16);
    EXPECT_FALSE(learnt.ReadOnly);
    // The same for each driver measured here, whether the limit counts bytes or UTF-16 units, so
    // it is not in the table.
    EXPECT_EQ(learnt.NameMax, 255U);
    // The folder was empty before Rules() probed it, so any entry now is one the probing made.
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << "a probe was left behind";
}

TEST_P(MountedFileSystemTest, AProbeAKillLeftIsClearedWhenTheFolderIsProbedAgain)
{
    // What a process killed while it probed leaves: an empty file under a probe's name. A file
    // of the user's that merely looks like one is not empty, and stays.
    const std::string left = quavine::NewTemporaryName(quavine::TTemporaryKind::tkProbe);
    const std::string kept = quavine::NewTemporaryName(quavine::TTemporaryKind::tkProbe);
    // Both names come from the same generator and tell nothing apart; only the content does, no
    // bytes against four.
    m_Scratch.Write("mnt/" + left, "");
    m_Scratch.Write("mnt/" + kept, "mine");
    (void)m_Fs.Rules(Folder());
    // The new probing must also have removed its own files, or they would be listed beside the
    // kept one.
    EXPECT_EQ(Entries(), std::vector<std::string>{kept});
}

TEST_P(MountedFileSystemTest, ARefusedNameNeverLosesTheFile)
{
    // Names that one driver or another refuses: whatever the answer, the file keeps its old
    // name or has the new one, and the answer says which.
    const std::vector<std::string> names{"\xC3\xA9t\xC3\xA9.txt",
                                         "a?b.txt",
                                         "a:b.txt",
                                         "a*b.txt",
                                         "a\"b.txt",
                                         "a\\b.txt",
                                         "ctl\x01.txt",
                                         "bad\xFF.txt",
                                         std::string(256, 'n'),
                                         "dot.",
                                         "blank ",
                                         "CON"};
    // Also where the rules were not learnt: the layer's own roads must keep the file.
    TPosixFileSystem ignorant(TPosixCalls::System(), std::make_shared<TIgnorantProber>());
    // Each name is tried with the rules learnt from the mount and again with none, so both the
    // refusal beforehand and the handling of the driver's error are met.
    for (TPosixFileSystem* fs : {&m_Fs, &ignorant})
        for (const std::string& name : names) {
            // Written anew for each name: both branches below empty the folder again, and a file
            // left over would spoil the count of the next round.
            Write("a.txt", "A");
            const int error = fs->Rename(Folder(), "a.txt", name).Error();
            const std::map<std::string, std::string> contents = Contents();
            if (error == 0) {
                // The entry is not compared with the name asked for, because a driver may store
                // another one, such as "dot" for "dot.". One file that is no longer a.txt and
                // still holds "A" is enough.
                EXPECT_EQ(contents.size(), 1U) << name;
                EXPECT_EQ(contents.count("a.txt"), 0U) << "renamed yet still there: " << name;
                for (const auto& [kept, content] : contents)
                    EXPECT_EQ(content, "A") << name;
                // Removed by the names listed, since the name asked for may not be the one stored.
                for (const auto& [kept, content] : contents)
                    ::unlink((Folder() + "/" + kept).c_str());
            } else {
                EXPECT_EQ(contents, (std::map<std::string, std::string>{{"a.txt", "A"}}))
                    << "refused with " << error
                    << " yet the file is not under its old name: " << name;
                ::unlink((Folder() + "/a.txt").c_str());
            }
        }
}

TEST_P(MountedFileSystemTest, TooLongNameIsRefusedBeforeAnyData)
{
    Write("a.txt", "A");
    // 256 characters are one over the limit. The listing below shows that neither the target nor a
    // temporary copy is left.
    EXPECT_EQ(m_Fs.Copy(Folder(), "a.txt", std::string(256, 'n')).Error(), ENAMETOOLONG);
    EXPECT_EQ(Entries(), std::vector<std::string>{"a.txt"});
}

TEST_P(MountedFileSystemTest, CopyKilledInTheMiddleLeavesNoFinishedLookingFile)
{
    const std::string data(4 * 1024 * 1024, 'k');
    Write("big.bin", data);
    const std::string folder = Folder();
    // The lambda builds a layer of its own from the stalling calls it is handed; m_Fs was made
    // with the ordinary ones and would not stall.
    ASSERT_TRUE(quavine::test_support::KillInTheMiddle([&](const TPosixCalls& stalling) {
        TPosixFileSystem fs(stalling);
        fs.Copy(folder, "big.bin", "copy.bin").Error();
    }));
    // A temporary file may still be here at this point. Only the final name is ruled out, since it
    // would pass for a complete copy.
    for (const std::string& name : Entries())
        EXPECT_NE(name, "copy.bin") << "a killed copy looks finished";

    // A new layer stands for the next start of the program. The exact listing after its copy shows
    // that whatever the killed one left has been cleared too.
    TPosixFileSystem next;
    EXPECT_EQ(next.Copy(folder, "big.bin", "copy.bin").Error(), 0);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"big.bin", "copy.bin"}));
    EXPECT_EQ(m_Scratch.Read(Under("copy.bin")), data);
}

// Refuses bytes above 0x7F altogether, so there is no question of requiring UTF-8. Fields not
// named keep their defaults, and those named must follow the order of their declaration.
constexpr TFolderRules FatRules{
    .IgnoresCase = true, .RefusesWindowsCharacters = true, .RefusesHighBytes = true};
// An exFAT volume carries its own up-case table, hence a folding of its own kind here.
constexpr TFolderRules ExfatRules{.IgnoresCase = true,
                                  .Folding = quavine::TCaseFolding::cfUpCaseTable,
                                  .RefusesWindowsCharacters = true,
                                  .RequiresUtf8 = true,
                                  .LengthInUtf16 = true};
constexpr TFolderRules NtfsRules{.RequiresUtf8 = true, .LengthInUtf16 = true};
// NtfsRules with refusals on top: certain characters, a trailing dot or blank, and reserved names
// such as CON.
constexpr TFolderRules NtfsWindowsRules{.RefusesWindowsCharacters = true,
                                        .RequiresUtf8 = true,
                                        .RefusesTrailingDotOrBlank = true,
                                        .RefusesReservedNames = true,
                                        .LengthInUtf16 = true};

// Copies on fusefat, in a folder where refused renames were tried first: the FAT stays sound.
TEST(FuseFatCopies, FortyCopiesLeaveACleanFat)
{
    TTempFolder scratch;
    TScratchMount mount(TMountKind::mkFuseFat, scratch.Path());
    if (!mount.Mounted())
        GTEST_SKIP() << "fusefat cannot be mounted here: " << mount.Reason();
    if (!quavine::test_support::HasCommand("fsck.fat"))
        GTEST_SKIP() << "fsck.fat is not installed (scripts/setup installs dosfstools)";
    // 70 KiB is more than one cluster at any cluster size up to 64 KiB, so each copy needs a
    // chain, and chains mixed up between copies can show.
    scratch.Write("mnt/source.bin", std::string(70 * 1024, 's'));
    {
        TPosixFileSystem fs; // holds the folder open until it goes
        // One name each with bytes above 0x7F, with a character that FAT forbids and with 256
        // characters. Which error comes back does not matter here, only that the rename is
        // refused.
        for (const std::string& name :
             std::vector<std::string>{"\xC3\xA9.bin", "a?.bin", std::string(256, 'n')})
            EXPECT_NE(fs.Rename(mount.Path(), "source.bin", name).Error(), 0);
        for (int i = 1; i <= 40; ++i)
            ASSERT_EQ(
                fs.Copy(mount.Path(), "source.bin", "copy " + std::to_string(i) + ".bin").Error(),
                0);
    }
    // The source and its forty copies, with nothing left of the refused names.
    EXPECT_EQ(scratch.Entries("mnt").size(), 41U);
    // The check reads the image file, so the driver must have written everything out first. The
    // block above has already destroyed the layer, whose open folder would keep the mount busy.
    ASSERT_TRUE(mount.Unmount());
    std::string report;
    // With -n fsck.fat only reports and changes nothing; it exits with 0 when it finds no errors.
    EXPECT_EQ(quavine::test_support::RunCommand("fsck.fat -n " + mount.Image(), report), 0)
        << report;
    // The two kinds of damage of interest are also looked for by their wording: remains of long
    // names, and files that lie on the same clusters.
    EXPECT_EQ(report.find("Long filename fragment"), std::string::npos) << report;
    EXPECT_EQ(report.find("share clusters"), std::string::npos) << report;
}

// sshfs answers "Bad message" for a name over the server's limit. Where that limit was not
// learnt beforehand, the refusal itself teaches it, and the run says the name is too long.
TEST(Sshfs, ALongNameIsTooLongNotABadMessage)
{
    TTempFolder scratch;
    TScratchMount mount(TMountKind::mkSshfs, scratch.Path());
    if (!mount.Mounted())
        GTEST_SKIP() << "sshfs cannot be mounted here: " << mount.Reason();
    {
        const int dir = ::open(mount.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dir, 0);
        // The key identifies the mount, so rules can be stored for it before any layer has looked
        // at the folder.
        const std::optional<quavine::TMountKey> key = quavine::MountKeyOf(dir);
        ::close(dir);
        ASSERT_TRUE(key);
        TFolderRules unlimited;
        unlimited.NameMax = 0; // as for a server whose limit the statfs reply does not carry
        // Must happen before the first layer is used below; otherwise that layer could learn the
        // limit by itself and the server's answer would never be met.
        quavine::TMountRules::Shared().Store(*key, unlimited);
    }
    scratch.Write("mnt/a.txt", "A");
    TPosixFileSystem fs;
    const quavine::TChangeResult renamed = fs.Rename(mount.Path(), "a.txt", std::string(256, 'n'));
    EXPECT_EQ(renamed.Error(), ENAMETOOLONG);
    EXPECT_EQ(renamed.Reason().Refusal, quavine::TNameRefusal::nrTooLong);
    EXPECT_EQ(scratch.Contents("mnt"), (std::map<std::string, std::string>{{"a.txt", "A"}}));
    // A new layer, so the limit cannot come from the state of the object that met the refusal.
    TPosixFileSystem next;
    EXPECT_EQ(next.Rules(mount.Path()).NameMax, 255U) << "the limit was not remembered";
    // Exactly at the limit, so it must pass: what was learnt is not one too low.
    EXPECT_EQ(next.Rename(mount.Path(), "a.txt", std::string(255, 'n')).Error(), 0);
}

// Empty rules mean two things here: Vfat is skipped by the test that compares them, while for
// Bindfs and Sshfs that test expects the defaults, with no special refusals.
INSTANTIATE_TEST_SUITE_P(
    Mounts, MountedFileSystemTest,
    ::testing::Values(TMountCase{"Vfat", TMountKind::mkVfat, true, {}},
                      TMountCase{"ExfatFuse", TMountKind::mkExfatFuse, true, ExfatRules},
                      TMountCase{"FuseFat", TMountKind::mkFuseFat, true, FatRules},
                      TMountCase{"Bindfs", TMountKind::mkBindfs, false, {}},
                      TMountCase{"BindfsForceUser", TMountKind::mkBindfsForceUser, false, {}},
                      TMountCase{"Ntfs3g", TMountKind::mkNtfs3g, false, NtfsRules},
                      TMountCase{"Ntfs3gWindowsNames", TMountKind::mkNtfs3gWindows, false,
                                 NtfsWindowsRules},
                      TMountCase{"Sshfs", TMountKind::mkSshfs, false, {}}),
    [](const ::testing::TestParamInfo<TMountCase>& mount) {
        // Gives names such as Mounts/MountedFileSystemTest.CaseOnlyRename/Ntfs3g instead of a bare
        // index.
        return std::string(mount.param.Name);
    });

} // namespace
