/*
 * Runs the file list view on real temporary folders and checks the order of the names, their
 * icons, the selection and the signals the view sends. A test fills a TPanelFolder, gives the view
 * its file system through Prepare, calls SetFolder and then compares what the view reports; the
 * tests do this in that order, since SetFolder is what reads the folder. Signal counts are exact
 * in most places, so the point at which a QSignalSpy is made or cleared decides which calls it
 * counts.
 */
#include "PanelFixtures.h"
#include "engine/PosixFileSystem.h"
#include "ui/FileListModel.h"
#include "ui/FileListView.h"

#include <QIcon>
#include <QItemSelection>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <set>
#include <vector>

using namespace quavine;
using test_support::TPanelFolder;

namespace {

// Copies the names in display order, so the result can be compared as a vector and does not change
// when the view is read again.
std::vector<std::string> ListedNames(const TFileListView& view)
{
    return {view.Names().begin(), view.Names().end()};
}

// Turns the flags, one for each row in display order, into row numbers: 0, 1, 0, 1 gives {1, 3}.
std::set<int> SelectedRows(const TFileListView& view)
{
    std::set<int> rows;
    const std::vector<std::uint8_t> flags = view.SelectedFlags();
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i] != 0)
            rows.insert(static_cast<int>(i));
    return rows;
}

// Adds the rows to the selection and keeps what is already selected. Going through the selection
// model leaves the current item and the scroll position alone, which a mouse click would not.
void SelectRows(TFileListView& view, std::initializer_list<int> rows)
{
    for (const int row : rows)
        view.selectionModel()->select(view.model()->index(row, 0), QItemSelectionModel::Select);
}

} // namespace

class FileListTest : public QObject
{
    Q_OBJECT

    TPosixFileSystem m_fileSystem;

    // The file system is a member of the test object, so it outlives the local views that are
    // given it.
    void Prepare(TFileListView& view) { view.SetFileSystem(m_fileSystem); }

private Q_SLOTS:
    void NaturalOrderIgnoresCaseAndBreaksTiesByBytes()
    {
        TPanelFolder folder;
        // Case is ignored and runs of digits compare as numbers: file2 comes before file10, X20
        // before x100, zeta.9 before zeta.10. "File2" and "file2" are then equal, and their bytes
        // decide, "F" (0x46) before "f" (0x66). The dot file is listed like the others.
        const std::vector<std::string> expected{".hidden", "a",      "B",      "file1",
                                                "File2",   "file2",  "file10", "X20",
                                                "x100",    "zeta.9", "zeta.10"};
        // Made in another order than the expected one, so the reading order cannot pass for it.
        for (auto it = expected.rbegin(); it != expected.rend(); ++it)
            folder.Touch(*it);
        // Missing from the expected names: the view lists files and leaves folders out.
        folder.MakeFolder("sub");

        TFileListView view;
        Prepare(view);
        // SetFolder returns 0 on success and an errno value on failure.
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        QCOMPARE(ListedNames(view), expected);
        QCOMPARE(view.model()->index(5, 0).data().toString(), QStringLiteral("file2"));
    }

    void NameThatIsNotUtf8IsListedByteForByte()
    {
        TPanelFolder folder;
        // E9 followed by a blank is not valid UTF-8, nor are FF and FE, yet a Linux file name may
        // hold them.
        const std::string name = "caf\xE9 \xFF\xFE.txt";
        folder.Touch(name);
        folder.Touch("plain.txt");

        TFileListView view;
        Prepare(view);
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        QCOMPARE(view.Count(), 2);
        const std::vector<std::string> names = ListedNames(view);
        // When the name is not found, find returns the end and row becomes 2, which the next check
        // catches before the row is used.
        const auto row = std::find(names.begin(), names.end(), name) - names.begin();
        QVERIFY(row < 2);
        const QModelIndex index = view.model()->index(static_cast<int>(row), 0);
        // The shown text has replacement characters for the bad bytes, so it cannot lead back to
        // the file. NameBytesRole carries the exact bytes for that.
        QVERIFY(index.data().toString().contains(QChar::ReplacementCharacter));
        QVERIFY(index.data().toString().startsWith(QStringLiteral("caf")));
        QCOMPARE(index.data(TFileListModel::NameBytesRole).toByteArray(),
                 QByteArray::fromStdString(name));
    }

