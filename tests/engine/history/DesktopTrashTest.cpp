// The desktop trash of a mounted drive, as two users meet it on one ext4 file system whose top
// folder anyone may write in (sticky): the victim's copies go only into folders of the victim's
// own, whatever the other user plants on the way.

#include "engine/history/DesktopTrash.h"

#include "engine/fs/FileDescriptor.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/OtherUsers.h"
#include "tests/engine/fixtures/ScratchMount.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quavine;
using namespace quavine::test_support;

const std::string VictimUid = std::to_string(Victim.Uid);

class DesktopTrashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = OtherUsersUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        if (!m_Mount.Mounted())
            GTEST_SKIP() << "ext4 cannot be mounted here: " << m_Mount.Reason();
        ASSERT_EQ(::chmod(m_Scratch.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(Top().c_str(), 01777), 0);
        // The victim's home is on the scratch folder's file system, not the drive's.
        MakeFolder(m_Scratch / "home", Victim, 0700);
        MakeFolder(Top() + "/work", Victim, 0755);
        m_Scratch.Write("mnt/work/doc001.txt", "the victim's copy");
        ASSERT_EQ(::chown((Top() + "/work/doc001.txt").c_str(), Victim.Uid, Victim.Gid), 0);
    }

    const std::string& Top() const { return m_Mount.Path(); }

    static void MakeFolder(const std::string& path, const TTestUser& owner, mode_t mode)
    {
        ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
        ASSERT_EQ(::chown(path.c_str(), owner.Uid, owner.Gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }

    /// What the victim's undo asks of the trash for `name` of the folder at `path` (opened as
    /// the window opens it, links followed), given as `shown`; the trash's answer.
    int TrashAsVictim(const std::string& path, const std::string& shown,
                      const std::string& name = "doc001.txt")
    {
        const std::string home = m_Scratch / "home/.local/share/Trash";
        return RunAs(Victim, [&] {
            const TFd folder(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!folder.IsOpen())
                return 254;
            TDesktopTrash trash(home);
            return trash.MoveToTrash(folder.Get(), shown, name);
        });
    }

    bool Exists(const std::string& path) const
    {
        struct stat status = {};
        return ::lstat(path.c_str(), &status) == 0;
    }

    /// The victim's own trash at the drive's top: made by the trash, the victim's, for no one
    /// else, holding the copy and a record of where it was.
    void ExpectInTrash(const std::string& trash, const std::string& place)
    {
        for (const std::string sub : {"", "/files", "/info"}) {
            struct stat status = {};
            ASSERT_EQ(::lstat((trash + sub).c_str(), &status), 0) << trash + sub;
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_EQ(status.st_uid, Victim.Uid) << trash + sub;
            EXPECT_EQ(status.st_mode & 022, 0U) << trash + sub;
        }
        EXPECT_EQ(m_Scratch.Read(trash.substr(m_Scratch.Path().size() + 1) + "/files/doc001.txt"),
                  "the victim's copy");
        const std::optional<std::string> info = m_Scratch.Read(
            trash.substr(m_Scratch.Path().size() + 1) + "/info/doc001.txt.trashinfo");
        ASSERT_TRUE(info.has_value());
        EXPECT_TRUE(info->starts_with("[Trash Info]\nPath=" + place + "\n")) << *info;
        EXPECT_FALSE(Exists(Top() + "/work/doc001.txt"));
    }

    TTempFolder m_Scratch;
    TScratchMount m_Mount{TMountKind::mkExt4, m_Scratch.Path()};
};

TEST_F(DesktopTrashTest, ALinkPlantedAsTheVictimsSharedTrashLeadsNowhere)
{
    MakeFolder(Top() + "/.Trash", {0, 0, "root"}, 01777);
    // Into a folder of the other user's on the drive, and into one on another file system.
    for (const std::string& target : {Top() + "/evil", m_Scratch / "evil"}) {
        SCOPED_TRACE(target);
        MakeFolder(target, Other, 0777);
        const std::string link = Top() + "/.Trash/" + VictimUid;
        ASSERT_EQ(
            RunAs(Other, [&] { return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 1; }), 0);
        ASSERT_EQ(TrashAsVictim(Top() + "/work", Top() + "/work"), 0);
        // Nothing of the victim's, not even an empty folder, lands in the other user's.
        EXPECT_FALSE(Exists(target + "/files"));
        EXPECT_FALSE(Exists(target + "/info"));
        ExpectInTrash(Top() + "/.Trash-" + VictimUid, "work/doc001.txt");
        // Made again for the second round.
        ASSERT_EQ(::rename((Top() + "/.Trash-" + VictimUid + "/files/doc001.txt").c_str(),
                           (Top() + "/work/doc001.txt").c_str()),
                  0);
        ASSERT_EQ(::unlink((Top() + "/.Trash-" + VictimUid + "/info/doc001.txt.trashinfo").c_str()),
                  0);
        ASSERT_EQ(::unlink(link.c_str()), 0);
    }
}

TEST_F(DesktopTrashTest, TheSharedTrashIsUsedOnlyThroughFoldersOfTheVictimsOwn)
{
    const std::string shared = Top() + "/.Trash";
    const std::string uidFolder = shared + "/" + VictimUid;
    const std::string own = Top() + "/.Trash-" + VictimUid;
    struct TCase
    {
        const char* What;
        std::function<void()> Plant;
        std::string Expected; ///< the trash the copy goes to; empty: it is kept
    };
    const std::vector<TCase> cases = {
        {"the other user's $uid folder, open to all",
         [&] {
             MakeFolder(uidFolder, Other, 0777);
             MakeFolder(uidFolder + "/files", Other, 0777);
             MakeFolder(uidFolder + "/info", Other, 0777);
         },
         own},
        {"the victim's $uid folder that anyone may write in",
         [&] {
             MakeFolder(uidFolder, Victim, 0777);
             MakeFolder(uidFolder + "/files", Other, 0777);
         },
         own},
        {"the victim's own $uid folder",
         [&] {
             MakeFolder(uidFolder, Victim, 0700);
             MakeFolder(uidFolder + "/files", Victim, 0700);
         },
         uidFolder},
        {"a shared trash that is not sticky", [&] { ::chmod(shared.c_str(), 0777); }, own},
        {"no shared trash, and the other user's .Trash-$uid",
         [&] {
             ::rmdir(shared.c_str());
             MakeFolder(own, Other, 0777);
         },
         ""},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.What);
        std::error_code ignored;
        std::filesystem::remove_all(shared, ignored);
        std::filesystem::remove_all(own, ignored);
        MakeFolder(shared, {0, 0, "root"}, 01777);
        test.Plant();
        const int error = TrashAsVictim(Top() + "/work", Top() + "/work");
        if (test.Expected.empty()) {
            EXPECT_EQ(error, ENOTSUP);
            EXPECT_EQ(m_Scratch.Read("mnt/work/doc001.txt"), "the victim's copy");
            continue;
        }
        ASSERT_EQ(error, 0);
        ExpectInTrash(test.Expected, "work/doc001.txt");
        if (test.Expected != uidFolder) {
            EXPECT_FALSE(Exists(uidFolder + "/files/doc001.txt"));
        }
        ASSERT_EQ(::rename((test.Expected + "/files/doc001.txt").c_str(),
                           (Top() + "/work/doc001.txt").c_str()),
                  0);
    }
}

