#include "ui/run/RunController.h"

#include "engine/fs/PosixFileSystem.h"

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
    std::uint64_t Total = 0;
    std::atomic<std::uint64_t> Done{0};
    std::atomic<std::uint64_t> Refused{0};
    std::atomic<std::uint64_t> Copied{0};
    std::atomic<std::uint64_t> Size{0};
    std::atomic<int> Beeps{0};
};

namespace {

constexpr int ProgressMs = 100;

/// The renames or copies the run will ask for, if none is stopped.
std::uint64_t PlannedCount(const TRunRequest& request)
{
    std::uint64_t selected = 0;
    for (const std::uint8_t flag : request.Selected)
        selected += flag != 0 ? 1 : 0;
    switch (request.Operation) {
    case opInsert:
    case opChange:
    case opRemove:
    case opRename:
    case opReplace:
    case opCase:
    case opTags:
        return selected;
    case opCopy: {
        const TParameters& p = request.Parameters;
        if (p.CopyCount <= 0 || (p.CopyNameUnused && selected > 1))
            return 0;
        return selected * static_cast<std::uint64_t>(p.CopyCount);
    }
    default:
        return 0;
    }
}

} // namespace

TRunController::TRunController(QObject* parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(1);
    m_ticker.setInterval(ProgressMs);
    connect(&m_ticker, &QTimer::timeout, this, &TRunController::Tick);
}

TRunController::~TRunController()
{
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
    state->Total = PlannedCount(state->Request);
    state->FileSystem.ShareFolder(shown);
    state->FileSystem.SetCopyProgress(
        [raw = state.get()](std::uint64_t copied, std::uint64_t size) {
            raw->Copied.store(copied, std::memory_order_relaxed);
            raw->Size.store(size, std::memory_order_relaxed);
            return !raw->Stop.stop_requested();
        });
    m_state = state;
    m_running = true;

    m_watcher = new QFutureWatcher<TRunSummary>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, &TRunController::End);
    m_future = QtConcurrent::run(&m_pool, [state] {
        TState& s = *state;
        TExecuteInput input;
        input.Folder = s.Request.Folder;
        if (s.Request.Names)
            input.Names = *s.Request.Names;
        input.Selected = s.Request.Selected;
        input.Operation = s.Request.Operation;
        input.Parameters = s.Request.Parameters;
        if (s.Request.Tags)
            input.Tags = *s.Request.Tags;
        TRunHooks hooks;
        hooks.Beep = [&s] { s.Beeps.fetch_add(1, std::memory_order_relaxed); };
        hooks.Done = [&s](TFileOutcome&& outcome) {
            (outcome.Error == 0 ? s.Done : s.Refused).fetch_add(1, std::memory_order_relaxed);
            s.Size.store(0, std::memory_order_relaxed);
            s.Copied.store(0, std::memory_order_relaxed);
            if (s.Request.Done && !s.Request.Done(std::move(outcome)))
                s.Stop.request_stop();
        };
        hooks.Stop = s.Stop.get_token();
        try {
            if (s.Request.Begin && !s.Request.Begin(input))
                return TRunSummary();
            return ExecuteWith(input, s.FileSystem, hooks);
        } catch (const std::exception&) {
            // Out of memory in a hook: the run ends there, with what it did so far.
            TRunSummary summary;
            summary.Done = s.Done.load();
            summary.Refused = s.Refused.load();
            summary.Beeps = static_cast<int>(summary.Refused);
            summary.Stopped = true;
            return summary;
        }
    });
    m_watcher->setFuture(m_future);
    m_ticker.start();
    return true;
}

void TRunController::Stop()
{
    if (m_running)
        m_state->Stop.request_stop();
}

bool TRunController::StopAsked() const
{
    return m_running && m_state->Stop.stop_requested();
}

void TRunController::StopAndWait()
{
    if (!m_running)
        return;
    Stop();
    m_future.waitForFinished();
    End();
}

TRunProgress TRunController::Progress() const
{
    TRunProgress progress;
    if (m_state == nullptr)
        return progress;
    progress.Copying = m_state->Request.Operation == opCopy;
    progress.Total = m_state->Total;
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
    const TRunSummary summary = m_future.result();
    // What the hook holds (a journal's record and its lock) is the run's, not the next run's.
    m_state->Request.Done = nullptr;
    m_state->Request.Begin = nullptr;
    Tick();
    Q_EMIT Finished(summary);
}

} // namespace quavine
