#include "engine/base/WorkerPool.h"

#include <utility>

namespace quavine {

TTask::~TTask()
{
    AwaitEnd();
}

TTask& TTask::operator=(TTask&& other) noexcept
{
    if (this != &other) {
        AwaitEnd();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void TTask::AwaitEnd()
{
    if (!m_state)
        return;
    std::unique_lock lock(m_state->Lock);
    m_state->EndCame.wait(lock, [this] { return m_state->Ended; });
}

void TTask::Wait()
{
    AwaitEnd();
    if (m_state && m_state->Failure)
        std::rethrow_exception(std::exchange(m_state->Failure, nullptr));
}

TWorkerPool::~TWorkerPool()
{
    {
        const std::lock_guard lock(m_lock);
        m_ending = true;
    }
    m_more.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

TTask TWorkerPool::Run(std::function<void()> work)
{
    auto state = std::make_shared<TTask::TState>();
    {
        const std::lock_guard lock(m_lock);
        m_queue.push_back({std::move(work), state});
        // Every item queued has a thread of its own to come: one waiting for another's part
        // must never wait for a thread as well.
        if (m_idle == 0)
            m_threads.emplace_back([this] { Serve(); });
        else
            --m_idle;
    }
    m_more.notify_one();
    return TTask(std::move(state));
}

std::size_t TWorkerPool::Threads() const
{
    const std::lock_guard lock(m_lock);
    return m_threads.size();
}

void TWorkerPool::Serve()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_more.wait(lock, [this] { return m_ending || !m_queue.empty(); });
        if (m_queue.empty())
            return; // ending, with nothing left to do
        TItem item = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        try {
            item.Work();
        } catch (...) {
            item.State->Failure = std::current_exception();
        }
        item.Work = nullptr;
        // Free before the end is told, so that the next work handed over once it is waits for
        // no new thread.
        lock.lock();
        ++m_idle;
        lock.unlock();
        {
            const std::lock_guard ended(item.State->Lock);
            item.State->Ended = true;
        }
        item.State->EndCame.notify_all();
        item.State.reset();
        lock.lock();
    }
}

TWorkerPool& TWorkerPool::Shared()
{
    static TWorkerPool pool;
    return pool;
}

} // namespace quavine
