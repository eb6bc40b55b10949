// Selecting files by a pattern (Ctrl+S, the keypad's "+" and "-" in the file list) and files and
// folders dropped on the window, through the window as a user reaches them.

#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "tests/ui/fixtures/RunFixtures.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using quavine::TFileListView;
using quavine::TMainForm;
using quavine::test_support::TPanelFolder;

namespace {

using TNames = std::vector<std::string>;

/// Answers the next box that asks for a text: types `answer` and presses Enter, or Escape when
/// `answer` is empty; keeps the question.
class TAnswer
{
public:
    // Has to stand before the key that opens the box: the key call does not return while the box
    // is open, so only a timer that is already running can answer from inside the box's event
    // loop.
    explicit TAnswer(QString answer) : m_answer(std::move(answer))
    {
        // With the timer as the context object, the connection ends together with the timer, so
        // the captured this is never used after the object is gone.
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // No box yet, a modal widget that is no dialog, or one not shown yet: the timer goes
            // on and looks again at the next tick.
            if (box == nullptr || !box->isVisible())
                return;
            // Stopped before any key is sent, so one object answers one box and a tick during the
            // key handling cannot answer a second.
            m_poll.stop();
            // The label texts are joined without a separator, so comparing the whole question
            // works when just one label of the box has text.
            for (const QLabel* label : box->findChildren<QLabel*>())
                Question += label->text();
            auto* field = box->findChild<QLineEdit*>();
            // A box without a text field is closed with Escape too; otherwise it would stay open
            // and hold up the test.
            if (field == nullptr || m_answer.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            field->setText(m_answer);
            QTest::keyClick(field, Qt::Key_Return);
        });
        m_poll.start(5);
    }

    // Stays empty until a box has been found, which lets a test tell "no box came" from
    // "cancelled".
    QString Question;

private:
    QString m_answer;
    // Declared last, so destroyed first: if no box came, polling ends with the object and a later
    // box is not answered by mistake.
    QTimer m_poll;
};

} // namespace

