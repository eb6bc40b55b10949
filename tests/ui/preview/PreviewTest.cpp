// The plan in the main window: the first status panel before and after a run, and the Preview
// window's rows, reasons, filter, keys and remembered place, against real temporary folders.

#include "settings/SettingsStore.h"
#include "tests/ui/fixtures/ExecuteFixture.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "tests/ui/fixtures/PreviewRows.h"
#include "ui/history/UndoController.h"
#include "ui/preview/PreviewModel.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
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

// Drives a real main window with typed keys and clicks and reads back what its first status panel
// and its Preview window tell. A change of folder, selection or field leads to a plan that arrives
// through the event loop, so a test waits for the expected text before it reads rows and tips
// directly. Executing puts a report in the plan's place until something changes again. Other tests
// look at the Preview as a window: its keys, its column widths, and the place, size and open state
// kept in the settings between two main windows. Each test starts with a new window and with its
// stored settings removed.
class PreviewTest : public QObject
{
    Q_OBJECT

private:
    // Outlives the window, which is declared after it and is reset in cleanup().
    QTemporaryDir m_config;
    std::unique_ptr<TMainForm> m_form;

    // Looks the control up in the present m_form at every call. Some tests replace the window
    // halfway, and a pointer kept from before would then belong to a destroyed one.
    template <typename T>
    T* Control(const char* name) const
    {
        return quavine::test::Control<T>(*m_form, name);
    }

    TFileListView* Files() const { return Control<TFileListView>("Files"); }
    QString Summary() const { return Control<QLabel>("StatusPanel0")->text(); }
    TPreviewWindow* Preview() const { return Control<TPreviewWindow>("PreviewWindow"); }
    QTreeView* PreviewList() const { return Control<QTreeView>("PreviewList"); }

    /// Where the Preview stands: by the main window or over part of it, on its screen rather than
    /// in the screen's corner, and clear of the toolbar and the page, which this screen has room
    /// for below the page.
    void CheckOpenedByTheMainWindow() const
    {
        // The part of the screen left free by panels and docks, so that a Preview under one of
        // those fails too.
        const QRect screen = m_form->screen()->availableGeometry();
        const QRect main = m_form->frameGeometry();
        const QRect preview = Preview()->frameGeometry();
        const QString where = QStringLiteral("main %1,%2 %3x%4; preview %5,%6 %7x%8")
                                  .arg(main.x())
                                  .arg(main.y())
                                  .arg(main.width())
                                  .arg(main.height())
                                  .arg(preview.x())
                                  .arg(preview.y())
                                  .arg(preview.width())
                                  .arg(preview.height());
        QVERIFY2(screen.contains(preview), qPrintable(where));
        // Give or take a frame: a window's frame is not known before it first shows.
        constexpr int Frame = 8;
        // Grows the main window's rectangle by 8 pixels on each side, so a Preview that stands
        // right beside it counts as being by it.
        QVERIFY2(preview.intersects(main.adjusted(-Frame, -Frame, Frame, Frame)),
                 qPrintable(where));
        // The check against the screen would pass in its corner too, so the corner is ruled out by
        // itself.
        QVERIFY2(preview.topLeft() != screen.topLeft(), qPrintable(where));
        // A control's own position is relative to its parent; the Preview's is on the screen. Both
        // must be in screen coordinates to be compared.
        const auto global = [](const QWidget* control) {
            return QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
        };
        // united() gives the smallest rectangle that holds both, so the space between toolbar and
        // page must stay clear as well.
        const QRect kept =
            global(Control<QWidget>("ToolBar")).united(global(Control<QWidget>("Notebook")));
        QVERIFY2(!preview.intersects(kept), qPrintable(where));
    }

    // A failed comparison leaves this helper and not the test that called it; the test is still
    // marked as failed. The events are handled here so that the list has caught up with the folder
    // before keys are sent to it.
    void ShowFolder(const TPanelFolder& folder)
    {
        QCOMPARE(Control<TFolderList>("Directory")->SetFolder(folder.Path()), 0);
        QCoreApplication::processEvents();
    }

