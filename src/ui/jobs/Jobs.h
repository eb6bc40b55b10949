#pragma once

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <vector>

namespace quavine {

/// Where a job stands: written by its thread as it goes, read by the window's at each tick.
struct TProgress
{
    std::atomic<std::uint64_t> Total{0};
    std::atomic<std::uint64_t> Done{0};
    std::atomic<std::uint64_t> Refused{0};
    std::atomic<std::uint64_t> Copied{0}; ///< bytes of the copy in hand
    std::atomic<std::uint64_t> Size{0};   ///< the size of the file in hand; 0 between files
    std::atomic<int> Beeps{0};            ///< refusals not yet sounded
};

/// The window's one shape for long work: an engine call R(std::stop_token, TProgress&) goes to a
/// thread of this runner's own pool, and its end comes back once, on the window's thread, as
/// ended(generation, R). What to do with many jobs (only the newest counts, or one at a time) is
/// the caller's policy; the runner only numbers them. While any job goes on, Tick comes every
/// 100 ms.
class TJobs final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TJobs)

public:
    /// At most `threads` jobs (and lettings go) at once; more wait their turn.
    explicit TJobs(int threads, QObject* parent = nullptr);
    /// Every job is asked to stop and waited for; their ends go untold.
    ~TJobs() override;

    /// Starts `work` and returns its generation, larger than any before. `ended` is called on
    /// the window's thread once the work has returned, with what it returned (R{} if it threw),
    /// unless the job was abandoned.
    template <typename R>
    std::uint64_t Start(std::function<R(std::stop_token, TProgress&)> work,
                        std::function<void(std::uint64_t, R)> ended)
    {
        static_assert(std::is_default_constructible_v<R>);
        auto result = std::make_shared<R>();
        return Launch(
            [work = std::move(work), result](std::stop_token stop, TProgress& progress) mutable {
                *result = work(std::move(stop), progress);
            },
            [ended = std::move(ended), result](std::uint64_t generation) mutable {
                ended(generation, std::move(*result));
            });
    }

    /// The generation of the last job started; 0 before the first.
    std::uint64_t Generation() const { return m_generation; }
    /// Whether a job's end has not been told yet.
    bool Busy() const { return !m_jobs.empty(); }
    bool Busy(std::uint64_t generation) const;
    /// The counters of that job while it goes on and while its end is told; null after.
    TProgress* Progress(std::uint64_t generation) const;
    /// Asks that job to stop; it ends as its work decides, usually after the item in hand.
    void Stop(std::uint64_t generation);
    bool StopAsked(std::uint64_t generation) const;
    void StopAll();
    /// Waits for that job and tells its end before returning. Nothing when it is not going on.
    void Finish(std::uint64_t generation);
    /// Waits up to `limit` for that job, as long as `worthIt` holds (looked at every few
    /// milliseconds); its end is told before this returns when it came. Whether it came.
    bool AwaitEnd(std::uint64_t generation, std::chrono::milliseconds limit,
                  const std::function<bool()>& worthIt = {});
    /// Waits for every job's thread and drops their ends: what they work on is about to go. Call
    /// StopAll first for jobs that need not run to their end.
    void Abandon();
    /// Waits until no job's thread is at work; their ends stay queued, to be told by the loop.
    void WaitForThreads();
    /// Lets go of `held` on a thread of the pool: the last reference to a million names takes
    /// longer than a frame to free.
    void LetGo(std::shared_ptr<const void> held);

Q_SIGNALS:
    /// Every 100 ms while a job goes on.
    void Tick();

private:
    struct TJob
    {
        std::uint64_t Generation = 0;
        std::stop_source Stop;
        TProgress Progress;
        std::mutex Lock;
        std::condition_variable EndCame;
        bool Returned = false; // under Lock
        std::function<void(std::uint64_t)> Tell;
    };

    std::uint64_t Launch(std::function<void(std::stop_token, TProgress&)> work,
                         std::function<void(std::uint64_t)> tell);
    std::shared_ptr<TJob> Find(std::uint64_t generation) const;
    /// Tells the end of `job`, once, after the runner has forgotten it.
    void Tell(const std::shared_ptr<TJob>& job);

    // A pool of the runner's own: Qt draws large areas on the global pool's threads and waits
    // for them, so work holding one of those would stall the window's painting.
    QThreadPool m_pool;
    QTimer m_ticker;
    std::vector<std::shared_ptr<TJob>> m_jobs;
    // The job whose end is being told: no longer busy, its counters still there to read.
    std::shared_ptr<TJob> m_telling;
    std::uint64_t m_generation = 0;
};

} // namespace quavine
