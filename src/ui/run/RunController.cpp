#include "ui/run/RunController.h"

#include "engine/fs/PosixFileSystem.h"
#include "engine/outcome/Plan.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <exception>
#include <stop_token>
#include <utility>

namespace quavine {

/// All that the run's thread touches; the window's thread only reads the counts and asks for
/// the stop.
struct TRunController::TState
{
    TRunRequest Request;
    TPosixFileSystem FileSystem;
    std::stop_source Stop;
    std::atomic<std::uint64_t> Total{0};
    std::atomic<std::uint64_t> Done{0};
    std::atomic<std::uint64_t> Refused{0};
    std::atomic<std::uint64_t> Copied{0};
    std::atomic<std::uint64_t> Size{0};
    std::atomic<int> Beeps{0};
    /// An undo, not a run of the plan.
    bool Undoing = false;
};

namespace {

constexpr int ProgressMs = 100;

} // namespace

TRunController::TRunController(TJournal journal, QObject* parent)
    : QObject(parent), m_journal(std::move(journal))
{
    // The run, and the letting go of the last run's state beside it.
    m_pool.setMaxThreadCount(2);
    m_ticker.setInterval(ProgressMs);
    connect(&m_ticker, &QTimer::timeout, this, &TRunController::Tick);
}

TRunController::~TRunController()
{
    // Waits without calling End, so Finished is not emitted from an object being destroyed.
    if (m_running) {
        Stop();
        m_future.waitForFinished();
    }
}

bool TRunController::Start(TRunRequest request, const TPosixFileSystem& shown)
{
    if (m_running)
        return false;
    auto state = std::make_shared<TState>();
    state->Request = std::move(request);
    state->FileSystem.ShareFolder(shown);
    state->FileSystem.SetCopyProgress(
        [raw = state.get()](std::uint64_t copied, std::uint64_t size) {
            raw->Copied.store(copied, std::memory_order_relaxed);
            raw->Size.store(size, std::memory_order_relaxed);
            return !raw->Stop.stop_requested();
        });
    Adopt(state);
    m_journalError = 0;
    Launch(QtConcurrent::run(&m_pool, [state, journal = m_journal]() -> TExpected<TJournalledRun> {
        TState& s = *state;
        const TExecuteInput input = s.Request.Input.View();
        TRunHooks hooks;
        hooks.Beep = [&s] { s.Beeps.fetch_add(1, std::memory_order_relaxed); };
        hooks.Done = [&s](TFileOutcome&& outcome) {
            (outcome.Error == 0 ? s.Done : s.Refused).fetch_add(1, std::memory_order_relaxed);
            s.Size.store(0, std::memory_order_relaxed);
            s.Copied.store(0, std::memory_order_relaxed);
            if (s.Request.Done)
                s.Request.Done(std::move(outcome));
        };
        hooks.Stop = s.Stop.get_token();
        try {
            return RunJournalled(journal, input, s.Request.Inodes, s.FileSystem, hooks,
                                 [&s](std::size_t count) { s.Total.store(count); });
        } catch (const std::exception&) {
            // Out of memory in a hook: the run ends there, with what it did so far; its record
            // is left open, to be found interrupted.
            TJournalledRun run;
            run.Summary.Done = s.Done.load();
            run.Summary.Refused = s.Refused.load();
            run.Summary.Beeps = static_cast<int>(run.Summary.Refused);
            run.Summary.Stopped = true;
            return run;
        }
    }));
    return true;
}

void TRunController::Adopt(std::shared_ptr<TState> state)
{
    // The last run's state may hold the only reference to the names it was given: a million of
    // them take longer than a frame to free, and the new job would wait for it too.
    if (m_state != nullptr)
        m_pool.start([previous = std::move(m_state)]() mutable { previous.reset(); });
    m_state = std::move(state);
    m_running = true;
}

void TRunController::Launch(QFuture<TExpected<TJournalledRun>> job)
{
    m_future = std::move(job);
    m_watcher = new QFutureWatcher<TExpected<TJournalledRun>>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, &TRunController::End);
    m_watcher->setFuture(m_future);
    m_ticker.start();
}

void TRunController::Stop()
{
    if (m_running)
        m_state->Stop.request_stop();
}

bool TRunController::StopAsked() const
{
    // False once the run has ended, even if it was stopped, though the state with its stop request
    // is still there.
    return m_running && m_state->Stop.stop_requested();
}

void TRunController::StopAndWait()
{
    if (!m_running)
        return;
    Stop();
    m_future.waitForFinished();
    // Called directly, as the watcher's signal would need the event loop, and this must not return
    // before Finished is emitted.
    End();
}

TRunProgress TRunController::Progress() const
{
    TRunProgress progress;
    if (m_state == nullptr)
        return progress;
    progress.Copying = !m_state->Undoing && CopiesFiles(m_state->Request.Input.Operation);
    progress.Undoing = m_state->Undoing;
    progress.Total = m_state->Total.load(std::memory_order_relaxed);
    progress.Ended = m_state->Done.load(std::memory_order_relaxed) +
                     m_state->Refused.load(std::memory_order_relaxed);
    progress.Size = m_state->Size.load(std::memory_order_relaxed);
    progress.Copied = progress.Size > 0 ? m_state->Copied.load(std::memory_order_relaxed) : 0;
    return progress;
}

const TRunRequest& TRunController::Request() const
{
    static const TRunRequest None;
    return m_state != nullptr ? m_state->Request : None;
}

// The exchange takes the waiting beeps and clears them in one step, so one added meanwhile is left
// for the next tick rather than lost.
void TRunController::Tick()
{
    // Beeps are sounded here, one per refusal, as they were when the run held the window.
    for (int beeps = m_state->Beeps.exchange(0); beeps > 0; --beeps)
        QApplication::beep();
    if (m_running)
        Q_EMIT ProgressChanged(Progress());
}

void TRunController::End()
{
    if (!m_running)
        return;
    m_running = false;
    m_ticker.stop();
    // The watcher of a run ended by StopAndWait may still hold its signal; it goes unheard.
    m_watcher->disconnect(this);
    m_watcher->deleteLater();
    m_watcher = nullptr;
    const TExpected<TJournalledRun> run = m_future.result();
    if (m_state->Undoing) {
        m_journalError = 0;
        Tick();
        Q_EMIT JobFinished();
        return;
    }
    m_journalError = run.Error();
    // What the hook holds is the run's, not the next run's.
    m_state->Request.Done = nullptr;
    Tick();
    Q_EMIT Finished(run ? run->Summary : TRunSummary());
}

bool TRunController::StartUndo(TRunJob undo)
{
    if (m_running)
        return false;
    auto state = std::make_shared<TState>();
    state->Undoing = true;
    Adopt(state);
    Launch(
        QtConcurrent::run(&m_pool, [state, undo = std::move(undo)]() -> TExpected<TJournalledRun> {
            TState& s = *state;
            undo(s.Stop.get_token(), [&s](std::uint64_t ended, std::uint64_t total) {
                s.Total.store(total, std::memory_order_relaxed);
                s.Done.store(ended, std::memory_order_relaxed);
            });
            return TJournalledRun();
        }));
    return true;
}

} // namespace quavine
