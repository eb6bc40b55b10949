// The Undo command as the window offers it: the toolbar button, Ctrl+Z outside text fields, the
// question, its report in the status bar and the Preview, an undo or a run refused as a whole,
// and the desktop trash.

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/history/DesktopTrash.h"
#include "tests/ui/fixtures/ExecuteFixture.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "tests/ui/fixtures/PreviewRows.h"
#include "ui/base/VisibleText.h"
#include "ui/changes/ChangeRunner.h"
#include "ui/history/UndoController.h"
#include "ui/preview/PreviewModel.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/run/RunSession.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using quavine::TFileListView;
using quavine::TMainForm;
using quavine::TPreviewModel;
using quavine::TPreviewWindow;
using quavine::TUndoController;
using quavine::test_support::FilesOnDisk;
using quavine::test_support::TPanelFolder;

namespace {

using TNames = std::vector<std::string>;

// While on, each rename of the undo's layer takes a little while, so that an undo of a few
// thousand files lasts long enough to be watched and stopped.
std::atomic<bool> SlowRenames{false};

// Has the signature of the system call, so it can take its place in TPosixCalls. The flag is
// atomic because the test sets it on its own thread while the undo may rename on another. Result
// and errno are those of the real call.
int SlowRenameat2(int oldDir, const char* oldName, int newDir, const char* newName, unsigned flags)
{
    if (SlowRenames.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ::renameat2(oldDir, oldName, newDir, newName, flags);
}

} // namespace

// Each test works on a fresh TMainForm over an empty state folder, both made by init(). Runs and
// undos are started through the real controls, and the outcome is read from the status bar, the
// Preview and the disk. Ask and Tell of the controller are replaced, so that its questions and
// messages land in m_asked and m_told.
class UndoWindowTest : public QObject
{
    Q_OBJECT

private:
    // The folders are declared before m_form and so outlive it: a form that is destroyed with the
    // test object still finds its paths.
    QTemporaryDir m_config;
    QTemporaryDir m_state;
    QTemporaryDir m_data;
    std::unique_ptr<TMainForm> m_form;
    QStringList m_asked;
    QStringList m_told;

    template <typename T>
    T* Control(const char* name) const
    {
        return quavine::test::Control<T>(*m_form, name);
    }

    TFileListView* Files() const { return Control<TFileListView>("Files"); }
    // Found by type among the form's children. The pointer belongs to the current form and must be
    // fetched again once m_form is replaced.
    TUndoController* Undo() const { return m_form->findChild<TUndoController*>(); }
    QString Summary() const { return Control<QLabel>("StatusPanel0")->text(); }
    TPreviewWindow* Preview() const { return Control<TPreviewWindow>("PreviewWindow"); }

    // One string for each row, its cells joined by " | ", as in "b.txt | 02_b.txt | put back".
    QStringList Rows() const { return quavine::test::PreviewRows(*m_form); }

    /// Does what starts an undo and waits for its report, which comes once the folder is read
    /// anew after it, and for what the Undo button offers once the history is read after it.
    bool UndoAndWait(const std::function<void()>& start)
    {
        // The spy is set up before start() is called, so that a report cannot come unseen.
        QSignalSpy reported(m_form->findChild<quavine::TRunSession*>(),
                            &quavine::TRunSession::ReportReady);
        bool undone = false;
        bool offeredAfter = false;
        // The lambdas below refer to locals of this method. As their context object, this one ends
        // the connections when the method returns, also after a timeout.
        QObject context;
        connect(Undo(), &TUndoController::Undone, &context, [&undone] { undone = true; });
        // Counts an offer only if Undone came first. For the order Offer, Undone, Offer the flag
        // goes false, false, true; an offer made from the old history is thus passed over.
        connect(Undo(), &TUndoController::Offer, &context,
                [&] { offeredAfter = offeredAfter || undone; });
        start();
        // Gives false after 20 seconds, which the callers turn into a failure with QVERIFY. The
        // event loop runs during the wait.
        return QTest::qWaitFor([&] { return !reported.isEmpty() && offeredAfter; }, 20000);
    }

    void ShowFolder(const TPanelFolder& folder)
    {
        // SetFolder answers 0 when the folder could be shown. The events are processed so that
        // what it queued is done before a test goes on to select files.
        QCOMPARE(Control<quavine::TFolderList>("Directory")->SetFolder(folder.Path()), 0);
        QCoreApplication::processEvents();
    }

