// Refusals as an ordinary user meets them, each row saying why in the Preview, in the run's
// report and in the undo's: a folder of root's, another user's files in a shared sticky folder,
// a read-only file system, and a drive with no trash the user could own. The window runs with
// the user's ids (root's kept aside to set the scene and to clear it).

#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/OtherUsers.h"
#include "tests/ui/fixtures/ExecuteFixture.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PreviewRows.h"
#include "ui/history/UndoController.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <grp.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using quavine::TMainForm;
using quavine::test_support::Other;
using quavine::test_support::TTempFolder;
using quavine::test_support::TTestUser;
using quavine::test_support::Victim;

// Runs the real main window against scratch folders whose owners and modes make the file system
// itself refuse the work, then compares the preview rows and the status text with the expected
// wording. Setup runs once and in a fixed order: folders and files first, while the process is
// still root, then the switch of ids, then the window. Both tests share that one window, so each
// selects its own folder and page before it acts. Cleanup goes the other way, with the window
// first, then root's ids, then the scratch folder.
class RefusalReasonsTest : public QObject
{
    Q_OBJECT

private:
    std::optional<TTempFolder> m_scratch;
    // Stays empty when no read-only folder could be made; that one data row is then skipped.
    std::optional<std::string> m_readOnly;
    // True only once the tmpfs is mounted; the undo test is skipped without it.
    bool m_drive = false;
    std::unique_ptr<TMainForm> m_form;
    // Set after both ids have changed, so cleanup takes root's ids back only if they were given
    // up.
    bool m_asVictim = false;

    template <typename T>
    T* Control(const char* name) const
    {
        return quavine::test::Control<T>(*m_form, name);
    }

    QStringList Rows() const { return quavine::test::PreviewRows(*m_form); }
    QString Summary() const { return Control<QLabel>("StatusPanel0")->text(); }

    // A folder that already exists is accepted and given this owner and mode. The chmod comes
    // after mkdir because the umask cuts the mode mkdir is given: 01777 under umask 022 would lose
    // write access for group and others.
    void MakeFolder(const std::string& name, const TTestUser& owner, mode_t mode)
    {
        const std::string path = *m_scratch / name;
        QVERIFY(::mkdir(path.c_str(), mode) == 0 || errno == EEXIST);
        QCOMPARE(::chown(path.c_str(), owner.Uid, owner.Gid), 0);
        QCOMPARE(::chmod(path.c_str(), mode), 0);
    }

    void MakeFile(const std::string& name, const TTestUser& owner)
    {
        m_scratch->Write(name, name);
        QCOMPARE(::chown((*m_scratch / name).c_str(), owner.Uid, owner.Gid), 0);
    }

    // Ctrl+A acts on whatever the list shows, so the folder is set first. The page is looked up by
    // its exact title at any depth of the tree, and a title that isn't there leaves first() with
    // nothing to return.
    void ShowAndSelect(const std::string& folder, const QString& page)
    {
        QCOMPARE(Control<quavine::TFolderList>("Directory")->SetFolder(*m_scratch / folder), 0);
        auto* tree = Control<QTreeWidget>("TreeView");
        tree->setCurrentItem(tree->findItems(page, Qt::MatchExactly | Qt::MatchRecursive).first());
        auto* files = Control<quavine::TFileListView>("Files");
        files->setFocus();
        QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the test functions too, not just this setup.
        if (const std::string why = quavine::test_support::OtherUsersUnavailable(); !why.empty())
            QSKIP(why.c_str());
        m_scratch.emplace();
        // Lets the user's ids pass through the scratch folder to what lies below it.
        QCOMPARE(::chmod(m_scratch->Path().c_str(), 0755), 0);
        for (const char* own : {"config", "state", "data"})
            MakeFolder(own, Victim, 0700);
        // Set before the window is built, so that what it looks up through these variables lands
        // in the scratch folder, in folders the user owns.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(*m_scratch / "config"));
        qputenv("XDG_STATE_HOME", QByteArray::fromStdString(*m_scratch / "state"));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(*m_scratch / "data"));
        // Root's folder, and a shared one where the files are the other user's.
        MakeFolder("locked", {0, 0, "root"}, 0755);
        MakeFile("locked/01_a.txt", {0, 0, "root"});
        MakeFile("locked/02_b.txt", {0, 0, "root"});
        // The sticky bit lets anyone create files here, but only a file's owner, the folder's
        // owner or root may rename one. The user is none of these for the files below.
        MakeFolder("shared", {0, 0, "root"}, 01777);
        MakeFile("shared/01_a.txt", Other);
        MakeFile("shared/02_b.txt", Other);
        m_readOnly = m_scratch->ReadOnlyFolder("readonly", {{"01_a.txt", "a"}, {"02_b.txt", "b"}});
        // A drive whose top is root's: the victim's folder on it, and no trash the victim owns.
        m_drive = m_scratch->MountTmpfs("drive", "size=1m,mode=0755");
        if (m_drive) {
            MakeFolder("drive/work", Victim, 0755);
            MakeFile("drive/work/a.txt", Victim);
        }

