/*
 * Checks TListSelection, a Qt selection model that also keeps one flag per row and a count,
 * against Qt's plain QItemSelectionModel and against results worked out by hand. The first test
 * sends the same commands to both models and compares flags, ranges and count after every step.
 * The others drive the list's own commands, rows far from the shown window, and rows inserted,
 * removed or reset. The last test goes through a real TFileListView with mouse and keys, so that
 * what is drawn and what SelectedFlags() returns are held to the same answer.
 */
#include "ui/widgets/ListSelection.h"

#include "engine/fs/PosixFileSystem.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "ui/widgets/FileListView.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <cstdio>
#include <random>
#include <vector>

using namespace quavine;
using test_support::TPanelFolder;

namespace {

using TFlags = QItemSelectionModel::SelectionFlags;

// Row texts "0" to count - 1, so Rows(3) makes three rows and Rows(0) would make none.
QStringList Rows(int count)
{
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows.append(QString::number(i));
    return rows;
}

// Both ends are included, and both must be valid rows of the very model the selection works on.
// The list has a single column, so a range of column 0 covers whole rows even for a command sent
// without the Rows flag.
QItemSelection Range(const QAbstractItemModel& model, int top, int bottom)
{
    return QItemSelection(model.index(top, 0), model.index(bottom, 0));
}

/// Where the flags and Qt's own selection model disagree, "" when nowhere.
QString Disagreement(const TListSelection& selection, const QItemSelectionModel& reference)
{
    // The reference supplies the model, so both selections must have been built on the same one.
    const QAbstractItemModel& model = *reference.model();
    std::int64_t count = 0;
    // Stops at the first row that differs, to name it in the failure. Flags() is indexed without a
    // bounds check and so must hold at least rowCount() entries.
    for (int row = 0; row < model.rowCount(); ++row) {
        const bool expected = reference.isSelected(model.index(row, 0));
        count += expected ? 1 : 0;
        if ((selection.Flags()[static_cast<std::size_t>(row)] != 0) != expected)
            return QStringLiteral("flag of row %1").arg(row);
        // Asked separately from the flag, because the flags and Qt's ranges are two records of one
        // selection and could drift apart.
        if (selection.isSelected(model.index(row, 0)) != expected)
            return QStringLiteral("Qt's range of row %1").arg(row);
    }
    // Reached only when each row agrees, so "count" means the running total alone is off.
    return selection.Count() == count ? QString() : QStringLiteral("count");
}

} // namespace

class ListSelectionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The view's mouse and keys speak Qt's commands: a click, a Shift range grown and shrunk
    // (Current), Ctrl+click and Ctrl+Space (Toggle), a drag with Ctrl held (ToggleCurrent).
    void CommandsMeanWhatTheyMeanToQt()
    {
        QStringListModel model(Rows(40));
        QItemSelectionModel reference(&model);
        TListSelection selection(&model);
        const TFlags rows = QItemSelectionModel::Rows;
        // Each step builds on the state left by the one before, so their order matters. Current
        // replaces the range still pending: 5-9 followed by 5-7 leaves rows 8 and 9 unselected,
        // and the toggle of 10-14 puts rows 15-20 back as they were before the drag. Clear selects
        // nothing, whatever range comes with it, and NoUpdate must leave everything alone.
        const struct
        {
            int Top;
            int Bottom;
            TFlags Command;
        } steps[] = {
            {5, 5, QItemSelectionModel::ClearAndSelect | rows},
            {5, 9, QItemSelectionModel::SelectCurrent | rows},
            {5, 7, QItemSelectionModel::SelectCurrent | rows},
            {12, 12, QItemSelectionModel::Toggle | rows},
            {6, 6, QItemSelectionModel::Toggle | rows},
            {10, 20, QItemSelectionModel::ToggleCurrent | rows},
            {10, 14, QItemSelectionModel::ToggleCurrent | rows},
            {0, 39, QItemSelectionModel::Deselect},
            {3, 30, QItemSelectionModel::Select},
            {8, 11, QItemSelectionModel::Deselect | QItemSelectionModel::Current},
            {20, 25, QItemSelectionModel::Clear},
            {1, 2, QItemSelectionModel::Select | QItemSelectionModel::Current},
            {0, 0, QItemSelectionModel::NoUpdate},
        };
        for (const auto& step : steps) {
            reference.select(Range(model, step.Top, step.Bottom), step.Command);
            selection.select(Range(model, step.Top, step.Bottom), step.Command);
            const QString where = Disagreement(selection, reference);
            QVERIFY2(where.isEmpty(), qPrintable(QStringLiteral("after rows %1-%2: %3")
                                                     .arg(step.Top)
                                                     .arg(step.Bottom)
                                                     .arg(where)));
        }

        // Then long chance sequences of the same commands, one row or a range at a time.
        std::mt19937 random(7);
        const TFlags commands[] = {QItemSelectionModel::ClearAndSelect | rows,
                                   QItemSelectionModel::SelectCurrent | rows,
                                   QItemSelectionModel::ToggleCurrent | rows,
                                   QItemSelectionModel::Toggle | rows,
                                   QItemSelectionModel::Select | rows,
                                   QItemSelectionModel::Deselect | rows,
                                   QItemSelectionModel::Clear};
        for (int step = 0; step < 2000; ++step) {
            const int top = static_cast<int>(random() % 40);
            // A range has one to eight rows and is cut at the last row: top 37 with 7 more would
            // end at 44 and becomes 37-39.
            const int bottom = std::min(39, top + static_cast<int>(random() % 8));
            const TFlags command = commands[random() % std::size(commands)];
            reference.select(Range(model, top, bottom), command);
            selection.select(Range(model, top, bottom), command);
            const QString where = Disagreement(selection, reference);
            QVERIFY2(where.isEmpty(),
                     qPrintable(QStringLiteral("step %1: %2").arg(step).arg(where)));
        }
    }

    void CommandsOfTheListAreReportedOnlyWhenTheyChangeSomething()
    {
        QStringListModel model(Rows(10));
        TListSelection selection(&model);
        QSignalSpy altered(&selection, &TListSelection::Altered);
        selection.SelectAll();
        selection.SelectAll();
        QCOMPARE(selection.Count(), 10);
        // The second SelectAll() found all ten rows selected already, so it must not signal.
        QCOMPARE(altered.count(), 1);
        selection.Invert();
        QCOMPARE(selection.Count(), 0);
        QCOMPARE(altered.count(), 2);
        const std::vector<std::uint8_t> odd{0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
        selection.SelectRows(odd, true);
        selection.SelectRows(odd, true);
        QCOMPARE(selection.Count(), 5);
        QCOMPARE(altered.count(), 3);
        // Flags may be fewer than the rows. Rows 0 and 1 are marked for deselecting, but only row
        // 1 was selected, so 5 becomes 4; rows 2 to 9 lie past the end and keep their state.
        selection.SelectRows(std::vector<std::uint8_t>{1, 1}, false);
        QCOMPARE(selection.Count(), 4);
        QVERIFY(!selection.isSelected(model.index(1, 0)));
        // Here the rows past the end of the short vector are deselected instead: only row 2
        // remains.
        selection.SelectExactly(std::vector<std::uint8_t>{0, 0, 1});
        QCOMPARE(selection.Count(), 1);
        QVERIFY(selection.isSelected(model.index(2, 0)));
        // One signal each for SelectAll, Invert, the first SelectRows with odd, the deselecting
        // and SelectExactly; the two repeats add none.
        QCOMPARE(altered.count(), 5);
    }

    // Qt's ranges cover only the rows around those shown; whatever asks Qt about the rest must
    // still get the truth where it matters: the rows drawn, and whether anything is selected.
    void FarFromTheRowsShownQtStillAgrees()
    {
        QStringListModel model(Rows(5000));
        TListSelection selection(&model);
        std::vector<std::uint8_t> everyOther(5000, 0);
        for (std::size_t row = 0; row < everyOther.size(); row += 2)
            everyOther[row] = 1;
        selection.SelectExactly(everyOther);
        selection.ShowRows(4000, 4020);
        // Looks 100 rows beyond the shown ones on either side, so the ranges given to Qt must
        // reach past what is drawn.
        for (int row = 3900; row < 4120; ++row)
            QCOMPARE(selection.isSelected(model.index(row, 0)), row % 2 == 0);
        // The shown rows stay the same, so Invert() has to renew Qt's ranges around them by
        // itself.
        selection.Invert();
        QCOMPARE(selection.Count(), 2500);
        for (int row = 3900; row < 4120; ++row)
            QCOMPARE(selection.isSelected(model.index(row, 0)), row % 2 == 1);

        // One file far from the rows shown: Qt's clearSelection tests its own ranges first.
        std::vector<std::uint8_t> one(5000, 0);
        one[10] = 1;
        selection.SelectExactly(one);
        QVERIFY(selection.hasSelection());
        selection.clearSelection();
        QCOMPARE(selection.Count(), 0);
        QVERIFY(!selection.hasSelection());
    }

    void RowsComingAndGoingKeepTheirSelection()
    {
        QStringListModel model(Rows(6));
        TListSelection selection(&model);
        selection.SelectExactly(std::vector<std::uint8_t>{0, 1, 0, 0, 1, 1});
        // Attached after the selection is set up, so the count starts at zero.
        QSignalSpy altered(&selection, &TListSelection::Altered);
        // Three unselected rows go in before row 2: row 1 stays, while rows 4 and 5 become 7 and
        // 8. The same files remain selected, hence no signal.
        QVERIFY(model.insertRows(2, 3));
        QCOMPARE(selection.Count(), 3);
        QCOMPARE(std::vector<std::uint8_t>(selection.Flags().begin(), selection.Flags().end()),
                 (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0, 0, 1, 1}));
        QCOMPARE(altered.count(), 0);
        // Takes out rows 6 and 7, of which only 7 was selected. The old row 8 moves up to 6, and
        // losing a selected row does count as a change.
        QVERIFY(model.removeRows(6, 2));
        QCOMPARE(selection.Count(), 2);
        QVERIFY(selection.isSelected(model.index(6, 0)));
        QCOMPARE(altered.count(), 1);
        // Replacing the strings resets the model: the selection is dropped and the flags are
        // resized to the three new rows.
        model.setStringList(Rows(3));
        QCOMPARE(selection.Count(), 0);
        QCOMPARE(selection.Flags().size(), 3U);
    }

    // The list drawn at its far end, after a selection the mouse and the keys made: what shows as
    // selected is what the plan and the run are given.
    void TheViewShowsTheSelectionWhereverItIsScrolled()
    {
        TPanelFolder folder;
        for (int i = 0; i < 2000; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%04d", i);
            folder.Touch(name);
        }
        // Declared before the view, and therefore destroyed after it.
        TPosixFileSystem fileSystem;
        TFileListView view;
        view.SetFileSystem(fileSystem);
        view.resize(200, 150);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.SetFolder(folder.Path()), 0);

        // The click makes row 1 the anchor. Shift+End then selects rows 1-1999, and Shift+Up draws
        // the end back to 1998.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          view.visualRect(view.model()->index(1, 0)).center());
        QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
        QCOMPARE(view.SelectedCount(), 1999);
        QTest::keyClick(&view, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(view.SelectedCount(), 1998);
        // Ctrl+Space toggles the current row, 1998, off and leaves 1-1997. Ctrl+Home moves to row
        // 0 without selecting, and the next Ctrl+Space adds it, which makes 1998 rows again.
        QTest::keyClick(&view, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(view.SelectedCount(), 1997);
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_Space, Qt::ControlModifier);
        QCOMPARE(view.SelectedCount(), 1998);
        const std::vector<std::uint8_t> flags = view.SelectedFlags();
        QCOMPARE(flags.front(), std::uint8_t{1});
        QCOMPARE(flags[1998], std::uint8_t{0});

        // Only rows 1998 and 1999 were unselected, so these two are what the inversion selects.
        view.InvertSelection();
        QCOMPARE(view.SelectedCount(), 2);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        // Shows that the view really stands at its far end; otherwise the checks below would say
        // nothing about rows scrolled into sight.
        const QModelIndex last = view.indexAt(QPoint(1, view.viewport()->height() - 2));
        QVERIFY(last.isValid() && last.row() > 1900);
        QVERIFY(view.selectionModel()->isSelected(view.model()->index(1998, 0)));
        QVERIFY(!view.selectionModel()->isSelected(view.model()->index(1997, 0)));
        QCOMPARE(view.SelectedFlags()[1998], std::uint8_t{1});

        // Type-to-find selects the file found alone, far from the rows shown before; the Spaces
        // above began a search of their own, which must time out first.
        QTest::qWait(QApplication::keyboardInputInterval() + 100);
        QTest::keyClicks(&view, QStringLiteral("f0500"));
        QCOMPARE(view.SelectedCount(), 1);
        QCOMPARE(view.SelectedFlags()[500], std::uint8_t{1});
        QVERIFY(view.selectionModel()->isSelected(view.model()->index(500, 0)));
    }
};

QTEST_MAIN(ListSelectionTest)
#include "ListSelectionTest.moc"