    /// Removes the first three characters of every file's name.
    void RemoveThreeFromAll()
    {
        // Only sets up the page and the selection; the caller starts the run. With it "01_a.txt"
        // becomes "a.txt".
        auto* tree = Control<QTreeWidget>("TreeView");
        tree->setCurrentItem(tree->findItems(QStringLiteral("Remove"), Qt::MatchExactly).first());
        Control<QRadioButton>("RemoveStartFromBegin")->click();
        auto* howMuch = Control<QWidget>("RemoveHowMuch");
        howMuch->setFocus();
        // Selects the old value first, so that the 3 replaces it and is not added to its digits.
        QTest::keyClick(howMuch, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(howMuch, QStringLiteral("3"));
        // With the focus in the list, the same Ctrl+A now selects the files.
        Files()->setFocus();
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_state.isValid() && m_data.isValid());
        // Set before the first form is made, so that settings, history and trash go to the
        // temporary folders and not to those of the user who runs the tests.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
    }

    void init()
    {
        // A run left by the test before would be offered for undo in this one. Removing takes the
        // folder itself along, so it is made again under the same path, which XDG_STATE_HOME still
        // names.
        QVERIFY(QDir(m_state.path()).removeRecursively());
        QVERIFY(QDir().mkpath(m_state.path()));
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        // Focus and key presses in the tests need an active window.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        m_asked.clear();
        m_told.clear();
        // Answers yes to each question and keeps its wording, so the size of m_asked tells how
        // often the user would have been asked.
        Undo()->Ask = [this](const QString& question) {
            m_asked << question;
            return true;
        };
        Undo()->Tell = [this](const QString& message) { m_told << message; };
    }

    // The form goes before the next init() removes the state folder under it.
    void cleanup() { m_form.reset(); }

    void buttonAndCtrlZUndoTheLatestRunOutsideTextFields()
    {
        auto* button = Control<QToolButton>("UndoBtn");
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible != nullptr);
        // The name a screen reader speaks, apart from the icon checked below.
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Undo"));
        QVERIFY(button->x() > Control<QToolButton>("ExecuteBtn")->x());
        QVERIFY(!button->icon().isNull());

