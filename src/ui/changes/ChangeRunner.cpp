#include "ui/changes/ChangeRunner.h"

#include "engine/fs/PosixFileSystem.h"
#include "engine/outcome/Plan.h"

#include <QApplication>
#include <exception>
#include <stop_token>
#include <utility>

namespace quavine {

/// What the run's thread works on beside its counters; the window's thread reads it once the
/// run has ended.
struct TChangeRunner::TState
{
    TRunRequest Request;
    TPosixFileSystem FileSystem;
    /// An undo, not a run of the plan.
    bool Undoing = false;
};

TChangeRunner::TChangeRunner(TJournal journal, QObject* parent)
    : QObject(parent), m_journal(std::move(journal))
{
    connect(&m_jobs, &TJobs::Tick, this, &TChangeRunner::Tick);
}

TChangeRunner::~TChangeRunner() = default;

bool TChangeRunner::Start(TRunRequest request, const TPosixFileSystem& shown)
{
    if (Running())
        return false;
    auto state = std::make_shared<TState>();
    state->Request = std::move(request);
    state->FileSystem.ShareFolder(shown);
    Adopt(state);
    m_journalError = 0;
    m_job = m_jobs.Start<TExpected<TJournalledRun>>(
        [state, journal = m_journal](std::stop_token stop,
                                     TProgress& p) -> TExpected<TJournalledRun> {
            TState& s = *state;
            s.FileSystem.SetCopyProgress([&p, stop](std::uint64_t copied, std::uint64_t size) {
                p.Copied.store(copied, std::memory_order_relaxed);
                p.Size.store(size, std::memory_order_relaxed);
                return !stop.stop_requested();
            });
            const TExecuteInput input = s.Request.Input.View();
            TRunHooks hooks;
            hooks.Beep = [&p] { p.Beeps.fetch_add(1, std::memory_order_relaxed); };
            hooks.Done = [&s, &p](TFileOutcome&& outcome) {
                (outcome.Error == 0 ? p.Done : p.Refused).fetch_add(1, std::memory_order_relaxed);
                p.Size.store(0, std::memory_order_relaxed);
                p.Copied.store(0, std::memory_order_relaxed);
                if (s.Request.Done)
                    s.Request.Done(std::move(outcome));
            };
            hooks.Stop = stop;
            try {
                return RunJournalled(journal, input, s.Request.Inodes, s.FileSystem, hooks,
                                     [&p](std::size_t count) { p.Total.store(count); });
            } catch (const std::exception&) {
                // Out of memory in a hook: the run ends there, with what it did so far; its
                // record is left open, to be found interrupted.
                TJournalledRun run;
                run.Summary.Done = p.Done.load();
                run.Summary.Refused = p.Refused.load();
                run.Summary.Beeps = static_cast<int>(run.Summary.Refused);
                run.Summary.Stopped = true;
                return run;
            }
        },
        [this](std::uint64_t generation, TExpected<TJournalledRun> run) { End(generation, run); });
    return true;
}

bool TChangeRunner::StartUndo(TRunJob undo)
{
    if (Running())
        return false;
    auto state = std::make_shared<TState>();
    state->Undoing = true;
    Adopt(state);
    m_job = m_jobs.Start<TExpected<TJournalledRun>>(
        [undo = std::move(undo)](std::stop_token stop,
                                 TProgress& progress) -> TExpected<TJournalledRun> {
            undo(std::move(stop), progress);
            return TJournalledRun();
        },
        [this](std::uint64_t generation, TExpected<TJournalledRun> run) { End(generation, run); });
    return true;
}

void TChangeRunner::Adopt(std::shared_ptr<TState> state)
{
    // The last run's state may hold the only reference to the names it was given: a million of
    // them take longer than a frame to free, and the new job would wait for it too.
    m_jobs.LetGo(std::exchange(m_state, std::move(state)));
}

void TChangeRunner::Stop()
{
    m_jobs.Stop(m_job);
}

bool TChangeRunner::StopAsked() const
{
    return m_jobs.StopAsked(m_job);
}

void TChangeRunner::StopAndWait()
{
    if (!Running())
        return;
    Stop();
    m_jobs.Finish(m_job);
}

TRunProgress TChangeRunner::Progress() const
{
    TRunProgress progress;
    const TProgress* p = m_jobs.Progress(m_job);
    if (m_state == nullptr || p == nullptr)
        return progress;
    progress.Copying = !m_state->Undoing && CopiesFiles(m_state->Request.Input.Operation);
    progress.Undoing = m_state->Undoing;
    progress.Total = p->Total.load(std::memory_order_relaxed);
    progress.Ended =
        p->Done.load(std::memory_order_relaxed) + p->Refused.load(std::memory_order_relaxed);
    progress.Size = p->Size.load(std::memory_order_relaxed);
    progress.Copied = progress.Size > 0 ? p->Copied.load(std::memory_order_relaxed) : 0;
    return progress;
}

const TRunRequest& TChangeRunner::Request() const
{
    static const TRunRequest None;
    return m_state != nullptr ? m_state->Request : None;
}

void TChangeRunner::Tick()
{
    // Beeps are sounded here, one per refusal, as they were when the run held the window.
    if (TProgress* p = m_jobs.Progress(m_job)) {
        for (int beeps = p->Beeps.exchange(0); beeps > 0; --beeps)
            QApplication::beep();
        if (Running())
            Q_EMIT ProgressChanged(Progress());
    }
}

void TChangeRunner::End(std::uint64_t generation, const TExpected<TJournalledRun>& run)
{
    if (generation != m_job)
        return;
    // The last beeps, while the job's counters are still there.
    Tick();
    if (m_state->Undoing) {
        m_journalError = 0;
        Q_EMIT JobFinished();
        return;
    }
    m_journalError = run.Error();
    // What the hook holds is the run's, not the next run's.
    m_state->Request.Done = nullptr;
    Q_EMIT Finished(run ? run->Summary : TRunSummary());
}

} // namespace quavine
