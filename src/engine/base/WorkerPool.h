#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quavine {

/// Work handed to a pool, running beside the thread that handed it over.
class TTask final
{
public:
    TTask() = default;
    /// Waits for the work; what it threw is dropped here: call Wait to hear of it.
    ~TTask();
    TTask(TTask&& other) noexcept = default;
    TTask& operator=(TTask&& other) noexcept;
    TTask(const TTask&) = delete;
    TTask& operator=(const TTask&) = delete;

    /// Waits for the work to end; throws what it threw.
    void Wait();

private:
    friend class TWorkerPool;
    struct TState
    {
        std::mutex Lock;
        std::condition_variable EndCame;
        bool Ended = false; // under Lock
        std::exception_ptr Failure;
    };
    explicit TTask(std::shared_ptr<TState> state) : m_state(std::move(state)) {}
    void AwaitEnd();

    std::shared_ptr<TState> m_state;
};

/// The engine's threads for the parts of one piece of work that run side by side (a plan's
/// namer beside its books, a sort's parts): kept between uses instead of started for each, and
/// never fewer than the work handed over at once needs, so that parts waiting for each other
/// never wait for a thread.
class TWorkerPool final
{
public:
    TWorkerPool() = default;
    /// Waits for the work handed over, then for its threads.
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    /// Starts `work` on a thread of the pool, a new one when none is free.
    TTask Run(std::function<void()> work);
    /// Threads started so far.
    std::size_t Threads() const;

    /// The program's one pool.
    static TWorkerPool& Shared();

private:
    struct TItem
    {
        std::function<void()> Work;
        std::shared_ptr<TTask::TState> State;
    };
    void Serve();

    mutable std::mutex m_lock;
    std::condition_variable m_more;
    std::deque<TItem> m_queue; // under m_lock
    std::size_t m_idle = 0;    // under m_lock
    bool m_ending = false;     // under m_lock
    std::vector<std::thread> m_threads;
};

} // namespace quavine
