// Letter case inside a replacement, the Case page's accents and Latin letters, and the part of
// the name both pages work on, each through the Preview, a run and its undo, on real folders.

#include "tests/ui/fixtures/ExecuteFixture.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "tests/ui/fixtures/PreviewRows.h"
#include "ui/history/UndoController.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using quavine::TFileListView;
using quavine::TMainForm;
using quavine::TUndoController;
using quavine::test_support::FilesOnDisk;
using quavine::test_support::TPanelFolder;

namespace {

using TNames = std::vector<std::string>;

} // namespace

// Sets rules on the Replace and Case pages of a real main window, lets them run on files in a
// temporary folder and compares the names at each stage. A test picks a page, fills its controls,
// selects all files and waits for the summary, since the plan arrives through the event loop. It
// then compares the Preview's rows, executes, reads the folder from disk, undoes and reads it
// again. The undo puts the first names back, so that the next rule in the same test starts from
// them. Each test function gets a new window and an empty state folder.
class NameLettersTest : public QObject
{
    Q_OBJECT

private:
    // The configuration and the state of the program live in these folders while the tests run.
    // They are declared before m_form and so outlive the window.
    QTemporaryDir m_config;
    QTemporaryDir m_state;
    std::unique_ptr<TMainForm> m_form;

    template <typename T>
    T* Control(const char* name) const
    {
        return quavine::test::Control<T>(*m_form, name);
    }

    TFileListView* Files() const { return Control<TFileListView>("Files"); }
    QString Summary() const { return Control<QLabel>("StatusPanel0")->text(); }

    /// The Preview's rows in name order, whatever the list's order.
    QStringList SortedRows() const
    {
        QStringList rows = quavine::test::PreviewRows(*m_form);
        rows.sort();
        return rows;
    }

    // The text must match a top-level node exactly: first() needs a list that is not empty.
    void ShowPage(const QString& node)
    {
        auto* tree = Control<QTreeWidget>("TreeView");
        tree->setCurrentItem(tree->findItems(node, Qt::MatchExactly).first());
    }

    // Run again after an undo as well, to select the files under their restored names. The events
    // that the new folder brings are handled before Ctrl+A, and the list has the focus when the
    // key arrives.
    void ShowAndSelectAll(const TPanelFolder& folder)
    {
        QCOMPARE(Control<quavine::TFolderList>("Directory")->SetFolder(folder.Path()), 0);
        QCoreApplication::processEvents();
        Files()->setFocus();
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
    }

    void ChoosePart(const char* list, const QString& part)
    {
        // An unknown part is caught here: findText gives -1, which leaves the box with no current
        // text, and the comparison fails.
        auto* choice = Control<QComboBox>(list);
        choice->setCurrentIndex(choice->findText(part));
        QCOMPARE(choice->currentText(), part);
    }