// Drives a real main window with key, drag and drop events and reads the outcome back from the
// file list and the status panels. Each test gets a new window from init(), built after the stored
// settings were deleted, so tests do not depend on each other's order. Within a test the steps
// build on each other: the selection left by one is the starting point of the next.
class PatternAndDropTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, and so across all tests; init() clears only the subfolder
    // in it.
    QTemporaryDir m_config;
    // Set between init() and cleanup() only; the helpers below dereference it without a check.
    std::unique_ptr<TMainForm> m_form;

    TFileListView* Files() const { return quavine::test::Control<TFileListView>(*m_form, "Files"); }
    QString Panel(const char* name) const
    {
        return quavine::test::Control<QLabel>(*m_form, name)->text();
    }

    /// The names selected, sorted bytewise.
    TNames Selected() const
    {
        // The flags and the names run in parallel: flag i belongs to name i. The bytewise sort
        // puts capitals before small letters, so "IMG_3.png" comes before "img_2.JPG", and
        // expected lists have to be written in that order.
        TNames names;
        const std::vector<std::uint8_t> flags = Files()->SelectedFlags();
        const auto all = Files()->Names();
        for (std::size_t i = 0; i < flags.size(); ++i)
            if (flags[i] != 0)
                names.push_back(all[i]);
        std::sort(names.begin(), names.end());
        return names;
    }

    // A failed comparison returns from this helper only, not from the calling test, which goes on
    // to its own checks. The events are processed so that work queued by the folder change is done
    // before the caller reads the list.
    void Show(const TPanelFolder& folder)
    {
        QCOMPARE(quavine::test::Control<quavine::TFolderList>(*m_form, "Directory")
                     ->SetFolder(folder.Path()),
                 0);
        QCoreApplication::processEvents();
    }

    /// Drops the paths on the window as a file manager does; whether the window took them.
    bool Drop(const QStringList& paths)
    {
        // May live on the stack although the events hold just a pointer to it: sendEvent() returns
        // after the event has been handled.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        const QPoint at = m_form->rect().center();
        // Both events go straight to the window itself, whichever child widget lies at its centre.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_form.get(), &enter);
        // Qt sends no drop to a widget that refused the drag on entry, so a refusal ends it here
        // as well.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_form.get(), &drop);
        return drop.isAccepted();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        // Set once, before init() builds the first window, and in force for the rest of the
        // process.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void init()
    {
        // Also true when the folder does not exist, as before the first test, so this fails only
        // when something could not be deleted.
        QVERIFY(QDir(m_config.path() + QStringLiteral("/Belvarn")).removeRecursively());
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        // Keyboard focus and shortcuts need an active window, so no test starts before it is.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    // The window goes before the next init() clears the settings, so whatever it writes on its way
    // out cannot reach the next test.
    void cleanup() { m_form.reset(); }

    void patternsAddToTheSelectionAndTakeFromIt()
    {
        TPanelFolder folder;
        for (const char* name :
             {"+plus.txt", "-minus.txt", "IMG_1.jpg", "img_2.JPG", "IMG_3.png", "notes.txt"})
            folder.Touch(name);
        Show(folder);
        Files()->setFocus();

        {
            // Ctrl+S from anywhere in the window; letter case ignored, patterns split at ";".
            TAnswer answer(QStringLiteral("img_*.jpg; notes.*"));
            QTest::keyClick(quavine::test::Control<QWidget>(*m_form, "TreeView"), Qt::Key_S,
                            Qt::ControlModifier);
            QCOMPARE(answer.Question, QStringLiteral("Select files matching:"));
        }
        // "img_*.jpg" takes IMG_1.jpg and img_2.JPG but not the .png. The second pattern follows a
        // blank after the ";", which must not count as part of it, or notes.txt would be missing
        // here.
        QCOMPARE(Selected(), (TNames{"IMG_1.jpg", "img_2.JPG", "notes.txt"}));
        QCOMPARE(Panel("StatusPanel1"), QStringLiteral("Selected: 3"));

        {
            // The keypad's "+" adds to the selection: "?" and a set.
            TAnswer answer(QStringLiteral("IMG_?.[p]ng"));
            QTest::keyClick(Files(), Qt::Key_Plus, Qt::KeypadModifier);
        }
        // "?" stands for the "3" and "[p]" for the "p", so only IMG_3.png is new; the three
        // selected before stay.
        QCOMPARE(Selected(), (TNames{"IMG_1.jpg", "IMG_3.png", "img_2.JPG", "notes.txt"}));
        {
            // The keypad's "-" takes out.
            TAnswer answer(QStringLiteral("*.JPG"));
            QTest::keyClick(Files(), Qt::Key_Minus, Qt::KeypadModifier);
            QCOMPARE(answer.Question, QStringLiteral("Deselect files matching:"));
        }
        // Of the four selected, "*.JPG" takes out IMG_1.jpg and img_2.JPG whatever their letter
        // case, which leaves two.
        QCOMPARE(Selected(), (TNames{"IMG_3.png", "notes.txt"}));
        QCOMPARE(Panel("StatusPanel1"), QStringLiteral("Selected: 2"));

        // Cancelled, nothing changes: the list's type-to-find never took the keys for the names
        // that begin with them.
        for (const Qt::Key key : {Qt::Key_Plus, Qt::Key_Minus}) {
            // An empty answer makes TAnswer press Escape.
            TAnswer answer({});
            QTest::keyClick(Files(), key, Qt::KeypadModifier);
            // Without this check, a key that opened no box would leave the selection unchanged
            // too, and the comparison below would still pass.
            QVERIFY(!answer.Question.isEmpty());
        }
        QCOMPARE(Selected(), (TNames{"IMG_3.png", "notes.txt"}));
    }

    void aPatternTellsWhatItMatchedAndShowsTheFirstFileSelected()
    {
        TPanelFolder folder;
        // Gives a100.txt to a179.txt, all with three digits, so that byte order is also number
        // order and the z files come after them.
        for (int i = 0; i < 80; ++i)
            folder.Touch("a" + std::to_string(100 + i) + ".txt");
        for (const char* name : {"z1.png", "z2.png"})
            folder.Touch(name);
        Show(folder);
        Files()->setFocus();
        QScrollBar& scroll = *Files()->verticalScrollBar();
        QVERIFY2(scroll.maximum() > 0, "the list must be longer than its view");
        auto* panel = quavine::test::Control<QLabel>(*m_form, "StatusPanel0");
        // Uses the place of the name in Names() as its row in the model. The whole cell has to lie
        // inside the viewport; a partly visible row does not count.
        const auto inView = [this](const std::string& name) {
            const auto names = Files()->Names();
            const auto at = std::find(names.begin(), names.end(), name);
            const QRect row = Files()->visualRect(
                Files()->model()->index(static_cast<int>(at - names.begin()), 0));
            return Files()->viewport()->rect().contains(row);
        };
        const auto say = [&](const QString& pattern, Qt::Key key, Qt::KeyboardModifier modifier) {
            // The box just answered leaves the window to be made active again.
            m_form->activateWindow();
            (void)QTest::qWaitForWindowActive(m_form.get());
            // Lives until the key call below has returned, by which time the box has been answered
            // and closed.
            TAnswer answer(pattern);
            // Ctrl+S goes to the window, the keypad keys to the list, which handles them itself or
            // passes them on.
            QTest::keyClick(key == Qt::Key_S ? static_cast<QWidget*>(m_form.get()) : Files(), key,
                            modifier);
        };

        // The cases run in this order on one selection, so each expected list is the total after
        // all steps so far: 2, 2, 3, 1 and 1 files.
        const struct
        {
            QString Pattern;
            Qt::Key Key;
            Qt::KeyboardModifier Modifier;
            // The beginning of the panel's text only; other text may follow it.
            QString Told;
            TNames Selected;
            const char* Shown; ///< the file brought into view, or none when the view stays
        } cases[] = {
            {QStringLiteral("*.png"),
             Qt::Key_S,
             Qt::ControlModifier,
             QStringLiteral("2 files matching \u201c*.png\u201d selected"),
             {"z1.png", "z2.png"},
             "z1.png"},
            {QStringLiteral("*.gif"),
             Qt::Key_S,
             Qt::ControlModifier,
             QStringLiteral("No file matches \u201c*.gif\u201d"),
             {"z1.png", "z2.png"},
             nullptr},
            {QStringLiteral("a100.*"),
             Qt::Key_Plus,
             Qt::KeypadModifier,
             QStringLiteral("1 file matching \u201ca100.*\u201d selected"),
             {"a100.txt", "z1.png", "z2.png"},
             "a100.txt"},
            {QStringLiteral("z?.png"),
             Qt::Key_Minus,
             Qt::KeypadModifier,
             QStringLiteral("2 files matching \u201cz?.png\u201d deselected"),
             {"a100.txt"},
             "a100.txt"},
            {QStringLiteral("*.jpg"),
             Qt::Key_Minus,
             Qt::KeypadModifier,
             QStringLiteral("No file matches \u201c*.jpg\u201d"),
             {"a100.txt"},
             nullptr},
        };
        for (const auto& c : cases) {
            // Away from where the pattern's files are.
            scroll.setValue(c.Key == Qt::Key_Plus || c.Key == Qt::Key_Minus ? scroll.maximum() : 0);
            // Read back instead of computed, as the value to compare with when the view must not
            // move.
            const int before = scroll.value();
            say(c.Pattern, c.Key, c.Modifier);
            QCOMPARE(Selected(), c.Selected);
            // In front of the plan's line, and whole in the tip however narrow the panel is.
            QTRY_VERIFY2(panel->text().startsWith(c.Told), qPrintable(panel->text()));
            QCOMPARE(panel->toolTip(), panel->text());
            // A pattern that matches nothing has no file to show, and the scroll position must
            // then be exactly the old one.
            if (c.Shown != nullptr)
                QVERIFY2(inView(c.Shown), c.Shown);
            else
                QCOMPARE(scroll.value(), before);
        }

        // Told until the selection changes again; Ctrl+A and the keypad's "*" leave the view.
        for (const Qt::Key key : {Qt::Key_A, Qt::Key_Asterisk}) {
            // From the middle, a jump to either end would show.
            scroll.setValue(scroll.maximum() / 2);
            QTest::keyClick(Files(), key,
                            key == Qt::Key_A ? Qt::ControlModifier : Qt::KeypadModifier);
            QCOMPARE(scroll.value(), scroll.maximum() / 2);
            // Both wordings, "matching" and "No file matches", contain "match", so its absence
            // means that the message is gone.
            QTRY_VERIFY2(!panel->text().contains(QStringLiteral("match")),
                         qPrintable(panel->text()));
        }
    }

    void droppedFilesOpenTheirFolderWithExactlyThemSelected()
    {
        TPanelFolder shown;
        shown.Touch("other.txt");
        Show(shown);
        TPanelFolder photos;
        // Three files, of which two are dropped: b.jpg would give away a selection of the whole
        // folder.
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            photos.Touch(name);
        photos.MakeFolder("inner");
        const QString at = QString::fromStdString(photos.Path()) + u'/';

        QVERIFY(Drop({at + QStringLiteral("c.jpg"), at + QStringLiteral("a.jpg")}));
        // Waited for, since the folder may open only after the drop event has been handled.
        QTRY_COMPARE(Files()->Folder(), photos.Path());
        QCOMPARE(Selected(), (TNames{"a.jpg", "c.jpg"}));
        QCOMPARE(Panel("StatusPanel1"), QStringLiteral("Selected: 2"));

        // A folder opens with nothing selected.
        QVERIFY(Drop({at + QStringLiteral("inner")}));
        QTRY_COMPARE(Files()->Folder(), photos.Path() + "/inner");
        QCOMPARE(Selected(), TNames{});

        // Files of another folder are left out and named, as on the command line.
        quavine::test::TBoxCatcher boxes;
        // The two paths lie in different folders; the one named first, with b.jpg, decides which
        // folder opens. The catcher is in place before the drop, as the box may appear while it is
        // being handled.
        QVERIFY(Drop({at + QStringLiteral("b.jpg"),
                      QString::fromStdString(shown.Path()) + QStringLiteral("/other.txt")}));
        QTRY_COMPARE(Files()->Folder(), photos.Path());
        QCOMPARE(Selected(), TNames{"b.jpg"});
        // Exactly one box for the whole drop, waited for like the folder.
        QTRY_COMPARE(boxes.Texts.size(), 1);
        QCOMPARE(boxes.Texts.first(),
                 QStringLiteral("Only one folder is shown at a time; left out:\n%1/other.txt")
                     .arg(QString::fromStdString(shown.Path())));
    }
};

// Supplies main() with a QApplication. The moc output is included after it because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(PatternAndDropTest)
#include "PatternAndDropTest.moc"
