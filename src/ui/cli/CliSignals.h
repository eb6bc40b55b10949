#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <thread>

namespace quavine {

/// SIGINT and SIGTERM while a mode works: taken by a thread of their own, which asks the work
/// to stop after the file in hand, as Stop does; the record is then closed as usual.
class TCliSignals
{
public:
    TCliSignals();
    ~TCliSignals();
    TCliSignals(const TCliSignals&) = delete;
    TCliSignals& operator=(const TCliSignals&) = delete;

    std::stop_token Token() const { return m_stop.get_token(); }

private:
    std::stop_source m_stop;
    sigset_t m_previous{};
    std::atomic<bool> m_over{false};
    std::thread m_waiter;
};

/// A bar on the standard error stream while work goes on for more than a second there, and only
/// when that stream is a terminal.
class TCliProgress
{
public:
    explicit TCliProgress(bool wanted);
    ~TCliProgress();
    TCliProgress(const TCliProgress&) = delete;
    TCliProgress& operator=(const TCliProgress&) = delete;

    void SetTotal(std::uint64_t total) { m_total.store(total, std::memory_order_relaxed); }
    void Step() { m_ended.fetch_add(1, std::memory_order_relaxed); }

private:
    void Draw(bool last);

    std::atomic<std::uint64_t> m_total{0};
    std::atomic<std::uint64_t> m_ended{0};
    std::jthread m_painter;
    bool m_drawn = false;
};

} // namespace quavine
