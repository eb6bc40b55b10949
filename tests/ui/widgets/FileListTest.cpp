#include "engine/fs/PosixFileSystem.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "ui/widgets/FileListModel.h"
#include "ui/widgets/FileListView.h"

#include <QIcon>
#include <QItemSelection>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace quavine;
using test_support::TPanelFolder;

namespace {

// Copies the names, so the result stays as it was when the view later rereads or reorders. Names()
// is called twice here, so both calls must refer to the same storage for the two iterators to form
// a range.
std::vector<std::string> ListedNames(const TFileListView& view)
{
    return {view.Names().begin(), view.Names().end()};
}

// Turns the view's flags, one byte per displayed row, into row numbers: {0, 1, 0, 1} gives {1, 3}.
// A set lets tests compare selections without regard to the order in which rows were selected.
std::set<int> SelectedRows(const TFileListView& view)
{
    std::set<int> rows;
    const std::vector<std::uint8_t> flags = view.SelectedFlags();
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (flags[i] != 0)
            rows.insert(static_cast<int>(i));
    return rows;
}

// Select without Clear adds to what is already selected, so the rows pile up one after the other
// and earlier ones stay.
void SelectRows(TFileListView& view, std::initializer_list<int> rows)
{
    for (const int row : rows)
        view.selectionModel()->select(view.model()->index(row, 0), QItemSelectionModel::Select);
}

/// The system's layer, but a listing waits until the test lets it go on.
class TGatedFileSystem final : public TFileSystem
{
public:
    // The wait comes before the real listing, so the names are those on disk once the gate opens,
    // not those at the time of the call. Tests rely on this when they add or remove files while
    // the gate is shut.
    TExpected<TListing> ListFolder(const std::string& folder) override
    {
        {
            // The lock covers only the wait. The listing itself runs without it, so SetGate can be
            // called while a folder is being read.
            std::unique_lock lock(m_lock);
            // The predicate lets a listing through at once when the gate is already open, and
            // sends it back to waiting after a spurious wakeup.
            m_open.wait(lock, [this] { return m_gateOpen; });
        }
        TExpected<TListing> listing = m_system.ListFolder(folder);
        // Counted after the system has answered, so Listed() tells how many listings have
        // finished, not how many were asked for.
        m_listed.fetch_add(1);
        return listing;
    }
    TChangeResult Rename(const std::string& folder, const std::string& oldName,
                         const std::string& newName) override
    {
        return m_system.Rename(folder, oldName, newName);
    }
    TChangeResult Copy(const std::string& folder, const std::string& oldName,
                       const std::string& newName) override
    {
        return m_system.Copy(folder, oldName, newName);
    }
    int Status(const std::string& folder, const std::string& name, TFileStatus& status) override
    {
        return m_system.Status(folder, name, status);
    }

    // Closing the gate holds only listings that have yet to pass it; one already past the wait
    // runs to its end. All waiters are woken on a change, since more than one reading may be held
    // at a time.
    void SetGate(bool open)
    {
        {
            const std::lock_guard lock(m_lock);
            m_gateOpen = open;
        }
        m_open.notify_all();
    }
    int Listed() const { return m_listed.load(); }

private:
    TPosixFileSystem m_system;
    std::mutex m_lock;
    std::condition_variable m_open;
    // Guarded by m_lock. It starts open so that a test's first SetFolder can go through before the
    // gate is shut.
    bool m_gateOpen = true;
    // Atomic because it is raised on whichever thread does the listing and read from the test's
    // thread without m_lock.
    std::atomic<int> m_listed{0};
};

/// A layer whose listing is given, inodes included.
class TGivenListing final : public TFileSystem
{
public:
    explicit TGivenListing(TListing listing) : m_listing(std::move(listing)) {}
    // The folder asked for is ignored, so the names shown need not exist on disk.
    TExpected<TListing> ListFolder(const std::string&) override { return m_listing; }
    TChangeResult Rename(const std::string&, const std::string&, const std::string&) override
    {
        // Changes are refused with an error, so a test that uses this layer by mistake for a
        // rename or copy cannot touch the disk.
        return Failed(ENOSYS, TNameVerdict{});
    }
    TChangeResult Copy(const std::string&, const std::string&, const std::string&) override
    {
        return Failed(ENOSYS, TNameVerdict{});
    }
    int Status(const std::string&, const std::string&, TFileStatus&) override { return ENOSYS; }

private:
    TListing m_listing;
};

} // namespace

