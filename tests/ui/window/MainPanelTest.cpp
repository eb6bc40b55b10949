// The file panel as the main window drives it: the chain, the status bar counts, the list keys and
// Execute on the list's selection, against real temporary folders.

#include "tests/ui/fixtures/ExecuteFixture.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

using quavine::TFileListView;
using quavine::TFolderList;
using quavine::TMainForm;
using quavine::test_support::FilesOnDisk;
using quavine::test_support::TPanelFolder;

namespace {

using TNames = std::vector<std::string>;

} // namespace

// Each test fills a temporary folder, opens it in a fresh window, acts through clicks and keys,
// and then compares the list, the two count labels and often the disk. The helpers act on m_form,
// which exists only between init() and cleanup().
class MainPanelTest : public QObject
{
    Q_OBJECT

private:
    // The window keeps its settings here, never in the user's own.
    QTemporaryDir m_config;
    std::unique_ptr<TMainForm> m_form;

    template <typename T>
    T* Control(const char* name) const
    {
        return quavine::test::Control<T>(*m_form, name);
    }

    TFileListView* Files() const { return Control<TFileListView>("Files"); }
    TFolderList* Directory() const { return Control<TFolderList>("Directory"); }
    QString Selected() const { return Control<QLabel>("StatusPanel1")->text(); }
    QString Total() const { return Control<QLabel>("StatusPanel2")->text(); }

    // Copies the names, so a list taken before a run can be compared with the one after it.
    TNames Listed() const
    {
        const auto names = Files()->Names();
        return {names.begin(), names.end()};
    }

    // Turns the flags, one per row, into row numbers: 1, 0, 1 gives the rows 0 and 2.
    std::set<int> SelectedRows() const
    {
        std::set<int> rows;
        const std::vector<std::uint8_t> flags = Files()->SelectedFlags();
        for (std::size_t row = 0; row < flags.size(); ++row)
            if (flags[row] != 0)
                rows.insert(static_cast<int>(row));
        return rows;
    }

    // Opens the folder through the folder list and checks that the file list followed. 0 is the
    // result expected when the folder could be opened.
    void ShowFolder(const TPanelFolder& folder)
    {
        QCOMPARE(Directory()->SetFolder(folder.Path()), 0);
        QCOMPARE(Files()->Folder(), folder.Path());
        // The view lays out its items when the events are handled, as it does on the screen.
        QCoreApplication::processEvents();
    }

