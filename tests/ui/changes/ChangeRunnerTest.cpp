// The runner of runs and undos on its own, without the window.

#include "ui/changes/ChangeRunner.h"

#include "engine/fs/PosixFileSystem.h"
#include "engine/history/Journal.h"
#include "tests/ui/fixtures/PanelFixtures.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

using quavine::TChangeRunner;
using quavine::TJournal;
using quavine::TPosixFileSystem;
using quavine::TRunRequest;
using quavine::test_support::TPanelFolder;

namespace {

/// Insert "x" before the name of each file given, every one selected.
TRunRequest InsertX(const std::string& folder,
                    std::shared_ptr<const std::vector<std::string>> names)
{
    TRunRequest request;
    request.Input.Folder = folder;
    request.Input.Selected.assign(names->size(), 1);
    request.Input.Names = std::move(names);
    request.Input.Operation = quavine::opInsert;
    request.Input.Parameters = quavine::FirstRunParameters();
    // A literal assigned here trips GCC 12's false -Wrestrict alarm at -O2.
    request.Input.Parameters.InsertString.assign(1, 'x');
    return request;
}

} // namespace

class ChangeRunnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theLastRunsNamesAreFreedOffTheWindowsThread()
    {
        // A run's names may be the last reference to a listing of a million files; freeing it at
        // the next Execute stalled the window for as long as that takes.
        const TPanelFolder folder;
        const TPanelFolder state;
        folder.Touch("a.txt");
        TPosixFileSystem shown;
        QCOMPARE(shown.ListFolder(folder.Path()).Error(), 0);
        TChangeRunner run(TJournal(state.Path()));
        QSignalSpy finished(&run, &TChangeRunner::Finished);

        std::atomic<bool> freed{false};
        std::atomic<QThread*> freedOn{nullptr};
        auto* const listing = new std::vector<std::string>{"a.txt"};
        std::shared_ptr<const std::vector<std::string>> names(
            listing, [&freed, &freedOn](const std::vector<std::string>* gone) {
                freedOn.store(QThread::currentThread());
                delete gone;
                freed.store(true);
            });
        QVERIFY(run.Start(InsertX(folder.Path(), std::move(names)), shown));
        QVERIFY(finished.wait(10000));
        QVERIFY(::access((folder / "xa.txt").c_str(), F_OK) == 0);
        QVERIFY(!freed.load()); // the request is the controller's until the next run

        QCOMPARE(shown.ListFolder(folder.Path()).Error(), 0);
        const auto next =
            std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"xa.txt"});
        QVERIFY(run.Start(InsertX(folder.Path(), next), shown));
        QVERIFY(finished.wait(10000));
        QTRY_VERIFY_WITH_TIMEOUT(freed.load(), 10000);
        QVERIFY(freedOn.load() != QThread::currentThread());
        // The request of the run going on or last ended is still there to read.
        QCOMPARE(run.Request().Input.Names, next);
        QVERIFY(::access((folder / "xxa.txt").c_str(), F_OK) == 0);
    }
};

QTEST_MAIN(ChangeRunnerTest)
#include "ChangeRunnerTest.moc"