        // Supplementary groups go first, then the group, then the user: once the effective user is
        // no longer root, the first two calls would be denied. Dropping the groups also keeps
        // root's memberships from granting access that the rows expect to be refused.
        QCOMPARE(::setgroups(0, nullptr), 0);
        QCOMPARE(::setegid(Victim.Gid), 0);
        // Only the effective id changes; the real and saved ids stay root's, which lets cleanup
        // switch back.
        QCOMPARE(::seteuid(Victim.Uid), 0);
        m_asVictim = true;
        m_form = std::make_unique<TMainForm>();
        // Answers yes to the undo's question, so no dialog waits for a person.
        m_form->findChild<quavine::TUndoController*>()->Ask = [](const QString&) { return true; };
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        Control<quavine::TPreviewWindow>("PreviewWindow")->Open();
    }

    void cleanupTestCase()
    {
        m_form.reset();
        if (m_asVictim) {
            QCOMPARE(::seteuid(0), 0);
            QCOMPARE(::setegid(0), 0);
        }
        // Needs root's ids again, since the user may not delete from root's folders inside.
        m_scratch.reset();
    }

    void refusedRowsSayWhyBeforeAndAfterTheRun_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("root's folder")
            << QStringLiteral("locked") << QStringLiteral("you may not write in this folder");
        QTest::newRow("another user's files")
            << QStringLiteral("shared")
            << QStringLiteral("another user's file, which only its owner may rename in this "
                              "folder");
        QTest::newRow("read-only")
            << QStringLiteral("readonly") << QStringLiteral("the file system is read-only");
    }

    void refusedRowsSayWhyBeforeAndAfterTheRun()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        if (folder == QStringLiteral("readonly") && !m_readOnly)
            QSKIP("no read-only folder can be made here");
        ShowAndSelect(folder.toStdString(), QStringLiteral("Remove"));
        Control<QRadioButton>("RemoveStartFromBegin")->click();
        auto* howMuch = Control<QWidget>("RemoveHowMuch");
        // Selecting the field's old value first makes the typed 3 replace it instead of joining
        // it. Three characters off the start turn 01_a.txt into a.txt, the new name each row shows
        // beside its refusal.
        howMuch->setFocus();
        QTest::keyClick(howMuch, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(howMuch, QStringLiteral("3"));
        const QStringList expected{QStringLiteral("01_a.txt | a.txt | refused: ") + reason,
                                   QStringLiteral("02_b.txt | b.txt | refused: ") + reason};
        QTRY_COMPARE(Rows(), expected);
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QTRY_COMPARE(Summary(), QStringLiteral("Renamed 0 of 2 \u00b7 2 refused"));
        // The same list as before the run: the report must repeat the preview's reasons word for
        // word.
        QCOMPARE(Rows(), expected);
    }

    void aCopyKeptByTheUndoSaysWhy()
    {
        if (!m_drive)
            QSKIP("no file system can be mounted here to stand for a drive");
        ShowAndSelect("drive/work", QStringLiteral("Copy"));
        // Waits for the preview to count the copy before the run is started.
        QTRY_VERIFY2(Summary().startsWith(QStringLiteral("1 copy")), qPrintable(Summary()));
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QTRY_VERIFY2(Summary().startsWith(QStringLiteral("Copied 1 of 1")), qPrintable(Summary()));
        auto* undo = m_form->findChild<quavine::TUndoController*>();
        // The spy is attached before the click, so an undo that ends within the click is already
        // counted; otherwise wait() allows it 20 seconds.
        QSignalSpy undone(undo, &quavine::TUndoController::Undone);
        QTest::mouseClick(Control<QToolButton>("UndoBtn"), Qt::LeftButton);
        QVERIFY(undone.count() == 1 || undone.wait(20000));
        // Undoing a copy means putting it in the trash. With no trash to take it the copy stays,
        // so 0 of 1 is undone and 1 is kept.
        QTRY_COMPARE(Summary(), QStringLiteral("Undone 0 of 1 \u00b7 1 kept"));
        QCOMPARE(Rows().size(), 1);
        QVERIFY2(Rows().first().endsWith(QStringLiteral("| kept: no trash of yours on this drive")),
                 qPrintable(Rows().first()));
    }
};

QTEST_MAIN(RefusalReasonsTest)
#include "RefusalReasonsTest.moc"