        TPanelFolder folder;
        const TNames before{"01_a.txt", "02_b.txt", "03_c.txt"};
        for (const std::string& name : before)
            folder.Touch(name);
        ShowFolder(folder);
        RemoveThreeFromAll();
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"a.txt", "b.txt", "c.txt"}));

        // In a text field Ctrl+Z is the field's own.
        auto* howMuch = Control<QWidget>("RemoveHowMuch");
        howMuch->setFocus();
        // The focus is in the field, and an undo started here would have put its question into
        // m_asked.
        QTest::keyClick(howMuch, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(m_asked.isEmpty());

        Files()->setFocus();
        QVERIFY(UndoAndWait([this] { QTest::keyClick(Files(), Qt::Key_Z, Qt::ControlModifier); }));
        QCOMPARE(m_asked.size(), 1);
        // Only the beginning is compared, as the time of day differs from run to run.
        QVERIFY2(m_asked.first().startsWith(
                     QStringLiteral("Undo Remove of 3 files in %1, made today at ")
                         .arg(QString::fromStdString(folder.Path()))),
                 qPrintable(m_asked.first()));
        QCOMPARE(FilesOnDisk(folder.Path()), before);
        // The list in the window must have been read anew too, not just the files on disk put
        // back.
        const auto listed = Files()->Names();
        QCOMPARE(TNames(listed.begin(), listed.end()), before);
        QCOMPARE(Summary(), QStringLiteral("Undone 3 of 3 \u00b7 0 kept"));
        QVERIFY(m_told.isEmpty());

        // Nothing left: the button is off, and neither it nor Ctrl+Z asks or tells anything.
        QVERIFY(!button->isEnabled());
        // Both ways are tried again, and m_asked must stay at the one question of the undo before.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(Files(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_told, QStringList());
    }

    void theButtonIsOnOnlyWithARunToUndoAndNamesIt()
    {
        auto* button = Control<QToolButton>("UndoBtn");
        // init() left no history, so nothing can be offered yet and the tip names no run.
        QVERIFY(!button->isEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("Undo (Ctrl+Z)"));

        TPanelFolder folder;
        for (const char* name : {"01_a.txt", "02_b.txt", "03_c.txt"})
            folder.Touch(name);
        ShowFolder(folder);
        RemoveThreeFromAll();
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QVERIFY(button->isEnabled());
        QCOMPARE(button->toolTip(), QStringLiteral("Undo Remove of 3 files in %1 (Ctrl+Z)")
                                        .arg(QString::fromStdString(folder.Path())));

        // A new window finds the run in the history it left.
        m_form = std::make_unique<TMainForm>();
        // The old button was deleted with the old form, so the pointer is fetched again. The new
        // form is neither shown nor given events before the check: its button has to be on once
        // the constructor is done.
        button = Control<QToolButton>("UndoBtn");
        QVERIFY(button->isEnabled());
        QVERIFY(button->toolTip().startsWith(QStringLiteral("Undo Remove of 3 files")));
    }

    void aRunThatLeavesAFileAsItIsIsCountedApart()
    {
        TPanelFolder folder;
        for (const char* name : {"img_1.jpg", "notes.txt", "img_2.jpg"})
            folder.Touch(name);
        ShowFolder(folder);
        auto* tree = Control<QTreeWidget>("TreeView");
        tree->setCurrentItem(tree->findItems(QStringLiteral("Replace"), Qt::MatchExactly).first());
        // Turns "img" into "pic", which "notes.txt" does not contain: of three selected files two
        // are renamed and one stays.
        for (const auto& [field, text] : {std::pair{"ReplaceFind", "img"}, {"ReplaceWith", "pic"}})
            Control<QLineEdit>(field)->setText(QString::fromLatin1(text));
        Files()->setFocus();
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        // The plan is worked out after the selection, so the text is waited for. Execute comes
        // only once the counts are right.
        QTRY_COMPARE(Summary(), QStringLiteral("2 to rename \u00b7 1 unchanged \u00b7 0 refused"));

        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QCOMPARE(Summary(), QStringLiteral("Renamed 2 of 2 \u00b7 1 unchanged \u00b7 0 refused"));
        // The undo counts the two renamed files, not the three selected.
        QCOMPARE(Control<QToolButton>("UndoBtn")->toolTip(),
                 QStringLiteral("Undo Replace of 2 files in %1 (Ctrl+Z)")
                     .arg(QString::fromStdString(folder.Path())));
        QVERIFY(UndoAndWait([this] { QTest::keyClick(Files(), Qt::Key_Z, Qt::ControlModifier); }));
        QCOMPARE(m_asked.size(), 1);
        QVERIFY2(m_asked.first().startsWith(QStringLiteral("Undo Replace of 2 files in ")),
                 qPrintable(m_asked.first()));
        QCOMPARE(Summary(), QStringLiteral("Undone 2 of 2 \u00b7 0 kept"));
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"img_1.jpg", "img_2.jpg", "notes.txt"}));
    }

    void whatAnUndoKeepsIsListedInThePreviewWithItsReason()
    {
        TPanelFolder folder;
        for (const char* name : {"01_a.txt", "02_b.txt", "03_c.txt"})
            folder.Touch(name);
        ShowFolder(folder);
        RemoveThreeFromAll();
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        // A newcomer takes the name that a.txt would go back to.
        folder.Touch("01_a.txt");
        // Opened before the undo, so that the report's rows can be read from it.
        Preview()->Open();
        QVERIFY(UndoAndWait(
            [this] { QTest::mouseClick(Control<QToolButton>("UndoBtn"), Qt::LeftButton); }));

        // The newcomer keeps "01_a.txt", the file of the run stays at "a.txt", and the other two
        // are back: four files, none overwritten.
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"01_a.txt", "02_b.txt", "03_c.txt", "a.txt"}));
        // The report holds what was kept: no box lists it.
        QVERIFY2(m_told.isEmpty(), qPrintable(m_told.join(u'\n')));
        QCOMPARE(Summary(), QStringLiteral("Undone 2 of 3 \u00b7 1 kept"));
        const QString kept = QStringLiteral(
            "a.txt | 01_a.txt | kept: another file has the name it would go back to");
        // The kept file leads the list. Those put back follow with the last renamed first, c
        // before b.
        QCOMPARE(Rows(), (QStringList{kept, QStringLiteral("c.txt | 03_c.txt | put back"),
                                      QStringLiteral("b.txt | 02_b.txt | put back")}));
        QCOMPARE(Control<QLabel>("PreviewCounts")->text(),
                 QStringLiteral("Undone 2 of 3 \u00b7 1 kept"));
        const QAbstractItemModel& model = *Control<QTreeView>("PreviewList")->model();
        // Held on to until the end of the test, where the same list must carry another name once
        // it shows a plan again.
        QAccessibleInterface* list =
            QAccessible::queryAccessibleInterface(Control<QTreeView>("PreviewList"));
        QVERIFY(list != nullptr);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Changes of the undo"));
        // Row 0 is the kept file and is marked both by role and by colour; row 1 was put back and
        // has no colour of its own.
        QVERIFY(model.index(0, 0).data(TPreviewModel::RefusedRole).toBool());
        QVERIFY(model.index(0, 0).data(Qt::BackgroundRole).isValid());
        QVERIFY(!model.index(1, 0).data(Qt::BackgroundRole).isValid());
        auto* refusedOnly = Control<QCheckBox>("PreviewRefusedOnly");
        refusedOnly->click();
        QCOMPARE(Rows(), QStringList{kept});
        // Switched off again, since the row count below expects the full report.
        refusedOnly->click();

        // The report stays while nothing changes, and gives way to the plan at the next change.
        QVERIFY(quavine::test::AwaitSettled(*m_form));
        QCOMPARE(Rows().size(), 3);
        Files()->setFocus();
        // Selecting the files is the change that makes a new plan and so ends the report.
        QTest::keyClick(Files(), Qt::Key_A, Qt::ControlModifier);
        QTRY_VERIFY2(Summary().contains(QStringLiteral("to rename")), qPrintable(Summary()));
        QVERIFY(!Rows().join(u'\n').contains(QStringLiteral("kept")));
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Renames and copies of the run"));
    }

    void anUndoRefusedAsAWholeSaysWhyInTheBox()
    {
        TPanelFolder folder;
        folder.Touch("01_a.txt");
        ShowFolder(folder);
        RemoveThreeFromAll();
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        // Another folder now has the path the run changed.
        const std::string aside = folder.Path() + "-aside";
        // The changed folder moves aside and a new one takes its path. The path alone still fits,
        // so the undo has to tell the two folders apart by something else.
        QCOMPARE(::rename(folder.Path().c_str(), aside.c_str()), 0);
        QCOMPARE(::mkdir(folder.Path().c_str(), 0755), 0);
        QVERIFY(UndoAndWait(
            [this] { QTest::mouseClick(Control<QToolButton>("UndoBtn"), Qt::LeftButton); }));
        QCOMPARE(m_told, QStringList{QStringLiteral("Cannot undo: %1 is no longer the folder that "
                                                    "the run changed.")
                                         .arg(QString::fromStdString(folder.Path()))});
        QCOMPARE(Summary(), QStringLiteral("Nothing undone"));
        QVERIFY(Rows().isEmpty());
        // The moved folder is left as the run made it: the undo did not follow it to its new place
        // either.
        QCOMPARE(FilesOnDisk(aside), TNames{"a.txt"});
        std::error_code ignored;
        // The moved folder no longer has the fixture's path, so it is removed here. A failure to
        // clean up does not count against the test.
        std::filesystem::remove_all(aside, ignored);
    }

    void aRunThatCannotBeRecordedDoesNotStart()
    {
        // Emptied once more, because init() has already made a form, which may have put something
        // there.
        QVERIFY(QDir(m_state.path()).removeRecursively());
        QVERIFY(QDir().mkpath(m_state.path()));
        // A plain file stands where the history needs a folder. Making anything below it fails
        // with ENOTDIR, which the message must name at its end.
        QFile blocker(m_state.path() + QStringLiteral("/Belvarn"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        TPanelFolder folder;
        folder.Touch("01_a.txt");
        ShowFolder(folder);
        QString text;
        auto* poll = new QTimer(this);
        // A message box holds up whoever opened it until it is answered. The timer goes on firing
        // in the box's own event loop, so it can read the text and close the box.
        connect(poll, &QTimer::timeout, this, [poll, &text] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // No box yet: look again at the next tick, 10 ms later.
            if (box == nullptr)
                return;
            // Stopped before the box is answered, so that no later tick takes another one.
            // deleteLater() is used because the timer is still sending its signal.
            poll->stop();
            poll->deleteLater();
            text = box->text();
            box->accept();
        });
        poll->start(10);
        RemoveThreeFromAll();
        QTest::mouseClick(Control<QToolButton>("ExecuteBtn"), Qt::LeftButton);
        // The record is written on the run's thread: the box comes once the run has ended.
        QTRY_VERIFY(!text.isEmpty());
        QVERIFY2(text.startsWith(QStringLiteral("The run was not started: it cannot be recorded "
                                                "for Undo in ")),
                 qPrintable(text));
        QVERIFY(text.endsWith(QString::fromLocal8Bit(std::strerror(ENOTDIR))));
        // The record comes before the first rename, so without it the file keeps its old name.
        QCOMPARE(FilesOnDisk(folder.Path()), TNames{"01_a.txt"});
        // The window is given back: the next Execute is taken.
        QTRY_VERIFY(!m_form->findChild<quavine::TChangeRunner*>()->Running());
        QVERIFY(Control<QToolButton>("ExecuteBtn")->isEnabled());
    }

    void aHistoryOthersMayWriteInIsNotUsedAfterTheQuestion()
    {
        TPanelFolder folder;
        // Two prefixes for two runs: the first makes "01_a.txt" of it, the one without a record
        // then "a.txt".
        folder.Touch("01_01_a.txt");
        ShowFolder(folder);
        RemoveThreeFromAll();
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        QVERIFY(Control<QToolButton>("UndoBtn")->isEnabled());
        // The history's mode is changed with no form open, so the next form meets it on its start.
        m_form.reset();
        // Whoever may write in the folder could have written the run's record.
        const QString history = m_state.path() + QStringLiteral("/Belvarn/Quavine");
        QCOMPARE(::chmod(QFile::encodeName(history).constData(), 0777), 0);
        // Noted now to show at the end that the run without Undo added no record.
        const QStringList records = QDir(history).entryList(QDir::Files, QDir::Name);
        // No comes first: it closes the window and changes no file, so the round with Yes starts
        // from the same folder and history.
        for (const bool goOn : {false, true}) {
            QString question;
            auto* poll = new QTimer(this);
            connect(poll, &QTimer::timeout, this, [poll, &question, goOn] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box == nullptr)
                    return;
                poll->stop();
                poll->deleteLater();
                question = box->text();
                box->button(goOn ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            // Started before the form is made, so that the question is answered however early it
            // comes.
            poll->start(10);
            m_form = std::make_unique<TMainForm>();
            m_form->show();
            QTRY_VERIFY(!question.isEmpty());
            QCOMPARE(question, QStringLiteral("Quavine does not use its run history in %1: other "
                                              "users may write in %1.\n\nGo on without Undo "
                                              "for this session?")
                                   .arg(history));
            if (!goOn) {
                // Declining closes the whole window, not just the question.
                QTRY_VERIFY(!m_form->isVisible());
                continue;
            }
            // The run it offered before is not offered; runs go on, without a record.
            QVERIFY(!Control<QToolButton>("UndoBtn")->isEnabled());
            ShowFolder(folder);
            RemoveThreeFromAll();
            QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
            QCOMPARE(FilesOnDisk(folder.Path()), TNames{"a.txt"});
            // The same names as before: nothing was added and the old record was not removed
            // either.
            QCOMPARE(QDir(history).entryList(QDir::Files, QDir::Name), records);
            QVERIFY(!Control<QToolButton>("UndoBtn")->isEnabled());
        }
    }

    void questionNamesTheRunItsSizeAndItsTime_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<QString>("expected");
        // The count is written with a separator for thousands, 1000 as "1,000". The row for
        // yesterday has the singular "1 file".
        QTest::newRow("today") << 3 << 1000 << 0
                               << "Undo Rename of 1,000 files in /home/me/Photos, made today at "
                                  "10:42?";
        QTest::newRow("yesterday")
            << 0 << 1 << 1 << "Undo Insert of 1 file in /home/me/Photos, made yesterday at 10:42?";
        // The empty text sends this row to the comparison of its own in the test. 400 days before
        // 16 December 2026 is 11 November 2025: 365 lead to 16 December 2025, 35 more to November.
        QTest::newRow("earlier") << 5 << 2 << 400 << "";
    }

    void questionNamesTheRunItsSizeAndItsTime()
    {
        QFETCH(int, operation);
        QFETCH(int, count);
        QFETCH(int, daysAgo);
        QFETCH(QString, expected);
        // The present is a fixed value handed to Question(), so "today" and "yesterday" do not
        // depend on the day the test runs.
        const QDateTime now(QDate(2026, 12, 16), QTime(18, 0));
        quavine::TJournalRecord record;
        record.Header.Operation = operation;
        record.Header.Folder = "/home/me/Photos";
        // Made from a local time, so that the question shows 10:42 in whatever time zone the test
        // runs.
        record.Header.Time =
            QDateTime(now.date().addDays(-daysAgo), QTime(10, 42)).toSecsSinceEpoch();
        record.DoneCount = static_cast<std::size_t>(count);
        record.State = quavine::TRecordState::rsClosed;
        const QString question =
            TUndoController::Question({record, quavine::LeftToUndo(record, {})}, now);
        if (expected.isEmpty())
            QCOMPARE(question, QStringLiteral("Undo Copy of 2 files in /home/me/Photos, made on "
                                              "11 November 2025 at 10:42?"));
        else
            QCOMPARE(question, expected);
    }

    void questionOfARunCutShortNamesWhatItPlanned()
    {
        // Killed before its first outcome was recorded: twelve copies planned, none recorded.
        const QDateTime now(QDate(2026, 12, 16), QTime(18, 0));
        quavine::TJournalRecord record;
        record.Header.Operation = quavine::opCopy;
        record.Header.Folder = "/home/me/Photos";
        record.Header.Time = QDateTime(now.date(), QTime(10, 42)).toSecsSinceEpoch();
        // 13 entries less 1 refused give the 12 of the question. DoneCount is left unset, as no
        // outcome was recorded; the plan has to stand in for it.
        record.EntryCount = 13;
        record.RefusedCount = 1;
        record.State = quavine::TRecordState::rsInterrupted;
        QVERIFY(
            TUndoController::Question({record, quavine::LeftToUndo(record, {})}, now)
                .startsWith(QStringLiteral("Undo Copy of 12 files in /home/me/Photos, cut short, "
                                           "made today at 10:42?")));
    }

    void anUndoGoesAsARunWithProgressAndStops_data()
    {
        // Both rows go through the same undo and differ only in how it is stopped.
        QTest::addColumn<bool>("escape");
        QTest::newRow("Stop") << false;
        QTest::newRow("Escape") << true;
    }

    void anUndoGoesAsARunWithProgressAndStops()
    {
        QFETCH(bool, escape);
        // With 2 ms for each rename the whole undo takes at least 3 seconds, time enough to see
        // progress and stop it.
        constexpr int Count = 1500;
        TPanelFolder folder;
        TNames before;
        for (int i = 0; i < Count; ++i) {
            // Starting at 10000 gives each number five digits, so order by name is order by
            // number. The run cuts "ab_" and leaves "10000.txt" to "11499.txt".
            before.push_back("ab_" + std::to_string(10000 + i) + ".txt");
            folder.Touch(before.back());
        }
        ShowFolder(folder);
        RemoveThreeFromAll();
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        // Replaced after the run, so only the undo gets this layer. It makes the system's own
        // calls but for the one that renames.
        Undo()->MakeLayer = [] {
            quavine::TPosixCalls calls = quavine::TPosixCalls::System();
            calls.Renameat2 = &SlowRenameat2;
            return std::make_unique<quavine::TPosixFileSystem>(calls);
        };
        SlowRenames = true;

        QTest::mouseClick(Control<QToolButton>("UndoBtn"), Qt::LeftButton);
        // The question comes once the history is read, off the window's thread.
        QTRY_COMPARE(m_asked.size(), 1);
        // The window goes on while the undo does: the first panel counts it up.
        const QRegularExpression progress(QStringLiteral("^Undoing ([0-9,]+) of 1,500$"));
        QTRY_VERIFY2_WITH_TIMEOUT(progress.match(Summary()).hasMatch(), qPrintable(Summary()),
                                  10000);
        // A second, different count has to follow this one: the panel moves on and does not just
        // show a first number.
        const QString first = Summary();
        QTRY_VERIFY2_WITH_TIMEOUT(Summary() != first && progress.match(Summary()).hasMatch(),
                                  qPrintable(Summary()), 10000);
        auto* stop = Control<QToolButton>("StopBtn");
        // While the undo goes on, Stop is on show and Execute is hidden.
        QVERIFY(stop->isVisible() && stop->isEnabled());
        QVERIFY(!Control<QToolButton>("ExecuteBtn")->isVisible());
        if (escape)
            QTest::keyClick(Files(), Qt::Key_Escape);
        else
            QTest::mouseClick(stop, Qt::LeftButton);
        // "Undoing" turns to "Undone" when the undo has ended, so this waits for the renames under
        // way to finish.
        QTRY_VERIFY2_WITH_TIMEOUT(Summary().startsWith(QStringLiteral("Undone ")),
                                  qPrintable(Summary()), 10000);
        // Off again, so that the second undo below goes at full speed.
        SlowRenames = false;
        QVERIFY2(Summary().endsWith(QStringLiteral(" \u00b7 0 kept \u00b7 stopped")),
                 qPrintable(Summary()));
        QTRY_VERIFY(Control<QToolButton>("ExecuteBtn")->isVisible());
        const TNames halfway = FilesOnDisk(folder.Path());
        // Names that have their "ab_" back are the ones the undo reached.
        const auto putBack = std::count_if(halfway.begin(), halfway.end(), [](const auto& name) {
            return name.starts_with("ab_");
        });
        // Some but not all: an undo that had run to its end before the stop would prove nothing.
        QVERIFY2(putBack > 0 && putBack < Count, qPrintable(QString::number(putBack)));
        // The panel must agree with the disk. After 212 files it reads "Undone 212 · 0 kept ·
        // stopped".
        QCOMPARE(Summary(), QStringLiteral("Undone %1 \u00b7 0 kept \u00b7 stopped")
                                .arg(QLocale(QLocale::English).toString(qlonglong(putBack))));

        // What the stopped undo did not reach is still the run's to undo, and the button and
        // the question count only that.
        const QString rest = QLocale(QLocale::English).toString(qlonglong(Count - putBack));
        // With 212 put back, 1,288 of the 1,500 are left, and that number has to be in both the
        // tip and the question.
        const QString left = QStringLiteral("Undo Remove of %1 files in ").arg(rest);
        auto* undo = Control<QToolButton>("UndoBtn");
        QVERIFY(undo->isEnabled());
        QVERIFY2(undo->toolTip().startsWith(left), qPrintable(undo->toolTip()));
        Files()->setFocus();
        QVERIFY(UndoAndWait([this] { QTest::keyClick(Files(), Qt::Key_Z, Qt::ControlModifier); }));
        QCOMPARE(m_asked.size(), 2);
        QVERIFY2(m_asked.last().startsWith(left), qPrintable(m_asked.last()));
        QCOMPARE(FilesOnDisk(folder.Path()), before);
        // The second undo counts only its own files, so both numbers are the rest and not 1,500.
        QCOMPARE(Summary(), QStringLiteral("Undone %1 of %1 \u00b7 0 kept").arg(rest));
        QVERIFY(!Control<QToolButton>("UndoBtn")->isEnabled());
        QVERIFY(m_told.isEmpty());
    }

    void anUndoThatCannotBeRecordedTouchesNothingAndSaysWhy()
    {
        // The history on a small file system of its own, filled up between the run and its undo.
        const QString history = m_state.path() + QStringLiteral("/Belvarn");
        // The mount point has to exist first, and the mount has to be in place before the run
        // writes its record there.
        QVERIFY(QDir().mkpath(history));
        const QByteArray mountPoint = QFile::encodeName(history);
        // Mounting needs rights that a test run often lacks; the test is then skipped and does not
        // fail. The 64 KB limit lets the space be used up quickly.
        if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs as the history's folder: ") +
                             QString::fromLocal8Bit(std::strerror(errno))));
        // Unmounts however the test ends, a failed check included. MNT_DETACH works even while the
        // form still has files open there, and the next init() can then remove the state folder.
        struct TUnmount
        {
            QByteArray Path;
            ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
        } const unmount{mountPoint};

        TPanelFolder folder;
        for (const char* name : {"01_a.txt", "02_b.txt", "03_c.txt"})
            folder.Touch(name);
        ShowFolder(folder);
        RemoveThreeFromAll();
        QVERIFY(quavine::test::ClickExecuteAndWait(*m_form));
        const TNames renamed{"a.txt", "b.txt", "c.txt"};
        QCOMPARE(FilesOnDisk(folder.Path()), renamed);
        // Noted after the run and before the undo, to show later that the undo left no file
        // behind.
        const QStringList recordsBefore =
            QDir(history + QStringLiteral("/Quavine")).entryList(QDir::Files, QDir::Name);
        {
            // In a block of its own, so that the file is closed before the undo starts.
            std::ofstream filler((mountPoint + "/filler").toStdString(), std::ios::binary);
            const std::string block(4096, 'f');
            // The condition does the work. Flushing after each 4096 bytes sends them to the file
            // system at once, so the loop ends at the first block that no longer fits.
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) &&
                   filler.flush()) {
            }
        }

        QVERIFY(UndoAndWait(
            [this] { QTest::mouseClick(Control<QToolButton>("UndoBtn"), Qt::LeftButton); }));
        QCOMPARE(m_asked.size(), 1);
        // Recording comes before renaming: with no room for the record, no file has moved.
        QCOMPARE(FilesOnDisk(folder.Path()), renamed);
        QCOMPARE(m_told.size(), 1);
        // The message ends with the system's reason, here that no space is left.
        QVERIFY2(m_told.first().startsWith(QStringLiteral("Nothing was undone: the undo cannot be "
                                                          "recorded in ")) &&
                     m_told.first().endsWith(quavine::ErrorWords(ENOSPC)),
                 qPrintable(m_told.first()));
        // No half record of the undo is left, and the run is still the one offered.
        QCOMPARE(QDir(history + QStringLiteral("/Quavine")).entryList(QDir::Files, QDir::Name),
                 recordsBefore);
        auto* undo = Control<QToolButton>("UndoBtn");
        QVERIFY(undo->isEnabled());
        QVERIFY2(undo->toolTip().startsWith(QStringLiteral("Undo Remove of 3 files in ")),
                 qPrintable(undo->toolTip()));
    }

    void trashTakesAFileByItsBytes()
    {
        TPanelFolder folder;
        // The byte FF cannot occur in UTF-8, so a name that passed through a QString on its way
        // would not come out the same.
        const std::string name = "copy \xff.bin";
        folder.Touch(name);
        // The trash gets the open folder and its path: the path is what the info file records.
        const quavine::TFd held(::open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY));
        quavine::TDesktopTrash trash;
        // The answer is 0 or an errno value, as the ENOENT further down shows.
        QCOMPARE(trash.MoveToTrash(held.Get(), folder.Path(), name), 0);
        QVERIFY(FilesOnDisk(folder.Path()).empty());
        // The desktop trash lies under XDG_DATA_HOME: the files in "files", and for each a
        // description of the same name in "info".
        const std::string bin = QFile::encodeName(m_data.path()).toStdString() + "/Trash";
        QCOMPARE(FilesOnDisk(bin + "/files"), TNames{name});
        // What lets a file manager put it back: where it was, its bytes escaped.
        // QFile cannot open a name that is not UTF-8.
        std::ifstream info(bin + "/info/" + name + ".trashinfo", std::ios::binary);
        QVERIFY(info.good());
        const QByteArray text = QByteArray::fromStdString(
            std::string(std::istreambuf_iterator<char>(info), std::istreambuf_iterator<char>()));
        // The space becomes %20 and the byte FF becomes %FF. Of the date only the century is
        // compared, since the rest changes with the clock.
        QVERIFY2(text.startsWith("[Trash Info]\nPath=" +
                                 QByteArray::fromStdString(quavine::TrashInfoPath(folder.Path())) +
                                 "/copy%20%FF.bin\nDeletionDate=20"),
                 text.constData());
        // A second file of the name takes another name in the trash.
        folder.Touch(name);
        QCOMPARE(trash.MoveToTrash(held.Get(), folder.Path(), name), 0);
        QCOMPARE(FilesOnDisk(bin + "/files"), (TNames{name, name + ".2"}));
        // The file has gone by now, so there is nothing to move. The check after it shows that the
        // failed call left no third info file.
        QCOMPARE(trash.MoveToTrash(held.Get(), folder.Path(), name), ENOENT);
        QCOMPARE(FilesOnDisk(bin + "/info"), (TNames{name + ".2.trashinfo", name + ".trashinfo"}));
        // QTemporaryDir cannot remove a name that is not UTF-8.
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(m_data.path()).toStdString() + "/Trash",
                                    ignored);
    }
};

QTEST_MAIN(UndoWindowTest)
#include "UndoWindowTest.moc"