    // Replaces the whole text of a field the way a user does, key by key, so that whatever listens
    // to the field sees each step in between. A test must therefore wait for the final result and
    // not for the first change.
    void Type(const char* field, const QString& text)
    {
        auto* control = Control<QWidget>(field);
        control->setFocus();
        QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
        // Ctrl+A has only selected the old text, and with no letter to type over it, it would
        // stay.
        if (text.isEmpty())
            QTest::keyClick(control, Qt::Key_Backspace);
        // A letter outside ASCII can be entered only in a QLineEdit; with another kind of control
        // it is passed over without a word.
        for (const QChar c : text) {
            // QTest types ASCII only; other letters come in as an input method gives them.
            if (c.unicode() < 0x80)
                QTest::keyClick(control, c.toLatin1());
            else if (auto* edit = qobject_cast<QLineEdit*>(control))
                edit->insert(c);
        }
    }

    QStringList Rows() const { return quavine::test::PreviewRows(*m_form); }

    // a.txt, b.txt, c.txt and a folder ab.txt, all files selected, Insert "a" at the start.
    void PlanABlockedRename(TPanelFolder& folder)
    {
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            folder.Touch(name);
        // Stands in the way of b.txt, whose new name would be "a" + "b.txt". a.txt and c.txt
        // become aa.txt and ac.txt, which are free: two renames and one refusal, the numbers that
        // the tests below count on.
        folder.MakeFolder("ab.txt");
        ShowFolder(folder);
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        // Position 1 is before the first character.
        Type("InsertFrom", QStringLiteral("1"));
        Type("InsertString", QStringLiteral("a"));
    }

private Q_SLOTS:
    // The environment must be set before init() builds the first window, or that window would
    // start with the user's own configuration folder.
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void init()
    {
        // Removes what the windows of an earlier test stored, such as a place for the Preview.
        // Before the first test the folder is not there, and removeRecursively() reports success
        // for that too.
        QVERIFY(QDir(m_config.path() + QStringLiteral("/Belvarn")).removeRecursively());
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    // The window goes here, before the next init() clears the settings folder, so nothing that it
    // stores on its way out reaches the next test.
    void cleanup() { m_form.reset(); }

    // Follows the first panel through its whole round: plan, plan after a keystroke, report, plan
    // again, empty.
    void firstPanelTellsThePlanThenTheRun()
    {
        TPanelFolder folder;
        PlanABlockedRename(folder);
        QTRY_COMPARE(Summary(), QStringLiteral("2 to rename \u00b7 1 refused"));

        // Every keystroke counts: with "ab" the same name is no longer blocked by the folder.
        QTest::keyClicks(Control<QWidget>("InsertString"), QStringLiteral("b"));
        // Now aba.txt, abb.txt and abc.txt: none of them is the folder ab.txt.
        QTRY_COMPARE(Summary(), QStringLiteral("3 to rename \u00b7 0 refused"));
        QTest::keyClick(Control<QWidget>("InsertString"), Qt::Key_Backspace);
        QTRY_COMPARE(Summary(), QStringLiteral("2 to rename \u00b7 1 refused"));

        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        // Compared without waiting: once the run's end is told, the panel must hold the report
        // already.
        QCOMPARE(Summary(), QStringLiteral("Renamed 2 of 3 \u00b7 1 refused"));
        // The report stays while nothing changes...
        QVERIFY(quavine::test::AwaitSettled(*m_form));
        QCOMPARE(Summary(), QStringLiteral("Renamed 2 of 3 \u00b7 1 refused"));
        // ...and a change of the selection brings the plan back: aa.txt, ac.txt and b.txt now.
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        // The files now become aaa.txt and aac.txt, which are free, and ab.txt, which the folder
        // still holds. The numbers equal those of the first plan but come from other names.
        QTRY_COMPARE(Summary(), QStringLiteral("2 to rename \u00b7 1 refused"));
        // Nothing selected: nothing to tell.
        Files()->clearSelection();
        QTRY_COMPARE(Summary(), QString());
    }

    // The plan must look at the disk and not at the names in the list, which was read before the
    // second file was made.
    void planMeetsFilesMadeByOthersWithoutARefresh()
    {
        TPanelFolder folder;
        folder.Touch("a.txt");
        ShowFolder(folder);
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        Type("InsertFrom", QStringLiteral("1"));
        Type("InsertString", QStringLiteral("x"));
        QTRY_COMPARE(Summary(), QStringLiteral("1 to rename \u00b7 0 refused"));
        // Another program takes the new name; a change of parameter plans on the folder as it
        // is now, with no F5.
        folder.Touch("yxa.txt");
        // a.txt would become yxa.txt, the name just taken, so the one file selected moves from the
        // renames to the refusals.
        Type("InsertString", QStringLiteral("yx"));
        QTRY_COMPARE(Summary(), QStringLiteral("0 to rename \u00b7 1 refused"));
    }

    // With these fields photo.jpg is to be copied to photo-1.jpg, photo-2.jpg and photo-3.jpg. The
    // second name exists already, which leaves two copies and one refusal.
    void copyPageCountsCopies()
    {
        TPanelFolder folder;
        folder.Touch("photo.jpg");
        folder.Touch("photo-2.jpg");
        ShowFolder(folder);
        auto* tree = Control<QTreeWidget>("TreeView");
        tree->setCurrentItem(tree->findItems(QStringLiteral("Copy"), Qt::MatchExactly).first());
        Type("CopyCount", QStringLiteral("3"));
        Type("CopySeparator", QStringLiteral("-"));
        Type("CopyStart", QStringLiteral("1"));
        Type("CopyStep", QStringLiteral("1"));
        Type("CopyDigits", QStringLiteral("1"));
        // The row is looked up by name, because the list's order is not taken for granted. Only
        // photo.jpg may be selected: copies of photo-2.jpg would change the counts.
        const auto names = Files()->Names();
        const auto photo = std::find(names.begin(), names.end(), std::string("photo.jpg"));
        QVERIFY(photo != names.end());
        Files()->selectionModel()->select(
            Files()->model()->index(static_cast<int>(photo - names.begin()), 0),
            QItemSelectionModel::Select);
        QTRY_COMPARE(Summary(), QStringLiteral("2 copies \u00b7 1 refused"));
        // A number field's typed value counts before the field is left, unclamped.
        Type("CopyCount", QStringLiteral("1"));
        // Just photo-1.jpg is left to make, which is free. The summary also changes to the
        // singular.
        QTRY_COMPARE(Summary(), QStringLiteral("1 copy \u00b7 0 refused"));
    }

    // Checks the same plan in three views: all rows, the refused row alone, and the outcome after
    // the run.
    void previewListsRowsWithReasonsAndFilters()
    {
        TPanelFolder folder;
        PlanABlockedRename(folder);
        QVERIFY(!Preview()->isVisible());
        // Sent to the main window, which opens the Preview with this key; it has to be hidden
        // before, or the check after it would prove nothing.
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
        // Row 1 is b.txt, as the rows compared above show. A refused row carries both its own role
        // and a background; row 0, which will be renamed, must have no background.
        QVERIFY(model.index(1, 0).data(TPreviewModel::RefusedRole).toBool());
        QVERIFY(model.index(1, 0).data(Qt::BackgroundRole).isValid());
        QVERIFY(!model.index(0, 0).data(Qt::BackgroundRole).isValid());

        auto* refusedOnly = Control<QCheckBox>("PreviewRefusedOnly");
        // The rows are compared right after the click, with no waiting: the filter must work on
        // the plan already shown.
        refusedOnly->click();
        QCOMPARE(Rows(), QStringList{QStringLiteral(
                             "b.txt | ab.txt | refused: a folder of that name exists")});
        // Off again, so that the report below is compared with all three rows.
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

    // Names at the edge of what a row can tell: a byte that is not text, two files that want one
    // name, and a character that no name may hold.
    void earlierFilesAndBadNamesAndRawBytes()
    {
        TPanelFolder folder;
        // The byte FF occurs nowhere in valid UTF-8, so this name cannot be turned into text as it
        // is. The row must spell the byte out as \xFF.
        folder.Touch("x\xff.txt");
        folder.Touch("y.txt");
        folder.Touch("pipe");
        ShowFolder(folder);
        auto* tree = Control<QTreeWidget>("TreeView");
        tree->setCurrentItem(tree->findItems(QStringLiteral("Rename"), Qt::MatchExactly).first());
        Type("RenameName", QStringLiteral("same"));
        // A step of 0 gives every file the same number, which is what makes two of them ask for
        // one name.
        Type("RenameStep", QStringLiteral("0"));
        Preview()->Open();
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        // "pipe" has no extension; both others take "same1.txt": the second one is refused.
        QTRY_COMPARE(Rows().size(), 3);
        // Searched in the joined text, so that the order of the rows does not matter; which of the
        // two txt files comes first decides which one is refused.
        QVERIFY2(Rows().join(u'\n').contains(QStringLiteral("x\\xFF.txt | same")),
                 qPrintable(Rows().join(u'\n')));
        QVERIFY2(Rows().join(u'\n').contains(
                     QStringLiteral("refused: an earlier file of this run takes that name")),
                 qPrintable(Rows().join(u'\n')));
        // The slash would make a path of it; the row gives the rule as the reason.
        Type("RenameName", QStringLiteral("a/b"));
        QTRY_VERIFY(
            Rows().join(u'\n').contains(QStringLiteral("refused: a name cannot hold \"/\"")));
    }

    // A fault in the pattern or in the replacement is no row's refusal: it takes the place of the
    // counts and leaves the list empty.
    void aPatternThatCannotRunIsToldWhileTyping()
    {
        TPanelFolder folder;
        for (const char* name : {"img_1.jpg", "img_2.jpg"})
            folder.Touch(name);
        ShowFolder(folder);
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        auto* tree = Control<QTreeWidget>("TreeView");
        tree->setCurrentItem(tree->findItems(QStringLiteral("Replace"), Qt::MatchExactly).first());
        Control<QCheckBox>("ReplaceRegularExpression")->setChecked(true);
        Preview()->Open();
        auto* counts = Control<QLabel>("PreviewCounts");

        // What is typed in the two fields and what must be told. Places count characters from 1:
        // the star of "*img" is the first, the bracket of "a)" the second, and in "x$2" the second
        // character begins a reference to a group 2, while the pattern has one group.
        const struct
        {
            QString Find;
            QString With;
            QString Told;
        } cases[] = {
            {QStringLiteral("img_(\\d"),
             {},
             QStringLiteral("Find: missing closing parenthesis at the end")},
            {QStringLiteral("*img"),
             {},
             QStringLiteral("Find: quantifier does not follow a repeatable item at character 1")},
            // Characters, not bytes: "é" is two bytes, and the fault is past the last character.
            {QStringLiteral("(\u00e9"),
             {},
             QStringLiteral("Find: missing closing parenthesis at the end")},
            {QStringLiteral("a)"),
             {},
             QStringLiteral("Find: unmatched closing parenthesis at character 2")},
            {QStringLiteral("img_(\\d)"), QStringLiteral("x$2"),
             QStringLiteral("Replace with: unknown substring at character 2")},
        };
        for (const auto& c : cases) {
            // Between the two calls the new replacement stands beside the old pattern, and other
            // faults may be told for a moment. The wait below is for the final text.
            Type("ReplaceWith", c.With);
            Type("ReplaceFind", c.Find);
            QTRY_COMPARE(Summary(), c.Told);
            // Compared without further waiting, so the Preview's label, the panel's tip and the
            // empty list must all have changed along with the panel.
            QCOMPARE(counts->text(), c.Told);
            // The panel may be narrower than the fault: its tip holds the whole text.
            QCOMPARE(Control<QLabel>("StatusPanel0")->toolTip(), c.Told);
            QCOMPARE(Rows(), QStringList());
        }

        // Whole in a Preview narrower than the fault, which does not widen the window.
        Type("ReplaceFind", QStringLiteral("*img"));
        // The replacement still holds "x$2" from the last case, a fault of its own, but the one in
        // the pattern is the one told.
        QTRY_COMPARE(counts->text(), cases[1].Told);
        // Two thirds of the text's width on one line, so that the label has to break it.
        Preview()->resize(QFontMetrics(counts->font()).horizontalAdvance(cases[1].Told) * 2 / 3,
                          Preview()->height());
        QCoreApplication::processEvents();
        // If the label asked for its whole text on one line, it would push the window wider and
        // this would fail.
        QVERIFY2(counts->width() < QFontMetrics(counts->font()).horizontalAdvance(cases[1].Told),
                 qPrintable(QStringLiteral("counts %1 px in a window %2 px wide")
                                .arg(counts->width())
                                .arg(Preview()->width())));
        // ... and tall enough for every line of it.
        QVERIFY(counts->height() >= counts->heightForWidth(counts->width()));
        // Wide again, so the narrow window does not affect the rest of the test.
        Preview()->resize(700, Preview()->height());

        // Execute still refuses the whole run, and the report keeps the reason.
        Type("ReplaceWith", {});
        Type("ReplaceFind", QStringLiteral("img_("));
        QTRY_COMPARE(Summary(), QStringLiteral("Find: missing closing parenthesis at the end"));
        // A run that cannot start still ends with a report, so the wait works as for other runs,
        // and the folder below must hold the same two names.
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QCOMPARE(Summary(), QStringLiteral("Nothing renamed \u00b7 Find: missing closing "
                                           "parenthesis at the end"));
        QCOMPARE(counts->text(), Summary());
        QCOMPARE(quavine::test_support::FilesOnDisk(folder.Path()),
                 (std::vector<std::string>{"img_1.jpg", "img_2.jpg"}));
        // Selecting the files again is a change, which brings the plan's message back in place of
        // the report.
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        QTRY_COMPARE(Summary(), QStringLiteral("Find: missing closing parenthesis at the end"));

        // Mended, the plan is back.
        QTest::keyClicks(Control<QWidget>("ReplaceFind"), QStringLiteral("\\d)"));
        Type("ReplaceWith", QStringLiteral("photo-$1"));
        QTRY_COMPARE(Summary(), QStringLiteral("2 to rename \u00b7 0 refused"));
        QCOMPARE(counts->text(), Summary());
        QCOMPARE(Rows(), (QStringList{
                             QStringLiteral("img_1.jpg | photo-1.jpg | will be renamed"),
                             QStringLiteral("img_2.jpg | photo-2.jpg | will be renamed"),
                         }));

        // With nothing selected the first panel says nothing, the Preview still tells the fault.
        Files()->clearSelection();
        // Typed after the selection is gone: the pattern is checked even with no name to use it
        // on.
        Type("ReplaceFind", QStringLiteral("img_(\\d"));
        QTRY_COMPARE(counts->text(),
                     QStringLiteral("Find: missing closing parenthesis at the end"));
        QCOMPARE(Summary(), QString());
    }

    // One name makes the matcher give up and the other does not; the first must be refused with
    // its reason while the second is still renamed.
    void aNameThePatternCostsTooMuchIsToldWhy()
    {
        TPanelFolder folder;
        for (const char* name : {"aaaaaaaaaaaaaaaa-b.txt", "aab.txt"})
            folder.Touch(name);
        ShowFolder(folder);
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        auto* tree = Control<QTreeWidget>("TreeView");
        tree->setCurrentItem(tree->findItems(QStringLiteral("Replace"), Qt::MatchExactly).first());
        Control<QCheckBox>("ReplaceRegularExpression")->setChecked(true);
        Preview()->Open();
        Type("ReplaceWith", QStringLiteral("x"));
        // A repeat within a repeat: the a's can be shared out between the two in a number of ways
        // that doubles with each further a. In the long name a dash follows them and not a b, so a
        // backtracking matcher goes through these ways in vain. "aab" matches at the first try and
        // becomes x.
        Type("ReplaceFind", QStringLiteral("(a+)+b"));
        const QString told = QStringLiteral(
            "1 to rename \u00b7 1 refused \u00b7 the pattern is too costly for 1 name");
        QTRY_COMPARE(Summary(), told);
        // The refused row has an empty new name, since the replacement never came to a result.
        QCOMPARE(Rows(), (QStringList{
                             QStringLiteral("aaaaaaaaaaaaaaaa-b.txt |  | refused: the pattern "
                                            "is too costly for this name"),
                             QStringLiteral("aab.txt | x.txt | will be renamed"),
                         }));

        // The run's report says the same, and the name is left as it was.
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QCOMPARE(Summary(), QStringLiteral("Renamed 1 of 2 \u00b7 1 refused \u00b7 the pattern is "
                                           "too costly for 1 name"));
        QVERIFY2(Rows().join(u'\n').contains(
                     QStringLiteral("refused: the pattern is too costly for this name")),
                 qPrintable(Rows().join(u'\n')));
        QCOMPARE(quavine::test_support::FilesOnDisk(folder.Path()),
                 (std::vector<std::string>{"aaaaaaaaaaaaaaaa-b.txt", "x.txt"}));
    }

    void toolbarButtonAltPAndAccessibleNames()
    {
        auto* button = Control<QToolButton>("PreviewBtn");
        // The ampersand marks P as the letter for Alt; the accessible name checked below must come
        // without it.
        QCOMPARE(button->text(), QStringLiteral("&Preview"));
        QVERIFY(!button->icon().isNull());
        // The button stands between Execute and About.
        QVERIFY(button->x() > Control<QToolButton>("ExecuteBtn")->x());
        QVERIFY(button->x() < Control<QToolButton>("AboutBtn")->x());
        // Sent to a text field on the page, to show that the key works while the user is typing
        // and does not end up in the text.
        QTest::keyClick(Control<QWidget>("InsertString"), Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(Preview()->isVisible());

        // A widget without an accessible interface gives an empty name here, so the comparison
        // fails and the null pointer is not used.
        const auto name = [](QWidget* widget) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            return face != nullptr ? face->text(QAccessible::Name) : QString();
        };
        QCOMPARE(name(button), QStringLiteral("Preview"));
        QCOMPARE(name(PreviewList()), QStringLiteral("Renames and copies of the run"));
        QCOMPARE(name(Control<QCheckBox>("PreviewRefusedOnly")), QStringLiteral("Refused only"));
        QCOMPARE(name(Control<QLabel>("PreviewCounts")), QStringLiteral("Counts"));
    }

    // First the ways out of the Preview, then the main window's keys pressed inside it. The last
    // of them closes the program's windows, so it has to come at the end.
    void theKeyboardIsNeverTrappedInThePreview()
    {
        // Each key that closes it, from its list, gives the keyboard back to the main window.
        for (const QKeyCombination key :
             {QKeyCombination(Qt::Key_F9), QKeyCombination(Qt::Key_Escape),
              QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
            // Goes into the messages, which would not tell otherwise which of the three keys
            // failed.
            const QString name = QKeySequence(key).toString();
            // F9 opens the Preview from the file list and, a few lines on, is also one of the keys
            // that close it from its own list.
            QTest::keyClick(Files(), Qt::Key_F9);
            QVERIFY2(Preview()->isVisible(), qPrintable(name));
            QVERIFY2(QTest::qWaitForWindowActive(Preview()), qPrintable(name));
            QTest::keyClick(PreviewList(), key.key(), key.keyboardModifiers());
            QVERIFY2(!Preview()->isVisible(), qPrintable(name));
            // Also what the next round needs: it starts with a key pressed in the main window.
            QVERIFY2(QTest::qWaitForWindowActive(m_form.get()), qPrintable(name));
        }

        // The main window's keys work there as in the main window.
        auto* undo = m_form->findChild<quavine::TUndoController*>();
        QStringList asked;
        // Notes the question and answers no, so that both keys below can ask about the same run
        // and nothing is undone in between.
        undo->Ask = [&asked](const QString& question) {
            asked << question;
            return false;
        };
        TPanelFolder folder;
        PlanABlockedRename(folder);
        Preview()->Open();
        QVERIFY(QTest::qWaitForWindowActive(Preview()));
        QSignalSpy executed(m_form.get(), &TMainForm::Executed);
        QTest::keyClick(PreviewList(), Qt::Key_E, Qt::AltModifier);
        // The run's end may have been told already while the key was handled; wait() would then
        // look for a second one, so the count is read first.
        QVERIFY(executed.count() == 1 || executed.wait(20000));
        QCOMPARE(Summary(), QStringLiteral("Renamed 2 of 3 \u00b7 1 refused"));
        // Each question comes once the history is read, off the window's thread.
        QTest::keyClick(PreviewList(), Qt::Key_Z, Qt::ControlModifier);
        // Waited for before the next key, so that each of the two keys is seen to ask by itself.
        QTRY_COMPARE(asked.size(), 1);
        QTest::keyClick(PreviewList(), Qt::Key_U, Qt::AltModifier);
        QTRY_COMPARE(asked.size(), 2);
        QVERIFY(Preview()->isVisible());
        QTest::keyClick(PreviewList(), Qt::Key_F1);
        // The search comes first because the help window may not exist until it is asked for; a
        // null result just means another try.
        QTRY_VERIFY(m_form->findChild<QWidget*>(QStringLiteral("HelpWindow")) != nullptr &&
                    m_form->findChild<QWidget*>(QStringLiteral("HelpWindow"))->isVisible());
        // Closed so that it does not keep the keyboard; the Preview is opened again and must be
        // active before the last key.
        m_form->findChild<QWidget*>(QStringLiteral("HelpWindow"))->close();
        Preview()->Open();
        QVERIFY(QTest::qWaitForWindowActive(Preview()));
        QTest::keyClick(PreviewList(), Qt::Key_X, Qt::AltModifier);
        QTRY_VERIFY(!m_form->isVisible());
        QVERIFY(!Preview()->isVisible());
    }

    // Goes through three main windows on one settings folder: the second finds the Preview stored
    // as open, the third as closed.
    void placeSizeAndOpenStateAreRemembered()
    {
        Preview()->Open();
        Preview()->resize(500, 300);
        Preview()->move(40, 50);
        // Read back and not taken from the numbers above: a window manager may put or size the
        // window differently, and what counts is that the next start gives the same.
        const QPoint place = Preview()->pos();
        const QSize size = Preview()->size();
        m_form->close();
        // The Preview goes with the main window, or the program would not end.
        QVERIFY(!Preview()->isVisible());
        // The first window is gone before the second is built, so the two never share the
        // settings.
        m_form.reset();

        m_form = std::make_unique<TMainForm>();
        // The Preview waits for the main window to show, even if it was open last time.
        QVERIFY(!Preview()->isVisible());
        m_form->show();
        QVERIFY(Preview()->isVisible());
        QCOMPARE(Preview()->size(), size);
        QCOMPARE(Preview()->pos(), place);

        // Opened again, it stays where it was, wherever the main window went.
        m_form->move(m_form->pos() + QPoint(60, 30));
        Preview()->close();
        Preview()->Open();
        QCOMPARE(Preview()->pos(), place);

        // Closed at the end: closed at the next start.
        Preview()->close();
        m_form->close();
        // The new window is built before the assignment destroys the old one, so whatever it reads
        // while being built must have been stored by close() at the latest.
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        QVERIFY(!Preview()->isVisible());
    }

    void opensByTheMainWindowWithNoPlaceOfItsOwn()
    {
        const QRect screen = m_form->screen()->availableGeometry();
        // init() has removed the stored settings, so the Preview has no place to return to. The
        // main window is moved away from the corner, so that a Preview in the corner cannot pass
        // for one opened beside it.
        m_form->move(screen.topLeft() + QPoint(150, 100));
        Preview()->Open();
        CheckOpenedByTheMainWindow();
    }

    // Compares the columns with the measured text and not with fixed numbers, so that the test
    // does not depend on the font.
    void theColumnsShareTheWidthByTheirContent()
    {
        TPanelFolder folder;
        const QString longName = QStringLiteral("Holiday photo of the family by the lake 0001.jpg");
        folder.Touch(longName.toStdString());
        folder.Touch("b.jpg");
        ShowFolder(folder);
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        // Makes each new name one character longer than the old one, which is why the old name's
        // width also serves as the least width for the new column.
        Type("InsertString", QStringLiteral("x"));
        Preview()->Open();
        QTRY_COMPARE(Rows().size(), 2);
        QHeaderView& header = *PreviewList()->header();
        const QFontMetrics metrics(PreviewList()->font());
        const int oldText = metrics.horizontalAdvance(longName);
        const int outcomeText = metrics.horizontalAdvance(QStringLiteral("will be renamed"));

        // Two windows with room for the whole names and one, of 450 pixels, without.
        const struct
        {
            int Width;
            bool NamesWhole;
        } cases[] = {{1400, true}, {900, true}, {450, false}};
        for (const auto& c : cases) {
            Preview()->resize(c.Width, Preview()->height());
            // Lets the resize reach the list, so that the sections read below belong to the new
            // width.
            QCoreApplication::processEvents();
            const int oldWidth = header.sectionSize(TPreviewModel::cOldName);
            const int newWidth = header.sectionSize(TPreviewModel::cNewName);
            const int outcomeWidth = header.sectionSize(TPreviewModel::cOutcome);
            const QString widths = QStringLiteral("window %1: old %2 (text %3), new %4, outcome %5 "
                                                  "(text %6)")
                                       .arg(c.Width)
                                       .arg(oldWidth)
                                       .arg(oldText)
                                       .arg(newWidth)
                                       .arg(outcomeWidth)
                                       .arg(outcomeText);
            // The names before the outcome's blank: whole where the window has the room, else
            // each wider than the outcome, which is read at a glance.
            if (c.NamesWhole) {
                QVERIFY2(oldWidth > oldText && newWidth > oldText, qPrintable(widths));
                QVERIFY2(outcomeWidth > outcomeText, qPrintable(widths));
            } else {
                // In a narrow window the names may be cut, but neither of the two columns may be
                // narrower than the outcome's.
                QVERIFY2(oldWidth > outcomeWidth && newWidth > outcomeWidth, qPrintable(widths));
            }
        }
        // What a column cuts, its tip holds whole.
        const QAbstractItemModel& model = *PreviewList()->model();
        // Gathered from all rows, since the long name may be in either of the two.
        QStringList tips;
        for (int row = 0; row < model.rowCount(); ++row)
            tips << model.index(row, TPreviewModel::cOldName).data(Qt::ToolTipRole).toString();
        QVERIFY2(tips.contains(longName), qPrintable(tips.join(u'|')));
    }

    // Settings can name a place that no screen shows, for instance after a monitor is taken away.
    // The size and the open state still count then; the place is chosen as if none were stored.
    void aPlaceOffEveryScreenFallsBack()
    {
        // The window made by init() must go first: it could store its own values over the ones
        // written here.
        m_form.reset();
        {
            quavine::TSettingsStore store;
            // Far to the left of and above any usual screen. Left and Top are dropped for this,
            // while the width of 400 and the height of 300 must survive. Open set to 1 makes the
            // Preview come up with the main window.
            store.WriteNumber("Preview", "Left", -30000);
            store.WriteNumber("Preview", "Top", -30000);
            store.WriteNumber("Preview", "Width", 400);
            store.WriteNumber("Preview", "Height", 300);
            store.WriteNumber("Preview", "Open", 1);
            store.Commit();
        }
        m_form = std::make_unique<TMainForm>();
        // Moved before it is shown, because the Preview comes up together with it and is placed by
        // where it stands.
        m_form->move(m_form->screen()->availableGeometry().topLeft() + QPoint(150, 100));
        m_form->show();
        QVERIFY(Preview()->isVisible());
        QCOMPARE(Preview()->size(), QSize(400, 300));
        CheckOpenedByTheMainWindow();
    }
};

// Runs the tests with an application object made by the macro. The moc file below is needed
// because the class with Q_OBJECT is defined here and not in a header.
QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