    void PicturesTellExecutablesFromPlainFiles()
    {
        struct TCase
        {
            std::string Name;
            mode_t Mode;
            bool Executable;
        };
        // With mode 0644 only the ending counts, in any case, so "setup.EXE" is executable. It
        // must be the last ending and follow a dot, which rules out "bat.exe.txt" and "exe". Other
        // names count through the execute bit, and the owner's alone is enough, as 0700 shows.
        const std::vector<TCase> cases{
            {"setup.EXE", 0644, true},   {"run.bat", 0644, true},   {"old.Pif", 0644, true},
            {"command.com", 0644, true}, {"script.sh", 0755, true}, {"owner.only", 0700, true},
            {"notes.txt", 0644, false},  {"exe", 0644, false},      {"bat.exe.txt", 0644, false},
        };
        TPanelFolder folder;
        for (const TCase& c : cases)
            folder.Touch(c.Name, c.Mode);

        TFileListView view;
        Prepare(view);
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        // One file of each kind serves as the reference. The two keys must differ first, or every
        // comparison in the loop would hold even with a single icon for all files.
        const qint64 executableKey = ExecutableIconKey(view, "setup.EXE");
        const qint64 plainKey = ExecutableIconKey(view, "notes.txt");
        QVERIFY(executableKey != plainKey);
        for (const TCase& c : cases)
            QVERIFY2(ExecutableIconKey(view, c.Name) == (c.Executable ? executableKey : plainKey),
                     c.Name.c_str());
    }

    void SelectAllAndInvertWorkOnTheWholeListWithoutScrolling()
    {
        TPanelFolder folder;
        // Far more rows than a view 150 pixels high can show, so there is something to scroll.
        for (int i = 0; i < 200; ++i)
            folder.Touch("item" + std::to_string(i));
        TFileListView view;
        Prepare(view);
        view.resize(200, 150);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        // Keys reach the commands the way the window's key handler passes them on.
        connect(&view, &TFileListView::KeyDown, &view,
                [&view](QKeyEvent* event) { view.RunKeyCommand(*event); });

        // The layout may be done after SetFolder returns, so the scroll range is waited for.
        QTRY_VERIFY(view.verticalScrollBar()->maximum() > 0);
        // From the middle, a jump towards either end would change the value.
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        const int top = view.verticalScrollBar()->value();
        QVERIFY(top > 0);
        SelectRows(view, {0, 3, 4, 5, 150, 199});
        const std::set<int> first = SelectedRows(view);
        QCOMPARE(view.SelectedCount(), 6);

        // Made after SelectRows, so it counts only what the keys cause.
        QSignalSpy changed(&view, &TFileListView::Changed);
        // The keypad's "*" inverts the selection: 200 - 6 = 194. The whole change is reported once
        // and not once for each row.
        QTest::keyClick(&view, Qt::Key_Asterisk, Qt::KeypadModifier);
        QCOMPARE(view.SelectedCount(), 194);
        QCOMPARE(changed.count(), 1);
        for (const int row : first)
            QVERIFY(!view.selectionModel()->isSelected(view.model()->index(row, 0)));
        QVERIFY(view.selectionModel()->isSelected(view.model()->index(1, 0)));
        // Inverting twice has to restore exactly the rows selected at the start.
        QTest::keyClick(&view, Qt::Key_Asterisk, Qt::KeypadModifier);
        QCOMPARE(SelectedRows(view), first);
        QCOMPARE(view.SelectedCount(), 6);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(view.verticalScrollBar()->value(), top);

        // The main keyboard's "*" and a bare A are no commands.
        QTest::keyClick(&view, Qt::Key_Asterisk);
        QTest::keyClick(&view, Qt::Key_A);
        QCOMPARE(view.SelectedCount(), 6);

        changed.clear();
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(view.SelectedCount(), 200);
        QCOMPARE(view.verticalScrollBar()->value(), top);
        QCOMPARE(changed.count(), 1);
        // Everything is selected already: nothing changes, and the count is reported again.
        view.SelectAll();
        QCOMPARE(view.SelectedCount(), 200);
        QCOMPARE(changed.count(), 2);
        // With all 200 rows selected, inverting leaves none.
        view.InvertSelection();
        QCOMPARE(view.SelectedCount(), 0);
        QVERIFY(SelectedRows(view).empty());
    }

    void SelectedFlagsFollowTheDisplayOrder()
    {
        TPanelFolder folder;
        for (const char* name : {"b10", "b9", "a", "c"})
            folder.Touch(name);
        TFileListView view;
        Prepare(view);
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        SelectRows(view, {1, 3});
        // The files were made in another order; rows 1 and 3 are "b9" and "c" as displayed. The
        // flags must follow that same order, as the two lists are matched by index.
        QCOMPARE(ListedNames(view), (std::vector<std::string>{"a", "b9", "b10", "c"}));
        QCOMPARE(view.SelectedFlags(), (std::vector<std::uint8_t>{0, 1, 0, 1}));
    }

