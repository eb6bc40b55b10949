// The run session on its own, over the window's parts: when a run may start, and what it waits
// for before its report.

#include "ui/run/RunSession.h"

#include "engine/fs/PosixFileSystem.h"
#include "engine/names/Parameters.h"
#include "engine/tags/TagReader.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "ui/changes/ChangeRunner.h"
#include "ui/history/UndoController.h"
#include "ui/order/ListOrder.h"
#include "ui/run/RunDisplay.h"
#include "ui/tags/TagController.h"
#include "ui/widgets/FileListView.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using quavine::TRunSession;
using quavine::TRunStage;
using quavine::test_support::FilesOnDisk;
using quavine::test_support::TPanelFolder;

namespace {

using TNames = std::vector<std::string>;

// Lists the real folder once the gate is open.
class TGatedFileSystem final : public quavine::TFileSystem
{
public:
    quavine::TExpected<quavine::TListing> ListFolder(const std::string& folder) override
    {
        {
            // The wait needs a unique_lock: it gives the mutex up while it sleeps, so that SetGate
            // can take it and open the gate.
            std::unique_lock lock(m_lock);
            // An open gate lets the caller straight through. A spurious wake, or a notify for a
            // gate just shut, finds the predicate false and sleeps on.
            m_open.wait(lock, [this] { return m_gateOpen; });
        }
        // The inner block has let the lock go by now, so SetGate never waits for a folder being
        // read. Shutting the gate holds back only the listings that have not passed it yet.
        return m_system.ListFolder(folder);
    }
    // Only listing is gated. Renaming, copying and status calls go straight to the real system,
    // gate open or shut.
    quavine::TChangeResult Rename(const std::string& folder, const std::string& from,
                                  const std::string& to) override
    {
        return m_system.Rename(folder, from, to);
    }
    quavine::TChangeResult Copy(const std::string& folder, const std::string& from,
                                const std::string& to) override
    {
        return m_system.Copy(folder, from, to);
    }
    int Status(const std::string& folder, const std::string& name,
               quavine::TFileStatus& status) override
    {
        return m_system.Status(folder, name, status);
    }
    void SetGate(bool open)
    {
        {
            const std::lock_guard lock(m_lock);
            m_gateOpen = open;
        }
        // Told after the lock is released, so that a woken thread does not run straight into a
        // mutex still held here.
        m_open.notify_all();
    }

private:
    quavine::TPosixFileSystem m_system;
    std::mutex m_lock;
    std::condition_variable m_open;
    // Open at first, so that the test's SetFolder gets its listing before the gate is shut.
    bool m_gateOpen = true;
};

class TNoTags final : public quavine::TTagReader
{
public:
    quavine::TTagRead Read(int, const std::string&, const quavine::TTagWants&) const override
    {
        // Empty tags marked as done: a file counts as read at once, and its descriptor is never
        // touched.
        quavine::TTagRead read;
        read.Done = true;
        return read;
    }
};

/// The parts a run goes through, without the main window.
struct TParts
{
    explicit TParts(const std::string& state)
        : Execute(&Window), Panel(&Window), Files(&Window),
          Tags(std::make_shared<const TNoTags>(), &Window), Order(Files, Tags, &Window),
          Runner(quavine::TJournal(state), &Window), Display(Window, Execute, Panel, Runner),
          Undo(Window, state), Session({Window, Files, Shown, Tags, Order, Runner, Display, Undo},
                                       [this](QString& waiting) {
                                           // An insert needs no tags, so there is no reading for
                                           // the run to wait for.
                                           waiting.clear();
                                           quavine::TRunInput input;
                                           // Folder, names and selection are taken from the list
                                           // at each call, so a run sees them as they are then,
                                           // not as they were when the parts were built.
                                           input.Folder = Files.Folder();
                                           input.Names = Files.SharedNames();
                                           input.Selected = Files.SelectedFlags();
                                           input.Operation = quavine::opInsert;
                                           input.Parameters = quavine::FirstRunParameters();
                                           // With the other first-run values as they are, the one
                                           // x goes in front: a becomes xa.
                                           input.Parameters.InsertString.assign(1, 'x');
                                           return input;
                                       })
    {
        // Set before any folder is, so that the list's readings all pass the gate.
        Files.SetFileSystem(Listing);
    }
    // A test that fails with the gate shut would otherwise wait for the list's reading forever.
    ~TParts() { Listing.SetGate(true); }
    // The session's callback holds this object's address, and the parts are wired to one another,
    // so a copy would point into the original.
    TParts(const TParts&) = delete;
    TParts& operator=(const TParts&) = delete;

