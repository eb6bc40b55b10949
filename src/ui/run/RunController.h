#pragma once

#include "engine/names/Parameters.h"
#include "engine/run/Executor.h"
#include "ui/run/RunProgress.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

template <typename T>
class QFutureWatcher;

namespace quavine {

class TPosixFileSystem;

/// What a run works on, copied from the window when Execute is pressed: the run owns it, so the
/// window may change while the run goes on.
struct TRunRequest
{
    std::string Folder;
    /// Shared with the list that showed them: a re-read replaces the list's names, never these.
    std::shared_ptr<const std::vector<std::string>> Names;
    std::vector<std::uint8_t> Selected;
    std::int32_t Operation = opInsert;
    TParameters Parameters;
    /// What the files hold, parallel to Names, when the page needs it.
    std::shared_ptr<const std::vector<TTagRead>> Tags = {};
    /// Told of each rename or copy as it ends, in the order of the run, on the run's own thread;
    /// the outcome is its to keep. False stops the run before its next file.
    std::function<bool(TFileOutcome&&)> Done;
    /// Asked on the run's own thread before its first rename or copy, with what it will run;
    /// false: the run ends there, having touched nothing.
    std::function<bool(const TExecuteInput&)> Begin;
};

/// Runs Execute on a thread of its own with a file-system layer of its own, one run at a time.
/// While it goes on, the progress is told at most every 100 ms and the beeps of its refusals
/// are given on the window's thread; its end is told once, on the window's thread.
class TRunController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRunController)

public:
    explicit TRunController(QObject* parent = nullptr);
    /// A run still going is stopped and waited for, and its end is not told.
    ~TRunController() override;

    /// Starts the run in the folder that `shown` last listed; false while another run goes on.
    bool Start(TRunRequest request, const TPosixFileSystem& shown);
    bool Running() const { return m_running; }
    /// Asks the run to end after the file in hand; a copy under way is abandoned.
    void Stop();
    /// Whether the run going on was asked to stop.
    bool StopAsked() const;
    /// Stops the run and waits for its end, which is told before this returns.
    void StopAndWait();

    TRunProgress Progress() const;
    /// The request of the run going on, or of the last one.
    const TRunRequest& Request() const;

Q_SIGNALS:
    void ProgressChanged(const quavine::TRunProgress& progress);
    void Finished(const quavine::TRunSummary& summary);

private:
    struct TState;

    void Tick();
    void End();

    std::shared_ptr<TState> m_state;
    // A pool of the run's own: Qt draws large areas on the global pool's threads and waits for
    // them, so a run holding one of those would stall the window's painting.
    QThreadPool m_pool;
    QFuture<TRunSummary> m_future;
    QFutureWatcher<TRunSummary>* m_watcher = nullptr;
    QTimer m_ticker;
    bool m_running = false;
};

} // namespace quavine