class FileListTest : public QObject
{
    Q_OBJECT

    TPosixFileSystem m_fileSystem;

    // The layer is a member of the test object, so it outlives the views, which are locals of the
    // test methods.
    void Prepare(TFileListView& view) { view.SetFileSystem(m_fileSystem); }

private Q_SLOTS:
    // Sorting moves names to other rows, and the inodes have to move with them. The check goes
    // back from a shown name to its place in the given listing and compares the inode given there,
    // first in the view's own order and then after a reordering.
    void EachRowKeepsItsOwnInodeInEveryOrder()
    {
        // The largest value that fits 32 bits; one more needs a wider type.
        constexpr std::uint64_t Narrowest = 0xFFFF'FFFFULL;
        // Out of display order on purpose: sorted they are a9, a10, b, c, so inodes left in the
        // order of the listing would end up on the wrong rows.
        const std::vector<std::string> names{"b", "a10", "a9", "c"};
        struct TCase
        {
            const char* What;
            std::vector<std::uint64_t> Inodes; // parallel to names; empty: the layer has none
        };
        // The values show up any narrowing. Narrowest + 1 cut to 32 bits would be 0, and in the
        // last filled case both (1ULL << 63) + 1 and Narrowest + 2 would become 1. The first case
        // includes a real 0, which has to stay with its name like any other value.
        const std::vector<TCase> cases{
            {"32 bits", {7, Narrowest, 3, 0}},
            {"one past 32 bits", {5, Narrowest + 1, 2, 9}},
            {"64 bits", {1ULL << 63, 4, (1ULL << 63) + 1, Narrowest + 2}},
            {"none given", {}},
        };
        for (const TCase& one : cases) {
            TListing listing;
            listing.Names = names;
            listing.Inodes = one.Inodes;
            TGivenListing layer(listing);
            TPanelFolder folder;
            TFileListView view;
            view.SetFileSystem(layer);
            QCOMPARE(view.SetFolder(folder.Path()), 0);
            // By default a failed check in here returns from the lambda only: the failure is
            // recorded, but the loop over the cases goes on.
            const auto check = [&](const char* when) {
                const std::span<const std::string> shown = view.Model().Names();
                const std::vector<std::uint64_t> inodes = view.Model().Inodes();
                QVERIFY2(inodes.size() == shown.size(), one.What);
                for (std::size_t row = 0; row < shown.size(); ++row) {
                    const auto at = std::find(names.begin(), names.end(), shown[row]);
                    QVERIFY(at != names.end());
                    // For example a10 is at index 1 in names, so it must show Inodes[1] whatever
                    // row it is on. When the layer gives no inodes, the model still has to report
                    // one 0 per row rather than an empty list.
                    const std::uint64_t expected =
                        one.Inodes.empty()
                            ? 0
                            : one.Inodes[static_cast<std::size_t>(at - names.begin())];
                    QVERIFY2(inodes[row] == expected,
                             qPrintable(QStringLiteral("%1, %2, row %3")
                                            .arg(QLatin1String(one.What), QLatin1String(when))
                                            .arg(row)));
                }
            };
            QCOMPARE(ListedNames(view), (std::vector<std::string>{"a9", "a10", "b", "c"}));
            check("read");
            // A reversal is its own inverse, so the result is the same whether an entry is read as
            // the row to take from or the row to go to.
            const std::vector<std::uint32_t> reversed{3, 2, 1, 0};
            view.ShowInOrder(reversed);
            QCOMPARE(ListedNames(view), (std::vector<std::string>{"c", "b", "a10", "a9"}));
            check("reordered");
        }
    }

    void NaturalOrderIgnoresCaseAndBreaksTiesByBytes()
    {
        TPanelFolder folder;
        // Digits compare as numbers, so file2 comes before file10 and zeta.9 before zeta.10. Case
        // is ignored at first, which puts a before B; File2 and file2 are then equal and their
        // bytes decide, F (0x46) before f (0x66).
        const std::vector<std::string> expected{".hidden", "a",      "B",      "file1",
                                                "File2",   "file2",  "file10", "X20",
                                                "x100",    "zeta.9", "zeta.10"};
        // Made in another order than the expected one, so the reading order cannot pass for it.
        for (auto it = expected.rbegin(); it != expected.rend(); ++it)
            folder.Touch(*it);
        // The expected names leave this out: folders do not belong in the file list.
        folder.MakeFolder("sub");

        TFileListView view;
        Prepare(view);
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        QCOMPARE(ListedNames(view), expected);
        // Row 5 is the second of the tied pair, so this also shows that the model's text follows
        // the same order as Names().
        QCOMPARE(view.model()->index(5, 0).data().toString(), QStringLiteral("file2"));
    }

