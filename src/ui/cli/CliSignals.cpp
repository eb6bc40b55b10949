/*
 * Turns SIGINT and SIGTERM into a stop request and paints a progress bar on descriptor 2, each on
 * a thread of its own. The waiting thread passes a signal on to a stop source, whose token is
 * handed out to the work. The painting thread reads two counters that are advanced from outside.
 * Both destructors end and join their threads.
 */
#include "ui/cli/CliSignals.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace quavine {
namespace {

sigset_t Taken()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Only ever sent to the waiter by its owner, to end it.
    sigaddset(&set, SIGUSR1);
    return set;
}

constexpr auto FirstDraw = std::chrono::seconds(1);
constexpr auto Redraw = std::chrono::milliseconds(100);
constexpr std::uint64_t BarWidth = 30;

} // namespace

TCliSignals::TCliSignals()
{
    // Blocked here before any thread of the work is made, so that every thread inherits it and
    // only the waiter takes the signals.
    const sigset_t set = Taken();
    pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    m_waiter = std::thread([this, set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0 || m_over.load())
                return;
            if (signal == SIGINT || signal == SIGTERM)
                m_stop.request_stop();
        }
    });
}

TCliSignals::~TCliSignals()
{
    // Set before SIGUSR1 is sent, so that the waiter, once woken, finds the flag and returns;
    // otherwise it would wait again and the join would hang.
    m_over.store(true);
    pthread_kill(m_waiter.native_handle(), SIGUSR1);
    m_waiter.join();
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

TCliProgress::TCliProgress(bool wanted)
{
    if (!wanted || ::isatty(2) == 0)
        return;
    m_painter = std::jthread([this](std::stop_token stop) {
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock held(lock);
        // The condition is never true, so this waits the full second unless a stop is asked; work
        // that ends sooner shows no bar.
        if (wake.wait_for(held, stop, FirstDraw, [] { return false; }), stop.stop_requested())
            return;
        while (!stop.stop_requested()) {
            Draw(false);
            wake.wait_for(held, stop, Redraw, [] { return false; });
        }
        Draw(true);
    });
}

TCliProgress::~TCliProgress()
{
    if (m_painter.joinable()) {
        m_painter.request_stop();
        m_painter.join();
    }
}

void TCliProgress::Draw(bool last)
{
    if (last) {
        if (m_drawn)
            (void)!::write(2, "\r\033[K", 4);
        return;
    }
    const std::uint64_t total = m_total.load(std::memory_order_relaxed);
    const std::uint64_t ended = m_ended.load(std::memory_order_relaxed);
    // With 45 of 60 ended, 45 * 30 / 60 fills 22 of the 30 cells. The cap keeps BarWidth - filled
    // from wrapping around if more ends than the total says.
    const std::uint64_t filled = total == 0 ? 0 : std::min(BarWidth, ended * BarWidth / total);
    const std::string line = "\r[" + std::string(filled, '#') +
                             std::string(BarWidth - filled, '.') + "] " + std::to_string(ended) +
                             "/" + std::to_string(total);
    (void)!::write(2, line.data(), line.size());
    m_drawn = true;
}

} // namespace quavine
