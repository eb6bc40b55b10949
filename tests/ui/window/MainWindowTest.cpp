/*
 * Drives a shown main window with key presses and mouse clicks, and checks pages, titles, focus,
 * accessible names and sizes. init() gives each test a fresh settings folder and form and listens
 * to the Executed signal, so a test sees a run as a higher m_runs, with its operation and
 * parameters beside it. Keyboard and focus steps need the window to be active, which is why init()
 * waits for that and Reactivate() follows a box or help window that was closed. A modal box blocks
 * its caller, so CloseNextModalWith() has to be armed before the key that opens one.
 */
#include "ui/window/MainWindow.h"

#include "tests/settings/fixtures/SettingsTestFolder.h"
#include "tests/ui/fixtures/FormControls.h"
#include "ui/base/ApplicationTitle.h"
#include "ui/help/About.h"
#include "ui/widgets/NumberField.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <memory>
#include <optional>

using quavine::TMainForm;
using quavine::TParameters;

class MainFormTest : public QObject
{
    Q_OBJECT

private:
    // Each test starts from the first run's settings, whatever the one before it saved.
    std::optional<quavine::test::TSettingsTestFolder> m_settings;
    // Declared after the settings folder and so destroyed before it, the same order that cleanup()
    // keeps.
    std::unique_ptr<TMainForm> m_form;
    // Counts the Executed signals since init(). Tests wait for a higher number before they look at
    // the two members below.
    int m_runs = 0;
    // Empty until the first run of a test, so it may be read only after m_runs has gone up.
    std::optional<TParameters> m_lastRun;
    // Not reset by init(): until a test has had its own run, this still holds the operation of an
    // earlier one.
    int m_lastOperation = -1;

    template <typename T>
    T* Control(const char* name) const
    {
        return quavine::test::Control<T>(*m_form, name);
    }

    QTreeWidget* Tree() const { return Control<QTreeWidget>("TreeView"); }

    // Asks Qt's accessibility layer, so the test gets the name that a screen reader would. A
    // control without an interface gives an empty name, which fails the comparisons.
    static QString AccessibleName(QWidget* control)
    {
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control);
        return read == nullptr ? QString() : read->text(QAccessible::Name);
    }

    /// The names of the controls that label this one.
    static QStringList AccessibleLabels(QWidget* control)
    {
        QStringList labels;
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control);
        if (read == nullptr)
            return labels;
        // Each relation is a pair of the other control's interface and the kind of relation. Only
        // Label relations are asked for, so the second part is not used.
        for (const auto& [other, relation] : read->relations(QAccessible::Label))
            labels.append(other->text(QAccessible::Name));
        return labels;
    }
    // The index in the notebook, not the row in the tree. Copy is the fifth node, row 4, but page
    // 5.
    int Page() const { return Control<QStackedWidget>("Notebook")->currentIndex(); }

    // Selects a node as the program would, by its exact text, without mouse or keys. The count is
    // checked first, so first() is not called on an empty list. A failed check leaves only this
    // helper, and the test itself goes on.
    void ShowOperation(const QString& nodeText)
    {
        const auto nodes = Tree()->findItems(nodeText, Qt::MatchExactly);
        QCOMPARE(nodes.size(), 1);
        Tree()->setCurrentItem(nodes.first());
    }

    /// Makes the main window active again, as the window system does when a box closes.
    void Reactivate()
    {
        m_form->activateWindow();
        // Activation is answered by the window system some time later. Without the wait, a
        // following FocusOn() could fail.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    void FocusOn(QWidget* control)
    {
        control->setFocus();
        // hasFocus() is true only in the active window, so this also catches a missing
        // Reactivate().
        QVERIFY(control->hasFocus());
    }

    /// Waits for the next modal box, closes it with the key, and says whether it was an about box.
    void CloseNextModalWith(Qt::Key key, bool* closed)
    {
        // Has to be called before the step that opens the box. Opening a modal box does not return
        // until the box closes, but timers still fire in its event loop, and that is where the key
        // is sent. The bool is written later from the timer, so it has to live until then.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, key, closed] {
            QWidget* box = QApplication::activeModalWidget();
            if (box == nullptr)
                return;
            // The timer is stopped before the key is sent, as the key may run events in which it
            // would fire again. It is removed with deleteLater because its own signal is still
            // being handled.
            poll->deleteLater();
            poll->stop();
            *closed = qobject_cast<quavine::TAboutForm*>(box) != nullptr;
            QTest::keyClick(box, key);
        });
        poll->start(10);
    }

