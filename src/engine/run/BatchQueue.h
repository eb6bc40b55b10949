#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace quavine {

/// Batches from one thread that makes them to one that uses them, with few batches waiting so
/// that the memory stays flat however long the run.
template <typename T>
class TBatchQueue
{
public:
    /// Waits for room; drops the batch once nobody takes any more.
    void Put(std::vector<T>&& batch)
    {
        std::unique_lock lock(m_lock);
        m_room.wait(lock, [this] { return m_batches.size() < MaxWaiting || m_abandoned; });
        if (m_abandoned)
            return;
        m_batches.push_back(std::move(batch));
        m_ready.notify_one();
    }

    /// False once the maker has finished and every batch was taken.
    bool Take(std::vector<T>& batch)
    {
        std::unique_lock lock(m_lock);
        m_ready.wait(lock, [this] { return !m_batches.empty() || m_finished; });
        if (m_batches.empty())
            return false;
        batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_room.notify_one();
        return true;
    }

    void Finish()
    {
        const std::lock_guard lock(m_lock);
        m_finished = true;
        m_ready.notify_one();
    }

    /// Nobody takes any more: the maker is not held up, and may end early.
    void Abandon()
    {
        const std::lock_guard lock(m_lock);
        m_abandoned = true;
        m_room.notify_one();
    }

    bool Abandoned()
    {
        const std::lock_guard lock(m_lock);
        return m_abandoned;
    }

private:
    static constexpr std::size_t MaxWaiting = 8;

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<std::vector<T>> m_batches;
    bool m_finished = false;
    bool m_abandoned = false;
};

} // namespace quavine
