/*
 * Checks the widget that shows a folder as a list of rows: its ancestors from the root down, the
 * folder itself, and the folders inside it. Each row carries its whole path and its depth as item
 * data, and the tests turn these into text or look rows up by path. Opening a folder, by call,
 * double-click or Enter, is expected to hand on the folder first and report the change after. A
 * folder that cannot be opened must leave rows and current folder alone.
 */
#include "ui/widgets/FolderList.h"

#include "tests/ui/fixtures/PanelFixtures.h"
#include "ui/base/DesignScale.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <vector>

using namespace quavine;
using test_support::TPanelFolder;

namespace {

// One row as text, path and depth, so a mismatch shows in the failure message.
QString Row(const QString& text, const std::string& path, int depth)
{
    // For a folder "top" at depth 3 this gives "top | /tmp/x/top | 3".
    return text + QStringLiteral(" | ") + QString::fromStdString(path) + QStringLiteral(" | ") +
           QString::number(depth);
}

QStringList Rows(const TFolderList& list)
{
    QStringList rows;
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem* item = list.item(i);
        // The path is read from its own role as bytes and not put together from the shown texts.
        rows.append(Row(item->text(), item->data(TFolderList::PathRole).toByteArray().toStdString(),
                        item->data(TFolderList::DepthRole).toInt()));
    }
    return rows;
}

// Compares whole paths, so folders of the same name at different levels are told apart. Gives -1
// when no row has the path.
int RowOf(const TFolderList& list, const std::string& path)
{
    for (int i = 0; i < list.count(); ++i)
        if (list.item(i)->data(TFolderList::PathRole).toByteArray().toStdString() == path)
            return i;
    return -1;
}

} // namespace

class FolderListTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ShowsTheFoldersAboveItselfAndInside()
    {
        TPanelFolder folder;
        folder.MakeFolder("top");
        const std::string top = folder / "top";
        for (const char* name : {"top/dir10", "top/Dir2", "top/dir1", "top/.hidden"})
            folder.MakeFolder(name);
        folder.Touch("top/file.txt");
        // A link that leads to a folder is listed like one. The dangling link below and file.txt
        // are not, as the expected rows show.
        QCOMPARE(::symlink((folder / "top/dir1").c_str(), (top + "/link").c_str()), 0);
        QCOMPARE(::symlink("/nowhere", (top + "/dangling").c_str()), 0);

        TFolderList list;
        QCOMPARE(list.SetFolder(top), 0);
        QStringList expected{Row(QStringLiteral("/"), "/", 0)};
        std::string path;
        int depth = 1;
        // Builds one row per part of the path. For "/tmp/x/top" these are tmp at depth 1, x at 2
        // and top at 3, and depth is left at 4 for the folders inside.
        for (const QString& part :
             QString::fromStdString(top).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            path += "/" + part.toStdString();
            expected.append(Row(part, path, depth++));
        }
        // Natural order without regard to case: dir1, Dir2, dir10, with the link sorted in among
        // the real folders by its name.
        for (const char* name : {".hidden", "dir1", "Dir2", "dir10", "link"})
            expected.append(Row(QString::fromUtf8(name), top + "/" + name, depth));
        QCOMPARE(Rows(list), expected);
        QCOMPARE(list.currentRow(), RowOf(list, top));
    }

    void TakingAFolderHandsItOnThenReportsTheChange()
    {
        TPanelFolder folder;
        folder.MakeFolder("a");
        TFolderList list;
        // Both signals write to one log, so the order between them is checked too.
        std::vector<std::string> log;
        connect(&list, &TFolderList::FolderTaken, &list,
                [&log](const std::string& taken) { log.push_back("taken " + taken); });
        connect(&list, &TFolderList::Changed, &list, [&log] { log.emplace_back("changed"); });

        QCOMPARE(list.SetFolder(folder.Path()), 0);
        QCOMPARE(log, (std::vector<std::string>{"taken " + folder.Path(), "changed"}));

        // Written exactly as shown: nothing at all.
        log.clear();
        QCOMPARE(list.SetFolder(folder.Path()), 0);
        QVERIFY(log.empty());

        // Written differently: taken again, and shown the one way.
        QCOMPARE(list.SetFolder(folder.Path() + "//a/../"), 0);
        QCOMPARE(log, (std::vector<std::string>{"taken " + folder.Path(), "changed"}));
        QCOMPARE(list.Folder(), folder.Path());

        // A re-read hands on the same folder and shows folders made meanwhile.
        log.clear();
        folder.MakeFolder("b");
        // The list does not watch the disk: the new folder appears only after Reread.
        QCOMPARE(RowOf(list, folder / "b"), -1);
        QCOMPARE(list.Reread(), 0);
        QCOMPARE(log, (std::vector<std::string>{"taken " + folder.Path(), "changed"}));
        QVERIFY(RowOf(list, folder / "b") > 0);
    }

    void DoubleClickAndEnterOpen()
    {
        TPanelFolder folder;
        folder.MakeFolder("inner");
        TFolderList list;
        list.resize(300, 400);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.SetFolder(folder.Path()), 0);
        QSignalSpy changed(&list, &TFolderList::Changed);

        const QRect inner = list.visualItemRect(list.item(RowOf(list, folder / "inner")));
        // A double-click is a press and release followed by the double-click event.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, inner.center());
        // A single click must not open the folder; only the double-click that follows does.
        QCOMPARE(list.Folder(), folder.Path());
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, inner.center());
        QCOMPARE(list.Folder(), folder / "inner");
        QCOMPARE(changed.count(), 1);

        // Row 0 is the root, so Enter on it has to lead to "/".
        list.setCurrentRow(0);
        QTest::keyClick(&list, Qt::Key_Return);
        QCOMPARE(list.Folder(), std::string("/"));
        QCOMPARE(changed.count(), 2);
    }

    void DeepFoldersKeepRoomForTheirNamesAndTheCurrentOneInView()
    {
        TPanelFolder folder;
        std::string relative;
        // The argument extends relative by one level and passes the result on, so each parent is
        // made before its child: "level1", then "level1/level2" and so on.
        for (int level = 1; level <= 18; ++level)
            folder.MakeFolder(relative += (relative.empty() ? "" : "/") + std::string("level") +
                                          std::to_string(level));
        // A single name far wider than the list, at the deepest level, where the indentation
        // leaves least room.
        const std::string deepest = relative + "/" + std::string(200, 'n');
        folder.MakeFolder(deepest);
        folder.MakeFolder(deepest + "/inner");

        // The design's width at the default font's scale.
        TFolderList list;
        const double scale = DesignScale(list.font());
        list.resize(Scaled(129, scale), Scaled(155, scale));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.SetFolder(folder / deepest), 0);

        const QListWidgetItem* current = list.currentItem();
        QCOMPARE(current->data(TFolderList::PathRole).toByteArray().toStdString(),
                 folder / deepest);
        // The current row comes after all its ancestors, so the list has to scroll to it by
        // itself; its rectangle must lie wholly inside the viewport.
        QVERIFY(list.viewport()->rect().contains(list.visualItemRect(current)));
        // Every row, the deepest included, leaves its name room for several characters beside
        // its indentation and its picture, and carries its whole path as its tooltip.
        const int several = list.fontMetrics().horizontalAdvance(QStringLiteral("nnnnnn"));
        for (int i = 0; i < list.count(); ++i) {
            const QListWidgetItem* row = list.item(i);
            const int depth = row->data(TFolderList::DepthRole).toInt();
            // What is left of the row for its name once indentation and picture are taken off.
            const int left =
                list.visualItemRect(row).width() - list.IndentOf(depth) - list.iconSize().width();
            QVERIFY2(left >= several, qPrintable(row->text()));
            QCOMPARE(row->toolTip().toStdString(),
                     row->data(TFolderList::PathRole).toByteArray().toStdString());
        }
        // The rows still step inwards, one level after the other.
        QVERIFY(list.IndentOf(1) < list.IndentOf(10));
        QVERIFY(list.IndentOf(10) < list.IndentOf(20));
    }

    void FolderThatCannotBeReadLeavesTheListAsItWas()
    {
        TPanelFolder folder;
        folder.MakeFolder("doomed");
        TFolderList list;
        QCOMPARE(list.SetFolder(folder.Path()), 0);
        const QStringList before = Rows(list);
        QSignalSpy changed(&list, &TFolderList::Changed);
        QSignalSpy failed(&list, &TFolderList::OpenFailed);

        QCOMPARE(list.SetFolder(folder / "missing"), ENOENT);
        // The caller already has the error as the return value, so no signal is sent for it.
        QCOMPARE(failed.count(), 0);

        // Removed behind the list's back, so its row is still there to be opened.
        QCOMPARE(::rmdir((folder / "doomed").c_str()), 0);
        list.setCurrentRow(RowOf(list, folder / "doomed"));
        // Opening by key has no caller to return an error to, so it is told through OpenFailed,
        // with the path and the error code.
        QTest::keyClick(&list, Qt::Key_Enter);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).value<std::string>(), folder / "doomed");
        QCOMPARE(failed.at(0).at(1).toInt(), ENOENT);

        QCOMPARE(list.Folder(), folder.Path());
        // The row of the removed folder stays as well: a failed opening does not refresh the list.
        QCOMPARE(Rows(list), before);
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_MAIN(FolderListTest)
#include "FolderListTest.moc"
