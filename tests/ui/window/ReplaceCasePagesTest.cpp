// The Replace and Case pages in the main window: their nodes, pictures and title, and Execute
// from each page by its access key, against a real temporary folder.

#include "tests/settings/fixtures/SettingsTestFolder.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "tests/ui/fixtures/RunFixtures.h"
#include "ui/base/ApplicationTitle.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using quavine::TMainForm;
using quavine::test_support::FilesOnDisk;
using quavine::test_support::TPanelFolder;

namespace {

using TNames = std::vector<std::string>;

} // namespace

// Works the pages with mouse clicks and key presses, waits until the window reports a run as
// executed, and then compares the names on disk. Each test has its own settings folder and window,
// made in init() and taken down in reverse order in cleanup(). A run renames the files, so a test
// with several runs shows and selects the folder again before the next one and expects names that
// build on the previous result.
class ReplaceCasePagesTest : public QObject
{
    Q_OBJECT

private:
    // Optional so that each test can have a new one; it has to outlive the window.
    std::optional<quavine::test::TSettingsTestFolder> m_settings;
    std::unique_ptr<TMainForm> m_form;
    // Counts the runs reported since init() and is not set back between runs, so a test waits for
    // 1, then 2, then 3.
    int m_runs = 0;

    // Looks in the present window; a pointer from here dangles once m_form is reset.
    template <typename T>
    T* Control(const char* name) const
    {
        return quavine::test::Control<T>(*m_form, name);
    }

    QTreeWidget* Tree() const { return Control<QTreeWidget>("TreeView"); }
    // The place in the stack of pages, not the row in the tree: Replace is row 5 but page 6.
    int Page() const { return Control<QStackedWidget>("Notebook")->currentIndex(); }