private Q_SLOTS:
    void init()
    {
        // The folder has to exist before the form is constructed, so that the form starts from
        // empty settings and not from those of the user.
        m_settings.emplace();
        m_form = std::make_unique<TMainForm>();
        m_runs = 0;
        m_lastRun.reset();
        // Copies the parameters, so that a test can look at them after the signal has ended.
        connect(m_form.get(), &TMainForm::Executed, this,
                [this](std::int32_t operation, const TParameters& parameters) {
                    ++m_runs;
                    m_lastOperation = operation;
                    m_lastRun = parameters;
                });
        m_form->show();
        // Key presses and focus checks in the tests rely on an active window.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    void cleanup()
    {
        // The form goes first, while the settings folder it was started with still exists.
        m_form.reset();
        m_settings.reset();
    }

    void startsOnInsertWithEightNodesAndTheFirstRunValues()
    {
        QTreeWidget* tree = Tree();
        // Eight nodes for page numbers that run up to 8: page 4 has no node.
        QCOMPARE(tree->topLevelItemCount(), 8);
        const QStringList expected{QStringLiteral("Insert / Add"), QStringLiteral("Change"),
                                   QStringLiteral("Remove"),       QStringLiteral("Rename"),
                                   QStringLiteral("Copy"),         QStringLiteral("Replace"),
                                   QStringLiteral("Case"),         QStringLiteral("Tags")};
        for (int i = 0; i < 8; ++i)
            QCOMPARE(tree->topLevelItem(i)->text(0), expected.at(i));
        QCOMPARE(tree->currentItem(), tree->topLevelItem(0));
        QVERIFY(tree->currentItem()->isSelected());
        QCOMPARE(Page(), 0);
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Quavine 1.2 - Insert / Add"));
        // The title is also kept outside the window, and the two must agree.
        QCOMPARE(quavine::ApplicationTitle(), m_form->windowTitle());
        QVERIFY(tree->hasFocus());

        QCOMPARE(Control<quavine::TNumberField>("RenameDigits")->text(), QStringLiteral("3"));
        QCOMPARE(Control<quavine::TNumberField>("RenameStart")->text(), QStringLiteral("1"));
        QCOMPARE(Control<quavine::TNumberField>("NumberingPlus")->text(), QStringLiteral("1"));
        QVERIFY(Control<QRadioButton>("RemoveStartFromBegin")->isChecked());
        QVERIFY(!Control<QLabel>("RemoveFromLabel")->isVisibleTo(m_form.get()));
        QVERIFY(!Control<quavine::TNumberField>("RemoveFromPosition")->isVisibleTo(m_form.get()));
        // Equal limits mean that the window cannot be resized, which fits the missing maximize
        // button checked next.
        QVERIFY(m_form->maximumSize() == m_form->minimumSize());
        QVERIFY(!(m_form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(m_form->windowFlags() & Qt::WindowMinimizeButtonHint);
    }

    void downFromRenameReachesCopyAndItsPage()
    {
        ShowOperation(QStringLiteral("Rename"));
        QCOMPARE(Page(), 3);
        FocusOn(Tree());
        // The arrow key goes from row to row in the tree, so the page jumps from 3 to 5 and page 4
        // is never shown.
        QTest::keyClick(Tree(), Qt::Key_Down);
        QCOMPARE(Tree()->currentItem()->text(0), QStringLiteral("Copy"));
        QCOMPARE(Page(), 5);
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Quavine 1.2 - Copy"));
        QCOMPARE(quavine::ApplicationTitle(), QStringLiteral("Quavine 1.2 - Copy"));
        QTest::keyClick(Tree(), Qt::Key_Down);
        QCOMPARE(Page(), 6);
        QTest::keyClick(Tree(), Qt::Key_Up);
        QCOMPARE(Page(), 5);
        // Two steps up from Copy: page 5, then Rename on 3, then Remove on 2.
        QTest::keyClick(Tree(), Qt::Key_Up);
        QTest::keyClick(Tree(), Qt::Key_Up);
        QCOMPARE(Page(), 2);
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Quavine 1.2 - Remove"));
    }

    void theSelectedNodeCannotBeCleared()
    {
        QTreeWidgetItem* node = Tree()->topLevelItem(0);
        const QRect place = Tree()->visualItemRect(node);
        // Ctrl with a click is the usual way to take an item out of a selection. The click goes to
        // the viewport because visualItemRect gives its place in the viewport's coordinates.
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::ControlModifier, place.center());
        QVERIFY(node->isSelected());
        QCOMPARE(Page(), 0);
    }

    void thePositionFieldShowsOnlyForPosition()
    {
        ShowOperation(QStringLiteral("Remove"));
        auto* label = Control<QLabel>("RemoveFromLabel");
        auto* field = Control<quavine::TNumberField>("RemoveFromPosition");
        QTest::mouseClick(Control<QRadioButton>("RemoveStartFromPosition"), Qt::LeftButton);
        QVERIFY(label->isVisible());
        QVERIFY(field->isVisible());
        // An arrow key in a group of radio buttons moves the choice to the neighbour, here from
        // the position to the end. The field has to follow a change by key as well as one by
        // mouse.
        QTest::keyClick(Control<QRadioButton>("RemoveStartFromPosition"), Qt::Key_Up);
        QVERIFY(Control<QRadioButton>("RemoveStartFromEnd")->isChecked());
        QVERIFY(!label->isVisible());
        QVERIFY(!field->isVisible());
    }

    void altEExecutesWithTheFieldAsTyped()
    {
        ShowOperation(QStringLiteral("Rename"));
        auto* digits = Control<quavine::TNumberField>("RenameDigits");
        FocusOn(digits);
        digits->selectAll();
        // The field does not stop 500 while it is being typed, and the run gets it unchanged.
        // MainSettingsTest shows that a stored Rename/Digits of 250 is cut to 100, so the limit
        // belongs to loading and not to typing.
        QTest::keyClicks(digits, QStringLiteral("500"));
        QTest::keyClick(digits, Qt::Key_E, Qt::AltModifier);
        // Waits instead of comparing at once, since the run may start only after the key press has
        // been handled.
        QTRY_COMPARE(m_runs, 1);
        QCOMPARE(m_lastOperation, 3);
        QCOMPARE(m_lastRun->RenameDigits, 500);
        QVERIFY(digits->hasFocus());
        QCOMPARE(digits->text(), QStringLiteral("500"));

        ShowOperation(QStringLiteral("Copy"));
        auto* count = Control<quavine::TNumberField>("CopyCount");
        FocusOn(count);
        count->selectAll();
        // Zero copies are passed on as typed too. The run gets 0, and the field is not corrected.
        QTest::keyClicks(count, QStringLiteral("0"));
        QTest::keyClick(count, Qt::Key_E, Qt::AltModifier);
        QTRY_COMPARE(m_runs, 2);
        // The operation number is the page number, so Copy is 5 although its row is 4.
        QCOMPARE(m_lastOperation, 5);
        QCOMPARE(m_lastRun->CopyCount, 0);
        QCOMPARE(count->text(), QStringLiteral("0"));
        QVERIFY(count->hasFocus());
    }

    void theToolButtonsNeverTakeTheFocus()
    {
        ShowOperation(QStringLiteral("Insert / Add"));
        auto* text = Control<QLineEdit>("InsertString");
        FocusOn(text);
        QTest::mouseClick(Control<QToolButton>("ExecuteBtn"), Qt::LeftButton);
        QTRY_COMPARE(m_runs, 1);
        // If the button took the focus, the user would have to click back into the text after each
        // run.
        QVERIFY(text->hasFocus());
    }

    void bareAccessKeysWorkOnRadioButtonsAndTheCheckBoxOnly()
    {
        ShowOperation(QStringLiteral("Insert / Add"));
        auto* text = Control<QLineEdit>("InsertString");
        FocusOn(text);
        // In a text field a letter without Alt is input. It must reach the text and start nothing.
        QTest::keyClick(text, Qt::Key_E);
        QCOMPARE(text->text(), QStringLiteral("e"));

        ShowOperation(QStringLiteral("Remove"));
        auto* end = Control<QRadioButton>("RemoveStartFromEnd");
        FocusOn(end);
        QTest::keyClick(end, Qt::Key_E);
        // A count of exactly 1 also proves that the E typed into the text field above did not
        // start a run.
        QTRY_COMPARE(m_runs, 1);
        QCOMPARE(m_lastOperation, 2);
        QVERIFY(end->hasFocus());

        bool aboutShown = false;
        CloseNextModalWith(Qt::Key_Escape, &aboutShown);
        // Shift does not count as a modifier here: a capital A opens the about box like a small
        // one.
        QTest::keyClick(end, Qt::Key_A, Qt::ShiftModifier);
        QTRY_VERIFY(aboutShown);
        Reactivate();

        ShowOperation(QStringLiteral("Copy"));
        auto* nameUnused = Control<QCheckBox>("CopyNameUnused");
        FocusOn(nameUnused);
        QTest::keyClick(nameUnused, Qt::Key_E);
        QTRY_COMPARE(m_runs, 2);
        // The last step of the test, as X ends the program's window and nothing more can be typed
        // into it.
        QTest::keyClick(nameUnused, Qt::Key_X);
        QTRY_VERIFY(!m_form->isVisible());
    }

    void theAboutBoxClosesOnEnterAndEscapeAndIsGone_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }

    void theAboutBoxClosesOnEnterAndEscapeAndIsGone()
    {
        QFETCH(int, key);
        // The second round shows that the box can be opened again after it was closed, and that
        // the first one left nothing behind.
        for (int time = 0; time < 2; ++time) {
            bool shown = false;
            CloseNextModalWith(static_cast<Qt::Key>(key), &shown);
            QTest::keyClick(Control<QWidget>("InsertString"), Qt::Key_A, Qt::AltModifier);
            QTRY_VERIFY(shown);
            QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
            // A box that was merely hidden would still be found as a child of the form, and one
            // more would gather with each opening.
            QVERIFY(m_form->findChildren<quavine::TAboutForm*>().isEmpty());
            Reactivate();
        }
    }

    void theAboutBoxGivesOkAndShowsTheTitle_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << int(QDialog::Accepted);
        // The keypad's Enter has its own key code and carries the keypad modifier, so it needs a
        // row apart from Return.
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << int(QDialog::Accepted);
        // Escape counts as OK here, whereas a plain QDialog would reject.
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0 << int(QDialog::Accepted);
        QTest::newRow("O") << int(Qt::Key_O) << 0 << int(QDialog::Accepted);
        QTest::newRow("Shift+O") << int(Qt::Key_O) << int(Qt::ShiftModifier)
                                 << int(QDialog::Accepted);
        QTest::newRow("Alt+O") << int(Qt::Key_O) << int(Qt::AltModifier) << int(QDialog::Accepted);
        // Not the access key, or not without a modifier: the box stays until closed otherwise.
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier)
                                << int(QDialog::Rejected);
        QTest::newRow("K") << int(Qt::Key_K) << 0 << int(QDialog::Rejected);
    }

    void theAboutBoxGivesOkAndShowsTheTitle()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, result);
        // Made directly and without a parent, so that the result of exec() can be read. The main
        // form's own way to open it does not give that to the test.
        quavine::TAboutForm box;
        QCOMPARE(box.windowTitle(), QStringLiteral("About Quavine"));
        QCOMPARE(box.findChild<QLabel*>(QStringLiteral("Title"))->text(),
                 QStringLiteral("Quavine 1.2"));
        QVERIFY(!box.findChild<QLabel*>(QStringLiteral("Icon"))->pixmap().isNull());
        // Set up before exec(), whose event loop then runs it. The second timer is tied to the
        // box: if the key has closed the box and the test has ended, the timer dies with it.
        QTimer::singleShot(0, &box, [&box, key, modifiers] {
            QTest::keyClick(&box, static_cast<Qt::Key>(key),
                            static_cast<Qt::KeyboardModifiers>(modifiers));
            // A key that does not close it is followed by the title bar's close button.
            QTimer::singleShot(50, &box, &QWidget::close);
        });
        // Closing by the title bar gives Rejected and an accepted key gives Accepted, so the
        // result tells which of the two ended the box.
        QCOMPARE(box.exec(), result);
    }

    void helpSaysAMissingFileAndTheWindowGoesOn()
    {
        QTest::keyClick(Tree(), Qt::Key_H, Qt::AltModifier);
        QWidget* help = nullptr;
        // QTRY_VERIFY evaluates the whole expression again until it holds, so the search is
        // repeated and the pointer is set when the window appears. Finding it is not enough, it
        // must be visible too.
        QTRY_VERIFY((help = m_form->findChild<QWidget*>(QStringLiteral("HelpWindow"))) != nullptr &&
                    help->isVisible());
        const QString shown = help->findChild<QTextBrowser*>()->toPlainText();
        // The help window opens even without its file and names the one it wanted, which is then
        // printed if the check fails.
        QVERIFY2(shown.contains(QStringLiteral("QuavinEn.hlp")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("cannot be opened")));
        QVERIFY(m_form->isVisible());
        help->close();
        Reactivate();
        // Sent to the form itself, to show that commands still work after the help window was
        // closed.
        QTest::keyClick(m_form.get(), Qt::Key_E, Qt::AltModifier);
        QTRY_COMPARE(m_runs, 1);
    }

    void everyControlIsNamedForScreenReaders()
    {
        // The names a screen reader reads: each field its label's, each counter field its own
        // label's (not the group's), the lists and the toolbar's buttons theirs.
        const std::pair<const char*, const char*> expected[] = {
            {"TreeView", "Operations"},
            {"InsertString", "String:"},
            {"InsertFrom", "From position:"},
            {"ChangeString", "String:"},
            {"ChangeFrom", "From position:"},
            {"RemoveStartFromPosition", "position (relative to begin)"},
            {"RemoveHowMuch", "No. of characters:"},
            {"RemoveFromPosition", "From position:"},
            {"RenameName", "Name:"},
            {"RenameSeparator", "Separator:"},
            {"RenameStart", "Start at:"},
            {"RenameStep", "Step:"},
            {"RenameDigits", "Digits:"},
            {"NumberingWhich", "Which number:"},
            {"NumberingPlus", "Plus:"},
            {"CopyCount", "Number of copies:"},
            {"CopyNameUnused", "Don't use name"},
            {"CopySeparator", "Separator:"},
            {"CopyStart", "Start at:"},
            {"CopyStep", "Step:"},
            {"CopyDigits", "Digits:"},
            {"Directory", "Folders"},
            {"Files", "Files"},
            {"ExecuteBtn", "Execute"},
            {"AboutBtn", "About"},
            {"HelpBtn", "Help"},
            {"ExitBtn", "Exit"},
        };
        // Compares whole names, so a mnemonic sign or a blank left in a label would fail.
        for (const auto& [control, name] : expected)
            QCOMPARE(AccessibleName(Control<QWidget>(control)), QString::fromUtf8(name));
        // A drop-down list's name is its chosen item here; its label comes as its label relation.
        const std::pair<const char*, const char*> labelled[] = {
            {"RenameScheme", "Scheme:"},
            {"RenameOrder", "Start from"},
            {"CopyScheme", "Scheme:"},
        };
        // Looks for the label among all those related to the list, since a control may have more
        // than one.
        for (const auto& [control, label] : labelled)
            QVERIFY2(AccessibleLabels(Control<QWidget>(control)).contains(QString::fromUtf8(label)),
                     control);

        // Whatever else takes the focus or sits on the toolbar has a name too.
        for (QWidget* control : m_form->findChildren<QWidget*>()) {
            const bool onToolBar = qobject_cast<QToolButton*>(control) != nullptr &&
                                   control->parentWidget() == Control<QWidget>("ToolBar");
            // A widget with a focus proxy hands the focus on, so the name that matters is the
            // proxy's. Widgets without an object name are left out, and that name is also what a
            // failure prints.
            const bool takesFocus = control->focusPolicy() != Qt::NoFocus &&
                                    control->focusProxy() == nullptr &&
                                    !control->objectName().isEmpty();
            if (onToolBar || takesFocus)
                QVERIFY2(!AccessibleName(control).isEmpty(), qPrintable(control->objectName()));
        }
    }

    void listRowsAreTheDesignsSixteenPixelsAtTheWindowsScale()
    {
        // The window's width against the design's 445 pixels is the scale of every design size.
        const double scale = m_form->width() / 445.0;
        // A window 890 pixels wide has the scale 2, so a row should be 32 pixels high. The check
        // below allows one pixel either way for rounding.
        const int expected = qRound(16 * scale);
        auto* folders = Control<QAbstractItemView>("Directory");
        auto* files = Control<QAbstractItemView>("Files");
        // A row has to exist before it can be measured: the height is taken from the first row of
        // each list.
        QVERIFY(folders->model()->rowCount() > 1);
        QVERIFY(files->model()->rowCount() > 0);
        for (QAbstractItemView* list : {folders, files}) {
            const int height = list->visualRect(list->model()->index(0, 0)).height();
            QVERIFY2(std::abs(height - expected) <= 1,
                     qPrintable(QStringLiteral("%1: %2 pixels, not %3")
                                    .arg(list->objectName())
                                    .arg(height)
                                    .arg(expected)));
        }
    }

    void theCountPanelsHoldSevenDigits()
    {
        for (const char* name : {"StatusPanel1", "StatusPanel2"}) {
            // The panel's own first word is kept and its number replaced by seven eights, so the
            // test follows a change of the wording. Eight stands in as a wide digit.
            auto* panel = Control<QLabel>(name);
            const QString widest =
                panel->text().section(QLatin1Char(' '), 0, 0) + QStringLiteral(" 8888888");
            const int needed =
                panel->fontMetrics().horizontalAdvance(widest) + 2 * panel->frameWidth();
            // The frame's width is added on both sides, so what counts is that the text fits into
            // the area inside the frame.
            QVERIFY2(panel->contentsRect().width() + 2 * panel->frameWidth() >= needed, name);
        }
    }

    void everyToolbarButtonTellsItsKey()
    {
        const std::pair<const char*, QString> tips[] = {
            {"ExecuteBtn", QStringLiteral("Execute (Alt+E)")},
            {"PreviewBtn", QStringLiteral("Preview (F9)")},
            {"AboutBtn", QStringLiteral("About (Alt+A)")},
            {"HelpBtn", QStringLiteral("Help (F1)")},
            {"ExitBtn", QStringLiteral("Exit (Ctrl+Q)")},
        };
        // The tips are compared in full, so a changed shortcut has to be changed in this table as
        // well.
        for (const auto& [name, tip] : tips)
            QCOMPARE(Control<QToolButton>(name)->toolTip(), tip);
        // With no run recorded, Undo has nothing to name.
        QCOMPARE(Control<QToolButton>("UndoBtn")->toolTip(), QStringLiteral("Undo (Ctrl+Z)"));
    }

    void f1OpensTheHelpAndCtrlQEndsAsExitDoes()
    {
        FocusOn(Control<QWidget>("InsertString"));
        QTest::keyClick(Control<QWidget>("InsertString"), Qt::Key_F1);
        QWidget* help = nullptr;
        QTRY_VERIFY((help = m_form->findChild<QWidget*>(QStringLiteral("HelpWindow"))) != nullptr &&
                    help->isVisible());
        help->close();
        // The help window had become the active one, so the form has to be active again before the
        // tree can take the focus.
        Reactivate();
        FocusOn(Tree());
        // Goes to the tree, while F1 went to a text field: the shortcuts must work wherever the
        // focus is. Ending hides the form, so this comes last.
        QTest::keyClick(Tree(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!m_form->isVisible());
    }

    void theFocusCanBeSeenInEveryListAndTheTree()
    {
        // The same control drawn with the focus and without it must look different.
        for (const char* name : {"TreeView", "Directory", "Files"}) {
            auto* list = Control<QAbstractItemView>(name);
            QVERIFY2(list->model()->rowCount() > 0, name);
            // Without a current item there may be no row to draw the focus on, so the first one is
            // made current. This has to happen before both pictures, or the selection itself would
            // make them differ.
            if (!list->currentIndex().isValid())
                list->setCurrentIndex(list->model()->index(0, 0));
            FocusOn(list);
            const QImage focused = list->grab().toImage();
            // Moves the focus to a control outside the three lists, so that the second picture
            // differs in nothing but the focus.
            FocusOn(Control<QWidget>("InsertString"));
            const QImage unfocused = list->grab().toImage();
            QVERIFY2(focused != unfocused, name);
        }
    }
};

QTEST_MAIN(MainFormTest)
#include "MainWindowTest.moc"