    void UserSelectionChangesAreReported()
    {
        TPanelFolder folder;
        for (const char* name : {"one", "two", "three"})
            folder.Touch(name);
        TFileListView view;
        Prepare(view);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        QSignalSpy changed(&view, &TFileListView::Changed);
        // The position of a row is known only once the view is laid out, hence the show and the
        // wait above.
        const QPoint second = view.visualRect(view.model()->index(1, 0)).center();

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, second);
        QCOMPARE(view.SelectedCount(), 1);
        // Only a lower bound, since one click may change the selection in more than one step.
        QVERIFY(changed.count() >= 1);
        // Ctrl+click on the current item only turns its selection around; the count follows.
        changed.clear();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, second);
        QCOMPARE(view.SelectedCount(), 0);
        QVERIFY(changed.count() >= 1);
    }

    void RereadListsWhatAnotherProgramAdded()
    {
        TPanelFolder folder;
        folder.Touch("first");
        TFileListView view;
        Prepare(view);
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        // Gives the reread a selection to drop, so the count of 0 further down means something.
        view.SelectAll();
        QSignalSpy changed(&view, &TFileListView::Changed);
        QSignalSpy read(&view, &TFileListView::FolderRead);

        folder.Touch("second");
        // The same folder again is no reason to read it.
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        QCOMPARE(view.Count(), 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(read.count(), 0);

        // Handed straight to RunKeyCommand, so the test needs neither focus nor a visible window.
        QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QCOMPARE(view.RunKeyCommand(f5), 0);
        QCOMPARE(ListedNames(view), (std::vector<std::string>{"first", "second"}));
        // The selection is not carried over to the new list, and the whole reread sends one
        // Changed and one FolderRead.
        QCOMPARE(view.SelectedCount(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(read.count(), 1);
    }

    void EmptyFolder()
    {
        TPanelFolder folder;
        folder.MakeFolder("only a folder");
        TFileListView view;
        Prepare(view);
        // Made before SetFolder, so it counts that call too. Selecting all and inverting each add
        // one more although there is nothing to select, which makes 3.
        QSignalSpy changed(&view, &TFileListView::Changed);
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        QCOMPARE(view.Count(), 0);
        QCOMPARE(changed.count(), 1);
        view.SelectAll();
        QCOMPARE(view.SelectedCount(), 0);
        view.InvertSelection();
        QCOMPARE(view.SelectedCount(), 0);
        QCOMPARE(changed.count(), 3);
        QVERIFY(view.SelectedFlags().empty());
    }

    void FolderThatCannotBeReadLeavesTheListAsItWas()
    {
        TPanelFolder folder;
        folder.MakeFolder("gone");
        const std::string gone = folder / "gone";
        for (const char* name : {"x1", "x2", "x3"})
            folder.Touch(std::string("gone/") + name);
        TFileListView view;
        Prepare(view);
        QCOMPARE(view.SetFolder(gone), 0);
        SelectRows(view, {1});
        QSignalSpy changed(&view, &TFileListView::Changed);

        // The files go first because rmdir removes only an empty folder.
        for (const char* name : {"x1", "x2", "x3"})
            QCOMPARE(std::remove((gone + "/" + name).c_str()), 0);
        QCOMPARE(::rmdir(gone.c_str()), 0);

        // Both ways of failing, rereading a folder that is gone and moving to one that never
        // existed, return the errno value and leave folder, names and selection in place without
        // sending Changed.
        QCOMPARE(view.Reread(), ENOENT);
        QCOMPARE(view.SetFolder(folder / "never there"), ENOENT);
        QCOMPARE(view.Folder(), gone);
        QCOMPARE(ListedNames(view), (std::vector<std::string>{"x1", "x2", "x3"}));
        QCOMPARE(view.SelectedCount(), 1);
        QCOMPARE(changed.count(), 0);
    }

private:
    // Icons are compared by cacheKey, which copies of one QIcon share. The name has to be in the
    // list, as a missing one gives the row after the last.
    static qint64 ExecutableIconKey(const TFileListView& view, const std::string& name)
    {
        const std::vector<std::string> names = ListedNames(view);
        const auto row =
            static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
        return view.model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    }
};

// The view is a widget, so this main creates a full QApplication and needs a Qt platform to run
// on.
QTEST_MAIN(FileListTest)
#include "FileListTest.moc"
