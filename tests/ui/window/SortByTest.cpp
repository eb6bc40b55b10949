// "Sort by" on the file list's context menu: each order as the list shows it, with the Rename
// counter, {n} and Copy following it; the selection kept through a change of order; a run asked
// for before the dates are in waits for the order.

#include "tests/engine/fixtures/TagFixtures.h"
#include "tests/settings/fixtures/SettingsTestFolder.h"
#include "tests/ui/fixtures/ExecuteFixture.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "tests/ui/fixtures/PreviewRows.h"
#include "ui/history/UndoController.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using quavine::TFileListView;
using quavine::TMainForm;
using quavine::test_support::FilesOnDisk;
using quavine::test_support::TaggedJpeg;
using quavine::test_support::TPanelFolder;

namespace {

using TNames = std::vector<std::string>;

// Noon of a day, local time, as the system keeps it.
std::time_t LocalNoon(int year, int month, int day)
{
    std::tm parts{};
    // tm_year counts from 1900 and tm_mon from 0, so LocalNoon(2022, 1, 1) stores 122 and 0.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = 12;
    // A negative value leaves it to mktime to find out whether daylight saving time holds on that
    // day; a fixed 0 could move noon by an hour in summer.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

// The content goes in first and the times last, since writing would set the modification time to
// now. The stream is a temporary, closed at the end of its statement, so nothing is left to flush
// after utimensat.
void WriteFile(const std::string& path, const std::string& content, std::time_t modified)
{
    std::ofstream(path, std::ios::binary) << content;
    // The first entry is the access time, the second the modification time. Both are set to whole
    // seconds.
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    // A failed QCOMPARE in a helper marks the test as failed but returns from the helper only; the
    // calling test goes on.
    QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

QStringList Texts(const TNames& names)
{
    QStringList texts;
    for (const std::string& name : names)
        texts << QString::fromStdString(name);
    return texts;
}

} // namespace

// Each test writes files into a folder of its own, lets the window list them, picks an order
// through the context menu and then compares Shown(), the file list, with Rows(), the Preview.
// Lists and rows may change some time after the action, so they are polled with QTRY_COMPARE.
class SortByTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_form, so that the window is destroyed first even when the members go
    // without cleanup().
    std::optional<quavine::test::TSettingsTestFolder> m_settings;
    std::unique_ptr<TMainForm> m_form;

    // Looks only inside the current window, so it and the helpers built on it can be used only
    // between init() and cleanup().
    template <typename T>
    T* Control(const char* name) const
    {
        return quavine::test::Control<T>(*m_form, name);
    }

    TFileListView* Files() const { return Control<TFileListView>("Files"); }
    QStringList Rows() const { return quavine::test::PreviewRows(*m_form); }
    QStringList Shown() const
    {
        const auto names = Files()->Names();
        return Texts(TNames(names.begin(), names.end()));
    }

    /// Three files whose four orders all differ: by name a b c; modified c a b; taken b c a
    /// (c.txt holds no date, so its modification time stands in); by size c b a.
    void ShowThreeFiles(const TPanelFolder& folder)
    {
        // The 5000 zero bytes after the picture make a.jpg the largest file without touching its
        // tags. It is the last one taken (2024), yet stands between the others by modification
        // time (2022).
        WriteFile(folder / "a.jpg",
                  TaggedJpeg({{"Exif.Photo.DateTimeOriginal", "2024:06:02 07:05:09"}}) +
                      std::string(5000, '\0'),
                  LocalNoon(2022, 1, 1));
        // The opposite case to a.jpg: taken first (2019) but modified last (2023).
        WriteFile(folder / "b.jpg",
                  TaggedJpeg({{"Exif.Photo.DateTimeOriginal", "2019:05:01 10:00:00"}}),
                  LocalNoon(2023, 1, 1));
        // March 2021 lies between the two dates taken, 2019 and 2024, which puts this file in the
        // middle of the "Date taken" order. Its 5 bytes make it the smallest.
        WriteFile(folder / "c.txt", "notes", LocalNoon(2021, 3, 1));
        // The folder is set only once every file has its final content and time, so the list never
        // reads a half-made one.
        QCOMPARE(Control<quavine::TFolderList>("Directory")->SetFolder(folder.Path()), 0);
        QCoreApplication::processEvents();
    }

    /// The "Sort by" item of that text, found through the menu the list opens for the menu key.
    QAction* SortAction(const QString& text)
    {
        // sendEvent returns after the event is handled, and the menu is looked up as the active
        // popup straight away, so the list has to have opened it by then.
        QWidget* viewport = Files()->viewport();
        QContextMenuEvent key(QContextMenuEvent::Keyboard, viewport->rect().center());
        QCoreApplication::sendEvent(viewport, &key);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Without an open menu there is nothing to search; null is also the result when no item
        // has the text asked for.
        if (menu == nullptr)
            return nullptr;
        QAction* found = nullptr;
        for (QAction* item : menu->actions()) {
            if (item->menu() != nullptr && item->text() == QLatin1String("Sort by")) {
                for (QAction* order : item->menu()->actions()) {
                    if (order->text() == text)
                        found = order;
                }
            }
        }
        // Closed before returning so that no popup stays open to take the input that follows. The
        // action is used after this, so callers trigger it at once, before the event loop runs
        // again.
        menu->close();
        return found;
    }

    // Only makes the choice and does not wait for the list to follow it; the callers poll Shown()
    // for that.
    void SortBy(const QString& text)
    {
        QAction* action = SortAction(text);
        QVERIFY2(action != nullptr, qPrintable(text));
        action->trigger();
    }

    // Without Qt::MatchRecursive, findItems looks at top-level items only. The node has to exist,
    // because first() needs a list that is not empty.
    void ShowPage(const QString& node)
    {
        auto* tree = Control<QTreeWidget>("TreeView");
        tree->setCurrentItem(tree->findItems(node, Qt::MatchExactly).first());
    }

    // Selecting all first makes the typed text replace what the field held. Real key clicks also
    // send the signals of a user's edit, such as textEdited, which setText would not.
    void Type(const char* field, const QString& text)
    {
        auto* edit = Control<QLineEdit>(field);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

private Q_SLOTS:
    // Runs before each test function and each data row. The settings folder comes before the
    // window, so that it is in place while the window is being made. Key clicks and focus need an
    // active window, hence the wait.
    void init()
    {
        m_settings.emplace();
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    // Takes down in the reverse order of init(), the window while its settings folder still
    // exists. Qt Test calls it after a failed test too.
    void cleanup()
    {
        m_form.reset();
        m_settings.reset();
    }

    void shiftF10OpensTheListsMenu()
    {
        TPanelFolder folder;
        ShowThreeFiles(folder);
        Files()->setFocus();
        // Starts from the key press itself, where SortAction sends a ready-made context menu
        // event, so the step from key to menu is covered here alone.
        QTest::keyClick(Files(), Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QStringList items;
        for (const QAction* item : menu->actions())
            items << item->text();
        // Closed before the comparison, as a failing QCOMPARE returns at once and would leave the
        // popup open.
        menu->close();
        QCOMPARE(items, QStringList{QStringLiteral("Sort by")});
    }

    // For each order: the list from top to bottom, the Preview rows of the template "{n} {name}",
    // and those of the Rename page with the name "p". A row reads old name, new name, state. By
    // date modified c.txt stands first, so it becomes "1 c.txt" with the template and p001.txt
    // with Rename; the extension stays the file's own.
    void everyOrderNumbersTheFilesAsShown_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("rename");
        // The arguments are the first, second and third rows from the top, whatever files they
        // hold.
        const auto rows = [](const char* a, const char* b, const char* c) {
            return QStringList{QString::fromUtf8(a), QString::fromUtf8(b), QString::fromUtf8(c)};
        };
        QTest::newRow("name") << "Name" << rows("a.jpg", "b.jpg", "c.txt")
                              << rows("a.jpg | 1 a.jpg | will be renamed",
                                      "b.jpg | 2 b.jpg | will be renamed",
                                      "c.txt | 3 c.txt | will be renamed")
                              << rows("a.jpg | p001.jpg | will be renamed",
                                      "b.jpg | p002.jpg | will be renamed",
                                      "c.txt | p003.txt | will be renamed");
        QTest::newRow("date modified")
            << "Date modified" << rows("c.txt", "a.jpg", "b.jpg")
            << rows("c.txt | 1 c.txt | will be renamed", "a.jpg | 2 a.jpg | will be renamed",
                    "b.jpg | 3 b.jpg | will be renamed")
            << rows("c.txt | p001.txt | will be renamed", "a.jpg | p002.jpg | will be renamed",
                    "b.jpg | p003.jpg | will be renamed");
        QTest::newRow("date taken")
            << "Date taken" << rows("b.jpg", "c.txt", "a.jpg")
            << rows("b.jpg | 1 b.jpg | will be renamed", "c.txt | 2 c.txt | will be renamed",
                    "a.jpg | 3 a.jpg | will be renamed")
            << rows("b.jpg | p001.jpg | will be renamed", "c.txt | p002.txt | will be renamed",
                    "a.jpg | p003.jpg | will be renamed");
        QTest::newRow("size") << "Size" << rows("c.txt", "b.jpg", "a.jpg")
                              << rows("c.txt | 1 c.txt | will be renamed",
                                      "b.jpg | 2 b.jpg | will be renamed",
                                      "a.jpg | 3 a.jpg | will be renamed")
                              << rows("c.txt | p001.txt | will be renamed",
                                      "b.jpg | p002.jpg | will be renamed",
                                      "a.jpg | p003.jpg | will be renamed");
    }

    void everyOrderNumbersTheFilesAsShown()
    {
        QFETCH(QString, order);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, rename);

        TPanelFolder folder;
        ShowThreeFiles(folder);
        // From another order than name, so that going back to name order is seen too.
        SortBy(QStringLiteral("Size"));
        QTRY_COMPARE(Shown(), Texts({"c.txt", "b.jpg", "a.jpg"}));
        // In the "size" case this chooses the order already in force, and the list has to keep it.
        SortBy(order);
        QTRY_COMPARE(Shown(), shown);
        // One selection serves the Tags, Rename and Copy pages below; it is made after the order
        // has settled.
        Files()->selectAll();

        ShowPage(QStringLiteral("Tags"));
        Type("TagsTemplate", QStringLiteral("{n} {name}"));
        QTRY_COMPARE(Rows(), tags);

        ShowPage(QStringLiteral("Rename"));
        Type("RenameName", QStringLiteral("p"));
        QTRY_COMPARE(Rows(), rename);

        // Copy makes the copies in the list's order.
        ShowPage(QStringLiteral("Copy"));
        QTRY_VERIFY(Rows().size() == 3 && Rows().first().startsWith(shown.first() + u' '));
        QStringList copied;
        // Takes the text before the first space, the old name: "c.txt | ..." gives "c.txt". This
        // works because none of the file names holds a space.
        for (const QString& row : Rows())
            copied << row.section(u' ', 0, 0);
        QCOMPARE(copied, shown);

        // A re-read of the folder comes back in the same order.
        QTest::keyClick(Files(), Qt::Key_F5);
        QTRY_COMPARE(Shown(), shown);
    }

    void theSelectionAndTheCurrentFileStayThroughAChangeOfOrder()
    {
        TPanelFolder folder;
        ShowThreeFiles(folder);
        // The first two rows, a.jpg current: no other order keeps them in those rows.
        QCOMPARE(Files()->SelectNames(TNames{"a.jpg", "b.jpg"}), 2);
        // By size a.jpg moves from row 0 to row 2 while b.jpg stays in row 1, so a selection kept
        // by row number would end up on c.txt and b.jpg. By date taken the two stand in rows 2 and
        // 0.
        const std::pair<QString, QStringList> orders[] = {
            {QStringLiteral("Size"), Texts({"c.txt", "b.jpg", "a.jpg"})},
            {QStringLiteral("Date taken"), Texts({"b.jpg", "c.txt", "a.jpg"})},
            {QStringLiteral("Name"), Texts({"a.jpg", "b.jpg", "c.txt"})},
        };
        for (const auto& [order, shown] : orders) {
            SortBy(order);
            QTRY_COMPARE(Shown(), shown);
            QStringList selected;
            // There is one flag for each row, in the order shown, so a row number serves as an
            // index into both the flags and Shown().
            const std::vector<std::uint8_t> flags = Files()->SelectedFlags();
            for (std::size_t row = 0; row < flags.size(); ++row) {
                if (flags[row] != 0)
                    selected << Shown()[static_cast<int>(row)];
            }
            // The names were gathered from top to bottom, which by size gives b.jpg before a.jpg;
            // sorting makes the comparison independent of the order.
            selected.sort();
            QCOMPARE(selected, Texts({"a.jpg", "b.jpg"}));
            QCOMPARE(Files()->SelectedCount(), 2);
            QCOMPARE(Shown()[Files()->currentIndex().row()], QStringLiteral("a.jpg"));
        }
    }

    void aRunAskedForBeforeTheDatesAreInNumbersInTheirOrder()
    {
        TPanelFolder folder;
        ShowThreeFiles(folder);
        Files()->selectAll();
        ShowPage(QStringLiteral("Rename"));
        Type("RenameName", QStringLiteral("p"));
        // Execute within the same pass of the event loop as the choice: the dates cannot be in.
        SortAction(QStringLiteral("Date taken"))->trigger();
        // The spy is in place before the click. Its wait() counts only signals that arrive while
        // it waits, so the run has to end after click() has returned; the wait also runs the event
        // loop that the run depends on.
        QSignalSpy ran(m_form.get(), &TMainForm::Executed);
        Control<QToolButton>("ExecuteBtn")->click();
        QVERIFY(ran.wait(20000));
        // The names tell whether the order was waited for: numbered by name, the files would have
        // become p001.jpg, p002.jpg and p003.txt.
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"p001.jpg", "p002.txt", "p003.jpg"}));
        // The list, read anew after the run, takes its order again; the run's report stays.
        QTRY_COMPARE(Shown(), Texts({"p001.jpg", "p002.txt", "p003.jpg"}));
        QVERIFY(quavine::test::AwaitSettled(*m_form));
        QCOMPARE(Control<QLabel>("StatusPanel0")->text(),
                 QStringLiteral("Renamed 3 of 3 \u00b7 0 refused"));
        // b.jpg was taken first, then c.txt was written, then a.jpg was taken.
        QCOMPARE(QFileInfo(QString::fromStdString(folder / "p002.txt")).size(), 5);
        QVERIFY(QFileInfo(QString::fromStdString(folder / "p003.jpg")).size() > 5000);

        // Its undo: the list takes its order again, and the undo's report stays as the run's did.
        auto* undo = m_form->findChild<quavine::TUndoController*>();
        // Answers yes in place of asking, and has to be set before the Undo button is clicked.
        undo->Ask = [](const QString&) { return true; };
        QSignalSpy undone(undo, &quavine::TUndoController::Undone);
        Control<QToolButton>("UndoBtn")->click();
        QVERIFY(undone.wait(20000));
        // With the old names back, the order by date taken differs from the order by name, so a
        // list that fell back to names would show here.
        QTRY_COMPARE(Shown(), Texts({"b.jpg", "c.txt", "a.jpg"}));
        QVERIFY(quavine::test::AwaitSettled(*m_form));
        QCOMPARE(Control<QLabel>("StatusPanel0")->text(),
                 QStringLiteral("Undone 3 of 3 \u00b7 0 kept"));
    }
};

QTEST_MAIN(SortByTest)
#include "SortByTest.moc"
