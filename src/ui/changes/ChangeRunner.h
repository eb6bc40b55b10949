#pragma once

#include "engine/history/Journal.h"
#include "engine/run/Executor.h"
#include "engine/run/RunInput.h"
#include "engine/session/JournalledRun.h"
#include "ui/changes/RunProgress.h"
#include "ui/jobs/Jobs.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace quavine {

class TPosixFileSystem;

/// A run as the window asks for it: the input it read, and the inode of each name as the list
/// read it, for the run's record.
struct TRunRequest
{
    TRunInput Input;
    std::vector<std::uint64_t> Inodes;
    /// Told of each rename or copy as it ends, in the order of the run, on the run's own thread;
    /// the outcome is its to keep.
    std::function<void(TFileOutcome&&)> Done;
};

/// Work done as a run is, on the run's thread, that is not a run of the plan: an undo. It counts
/// its changes in `progress` (Total, then Done), ends after the change in hand once `stop` is
/// asked for, and keeps its own result.
using TRunJob = std::function<void(std::stop_token stop, TProgress& progress)>;

/// Runs what changes the folder, a run or an undo, one at a time, on a thread of its own with a
/// file-system layer of its own: a run's record is written ahead, fed, closed and the history
/// trimmed on that thread. While either goes on, the progress is told at most every 100 ms and the
/// beeps of a run's refusals are given on the window's thread; its end is told once, on the
/// window's thread.
class TChangeRunner final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TChangeRunner)

public:
    /// Each run is recorded in `journal`.
    explicit TChangeRunner(TJournal journal, QObject* parent = nullptr);
    /// A run still going is stopped and waited for, and its end is not told.
    ~TChangeRunner() override;

    /// Starts the run in the folder that `shown` last listed; false while another run goes on.
    bool Start(TRunRequest request, const TPosixFileSystem& shown);
    /// Starts `undo` as a run, with the same progress and Stop; its end is told by JobFinished,
    /// not Finished. False while another run or job goes on.
    bool StartUndo(TRunJob undo);
    bool Running() const { return m_jobs.Busy(); }
    /// Asks the run to end after the file in hand; a copy under way is abandoned.
    void Stop();
    /// Whether the run going on was asked to stop.
    bool StopAsked() const;
    /// Stops the run and waits for its end, which is told before this returns.
    void StopAndWait();

    TRunProgress Progress() const;
    /// The request of the run going on, or of the last one.
    const TRunRequest& Request() const;
    /// The errno of the record that the last run could not write, and so did not start; 0 when
    /// it started.
    int JournalError() const { return m_journalError; }

Q_SIGNALS:
    void ProgressChanged(const quavine::TRunProgress& progress);
    void Finished(const quavine::TRunSummary& summary);
    void JobFinished();

private:
    struct TState;

    /// Takes the state of the job about to start; the last one's is let go off this thread.
    void Adopt(std::shared_ptr<TState> state);
    void Tick();
    void End(std::uint64_t generation, const TExpected<TJournalledRun>& run);

    TJournal m_journal;
    std::shared_ptr<TState> m_state;
    int m_journalError = 0;
    // The run, and the letting go of the last run's state beside it.
    TJobs m_jobs{2};
    std::uint64_t m_job = 0;
};

} // namespace quavine