    /// Undoes the latest run and waits for its end, which comes from the run's thread.
    bool UndoAndWait()
    {
        TUndoController* undo = m_form->findChild<TUndoController*>();
        // Listens before the click, so that an end told during the click is counted; wait() alone
        // would look for a further one and run into its 20 seconds.
        QSignalSpy undone(undo, &TUndoController::Undone);
        auto* button = Control<QToolButton>("UndoBtn");
        // A click on a disabled button does nothing, so this fails at once and not after the whole
        // wait.
        if (!button->isEnabled())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return undone.count() == 1 || undone.wait(20000);
    }

private Q_SLOTS:
    // Runs before init() makes the first window, so that no window is built with the user's own
    // folders in the environment.
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_state.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    }

    void init()
    {
        // Emptied so that no run of an earlier test is left to undo, then made again under the
        // same path, which the environment still names.
        QVERIFY(QDir(m_state.path()).removeRecursively());
        QVERIFY(QDir().mkpath(m_state.path()));
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        // Answers yes in place of the question, so that a click on Undo goes on without a dialog.
        m_form->findChild<TUndoController*>()->Ask = [](const QString&) { return true; };
        Control<quavine::TPreviewWindow>("PreviewWindow")->Open();
    }

    void cleanup() { m_form.reset(); }

    void caseInsideAReplacementOnTheNameThenOnTheExtension()
    {
        TPanelFolder folder;
        const TNames before{"IMG_0001.JPG", "straße.txt", "ÉCOLE.txt"};
        for (const std::string& name : before)
            folder.Touch(name);
        ShowPage(QStringLiteral("Replace"));
        Control<QCheckBox>("ReplaceRegularExpression")->setChecked(true);
        Control<QLineEdit>("ReplaceFind")->setText(QStringLiteral("^(.)(.*)$"));
        Control<QLineEdit>("ReplaceWith")->setText(QStringLiteral("\\u$1\\L$2"));
        ShowAndSelectAll(folder);
        QTRY_COMPARE(Summary(), QStringLiteral("3 to rename \u00b7 0 refused"));
        QCOMPARE(SortedRows(), (QStringList{
                                   QStringLiteral("IMG_0001.JPG | Img_0001.JPG | will be renamed"),
                                   QStringLiteral("straße.txt | Straße.txt | will be renamed"),
                                   QStringLiteral("ÉCOLE.txt | École.txt | will be renamed"),
                               }));
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"Img_0001.JPG", "Straße.txt", "École.txt"}));
        QVERIFY(UndoAndWait());
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"IMG_0001.JPG", "straße.txt", "ÉCOLE.txt"}));

        // The extension alone, in one step: the names keep their letters.
        ChoosePart("ReplaceExtension", QStringLiteral("Extension"));
        // JPG matches a pattern in small letters, so case is ignored in the search as the page
        // stands here. $0 is the whole match, which \L turns into jpg; the two txt files do not
        // match and count as unchanged.
        Control<QLineEdit>("ReplaceFind")->setText(QStringLiteral("^jpe?g$"));
        Control<QLineEdit>("ReplaceWith")->setText(QStringLiteral("\\L$0"));
        ShowAndSelectAll(folder);
        QTRY_COMPARE(Summary(), QStringLiteral("1 to rename \u00b7 2 unchanged \u00b7 0 refused"));
        QVERIFY(
            SortedRows().contains(QStringLiteral("IMG_0001.JPG | IMG_0001.jpg | will be renamed")));
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"IMG_0001.jpg", "straße.txt", "ÉCOLE.txt"}));
        QVERIFY(UndoAndWait());
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"IMG_0001.JPG", "straße.txt", "ÉCOLE.txt"}));

        // An escape that ends early is told with its place, and nothing runs.
        ShowAndSelectAll(folder);
        // The text typed is x\q: the backslash is the second character, hence the place in the
        // message.
        Control<QLineEdit>("ReplaceWith")->setText(QStringLiteral("x\\q"));
        QTRY_COMPARE(Summary(), QStringLiteral("Replace with: unknown escape \\q at character 2"));
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"IMG_0001.JPG", "straße.txt", "ÉCOLE.txt"}));
    }

    void latinLettersAndStrippedAccentsOnTheCasePage()
    {
        TPanelFolder folder;
        for (const char* name : {"москва центр.txt", "½ cup.txt", "plain.txt", "Crème.JPG"})
            folder.Touch(name);
        ShowPage(QStringLiteral("Case"));
        Control<QRadioButton>("CaseModeTitle")->click();
        // click() toggles, so this counts on the box being off at the start; the Latin names
        // expected below hold only if it is on now.
        Control<QCheckBox>("CaseLatin")->click();
        ShowAndSelectAll(folder);
        QTRY_COMPARE(Summary(), QStringLiteral("3 to rename \u00b7 1 refused"));
        // The sign ½ becomes " 1/2", with a space in front, hence the two spaces after the bar.
        // Its slash cannot stand in a file name. Kept in a variable because the plan and the run's
        // report must both show this row.
        const QString refused =
            QStringLiteral("½ cup.txt |  1/2 cup.txt | refused: a name cannot hold \"/\"");
        QCOMPARE(SortedRows(), (QStringList{
                                   QStringLiteral("Crème.JPG | Creme.JPG | will be renamed"),
                                   QStringLiteral("plain.txt | Plain.txt | will be renamed"),
                                   QStringLiteral("½ cup.txt |  1/2 Cup.txt | refused: a name "
                                                  "cannot hold \"/\""),
                                   QStringLiteral("москва центр.txt | Moskva Centr.txt | will be "
                                                  "renamed"),
                               }));
        // "As it is" keeps the letters' case.
        Control<QRadioButton>("CaseModeAsItIs")->click();
        // Without title case "plain" comes out as it went in, so it moves from the renames to the
        // unchanged; the other three rows still differ from their old names.
        QTRY_COMPARE(Summary(), QStringLiteral("2 to rename \u00b7 1 unchanged \u00b7 1 refused"));
        QCOMPARE(SortedRows(), (QStringList{
                                   QStringLiteral("Crème.JPG | Creme.JPG | will be renamed"),
                                   QStringLiteral("plain.txt | plain.txt | unchanged"),
                                   refused,
                                   QStringLiteral("москва центр.txt | moskva centr.txt | will be "
                                                  "renamed"),
                               }));
        // One refused name does not hold back the others: two files are renamed and "½ cup.txt"
        // stays on disk.
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QCOMPARE(FilesOnDisk(folder.Path()),
                 (TNames{"Creme.JPG", "moskva centr.txt", "plain.txt", "½ cup.txt"}));
        // The run's report says the same of the name it refused.
        QVERIFY2(SortedRows().contains(refused), qPrintable(SortedRows().join(u'\n')));
        QVERIFY(UndoAndWait());
        QCOMPARE(FilesOnDisk(folder.Path()),
                 (TNames{"Crème.JPG", "plain.txt", "½ cup.txt", "москва центр.txt"}));

        // Strip accents leaves other scripts and signs, and reaches the extension when asked.
        Control<QCheckBox>("CaseLatin")->click();
        // The Latin box was toggled off just before, so from here only the accents are stripped.
        Control<QCheckBox>("CaseStripAccents")->click();
        Control<QRadioButton>("CaseModeLower")->click();
        ChoosePart("CaseExtension", QStringLiteral("Name and extension"));
        ShowAndSelectAll(folder);
        // "Crème.JPG" loses its accent and its capitals, in the extension too. The other three are
        // in small letters already, and ½ and the Cyrillic letters hold no accent to strip, so
        // they stay as they are.
        QTRY_COMPARE(Summary(), QStringLiteral("1 to rename \u00b7 3 unchanged \u00b7 0 refused"));
        QVERIFY(SortedRows().contains(QStringLiteral("Crème.JPG | creme.jpg | will be renamed")));
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QCOMPARE(FilesOnDisk(folder.Path()),
                 (TNames{"creme.jpg", "plain.txt", "½ cup.txt", "москва центр.txt"}));
        QVERIFY(UndoAndWait());
        QCOMPARE(FilesOnDisk(folder.Path()),
                 (TNames{"Crème.JPG", "plain.txt", "½ cup.txt", "москва центр.txt"}));
    }
};

// Makes a main() with an application object and runs the private slots in the order they are
// declared. The moc file is included below because the class with Q_OBJECT is defined in this
// source file.
QTEST_MAIN(NameLettersTest)
#include "NameLettersTest.moc"