    /// A click on the row as the user makes it, with Ctrl or Shift as given.
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QModelIndex index = Files()->model()->index(row, 0);
        // The row must be in view first: visualRect() is in viewport coordinates, and a click
        // outside the viewport would not reach the row.
        Files()->scrollTo(index);
        const QRect place = Files()->visualRect(index);
        QVERIFY(Files()->viewport()->rect().contains(place.center()));
        QTest::mouseClick(Files()->viewport(), Qt::LeftButton, modifiers, place.center());
    }

    // The first click is plain and drops any earlier selection; the others hold Ctrl and add to
    // it. The rows must differ, because a second Ctrl+click on a row takes it out again.
    void ClickRows(std::initializer_list<int> rows)
    {
        bool first = true;
        for (const int row : rows) {
            ClickRow(row, first ? Qt::NoModifier : Qt::ControlModifier);
            first = false;
        }
    }

    // Without the recursive flag, findItems() looks at top-level nodes only, so the text has to be
    // that of a top-level node.
    void ChooseOperation(const QString& nodeText)
    {
        auto* tree = Control<QTreeWidget>("TreeView");
        const auto nodes = tree->findItems(nodeText, Qt::MatchExactly);
        QCOMPARE(nodes.size(), 1);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->visualItemRect(nodes.first()).center());
        QCOMPARE(tree->currentItem(), nodes.first());
    }

    /// Types into a field as the user does: focus, select what it holds, type over it.
    void Type(const char* field, const QString& text)
    {
        auto* control = Control<QWidget>(field);
        control->setFocus();
        QVERIFY(control->hasFocus());
        // The old text is replaced by the first key typed over it. An empty text would send no key
        // and leave the old one in place.
        QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(control, text);
    }

    /// Clicks Execute and waits for the run's end.
    void ClickExecute() { QVERIFY(quavine::test::ClickExecuteAndWait(*m_form)); }

    /// Closes the next modal box as soon as it shows, keeping its text; the box blocks the
    /// handler that opened it, so the watch runs from the nested event loop.
    void CloseNextModal(QString* text)
    {
        // Must be set up before the action that opens the box, since that action does not return
        // until the box is closed. The string behind the pointer has to live until then.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, text] {
            // Null while no modal window is open or when it is not a message box; the timer then
            // looks again 10 ms later.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            poll->stop();
            // Deleted later because this code runs inside the timer's own signal.
            poll->deleteLater();
            *text = box->text();
            // Ends the box's event loop, so the code that opened it can go on.
            box->reject();
        });
        poll->start(10);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Set before init() builds the first window, so no window is made with the user's own
        // settings folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    // The saved settings go before the window is built, or it would start from them. Removing a
    // folder that does not exist yet counts as success, so the first test passes here too.
    void init()
    {
        // Every test starts from the first run's values, whatever the one before it saved.
        QVERIFY(QDir(m_config.path() + QStringLiteral("/Belvarn")).removeRecursively());
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        // Type() and the key tests check or need the focus, which a widget has only in an active
        // window.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    // The window goes before the next init() clears the settings, so anything it might write on
    // its way out is cleared as well.
    void cleanup() { m_form.reset(); }

    void openingAFolderListsItsFilesAndCountsThem()
    {
        TPanelFolder folder;
        for (const char* name : {"b.txt", "a10.txt", "a2.txt", ".hidden", "run.sh"})
            folder.Touch(name);
        // The subfolder must not count as a file: the total below is 5, not 6.
        folder.MakeFolder("twelve");
        for (int i = 0; i < 12; ++i)
            folder.Touch("twelve/f" + std::to_string(i));

        ShowFolder(folder);
        // Numbers inside names sort by value, so "a2.txt" precedes "a10.txt"; the hidden file is
        // listed too.
        QCOMPARE(Listed(), (TNames{".hidden", "a2.txt", "a10.txt", "b.txt", "run.sh"}));
        QCOMPARE(Total(), QStringLiteral("Total: 5"));
        QCOMPARE(Selected(), QStringLiteral("Selected: 0"));

        // The count follows every change of the selection, Ctrl+click on the current item too.
        ClickRows({0, 2, 4});
        QCOMPARE(Selected(), QStringLiteral("Selected: 3"));
        ClickRow(4, Qt::ControlModifier);
        QCOMPARE(Selected(), QStringLiteral("Selected: 2"));
        // Shift+click extends from the anchor as the list's own rules say; the count follows.
        ClickRow(1, Qt::ShiftModifier);
        // Two rows were selected before, so at least three show that the click extended the
        // selection. The exact number is taken from the list, not fixed here.
        QVERIFY(SelectedRows().size() >= 3);
        QCOMPARE(Selected(), QStringLiteral("Selected: %1").arg(SelectedRows().size()));

        // Opening a folder of 12 with files selected here, by Enter in the folder list.
        TFolderList* directory = Directory();
        // Found by the full path stored with the item, so the test does not depend on the text
        // shown for it.
        QListWidgetItem* twelve = nullptr;
        for (int i = 0; i < directory->count(); ++i)
            if (directory->item(i)->data(TFolderList::PathRole).toByteArray().toStdString() ==
                folder / "twelve")
                twelve = directory->item(i);
        QVERIFY(twelve != nullptr);
        directory->setFocus();
        directory->setCurrentItem(twelve);
        QTest::keyClick(directory, Qt::Key_Return);
        QCOMPARE(Files()->Folder(), folder / "twelve");
        QCOMPARE(Listed().size(), std::size_t{12});
        // The two labels must describe the new folder: nothing selected in the old one carries
        // over.
        QCOMPARE(Selected(), QStringLiteral("Selected: 0"));
        QCOMPARE(Total(), QStringLiteral("Total: 12"));
    }

    void selectionKeysCountAndKeepTheViewWhereItWas()
    {
        TPanelFolder folder;
        // A name may begin with "*": the keypad's "*" must not find it as the list's typing does.
        constexpr int Count = 301;
        folder.Touch("*starred");
        // Makes "item1" to "item300", which with "*starred" gives 301 files.
        for (int i = 1; i < Count; ++i)
            folder.Touch("item" + std::to_string(i));
        ShowFolder(folder);
        TFileListView* files = Files();
        QScrollBar* scroll = files->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        // Starting from the middle, a jump to either end would show as a changed scroll value.
        scroll->setValue(scroll->maximum() / 2);
        const int top = files->indexAt({1, 1}).row();
        QVERIFY(top > 0);

        // These rows lie just below the top one. The gap at top + 3 leaves the selection in two
        // pieces, which a double inversion has to restore exactly.
        ClickRows({top + 1, top + 2, top + 4});
        const std::set<int> first = SelectedRows();
        QCOMPARE(Selected(), QStringLiteral("Selected: 3"));
        // Noted after the clicks, because ClickRow() may scroll; from here on only keys are used.
        const int scrolled = scroll->value();

        files->setFocus();
        QTest::keyClick(files, Qt::Key_Asterisk, Qt::KeypadModifier);
        // Inverting leaves 301 - 3 = 298 rows. As none of the first three is among them, they are
        // exactly the other rows.
        QCOMPARE(Selected(), QStringLiteral("Selected: 298"));
        std::set<int> inverted = SelectedRows();
        QCOMPARE(inverted.size(), std::size_t{298});
        for (const int row : first)
            QVERIFY(!inverted.contains(row));
        QTest::keyClick(files, Qt::Key_Asterisk, Qt::KeypadModifier);
        QCOMPARE(SelectedRows(), first);
        QCOMPARE(Selected(), QStringLiteral("Selected: 3"));
        QCOMPARE(scroll->value(), scrolled);

        // The A key without Ctrl is no command.
        QTest::keyClick(files, Qt::Key_A);
        QCOMPARE(SelectedRows(), first);

        QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(SelectedRows().size(), std::size_t{Count});
        QCOMPARE(Selected(), QStringLiteral("Selected: 301"));
        // Again on a full selection: nothing changes and the count is written again.
        Control<QLabel>("StatusPanel1")->clear();
        // Shift held together with Ctrl must still select all.
        QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Selected(), QStringLiteral("Selected: 301"));

        // Inverting twice and selecting all twice must not have moved the view.
        QCOMPARE(scroll->value(), scrolled);
        // Painting must be on again in both the window and the list, or they would stay frozen on
        // the screen.
        QVERIFY(m_form->updatesEnabled());
        QVERIFY(files->updatesEnabled());
        QCOMPARE(Total(), QStringLiteral("Total: 301"));
    }

    void f5InTheFileListListsWhatAnotherProgramAdded()
    {
        TPanelFolder folder;
        for (const char* name : {"a", "b", "c"})
            folder.Touch(name);
        ShowFolder(folder);
        ClickRows({1});
        QCOMPARE(Selected(), QStringLiteral("Selected: 1"));
        // Added after the list was read, so it can appear only once the folder is read again.
        folder.Touch("added");

        // The folder list's F5 rebuilds only the folders: the files stay as they were read.
        Directory()->setFocus();
        QTest::keyClick(Directory(), Qt::Key_F5);
        QCOMPARE(Listed(), (TNames{"a", "b", "c"}));
        QCOMPARE(Total(), QStringLiteral("Total: 3"));
        QCOMPARE(Selected(), QStringLiteral("Selected: 1"));

        Files()->setFocus();
        QTest::keyClick(Files(), Qt::Key_F5);
        QCOMPARE(Listed(), (TNames{"a", "added", "b", "c"}));
        QCOMPARE(Total(), QStringLiteral("Total: 4"));
        // Row 1 was "b" and is now "added". A selection kept by row number would have passed to
        // another file, so the count must be 0.
        QCOMPARE(Selected(), QStringLiteral("Selected: 0"));
        QVERIFY(m_form->updatesEnabled());
    }

    void emptyFolder()
    {
        TPanelFolder folder;
        folder.MakeFolder("only a folder");
        ShowFolder(folder);
        QCOMPARE(Total(), QStringLiteral("Total: 0"));
        Files()->setFocus();
        // Both commands must cope with a list of no rows. The label is emptied first, so its text
        // proves that the key wrote the count.
        for (const auto& [key, modifier] : {std::pair{Qt::Key_A, Qt::ControlModifier},
                                            std::pair{Qt::Key_Asterisk, Qt::KeypadModifier}}) {
            Control<QLabel>("StatusPanel1")->clear();
            QTest::keyClick(Files(), key, modifier);
            QCOMPARE(Selected(), QStringLiteral("Selected: 0"));
        }
        // A run with no files to work on still has to come to its end.
        ClickExecute();
        QCOMPARE(Total(), QStringLiteral("Total: 0"));
    }

    void removeRunThroughTheToolbar()
    {
        TPanelFolder folder;
        for (const char* name : {"01_beach.jpg", "02_city.jpg", "03_notes.txt", "xx_city.jpg"})
            folder.Touch(name);
        ShowFolder(folder);
        ChooseOperation(QStringLiteral("Remove"));
        QTest::mouseClick(Control<QRadioButton>("RemoveStartFromBegin"), Qt::LeftButton);
        // Three characters go from the front, so "01_beach.jpg" becomes "beach.jpg".
        Type("RemoveHowMuch", QStringLiteral("3"));
        // Row 2, "03_notes.txt", is left out and has to keep its name.
        ClickRows({0, 1, 3});
        QCOMPARE(Selected(), QStringLiteral("Selected: 3"));

        ClickExecute();
        // "xx_city.jpg" comes out as the name "02_city.jpg" has just taken: it stays as it was.
        const TNames expected{"03_notes.txt", "beach.jpg", "city.jpg", "xx_city.jpg"};
        QCOMPARE(FilesOnDisk(folder.Path()), expected);
        // The list must show the new names in their new order, not the old rows.
        QCOMPARE(Listed(), expected);
        QCOMPARE(Selected(), QStringLiteral("Selected: 0"));
        QCOMPARE(Total(), QStringLiteral("Total: 4"));
        QVERIFY(SelectedRows().empty());
    }

    void copyRunAddsItsFilesToTheListAndTheTotal()
    {
        TPanelFolder folder;
        // These nine sort before "photo.jpg" and fill the rows 0 to 8, which puts the photo in row
        // 9.
        for (int i = 0; i < 9; ++i)
            folder.Touch("other" + std::to_string(i) + ".txt");
        folder.Touch("photo.jpg");
        ShowFolder(folder);
        ChooseOperation(QStringLiteral("Copy"));
        // Four copies, counted from 1 in steps of 1 with two digits after "-", give "photo-01.jpg"
        // to "photo-04.jpg".
        Type("CopyCount", QStringLiteral("4"));
        Type("CopySeparator", QStringLiteral("-"));
        Type("CopyStart", QStringLiteral("1"));
        Type("CopyStep", QStringLiteral("1"));
        Type("CopyDigits", QStringLiteral("2"));
        ClickRows({9});
        QCOMPARE(Listed()[9], std::string("photo.jpg"));

        ClickExecute();
        // Ten files were there and four copies join them.
        QCOMPARE(Files()->Count(), 14);
        QCOMPARE(Total(), QStringLiteral("Total: 14"));
        QCOMPARE(Selected(), QStringLiteral("Selected: 0"));
        const TNames listed = Listed();
        // Skips the nine other files, leaving the four copies and the original.
        const TNames copies(listed.begin() + 9, listed.end());
        QCOMPARE(copies, (TNames{"photo-01.jpg", "photo-02.jpg", "photo-03.jpg", "photo-04.jpg",
                                 "photo.jpg"}));
        QCOMPARE(FilesOnDisk(folder.Path()).size(), std::size_t{14});
    }

    // The second row does select files, but its options leave the run nothing to make, so it ends
    // like the run with no selection.
    void runThatTouchesNothingStillReadsTheFolderAgain_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("nothing selected") << QStringLiteral("Insert / Add") << QList<int>{};
        QTest::newRow("copy without names, two selected")
            << QStringLiteral("Copy") << QList<int>{0, 1};
    }

    void runThatTouchesNothingStillReadsTheFolderAgain()
    {
        QFETCH(QString, operation);
        QFETCH(QList<int>, rows);
        TPanelFolder folder;
        for (const char* name : {"a.txt", "b.txt"})
            folder.Touch(name);
        ShowFolder(folder);
        ChooseOperation(operation);
        Type("InsertString", QStringLiteral("new "));
        // Only the Copy page reads it.
        Control<QCheckBox>("CopyNameUnused")->setChecked(true);
        // Nothing is selected yet, so each Ctrl+click just adds its row, and with no rows the
        // selection stays empty.
        for (const int row : rows)
            ClickRow(row, Qt::ControlModifier);
        QCOMPARE(Selected(), QStringLiteral("Selected: %1").arg(rows.size()));
        // Not in the list yet; it shows up below only if the run reads the folder again.
        folder.Touch("c.txt");

        ClickExecute();
        const TNames expected{"a.txt", "b.txt", "c.txt"};
        // The disk holds just the three names, so no file was renamed or copied.
        QCOMPARE(FilesOnDisk(folder.Path()), expected);
        QCOMPARE(Listed(), expected);
        QCOMPARE(Total(), QStringLiteral("Total: 3"));
        QCOMPARE(Selected(), QStringLiteral("Selected: 0"));
    }

    void folderGoneUnderTheListIsReportedAndTheListKept_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::addColumn<int>("trigger");
        // 0: Execute on the Insert page, 1: F5 in the file list, 2: F5 in the folder list.
        QTest::newRow("moved away, Execute") << true << 0;
        QTest::newRow("removed, Execute") << false << 0;
        QTest::newRow("removed, F5 in the file list") << false << 1;
        QTest::newRow("removed, F5 in the folder list") << false << 2;
    }

    void folderGoneUnderTheListIsReportedAndTheListKept()
    {
        QFETCH(bool, moved);
        QFETCH(int, trigger);
        // The folder shown is a child of this one, so it can be moved or deleted while its parent
        // stays for the checks.
        TPanelFolder parent;
        parent.MakeFolder("shown");
        const std::string shown = parent / "shown";
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            parent.Touch("shown/" + std::string(name));
        QCOMPARE(Directory()->SetFolder(shown), 0);
        QCoreApplication::processEvents();
        ClickRows({0, 2});
        // Both are copies taken while the folder still exists, to compare with the list once it is
        // gone.
        const TNames before = Listed();
        const std::set<int> selectedBefore = SelectedRows();
        ChooseOperation(QStringLiteral("Insert / Add"));
        Type("InsertString", QStringLiteral("x"));

        const std::string movedTo = parent / "moved";
        if (moved)
            std::filesystem::rename(shown, movedTo);
        else
            std::filesystem::remove_all(shown);

        QString message;
        // Has to come before any of the three actions, as each of them opens a box that blocks.
        CloseNextModal(&message);
        if (trigger == 0) {
            ClickExecute();
        } else {
            // The cast gives both branches a common type; pointers to the two list classes would
            // not convert to each other.
            QWidget* list = trigger == 1 ? static_cast<QWidget*>(Files()) : Directory();
            list->setFocus();
            QTest::keyClick(list, Qt::Key_F5);
        }
        // The message has to name the folder by the path it was opened with, even where it now
        // lives under another name.
        QVERIFY2(message.contains(QString::fromStdString(shown)), qPrintable(message));
        // One box was closed, and no second one may have followed it.
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        // The folder cannot be read again, so the old names, the selection and both counts stay.
        // This holds for the moved folder too, where the run has turned "a.txt" into "xa.txt" on
        // the disk.
        QCOMPARE(Listed(), before);
        QCOMPARE(SelectedRows(), selectedBefore);
        QCOMPARE(Selected(), QStringLiteral("Selected: 2"));
        QCOMPARE(Total(), QStringLiteral("Total: 3"));
        QVERIFY(m_form->updatesEnabled());
        // The run went on in the folder its names were read from: every file is still there.
        if (moved)
            QCOMPARE(FilesOnDisk(movedTo), (TNames{"b.txt", "xa.txt", "xc.txt"}));
    }
};

QTEST_MAIN(MainPanelTest)
#include "MainPanelTest.moc"