    void ClickNode(const QString& text)
    {
        const auto nodes = Tree()->findItems(text, Qt::MatchExactly);
        // Exactly one match is needed before first() may be used, and it rules out two nodes with
        // the same text.
        QCOMPARE(nodes.size(), 1);
        // Item views receive mouse events on their viewport, and visualItemRect() is in viewport
        // coordinates.
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          Tree()->visualItemRect(nodes.first()).center());
        QCOMPARE(Tree()->currentItem(), nodes.first());
    }

    /// Shows the folder with every file selected.
    void ShowAndSelectAll(const TPanelFolder& folder)
    {
        auto* files = Control<quavine::TFileListView>("Files");
        QCOMPARE(Control<quavine::TFolderList>("Directory")->SetFolder(folder.Path()), 0);
        // Lets queued work of the folder change finish, so that selectAll() meets the new folder's
        // files.
        QCoreApplication::processEvents();
        files->selectAll();
        // Guards the runs that follow: a file left unselected would look like one that the rename
        // had skipped.
        QCOMPARE(files->SelectedCount(), files->Count());
    }

    /// A click on the box or the round button itself, which the control takes; beyond its text
    /// a click reaches nothing.
    static void ClickIndicator(QAbstractButton* button)
    {
        // Six pixels from the left edge and at half height lies on the indicator. The default, the
        // centre of the widget, can fall beyond the text when the button is stretched wide.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
    }

    // Types real key events instead of setting the text, so letters pass through the window's key
    // handling as a user's would. Selecting everything first makes the typing replace the old
    // text.
    void TypeInto(const char* field, const QString& text)
    {
        auto* edit = Control<QLineEdit>(field);
        edit->setFocus();
        QVERIFY(edit->hasFocus());
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

private Q_SLOTS:
    void init()
    {
        // The settings folder comes first, so that the window is built with it in place.
        m_settings.emplace();
        m_form = std::make_unique<TMainForm>();
        m_runs = 0;
        // Connected before the window is shown, so no run can be missed; the connection ends when
        // the window is destroyed.
        connect(m_form.get(), &TMainForm::Executed, this, [this] { ++m_runs; });
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    void cleanup()
    {
        // The window goes first, while the settings folder still exists for anything it does on
        // closing.
        m_form.reset();
        m_settings.reset();
    }

    void theNodesFollowCopyWithPicturesOfTheirOwn()
    {
        QCOMPARE(Tree()->topLevelItemCount(), 8);
        QCOMPARE(Tree()->topLevelItem(5)->text(0), QStringLiteral("Replace"));
        QCOMPARE(Tree()->topLevelItem(6)->text(0), QStringLiteral("Case"));
        QCOMPARE(Tree()->topLevelItem(7)->text(0), QStringLiteral("Tags"));
        // Every node's picture is drawn and differs from every other node's.
        QList<QImage> pictures;
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i) {
            const QIcon icon = Tree()->topLevelItem(i)->icon(0);
            QVERIFY(!icon.isNull());
            const QImage picture = icon.pixmap(16, 16).toImage();
            // Each picture is compared with all earlier ones, which covers every pair. QImage
            // compares the pixels, so two icons from different sources with the same drawing would
            // be caught.
            QVERIFY(!pictures.contains(picture));
            pictures.append(picture);
        }

        // A screen reader can name every control of both pages (the fields by their labels).
        for (const char* field :
             {"ReplaceFind", "ReplaceWith", "ReplaceRegularExpression", "ReplaceMatchCase",
              "ReplaceAll", "ReplaceExtension", "CaseMode", "CaseModeLower", "CaseModeSentence",
              "CaseModeAsItIs", "CaseStripAccents", "CaseLatin", "CaseExtension", "TagsTemplate",
              "TagsFields"}) {
            QAccessibleInterface* control =
                QAccessible::queryAccessibleInterface(Control<QWidget>(field));
            QVERIFY(control != nullptr);
            // A control without text of its own, such as a line edit, gets its name from the label
            // it is tied to; without that tie it would be empty here.
            QVERIFY2(!control->text(QAccessible::Name).isEmpty(), field);
        }

        // Each page number is one more than the node's row in the tree, so a page chosen by row
        // would be the wrong one.
        const struct
        {
            QString Node;
            int Page;
            const char* Field;
        } pages[] = {{QStringLiteral("Replace"), 6, "ReplaceFind"},
                     {QStringLiteral("Case"), 7, "CaseModeLower"},
                     {QStringLiteral("Tags"), 8, "TagsTemplate"}};
        for (const auto& page : pages) {
            ClickNode(page.Node);
            QCOMPARE(Page(), page.Page);
            // The title must follow the node, both on the window and in ApplicationTitle().
            QCOMPARE(m_form->windowTitle(), QStringLiteral("Quavine 1.2 - ") + page.Node);
            QCOMPARE(quavine::ApplicationTitle(), m_form->windowTitle());
            QVERIFY(Control<QWidget>(page.Field)->isVisible());
        }
        // The arrow keys walk on from Copy to the new nodes and stop at the last.
        ClickNode(QStringLiteral("Copy"));
        Tree()->setFocus();
        QTest::keyClick(Tree(), Qt::Key_Down);
        QCOMPARE(Page(), 6);
        QTest::keyClick(Tree(), Qt::Key_Down);
        QCOMPARE(Page(), 7);
        QTest::keyClick(Tree(), Qt::Key_Down);
        QCOMPARE(Page(), 8);
        // Down on the last node must neither wrap round to the first nor change the page.
        QTest::keyClick(Tree(), Qt::Key_Down);
        QCOMPARE(Page(), 8);
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Quavine 1.2 - Tags"));
    }

    void altEOnTheReplacePageRenamesWithGroups()
    {
        TPanelFolder folder;
        for (const char* name : {"IMG_0001.jpg", "IMG_0002.JPG", "notes.txt"})
            folder.Touch(name);
        ShowAndSelectAll(folder);
        ClickNode(QStringLiteral("Replace"));
        // The box is switched on before the pattern is typed; as plain text "^img_(\d+)$" would
        // match none of the names.
        ClickIndicator(Control<QCheckBox>("ReplaceRegularExpression"));
        TypeInto("ReplaceWith", QStringLiteral("photo-$1"));
        // Typed last so that the focus is in this field for Alt+E and for the check at the end.
        TypeInto("ReplaceFind", QStringLiteral("^img_(\\d+)$"));
        // In a text field the access key needs Alt; a bare E would be typed into the pattern.
        QTest::keyClick(Control<QLineEdit>("ReplaceFind"), Qt::Key_E, Qt::AltModifier);
        QTRY_COMPARE(m_runs, 1);
        // The pattern sees the name without its extension, or "$" could not match after the
        // digits, and it ignores letter case. IMG_0002.JPG gives group 1 = "0002" and becomes
        // photo-0002.JPG, with the extension as it was; notes.txt does not match.
        QCOMPARE(FilesOnDisk(folder.Path()),
                 (TNames{"notes.txt", "photo-0001.jpg", "photo-0002.JPG"}));
        QVERIFY(Control<QLineEdit>("ReplaceFind")->hasFocus());
    }

    void anInvalidPatternRunsButTouchesNothing()
    {
        TPanelFolder folder;
        for (const char* name : {"IMG_0001.jpg", "IMG_0002.jpg"})
            folder.Touch(name);
        ShowAndSelectAll(folder);
        ClickNode(QStringLiteral("Replace"));
        auto* regex = Control<QCheckBox>("ReplaceRegularExpression");
        ClickIndicator(regex);
        // The group is never closed, so this is no valid regular expression.
        TypeInto("ReplaceFind", QStringLiteral("(IMG"));
        // A bare access key works on a check box, which takes no typed text.
        regex->setFocus();
        QTest::keyClick(regex, Qt::Key_E);
        // The run is reported even though nothing can be renamed, so waiting for it ends and the
        // names are compared after the attempt.
        QTRY_COMPARE(m_runs, 1);
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"IMG_0001.jpg", "IMG_0002.jpg"}));
        // The E must have started the run without switching the focused box.
        QVERIFY(regex->isChecked());
    }

    void altEOnTheCasePageChangesOnlyTheLetterCase()
    {
        TPanelFolder folder;
        // Covers a letter that grows in capitals, accented letters beyond ASCII, and a name that
        // begins with a dot.
        for (const char* name : {"straße.txt", "ÉTÉ à paris.JPG", ".hidden"})
            folder.Touch(name);
        ShowAndSelectAll(folder);
        ClickNode(QStringLiteral("Case"));
        auto* upper = Control<QRadioButton>("CaseModeUpper");
        ClickIndicator(upper);
        QVERIFY(upper->isChecked());
        QTest::keyClick(upper, Qt::Key_E, Qt::AltModifier);
        QTRY_COMPARE(m_runs, 1);
        // "ß" becomes "SS", so the name gets longer; the extensions .txt and .JPG keep their case,
        // and .hidden stays as it is.
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{".hidden", "STRASSE.txt", "ÉTÉ À PARIS.JPG"}));

        ShowAndSelectAll(folder);
        auto* title = Control<QRadioButton>("CaseModeTitle");
        ClickIndicator(title);
        QTest::keyClick(title, Qt::Key_E);
        QTRY_COMPARE(m_runs, 2);
        // Starts from the names of the first run, so "STRASSE" becomes "Strasse" and the "ß" does
        // not come back. Each word gets its own capital, the single letter "À" included.
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{".hidden", "Strasse.txt", "Été À Paris.JPG"}));
    }

    void theNamePartOnBothPagesIsTheNameAtFirstAndReachesTheExtension()
    {
        TPanelFolder folder;
        for (const char* name : {"IMG_0001.JPG", "my PHOTO.JPG"})
            folder.Touch(name);
        for (const char* list : {"ReplaceExtension", "CaseExtension"}) {
            auto* choice = Control<QComboBox>(list);
            QCOMPARE(choice->currentText(), QStringLiteral("Name"));
            QCOMPARE(choice->count(), 3);
            QCOMPARE(choice->itemText(1), QStringLiteral("Extension"));
            QCOMPARE(choice->itemText(2), QStringLiteral("Name and extension"));
            // Its label's access key is none of the toolbar's.
            const auto* label = Control<QLabel>((std::string(list) + "Label").c_str());
            QCOMPARE(label->buddy(), choice);
            const QKeySequence key = QKeySequence::mnemonic(label->text());
            // Needed for the loop below: an empty key would differ from every button's key and
            // pass without proving anything.
            QVERIFY(!key.isEmpty());
            for (const char* button :
                 {"ExecuteBtn", "PreviewBtn", "UndoBtn", "AboutBtn", "HelpBtn", "ExitBtn"})
                QVERIFY2(QKeySequence::mnemonic(Control<QAbstractButton>(button)->text()) != key,
                         button);
        }

        // Case on the extension alone: the name keeps its letters.
        ShowAndSelectAll(folder);
        ClickNode(QStringLiteral("Case"));
        ClickIndicator(Control<QRadioButton>("CaseModeLower"));
        auto* caseList = Control<QComboBox>("CaseExtension");
        // Chosen by text, not by number; findText() compares the whole text by default, so
        // "Extension" does not hit "Name and extension".
        caseList->setCurrentIndex(caseList->findText(QStringLiteral("Extension")));
        auto* lower = Control<QRadioButton>("CaseModeLower");
        // Moves the focus off the page's node and onto a control that takes no typed text, so that
        // a bare E works.
        lower->setFocus();
        QTest::keyClick(lower, Qt::Key_E);
        QTRY_COMPARE(m_runs, 1);
        // Only ".JPG" changes; the capitals in "IMG" and "PHOTO" show that the name was left
        // alone.
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"IMG_0001.jpg", "my PHOTO.jpg"}));

        // Then on the whole name.
        ShowAndSelectAll(folder);
        caseList->setCurrentIndex(caseList->findText(QStringLiteral("Name and extension")));
        QTest::keyClick(lower, Qt::Key_E);
        QTRY_COMPARE(m_runs, 2);
        // The extensions are in small letters since the first run, so what changes now is the name
        // part.
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"img_0001.jpg", "my photo.jpg"}));

        // Replace: the find text runs over the whole name.
        ShowAndSelectAll(folder);
        ClickNode(QStringLiteral("Replace"));
        auto* replaceList = Control<QComboBox>("ReplaceExtension");
        replaceList->setCurrentIndex(replaceList->findText(QStringLiteral("Name and extension")));
        TypeInto("ReplaceWith", QStringLiteral("_shot."));
        // The dot at the end belongs to neither the name nor the extension alone, so the text is
        // found only when both are searched as one: "my photo.jpg" becomes "my" + "_shot." +
        // "jpg". img_0001.jpg does not contain it and stays.
        TypeInto("ReplaceFind", QStringLiteral(" photo."));
        QTest::keyClick(Control<QLineEdit>("ReplaceFind"), Qt::Key_E, Qt::AltModifier);
        QTRY_COMPARE(m_runs, 3);
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"img_0001.jpg", "my_shot.jpg"}));

        // Both are stored by value, not by place in the list, and read back by the next window.
        QCOMPARE(
            quavine::test::RunUntil(*m_form, [this] { Control<QToolButton>("ExitBtn")->click(); }),
            0);
        const QSettings file = quavine::test::SettingsFile(*m_settings);
        // The entry "Name and extension" stands at place 2 in the list but is stored as 1, which
        // tells a stored value from a stored place.
        QCOMPARE(file.value(QStringLiteral("Replace/Extension")).toString(), QStringLiteral("1"));
        QCOMPARE(file.value(QStringLiteral("Case/Extension")).toString(), QStringLiteral("1"));
        // The old window is gone before the next is built, so the choices can only come from the
        // settings. The control pointers taken above are invalid from here on and have to be
        // looked up again.
        m_form.reset();
        m_form = std::make_unique<TMainForm>();
        QCOMPARE(Control<QComboBox>("ReplaceExtension")->currentText(),
                 QStringLiteral("Name and extension"));
        QCOMPARE(Control<QComboBox>("CaseExtension")->currentText(),
                 QStringLiteral("Name and extension"));
    }
};

// Supplies main() with a QApplication, which the widgets need.
QTEST_MAIN(ReplaceCasePagesTest)
#include "ReplaceCasePagesTest.moc"