TEST_F(DesktopTrashTest, AFolderShownThroughALinkIsTrashedAtTheTopOfItsRealMount)
{
    // ~/usb leads to the drive's folder; the window shows the folder by the link's path.
    const std::string usb = m_Scratch / "home/usb";
    ASSERT_EQ(::symlink((Top() + "/work").c_str(), usb.c_str()), 0);
    ASSERT_EQ(TrashAsVictim(usb, usb), 0);
    ExpectInTrash(Top() + "/.Trash-" + VictimUid, "work/doc001.txt");
    EXPECT_FALSE(Exists(Top() + "/work/.Trash-" + VictimUid));
}

TEST_F(DesktopTrashTest, AFolderGivenByARelativePathIsFoundAtTheTopOfItsMount)
{
    // From a current folder on the drive.
    const std::string top = Top();
    const std::string home = m_Scratch / "home/.local/share/Trash";
    EXPECT_EQ(RunAs(
                  Victim,
                  [&] {
                      if (::chdir(top.c_str()) != 0)
                          return 254;
                      const TFd folder(::open("work", O_PATH | O_DIRECTORY | O_CLOEXEC));
                      TDesktopTrash trash(home);
                      return trash.MoveToTrash(folder.Get(), "work", "doc001.txt");
                  },
                  10),
              0);
    ExpectInTrash(Top() + "/.Trash-" + VictimUid, "work/doc001.txt");
}

} // namespace
