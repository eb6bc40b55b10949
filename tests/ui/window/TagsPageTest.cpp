// The Tags page in the main window: a template over photos the test writes, its Preview rows,
// its run and undo; a template that cannot be read; the Fields menu.

#include "tests/engine/fixtures/TagFixtures.h"
#include "tests/settings/fixtures/SettingsTestFolder.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "tests/ui/fixtures/PreviewRows.h"
#include "ui/history/UndoController.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using quavine::TMainForm;
using quavine::test_support::FilesOnDisk;
using quavine::test_support::TaggedJpeg;
using quavine::test_support::TPanelFolder;

namespace {

using TNames = std::vector<std::string>;

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the window reads the folder. Binary mode keeps the JPEG data unchanged.
void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace

// The tests share one path: ShowPhotos fills the folder and opens the page, Type enters a
// template, Rows() and Summary() are polled for the forecast, and Alt+E starts the run, whose end
// is seen in m_runs.
class TagsPageTest : public QObject
{
    Q_OBJECT

private:
    // Declared before m_form, so that the window is destroyed first.
    std::optional<quavine::test::TSettingsTestFolder> m_settings;
    std::unique_ptr<TMainForm> m_form;
    // Executed signals since init(). Waiting for it to reach 1 is how a test knows that the run is
    // over and the disk can be read.
    int m_runs = 0;

    template <typename T>
    T* Control(const char* name) const
    {
        return quavine::test::Control<T>(*m_form, name);
    }

    // The same panel holds the forecast before a run and the report after it, so what it says
    // depends on when it is read.
    QString Summary() const { return Control<QLabel>("StatusPanel0")->text(); }
    QStringList Rows() const { return quavine::test::PreviewRows(*m_form); }

    /// b.jpg taken after a.jpg, and a text file that holds no date, all selected, Tags showing.
    void ShowPhotos(const TPanelFolder& folder)
    {
        // Only b.jpg has a camera model, which the Fields menu test looks for. It is written first
        // but comes second by name, and so gets number 2.
        WriteFile(folder / "b.jpg",
                  TaggedJpeg({{"Exif.Photo.DateTimeOriginal", "2024:06:02 07:05:09"},
                              {"Exif.Image.Model", "EOS R5"}}));
        WriteFile(folder / "a.jpg",
                  TaggedJpeg({{"Exif.Photo.DateTimeOriginal", "2023:01:01 10:00:00"}}));
        folder.Touch("notes.txt");
        auto* files = Control<quavine::TFileListView>("Files");
        QCOMPARE(Control<quavine::TFolderList>("Directory")->SetFolder(folder.Path()), 0);
        QCoreApplication::processEvents();
        // Comes after the folder is listed, as selectAll covers only the rows there are at that
        // moment.
        files->selectAll();
        auto* tree = Control<QTreeWidget>("TreeView");
        const auto nodes = tree->findItems(QStringLiteral("Tags"), Qt::MatchExactly);
        // Checked before first(), which needs a list that is not empty.
        QCOMPARE(nodes.size(), 1);
        tree->setCurrentItem(nodes.first());
    }

