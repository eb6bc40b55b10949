// The plan in the main window: the first status panel before and after a run, and the Preview
// window's rows, reasons, filter, keys and remembered place, against real temporary folders.

#include "ExecuteFixture.h"
#include "FormControls.h"
#include "PanelFixtures.h"
#include "ui/FileListView.h"
#include "ui/FolderList.h"
#include "ui/Main.h"
#include "ui/PreviewModel.h"
#include "ui/PreviewWindow.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <memory>

using quavine::TFileListView;
using quavine::TFolderList;
using quavine::TMainForm;
using quavine::TPreviewModel;
using quavine::TPreviewWindow;
using quavine::test_support::TPanelFolder;

// Drives the main window by keys and clicks and reads back what its labels and the Preview's model
// show. Each test gets a new window from init(). The settings folder is one for the whole class,
// so init() empties it; placeSizeAndOpenStateAreRemembered() relies on it lasting from one window
// to the next within a test.
class PreviewTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_form, so it is destroyed after it and the folder outlasts the last window.
    QTemporaryDir m_config;
    std::unique_ptr<TMainForm> m_form;

    // Needs a living m_form. The call below is qualified because this member hides the free
    // function of the same name.
    template <typename T>
    T* Control(const char* name) const
    {
        return quavine::test::Control<T>(*m_form, name);
    }

    TFileListView* Files() const { return Control<TFileListView>("Files"); }
    QString Summary() const { return Control<QLabel>("StatusPanel0")->text(); }
    TPreviewWindow* Preview() const { return Control<TPreviewWindow>("PreviewWindow"); }
    QTreeView* PreviewList() const { return Control<QTreeView>("PreviewList"); }

    // SetFolder() returns 0 for success. A failed QCOMPARE here leaves this helper but not the
    // test that called it; the test is still marked as failed.
    void ShowFolder(const TPanelFolder& folder)
    {
        QCOMPARE(Control<TFolderList>("Directory")->SetFolder(folder.Path()), 0);
        QCoreApplication::processEvents();
    }

    void Type(const char* field, const QString& text)
    {
        // Ctrl+A selects what the field holds, so the typed text replaces it instead of being
        // added to it.
        auto* control = Control<QWidget>(field);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(control, text);
    }

    /// The text of every cell of the Preview's list, row by row, columns joined by " | ".
    QStringList Rows() const
    {
        QStringList rows;
        // Reads the model the view shows, so the "Refused only" filter counts here: three rows
        // without it in the blocked plan, one with it.
        const QAbstractItemModel& model = *PreviewList()->model();
        for (int row = 0; row < model.rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model.columnCount(); ++column)
                cells.append(model.index(row, column).data().toString());
            rows.append(cells.join(QStringLiteral(" | ")));
        }
        return rows;
    }

    // a.txt, b.txt, c.txt and a folder ab.txt, all files selected, Insert "a" at the start.
    void PlanABlockedRename(TPanelFolder& folder)
    {
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            folder.Touch(name);
        // The folder takes the name that b.txt would get. The plan is a.txt to aa.txt, b.txt to
        // ab.txt and c.txt to ac.txt, hence 2 to rename and 1 refused. No page is chosen here, so
        // the Insert fields must be in use from the start.
        folder.MakeFolder("ab.txt");
        ShowFolder(folder);
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        Type("InsertFrom", QStringLiteral("1"));
        Type("InsertString", QStringLiteral("a"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Has to be set before the first main window is built, so that the tests keep away from
        // the user's own settings.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void init()
    {
        // Runs before the window is built, so no test starts with what an earlier one saved.
        // removeRecursively() also returns true when the folder does not exist, as before the
        // first test.
        QVERIFY(QDir(m_config.path() + QStringLiteral("/Belvarn")).removeRecursively());
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        // Focus and shortcuts need the active window; keys sent sooner could go astray.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    // Runs after a failed test too. By then the test's own folders are gone, as they are locals of
    // the test function.
    void cleanup() { m_form.reset(); }

    void firstPanelTellsThePlanThenTheRun()
    {
        TPanelFolder folder;
        PlanABlockedRename(folder);
        // Polled, since the plan need not be ready when the keystroke returns.
        QTRY_COMPARE(Summary(), QStringLiteral("2 to rename \u00b7 1 refused"));

        // Every keystroke counts: with "ab" the same name is no longer blocked by the folder.
        QTest::keyClicks(Control<QWidget>("InsertString"), QStringLiteral("b"));
        // The new names are aba.txt, abb.txt and abc.txt, and none of them is the folder ab.txt.
        QTRY_COMPARE(Summary(), QStringLiteral("3 to rename \u00b7 0 refused"));
        QTest::keyClick(Control<QWidget>("InsertString"), Qt::Key_Backspace);
        QTRY_COMPARE(Summary(), QStringLiteral("2 to rename \u00b7 1 refused"));

        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        // Compared without polling: once the run has ended, the report must already stand in the
        // panel.
        QCOMPARE(Summary(), QStringLiteral("Renamed 2 of 3 \u00b7 1 refused"));
        // The report stays while nothing changes...
        QTest::qWait(100);
        QCOMPARE(Summary(), QStringLiteral("Renamed 2 of 3 \u00b7 1 refused"));
        // ...and a change of the selection brings the plan back: aa.txt, ac.txt and b.txt now.
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        // With "a" still in the field these become aaa.txt, aac.txt and ab.txt. The last is again
        // the folder's name, so the counts equal those of the first plan by a different route.
        QTRY_COMPARE(Summary(), QStringLiteral("2 to rename \u00b7 1 refused"));
        // Nothing selected: nothing to tell.
        Files()->clearSelection();
        QTRY_COMPARE(Summary(), QString());
    }

    void copyPageCountsCopies()
    {
        TPanelFolder folder;
        folder.Touch("photo.jpg");
        folder.Touch("photo-2.jpg");
        ShowFolder(folder);
        auto* tree = Control<QTreeWidget>("TreeView");
        // Choosing the tree's node brings up the page, whose fields then make the plan.
        tree->setCurrentItem(tree->findItems(QStringLiteral("Copy"), Qt::MatchExactly).first());
        Type("CopyCount", QStringLiteral("3"));
        Type("CopySeparator", QStringLiteral("-"));
        Type("CopyStart", QStringLiteral("1"));
        Type("CopyStep", QStringLiteral("1"));
        Type("CopyDigits", QStringLiteral("1"));
        const auto names = Files()->Names();
        const auto photo = std::find(names.begin(), names.end(), std::string("photo.jpg"));
        QVERIFY(photo != names.end());
        // A position in Names() is used as the row in the model, so both must keep the same order.
        // Photo-2.jpg stays unselected and serves as the name that is taken.
        Files()->selectionModel()->select(
            Files()->model()->index(static_cast<int>(photo - names.begin()), 0),
            QItemSelectionModel::Select);
        // Start 1, step 1 and one digit give photo-1.jpg, photo-2.jpg and photo-3.jpg. The second
        // exists, which leaves 2 copies and 1 refused.
        QTRY_COMPARE(Summary(), QStringLiteral("2 copies \u00b7 1 refused"));
        // A number field's typed value counts before the field is left, unclamped.
        Type("CopyCount", QStringLiteral("1"));
        // One copy is photo-1.jpg alone, which is free; the text changes to the singular "copy".
        QTRY_COMPARE(Summary(), QStringLiteral("1 copy \u00b7 0 refused"));
    }

    void previewListsRowsWithReasonsAndFilters()
    {
        TPanelFolder folder;
        PlanABlockedRename(folder);
        // The Preview can be found before it was opened: it exists hidden from the start, and F9
        // shows it.
        QVERIFY(!Preview()->isVisible());
        QTest::keyClick(m_form.get(), Qt::Key_F9);
        QVERIFY(Preview()->isVisible());
        QTRY_COMPARE(Rows(),
                     (QStringList{
                         QStringLiteral("a.txt | aa.txt | will be renamed"),
                         QStringLiteral("b.txt | ab.txt | refused: a folder of that name exists"),
                         QStringLiteral("c.txt | ac.txt | will be renamed"),
                     }));
        auto* counts = Control<QLabel>("PreviewCounts");
        QCOMPARE(counts->text(), QStringLiteral("2 to rename \u00b7 1 refused"));
        const QAbstractItemModel& model = *PreviewList()->model();
        // Row 1 is b.txt, the refused one. A background is set for it and not for row 0, so the
        // mark stands out from the rows that will be renamed.
        QVERIFY(model.index(1, 0).data(TPreviewModel::RefusedRole).toBool());
        QVERIFY(model.index(1, 0).data(Qt::BackgroundRole).isValid());
        QVERIFY(!model.index(0, 0).data(Qt::BackgroundRole).isValid());

        auto* refusedOnly = Control<QCheckBox>("PreviewRefusedOnly");
        refusedOnly->click();
        // Not polled: the filter has to work within the click itself.
        QCOMPARE(Rows(), QStringList{QStringLiteral(
                             "b.txt | ab.txt | refused: a folder of that name exists")});
        refusedOnly->click();
        QCOMPARE(Rows().size(), 3);

        // After the run, its outcome row by row, a refusal in the system's words.
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QCOMPARE(Rows(), (QStringList{
                             QStringLiteral("a.txt | aa.txt | renamed"),
                             QStringLiteral("b.txt | ab.txt | refused: File exists"),
                             QStringLiteral("c.txt | ac.txt | renamed"),
                         }));
        QCOMPARE(counts->text(), QStringLiteral("Renamed 2 of 3 \u00b7 1 refused"));
    }

    void earlierFilesAndBadNamesAndRawBytes()
    {
        TPanelFolder folder;
        folder.Touch("x\xff.txt");
        folder.Touch("y.txt");
        folder.Touch("pipe");
        ShowFolder(folder);
        auto* tree = Control<QTreeWidget>("TreeView");
        tree->setCurrentItem(tree->findItems(QStringLiteral("Rename"), Qt::MatchExactly).first());
        Type("RenameName", QStringLiteral("same"));
        // With step 0 the number does not grow from file to file, so two files with the same
        // extension meet in one name.
        Type("RenameStep", QStringLiteral("0"));
        // Opened while nothing is selected, so the rows checked below must arrive in a window that
        // is already open.
        Preview()->Open();
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        // "pipe" has no extension; both others take "same1.txt": the second one is refused.
        QTRY_COMPARE(Rows().size(), 3);
        // The byte 0xFF cannot occur in UTF-8. The list has to show it as the four characters
        // \xFF, not as a replacement sign that would hide which byte it is.
        QVERIFY2(Rows().join(u'\n').contains(QStringLiteral("x\\xFF.txt | same")),
                 qPrintable(Rows().join(u'\n')));
        QVERIFY2(Rows().join(u'\n').contains(
                     QStringLiteral("refused: an earlier file of this run takes that name")),
                 qPrintable(Rows().join(u'\n')));
        // A slash separates folders in a path, so it cannot be part of a file name.
        Type("RenameName", QStringLiteral("a/b"));
        QTRY_VERIFY(
            Rows().join(u'\n').contains(QStringLiteral("refused: the name is not allowed")));
    }

    void toolbarButtonAltPAndAccessibleNames()
    {
        auto* button = Control<QToolButton>("PreviewBtn");
        // The ampersand makes P the button's Alt key, which is pressed below; the accessible name
        // must come without it.
        QCOMPARE(button->text(), QStringLiteral("&Preview"));
        QVERIFY(!button->icon().isNull());
        QVERIFY(button->x() > Control<QToolButton>("ExecuteBtn")->x());
        QVERIFY(button->x() < Control<QToolButton>("AboutBtn")->x());
        // Sent to a text field, to show that the shortcut works while the user is typing and puts
        // no "p" there instead.
        QTest::keyClick(Control<QWidget>("InsertString"), Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(Preview()->isVisible());

        // A widget without an accessible interface gives an empty name, so the comparison fails
        // rather than the test crashing.
        const auto name = [](QWidget* widget) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            return face != nullptr ? face->text(QAccessible::Name) : QString();
        };
        QCOMPARE(name(button), QStringLiteral("Preview"));
        QCOMPARE(name(PreviewList()), QStringLiteral("Renames and copies of the run"));
        QCOMPARE(name(Control<QCheckBox>("PreviewRefusedOnly")), QStringLiteral("Refused only"));
        QCOMPARE(name(Control<QLabel>("PreviewCounts")), QStringLiteral("Counts"));
    }

    void placeSizeAndOpenStateAreRemembered()
    {
        Preview()->Open();
        Preview()->resize(500, 300);
        Preview()->move(40, 50);
        // Read back instead of taking 40, 50 as given, since the window system may place or size
        // the window otherwise.
        const QPoint place = Preview()->pos();
        const QSize size = Preview()->size();
        m_form->close();
        // The Preview goes with the main window, or the program would not end.
        QVERIFY(!Preview()->isVisible());
        // The first window is destroyed before the second is built, so what comes back must have
        // been stored outside it.
        m_form.reset();

        m_form = std::make_unique<TMainForm>();
        // Building the main window does not open the Preview yet; showing it does.
        QVERIFY(!Preview()->isVisible());
        m_form->show();
        QVERIFY(Preview()->isVisible());
        QCOMPARE(Preview()->size(), size);
        QCOMPARE(Preview()->pos(), place);

        // Closed at the end: closed at the next start.
        Preview()->close();
        m_form->close();
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        QVERIFY(!Preview()->isVisible());
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this .cpp and not in a header.
QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