    // Declared first and so destroyed last: the children have left it by then. Otherwise it would
    // delete members that are not on the heap.
    QWidget Window;
    QToolButton Execute;
    QLabel Panel;
    // Declared before the list, so that it outlives a reading still on its way when the parts go.
    TGatedFileSystem Listing;
    quavine::TPosixFileSystem Shown;
    quavine::TFileListView Files;
    quavine::TTagController Tags;
    quavine::TListOrder Order;
    quavine::TChangeRunner Runner;
    quavine::TRunDisplay Display;
    quavine::TUndoController Undo;
    // Last, as it is handed nearly all the parts above, which must be built before it and go after
    // it.
    TRunSession Session;
};

} // namespace

class RunSessionTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The run and the list's reading would share the folder's layer, and the run would number
    // the names the list is about to replace.
    void aRunNeverStartsWhileTheListIsRead()
    {
        const TPanelFolder folder;
        // The journal goes to a folder of its own, so that FilesOnDisk finds only the files under
        // test in the other.
        const TPanelFolder state;
        folder.Touch("a");
        folder.Touch("b");
        TParts parts(state.Path());
        QCOMPARE(parts.Files.SetFolder(folder.Path()), 0);
        // The list reads through the gated system, so this one has not met the folder until it is
        // asked for it here.
        QCOMPARE(parts.Shown.ListFolder(folder.Path()).Error(), 0);
        parts.Files.SelectAll();

        parts.Listing.SetGate(false);
        parts.Files.RereadInBackground();
        // The gate is shut, so the reading cannot end between this check and Execute.
        QVERIFY(parts.Files.Reading());
        // Listening before Execute, so that a run that began and ended quickly would still be
        // counted.
        QSignalSpy finished(&parts.Runner, &quavine::TChangeRunner::Finished);
        parts.Session.Execute();
        QVERIFY(!parts.Runner.Running());
        QCOMPARE(parts.Session.Stage(), TRunStage::Idle);

        // Once the reading is in, nothing started meanwhile has ended either.
        QSignalSpy reread(&parts.Files, &quavine::TFileListView::RereadDone);
        // The spy above is in place before the gate opens, so the signal cannot slip by unheard.
        parts.Listing.SetGate(true);
        QVERIFY(reread.wait(10000));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"a", "b"}));

        // And a run asked for then goes as usual, to its report after the re-read.
        parts.Files.SelectAll();
        QSignalSpy reported(&parts.Session, &TRunSession::ReportReady);
        parts.Session.Execute();
        // The stage has changed by the time Execute returns. The report comes later, while the
        // wait below turns the event loop.
        QCOMPARE(parts.Session.Stage(), TRunStage::Running);
        QVERIFY(reported.wait(10000));
        QCOMPARE(parts.Session.Stage(), TRunStage::Idle);
        QCOMPARE(FilesOnDisk(folder.Path()), (TNames{"xa", "xb"}));
        const auto report = reported.first().first().value<std::shared_ptr<quavine::TPlan>>();
        QCOMPARE(report->Renamed, std::size_t{2});
    }
};

QTEST_MAIN(RunSessionTest)
#include "RunSessionTest.moc"
