/*
 * Checks how the drive selector, the folder list and the file list work together once
 * ChainFilePanel has connected them, and with them the drawing lock. A folder set in the folder
 * list reaches the file list and the drive selector, and a mount chosen in the drive selector
 * leads back to the folder list. Most checks compare a log of signals and failures, because the
 * order matters: the files are read before the folder list reports its change. Mounts are those of
 * the machine the tests run on, so expected roots are worked out and not written down.
 */
#include "ui/widgets/FilePanel.h"

#include "engine/fs/PosixFileSystem.h"
#include "tests/settings/fixtures/FileAccess.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "ui/widgets/DriveSelector.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/DrawingLock.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

using namespace quavine;
using test_support::TPanelFolder;

namespace {

// The three lists of the panel, chained as the window chains them, with a log of their events.
struct TPanel
{
    // Declared before Window so that it is destroyed after it: the file list, a child of Window,
    // reads through this layer for as long as it lives.
    TPosixFileSystem FileSystem;
    QWidget Window;
    // The three lists belong to Window, which deletes them as its children; these pointers own
    // nothing.
    TDriveSelector* Drive = new TDriveSelector(&Window);
    TFolderList* Folders = new TFolderList(&Window);
    TFileListView* Files = new TFileListView(&Window);
    std::vector<std::string> Log;

    TPanel()
    {
        // The layer comes first, as the chain makes the file list read as soon as a folder is set.
        Files->SetFileSystem(FileSystem);
        ChainFilePanel(*Drive, *Folders, *Files, [this](const std::string& folder, int error) {
            Log.push_back("failed " + folder + " " + std::to_string(error));
        });
        // Logs selected and listed files, as in "files 0/3" for three files with none selected.
        QObject::connect(Files, &TFileListView::Changed, &Window, [this] {
            Log.push_back("files " + std::to_string(Files->SelectedCount()) + "/" +
                          std::to_string(Files->Count()));
        });
        // The number is the file list's count and not the folder list's own. "folders 3" thus
        // proves that the files were already there when the folder list reported.
        QObject::connect(Folders, &TFolderList::Changed, &Window,
                         [this] { Log.push_back("folders " + std::to_string(Files->Count())); });
    }

    // The root of the entry the selector shows now, which tells whether it followed the folder
    // list.
    std::string DriveRoot() const
    {
        return Drive->currentData(TDriveSelector::RootRole).toByteArray().toStdString();
    }
};

} // namespace

class FilePanelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Follows one folder through all three lists, then a second one, then two kinds of re-read.
    void FolderListLeadsTheFileList()
    {
        TPanelFolder folder;
        for (const char* name : {"a", "b", "c"})
            folder.Touch(name);
        folder.MakeFolder("twelve");
        for (int i = 0; i < 12; ++i)
            folder.Touch("twelve/f" + std::to_string(i));
        TPanel panel;

        QCOMPARE(panel.Folders->SetFolder(folder.Path()), 0);
        QCOMPARE(panel.Log, (std::vector<std::string>{"files 0/3", "folders 3"}));
        QCOMPARE(panel.Files->Folder(), folder.Path());
        QCOMPARE(panel.DriveRoot(),
                 TDriveSelector::MountRootOf(panel.Drive->Roots(), folder.Path()));

        // With all files selected, the "0" in "files 0/12" shows that the selection does not carry
        // over to the next folder.
        panel.Files->SelectAll();
        panel.Log.clear();
        QCOMPARE(panel.Folders->SetFolder(folder / "twelve"), 0);
        QCOMPARE(panel.Log, (std::vector<std::string>{"files 0/12", "folders 12"}));

        // F5 in the folder list hands on the same folder: the file list does not read it again.
        folder.Touch("twelve/late");
        panel.Log.clear();
        QCOMPARE(panel.Folders->Reread(), 0);
        // Still 12 although 13 files exist by now: the file list was given the folder it already
        // shows. Only its own Reread below finds the late one.
        QCOMPARE(panel.Log, (std::vector<std::string>{"folders 12"}));
        QCOMPARE(panel.Files->Reread(), 0);
        QCOMPARE(panel.Files->Count(), 13);
    }

    // The folder vanishes while its row is still shown, and Return tries to open it. The failure
    // is the only entry in the log, so neither list reported a change.
    void FolderOpenedByTheUserThatFailsIsReported()
    {
        TPanelFolder folder;
        folder.MakeFolder("doomed");
        TPanel panel;
        QCOMPARE(panel.Folders->SetFolder(folder.Path()), 0);
        QCOMPARE(::rmdir((folder / "doomed").c_str()), 0);
        panel.Log.clear();

        // Found by its text, because the row number depends on how many folders lie above the
        // test's own.
        for (int i = 0; i < panel.Folders->count(); ++i)
            if (panel.Folders->item(i)->text() == QStringLiteral("doomed"))
                panel.Folders->setCurrentRow(i);
        QTest::keyClick(panel.Folders, Qt::Key_Return);
        QCOMPARE(panel.Log, (std::vector<std::string>{"failed " + (folder / "doomed") + " " +
                                                      std::to_string(ENOENT)}));
        QCOMPARE(panel.Files->Folder(), folder.Path());
    }

    // The selector remembers the folder last shown on a mount, here through the chain and not by a
    // direct call. It offers that folder as long as it exists and the mount's root after that.
    void ChosenMountShowsItsLastFolderOrItsRoot()
    {
        TPanelFolder folder;
        folder.MakeFolder("kept");
        folder.MakeFolder("gone");
        TPanel panel;
        const int mount =
            panel.Drive->findData(QByteArray::fromStdString(TDriveSelector::MountRootOf(
                                      panel.Drive->Roots(), folder.Path())),
                                  TDriveSelector::RootRole);
        QVERIFY(mount >= 0);
        QSignalSpy requested(panel.Drive, &TDriveSelector::FolderRequested);

        QCOMPARE(panel.Folders->SetFolder(folder / "kept"), 0);
        // Emitted by hand because setting the index in code does not send activated; Qt keeps that
        // signal for a choice by the user.
        Q_EMIT panel.Drive->activated(mount);
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.at(0).at(0).value<std::string>(), folder / "kept");

        // The folder last shown has gone: the mount's root instead.
        QCOMPARE(panel.Folders->SetFolder(folder / "gone"), 0);
        QCOMPARE(::rmdir((folder / "gone").c_str()), 0);
        Q_EMIT panel.Drive->activated(mount);
        const std::string root =
            panel.Drive->itemData(mount, TDriveSelector::RootRole).toByteArray().toStdString();
        // Entry 1 is the second request. Both lists must have followed it to the root.
        QCOMPARE(requested.at(1).at(0).value<std::string>(), root);
        QCOMPARE(panel.Folders->Folder(), root);
        QCOMPARE(panel.Files->Folder(), root);
    }

    // A mount's last folder that can no longer be read is tried once: the nearest folder above
    // it is shown, and choosing the mount again never tries it again.
    void ChosenMountNeverRetriesAFolderThatFailed()
    {
        TPanelFolder folder;
        folder.MakeFolder("open");
        folder.MakeFolder("open/locked");
        const std::string locked = folder / "open/locked";
        TPanel panel;
        const int mount =
            panel.Drive->findData(QByteArray::fromStdString(TDriveSelector::MountRootOf(
                                      panel.Drive->Roots(), folder.Path())),
                                  TDriveSelector::RootRole);
        QVERIFY(mount >= 0);
        // Shown last on the mount while another mount's folder shows now.
        QCOMPARE(panel.Folders->SetFolder(locked), 0);
        QCOMPARE(panel.Folders->SetFolder(folder.Path()), 0);
        // Told to the selector alone, so both lists stay on the folder above while the mount
        // remembers the locked one.
        panel.Drive->SetFolder(locked);
        const test::TPermissionsApply permissions;
        QCOMPARE(::chmod(locked.c_str(), 0), 0);
        // Permission bits do not hold back a process with root's rights, so the refusal is tried
        // out before the test relies on it.
        if (!test::TPermissionsApply::Refuses(QByteArray::fromStdString(locked)))
            QSKIP("this process lists folders without a read permission");
        panel.Log.clear();

        Q_EMIT panel.Drive->activated(mount);
        // The locked folder fails with EACCES, and "open" is the first one above it that can be
        // read. Both lists show it, and the failure is logged exactly once.
        QCOMPARE(panel.Folders->Folder(), folder / "open");
        QCOMPARE(panel.Files->Folder(), folder / "open");
        QCOMPARE(std::count(panel.Log.begin(), panel.Log.end(),
                            "failed " + locked + " " + std::to_string(EACCES)),
                 1);
        panel.Log.clear();
        Q_EMIT panel.Drive->activated(mount);
        QCOMPARE(panel.Folders->Folder(), folder / "open");
        // An empty log rules out two things: another try at the locked folder, which would log a
        // failure, and a second reading of "open", which would log a change.
        QCOMPARE(panel.Log, std::vector<std::string>{});
        ::chmod(locked.c_str(), 0755);
    }

    // "/homework" begins with "/home" but is not inside it, so a match has to end at a slash or at
    // the end of the path.
    void DriveOfAFolderIsTheLongestMountRootAboveIt_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("root");
        QTest::newRow("root itself") << "/"
                                     << "/";
        QTest::newRow("plain folder") << "/usr/share"
                                      << "/";
        QTest::newRow("mount itself") << "/home"
                                      << "/home";
        QTest::newRow("inside a mount") << "/home/ann/docs"
                                        << "/home";
        QTest::newRow("name that only starts alike") << "/homework"
                                                     << "/";
        QTest::newRow("nested mount") << "/home/ann/media/disk/x"
                                      << "/home/ann/media";
    }

    void DriveOfAFolderIsTheLongestMountRootAboveIt()
    {
        QFETCH(QString, folder);
        QFETCH(QString, root);
        // Unsorted on purpose of the check: the first match would give "/" for /home/ann/docs, and
        // the last would give "/home" for /home/ann/media/disk/x. Only the longest is right for
        // both.
        const std::vector<std::string> roots{"/home/ann/media", "/", "/home", "/srv"};
        QCOMPARE(TDriveSelector::MountRootOf(roots, folder.toStdString()), root.toStdString());
    }

    // Uses the mounts of the running system, so it checks rules and not a fixed list: "/" is
    // there, nothing under /proc or /sys is, and no root comes twice.
    void DriveSelectorListsRealMountsWithTheRootAlways()
    {
        TDriveSelector drive;
        const std::vector<std::string> roots = drive.Roots();
        QVERIFY(std::find(roots.begin(), roots.end(), "/") != roots.end());
        for (const std::string& root : roots) {
            // Searching backwards from position 0 can match only at the start, so a root with
            // "/proc" further inside still passes.
            QVERIFY2(root.rfind("/proc", 0) != 0 && root.rfind("/sys", 0) != 0, root.c_str());
            QCOMPARE(std::count(roots.begin(), roots.end(), root), 1);
        }
    }

    // The lock turns updates off when made and on again in its destructor. A child follows its
    // window, as Qt disables updates for the whole tree below a widget.
    void DrawingLockIsReleasedOnEveryPath()
    {
        QWidget window;
        auto* child = new QWidget(&window);
        {
            const TDrawingLock lock(window);
            QVERIFY(!window.updatesEnabled());
            QVERIFY(!child->updatesEnabled());
            {
                // The inner lock finds updates off already and must leave them off when it goes,
                // or the window would draw while the outer lock still holds.
                const TDrawingLock inner(window);
            }
            QVERIFY(!window.updatesEnabled());
        }
        QVERIFY(window.updatesEnabled());
        QVERIFY(child->updatesEnabled());

        // Leaving the block by an exception destroys the lock before the handler runs, so updates
        // are on again inside the catch.
        try {
            const TDrawingLock lock(window);
            throw std::runtime_error("reading failed");
        } catch (const std::runtime_error&) {
            QVERIFY(window.updatesEnabled());
        }
    }
};

// Starts an application object before the slots run; no widget can be made without one.
QTEST_MAIN(FilePanelTest)
#include "FilePanelTest.moc"