    void NameThatIsNotUtf8IsListedByteForByte()
    {
        TPanelFolder folder;
        // The byte E9 would start a longer UTF-8 sequence but is followed by a space, and FF and
        // FE never occur in UTF-8, so the name has no valid decoding.
        const std::string name = "caf\xE9 \xFF\xFE.txt";
        folder.Touch(name);
        folder.Touch("plain.txt");

        TFileListView view;
        Prepare(view);
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        QCOMPARE(view.Count(), 2);
        const std::vector<std::string> names = ListedNames(view);
        // A name that is not found gives the distance to the end, which is 2 here, and the next
        // check catches that before the row is used.
        const auto row = std::find(names.begin(), names.end(), name) - names.begin();
        QVERIFY(row < 2);
        const QModelIndex index = view.model()->index(static_cast<int>(row), 0);
        // Each byte that is not UTF-8 shows as itself, so names that differ in it stay apart.
        QCOMPARE(index.data().toString(), QStringLiteral("caf\\xE9 \\xFF\\xFE.txt"));
        // The shown text is only for reading; code that needs the real file name takes the
        // untouched bytes from this role.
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
        // Either an extension in any letter case or an execute bit makes a file executable. A bare
        // "exe" has no extension, and in "bat.exe.txt" only the last one counts. The mode 0700
        // shows that the owner's bit alone is enough.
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
        // One file of each kind serves as the reference; the loop below then compares all the
        // others with these two keys.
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
        // Far more rows than a view 150 pixels high can show, so there is something to scroll and
        // most selected rows lie out of sight.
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

        // The scroll range may be worked out only when events are handled, so this waits for it
        // instead of reading it at once.
        QTRY_VERIFY(view.verticalScrollBar()->maximum() > 0);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
        const int top = view.verticalScrollBar()->value();
        QVERIFY(top > 0);
        SelectRows(view, {0, 3, 4, 5, 150, 199});
        // Kept so that inverting twice can be compared row by row with the start, not only by
        // count.
        const std::set<int> first = SelectedRows(view);
        QCOMPARE(view.SelectedCount(), 6);

        QSignalSpy changed(&view, &TFileListView::Changed);
        QTest::keyClick(&view, Qt::Key_Asterisk, Qt::KeypadModifier);
        // 200 rows less the 6 selected before. The whole inversion must be reported as one change,
        // not as one per row.
        QCOMPARE(view.SelectedCount(), 194);
        QCOMPARE(changed.count(), 1);
        for (const int row : first)
            QVERIFY(!view.selectionModel()->isSelected(view.model()->index(row, 0)));
        QVERIFY(view.selectionModel()->isSelected(view.model()->index(1, 0)));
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
        // Shift is held as well, and the command must still be taken as select all.
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(view.SelectedCount(), 200);
        QCOMPARE(view.verticalScrollBar()->value(), top);
        QCOMPARE(changed.count(), 1);
        // Everything is selected already: nothing changes, and the count is reported again.
        view.SelectAll();
        QCOMPARE(view.SelectedCount(), 200);
        QCOMPARE(changed.count(), 2);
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
        QCOMPARE(ListedNames(view), (std::vector<std::string>{"a", "b9", "b10", "c"}));
        // The flags are in the order shown, so rows 1 and 3 stand for b9 and c.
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
        // The rectangle is in the viewport's coordinates, so the clicks below go to the viewport
        // and not to the view itself. It can only be asked for once the folder is read and the row
        // exists.
        const QPoint second = view.visualRect(view.model()->index(1, 0)).center();

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, second);
        QCOMPARE(view.SelectedCount(), 1);
        // How many signals one click sends is left open; what matters is that the change is
        // reported at all.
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
        // Gives the reread a selection to drop: the count must fall from 1 to 0 when the list is
        // replaced.
        view.SelectAll();
        QSignalSpy changed(&view, &TFileListView::Changed);
        QSignalSpy read(&view, &TFileListView::FolderRead);

        folder.Touch("second");
        // The same folder again is no reason to read it.
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        QCOMPARE(view.Count(), 1);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(read.count(), 0);

        QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        // No events are handled between this call and the checks after it, so a listing that comes
        // back quickly has to be in the list by the time the command returns.
        QCOMPARE(view.RunKeyCommand(f5), 0);
        QCOMPARE(ListedNames(view), (std::vector<std::string>{"first", "second"}));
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
        QSignalSpy changed(&view, &TFileListView::Changed);
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        QCOMPARE(view.Count(), 0);
        QCOMPARE(changed.count(), 1);
        view.SelectAll();
        QCOMPARE(view.SelectedCount(), 0);
        view.InvertSelection();
        QCOMPARE(view.SelectedCount(), 0);
        // One signal from reading the folder, one from SelectAll and one from InvertSelection: the
        // count is reported even when there is nothing to select.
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

        // rmdir takes only an empty folder, so the files have to go first.
        for (const char* name : {"x1", "x2", "x3"})
            QCOMPARE(std::remove((gone + "/" + name).c_str()), 0);
        QCOMPARE(::rmdir(gone.c_str()), 0);

        // Both ways of failing are tried: the shown folder has vanished, and a new folder never
        // existed. The error comes back as the return value, while folder, names and selection
        // stay and nothing is signalled.
        QCOMPARE(view.Reread(), ENOENT);
        QCOMPARE(view.SetFolder(folder / "never there"), ENOENT);
        QCOMPARE(view.Folder(), gone);
        QCOMPARE(ListedNames(view), (std::vector<std::string>{"x1", "x2", "x3"}));
        QCOMPARE(view.SelectedCount(), 1);
        QCOMPARE(changed.count(), 0);
    }

    void RereadInBackgroundChangesTheListOnlyOnceTheListingIsBack()
    {
        TPanelFolder folder;
        folder.Touch("first");
        TGatedFileSystem fileSystem;
        TFileListView view;
        view.SetFileSystem(fileSystem);
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        view.SelectAll();
        // One log for three signals keeps their order relative to each other, which separate spies
        // would not show.
        std::vector<QString> told;
        connect(&view, &TFileListView::FolderRead, &view,
                [&] { told.push_back(QStringLiteral("read")); });
        connect(&view, &TFileListView::Changed, &view,
                [&] { told.push_back(QStringLiteral("changed")); });
        connect(&view, &TFileListView::RereadDone, &view,
                [&](int error) { told.push_back(QStringLiteral("done %1").arg(error)); });

        folder.Touch("second");
        // Shut only now, because the first SetFolder above needs the gate open to fill the list.
        fileSystem.SetGate(false);
        view.RereadInBackground();
        QVERIFY(view.Reading());
        // Runs the event loop for a while, so that a change made too early would have the chance
        // to show.
        QTest::qWait(50);
        // Until the listing is back, the list is the one the user sees and may act on.
        QCOMPARE(ListedNames(view), std::vector<std::string>{"first"});
        QCOMPARE(view.SelectedCount(), 1);
        QVERIFY(told.empty());

        fileSystem.SetGate(true);
        QTRY_VERIFY(!told.empty());
        QVERIFY(!view.Reading());
        QCOMPARE(ListedNames(view), (std::vector<std::string>{"first", "second"}));
        QCOMPARE(view.SelectedCount(), 0);
        // Whoever hears of the end can rely on the new list already being there: the folder is
        // told first, then the selection that was dropped, and last the end with error 0.
        QCOMPARE(told, (std::vector<QString>{QStringLiteral("read"), QStringLiteral("changed"),
                                             QStringLiteral("done 0")}));
        QCOMPARE(view.Model().Inodes().size(), 2U);
    }

    void ReadingAskedForMeanwhileTakesTheBackgroundOneInFirst()
    {
        TPanelFolder folder;
        folder.Touch("first");
        TGatedFileSystem fileSystem;
        TFileListView view;
        view.SetFileSystem(fileSystem);
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        QSignalSpy done(&view, &TFileListView::RereadDone);
        QSignalSpy read(&view, &TFileListView::FolderRead);

        folder.Touch("second");
        view.RereadInBackground();
        // The background listing may or may not catch this file, depending on when its thread
        // reads. The Reread below starts after it and so is sure to find it.
        folder.Touch("third");
        // Before the event loop hears of the end of the first: it is taken in once, in order.
        QCOMPARE(view.Reread(), 0);
        QCOMPARE(done.count(), 1);
        // One for the background listing and one for the reading asked for here; both are told
        // before Reread returns.
        QCOMPARE(read.count(), 2);
        QCOMPARE(ListedNames(view), (std::vector<std::string>{"first", "second", "third"}));
        // Gives a late notice from the first reading the chance to arrive. It must not be taken in
        // again, or the counts below would rise and the older names could replace the newer.
        QTest::qWait(50);
        QCOMPARE(done.count(), 1);
        QCOMPARE(read.count(), 2);
        QCOMPARE(ListedNames(view), (std::vector<std::string>{"first", "second", "third"}));
    }

    void RereadInBackgroundOfAFolderGoneKeepsTheList()
    {
        TPanelFolder folder;
        folder.MakeFolder("gone");
        const std::string gone = folder / "gone";
        folder.Touch("gone/x1");
        TFileListView view;
        Prepare(view);
        QCOMPARE(view.SetFolder(gone), 0);
        view.SelectAll();
        QSignalSpy changed(&view, &TFileListView::Changed);
        QSignalSpy done(&view, &TFileListView::RereadDone);
        QCOMPARE(std::remove((gone + "/x1").c_str()), 0);
        QCOMPARE(::rmdir(gone.c_str()), 0);

        view.RereadInBackground();
        // This wait succeeds only if the signal comes while it runs, so it also requires that
        // RereadInBackground does not report the end from within its own call.
        QVERIFY(done.wait(5000));
        QCOMPARE(done.first().first().toInt(), ENOENT);
        QCOMPARE(ListedNames(view), std::vector<std::string>{"x1"});
        QCOMPARE(view.SelectedCount(), 1);
        QCOMPARE(changed.count(), 0);
    }

    void AViewGoingAwayWaitsForItsReading()
    {
        TPanelFolder folder;
        folder.Touch("first");
        TGatedFileSystem fileSystem;
        // Declared outside the block so that it is still there to be joined once the view has been
        // destroyed.
        std::thread opener;
        {
            TFileListView view;
            view.SetFileSystem(fileSystem);
            QCOMPARE(view.SetFolder(folder.Path()), 0);
            fileSystem.SetGate(false);
            view.RereadInBackground();
            // Has to be started before the block ends: the view's destructor waits for the held
            // listing, and only this thread opens the gate.
            opener = std::thread([&fileSystem] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                fileSystem.SetGate(true);
            });
        }
        // The layer a window owns goes with the window: nothing may read through it after.
        QCOMPARE(fileSystem.Listed(), 2);
        opener.join();
    }

    // F5 must not hold the window while the layer lists: a slow or huge folder would freeze it.
    void f5ReadsOffTheEventLoopAndTellsItsEnd()
    {
        TPanelFolder folder;
        folder.Touch("first");
        TGatedFileSystem fileSystem;
        TFileListView view;
        view.SetFileSystem(fileSystem);
        QCOMPARE(view.SetFolder(folder.Path()), 0);
        view.SelectAll();
        QSignalSpy done(&view, &TFileListView::RereadDone);

        folder.Touch("second");
        fileSystem.SetGate(false);
        // The gate opens once F5 is back; a list that waits for the listing is let go in the end,
        // so that it fails rather than hangs.
        std::promise<void> back;
        bool openedFirst = false;
        std::thread opener([&fileSystem, &openedFirst, came = back.get_future()] {
            // Stays false when the command returns in time. If 30 seconds pass first, it becomes
            // true and the gate opens anyway, so that a blocked command is released and the check
            // below can report it.
            openedFirst = came.wait_for(std::chrono::seconds(30)) == std::future_status::timeout;
            fileSystem.SetGate(true);
        });
        QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QCOMPARE(view.RunKeyCommand(f5), 0);
        back.set_value();
        // The state is noted before the join and before any events are handled, so it is what the
        // user would see just after pressing F5, even if the gate opens in the meantime.
        const bool reading = view.Reading();
        const std::vector<std::string> meanwhile = ListedNames(view);
        const std::int64_t selectedMeanwhile = view.SelectedCount();
        // The join also makes openedFirst, a plain bool written by the other thread, ready to be
        // read here.
        opener.join();
        // Back while the listing was still held: it never waited for it.
        QVERIFY(!openedFirst);
        QVERIFY(reading);
        QCOMPARE(meanwhile, std::vector<std::string>{"first"});
        QCOMPARE(selectedMeanwhile, 1);

        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done.first().first().toInt(), 0);
        QVERIFY(!view.Reading());
        QCOMPARE(ListedNames(view), (std::vector<std::string>{"first", "second"}));
        QCOMPARE(view.SelectedCount(), 0);
    }

    // Only the latest reading shows: a change of folder or a new F5 makes the older one stale,
    // and whoever waited for the older's end hears of the newer's, once.
    void aNewerReadingMakesTheOlderStale()
    {
        TPanelFolder first;
        first.Touch("a1");
        first.Touch("a2");
        TPanelFolder second;
        second.Touch("b1");
        TGatedFileSystem fileSystem;
        TFileListView view;
        view.SetFileSystem(fileSystem);
        std::vector<std::pair<std::string, int>> shown;
        // Notes what the view held at each signal, so a brief appearance of the first folder's
        // names would be caught even if the second folder replaced them later.
        connect(&view, &TFileListView::FolderRead, &view,
                [&] { shown.emplace_back(view.Folder(), view.Count()); });

        fileSystem.SetGate(false);
        std::thread opener([&fileSystem] {
            // The gate has to stay shut until both SetFolder calls are back, so this must be
            // longer than the two together wait for their listings. Otherwise the first reading
            // would finish and never become stale.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            fileSystem.SetGate(true);
        });
        QCOMPARE(view.SetFolder(first.Path()), 0);
        QCOMPARE(view.SetFolder(second.Path()), 0);
        const bool reading = view.Reading();
        opener.join();
        QVERIFY(reading);
        QTRY_VERIFY(!view.Reading());
        // Leaves time for the given-up listing to come in late, when it must be ignored.
        QTest::qWait(50);
        QCOMPARE(ListedNames(view), std::vector<std::string>{"b1"});
        // Never the first folder's names: its reading was given up.
        for (const auto& [folder, count] : shown)
            QVERIFY(folder != first.Path() || count == 0);
        QCOMPARE(shown.back(), (std::pair<std::string, int>{second.Path(), 1}));

        // The run's re-read given up for F5: its end is told once, by F5's reading.
        QSignalSpy done(&view, &TFileListView::RereadDone);
        second.Touch("b2");
        fileSystem.SetGate(false);
        // This reading is held at the gate when F5 asks for another. The end is then told once for
        // both, and the list has b3, which was made after the first request.
        view.RereadInBackground();
        second.Touch("b3");
        std::thread reopener([&fileSystem] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            fileSystem.SetGate(true);
        });
        QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
        QCOMPARE(view.RunKeyCommand(f5), 0);
        reopener.join();
        QTRY_VERIFY(!view.Reading());
        QTest::qWait(50);
        QCOMPARE(done.count(), 1);
        QCOMPARE(ListedNames(view), (std::vector<std::string>{"b1", "b2", "b3"}));
    }

    // A folder that fails once the list no longer waits for it is told, and shows empty.
    void aBackgroundReadingThatFailsIsTold()
    {
        TPanelFolder folder;
        folder.MakeFolder("gone");
        folder.Touch("gone/x");
        const std::string gone = folder / "gone";
        TGatedFileSystem fileSystem;
        TFileListView view;
        view.SetFileSystem(fileSystem);
        QSignalSpy failed(&view, &TFileListView::FolderFailed);
        fileSystem.SetGate(false);
        // The listing is held, so the outcome is not known yet and 0 means only that the reading
        // has begun. The error follows later through FolderFailed.
        QCOMPARE(view.SetFolder(gone), 0);
        QVERIFY(view.Reading());
        // Removed while the gate is shut, so the listing that starts when it opens finds no
        // folder.
        QCOMPARE(std::remove((gone + "/x").c_str()), 0);
        QCOMPARE(::rmdir(gone.c_str()), 0);
        fileSystem.SetGate(true);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.first().at(1).toInt(), ENOENT);
        // Differs from a SetFolder that fails at once: the view has already moved to the new
        // folder, so it stays there with an empty list and does not go back.
        QCOMPARE(view.Folder(), gone);
        QCOMPARE(view.Count(), 0);
    }

private:
    // Looks the row up by name, since sorting decides where a file lands; the name must be in the
    // list. QIcon copies share a cache key, so equal keys show that the model reuses one picture
    // per kind and does not build a new one for each row.
    static qint64 ExecutableIconKey(const TFileListView& view, const std::string& name)
    {
        const std::vector<std::string> names = ListedNames(view);
        const auto row =
            static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
        return view.model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    }
};

QTEST_MAIN(FileListTest)
#include "FileListTest.moc"