    void Type(const QString& text)
    {
        auto* edit = Control<QLineEdit>("TagsTemplate");
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

private Q_SLOTS:
    // One test object serves all the tests, so the count starts again at 0 here, and the
    // connection is made anew for each new window.
    void init()
    {
        m_settings.emplace();
        m_form = std::make_unique<TMainForm>();
        m_runs = 0;
        connect(m_form.get(), &TMainForm::Executed, this, [this] { ++m_runs; });
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    void cleanup()
    {
        m_form.reset();
        m_settings.reset();
    }

    void theFirstRunTemplatePutsTheDateBeforeTheName()
    {
        // Read without typing anything, so this is what the field holds with a fresh settings
        // folder.
        QCOMPARE(Control<QLineEdit>("TagsTemplate")->text(),
                 QStringLiteral("{date:%Y-%m-%d} {name}"));
    }

    void photosAreNamedByTheDateTakenAndUndoPutsThemBack()
    {
        TPanelFolder folder;
        ShowPhotos(folder);
        Type(QStringLiteral("{taken:%Y%m%d-%H%M} {n:2}"));
        // For a.jpg, 2023:01:01 10:00:00 becomes 20230101-1000 and {n:2} pads 1 to 01; the
        // extension is added although the template does not name it. A refused file keeps its row,
        // with an empty new name.
        const QStringList expected{
            QStringLiteral("a.jpg | 20230101-1000 01.jpg | will be renamed"),
            QStringLiteral("b.jpg | 20240602-0705 02.jpg | will be renamed"),
            QStringLiteral("notes.txt |  | refused: the file holds no date taken")};
        QTRY_COMPARE(Rows(), expected);
        QCOMPARE(Summary(), QStringLiteral("2 to rename \u00b7 1 refused"));

        // The refused file does not hold up the run: the other two are renamed and notes.txt stays
        // as it was.
        QTest::keyClick(Control<QLineEdit>("TagsTemplate"), Qt::Key_E, Qt::AltModifier);
        QTRY_COMPARE(m_runs, 1);
        QCOMPARE(FilesOnDisk(folder.Path()),
                 (TNames{"20230101-1000 01.jpg", "20240602-0705 02.jpg", "notes.txt"}));

        QStringList asked;
        // Records the question and answers yes. The lambda refers to the local list, so it must
        // not be called after this function has returned.
        m_form->findChild<quavine::TUndoController*>()->Ask = [&asked](const QString& question) {
            asked << question;
            return true;
        };
        QTest::mouseClick(Control<QToolButton>("UndoBtn"), Qt::LeftButton);
        QTRY_COMPARE(asked.size(), 1);
        // Two files and not three, since the refused one was never renamed.
        QVERIFY2(asked.first().startsWith(QStringLiteral("Undo Tags of 2 files")),
                 qPrintable(asked.first()));
        QTRY_COMPARE(FilesOnDisk(folder.Path()), (TNames{"a.jpg", "b.jpg", "notes.txt"}));
    }

    void aTemplateThatCannotBeReadIsToldAndRunsOnNothing()
    {
        TPanelFolder folder;
        ShowPhotos(folder);
        Type(QStringLiteral("{date} {nam}"));
        // Characters count from 1: "{date}" takes 1 to 6, the space is 7 and the second brace 8,
        // so 9 is the first letter of the unknown name.
        QTRY_COMPARE(Summary(), QStringLiteral("New name: an unknown field at character 9"));
        QTest::keyClick(Control<QLineEdit>("TagsTemplate"), Qt::Key_E, Qt::AltModifier);
        // Executed is sent even when the run renames nothing, so the same wait works here.
        QTRY_COMPARE(m_runs, 1);
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"a.jpg", "b.jpg", "notes.txt"}));
        QCOMPARE(Summary(), QStringLiteral("Nothing renamed \u00b7 New name: an unknown field at "
                                           "character 9"));
    }

    void theFieldsMenuShowsTheCurrentFilesValuesAndInsertsAtTheCursor()
    {
        TPanelFolder folder;
        ShowPhotos(folder);
        auto* files = Control<quavine::TFileListView>("Files");
        // By name the rows are a.jpg, b.jpg and notes.txt, so row 1 is the photo with a camera
        // model.
        files->setCurrentIndex(files->model()->index(1, 0)); // b.jpg
        auto* edit = Control<QLineEdit>("TagsTemplate");
        // With the cursor between the brackets, the result tells insertion from the alternatives:
        // appending would give "[]{camera}", and replacing "{camera}".
        edit->setText(QStringLiteral("[]"));
        edit->setCursorPosition(1);
        QMenu* menu = Control<QPushButton>("TagsFields")->menu();
        QVERIFY(menu != nullptr);
        // Sent by hand to fill the menu without opening a popup. The actions are read right after,
        // so they have to be filled in while the signal is handled.
        Q_EMIT menu->aboutToShow();
        QStringList texts;
        QAction* camera = nullptr;
        for (QAction* action : menu->actions()) {
            texts.append(action->text());
            if (action->text().startsWith(QStringLiteral("{camera}")))
                camera = action;
        }
        // The text before the tab is the field to insert, the text after it the current file's
        // value. Here {taken} without a format gives the date alone.
        QVERIFY(texts.contains(QStringLiteral("{taken}\t2024-06-02")));
        QVERIFY(texts.contains(QStringLiteral("{name}\tb")));
        QVERIFY(texts.contains(QStringLiteral("{artist}\t(the file has no artist tag)")));
        QVERIFY(camera != nullptr);
        QCOMPARE(camera->text(), QStringLiteral("{camera}\tEOS R5"));
        camera->trigger();
        QCOMPARE(edit->text(), QStringLiteral("[{camera}]"));
    }
};

QTEST_MAIN(TagsPageTest)
#include "TagsPageTest.moc"
