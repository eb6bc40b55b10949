#include "ui/jobs/Jobs.h"

#include <QMetaObject>
#include <algorithm>
#include <exception>

namespace quavine {
namespace {

constexpr int TickMs = 100;

} // namespace

TJobs::TJobs(int threads, QObject* parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(std::max(1, threads));
    m_ticker.setInterval(TickMs);
    connect(&m_ticker, &QTimer::timeout, this, &TJobs::Tick);
}

TJobs::~TJobs()
{
    StopAll();
    Abandon();
}

std::uint64_t TJobs::Launch(std::function<void(std::stop_token, TProgress&)> work,
                            std::function<void(std::uint64_t)> tell)
{
    auto job = std::make_shared<TJob>();
    job->Generation = ++m_generation;
    job->Tell = std::move(tell);
    m_jobs.push_back(job);
    m_pool.start([this, job, work = std::move(work)]() mutable {
        try {
            work(job->Stop.get_token(), job->Progress);
        } catch (const std::exception&) {
            // The work's edge is where it says what failed; out of memory beyond that leaves
            // its result as it was made.
        }
        // Its captures, the work's inputs included, go on this thread.
        work = nullptr;
        {
            const std::lock_guard lock(job->Lock);
            job->Returned = true;
        }
        job->EndCame.notify_all();
        // The runner waits for this thread before it goes, and a posted call dies with it.
        QMetaObject::invokeMethod(
            this, [this, job] { Tell(job); }, Qt::QueuedConnection);
    });
    m_ticker.start();
    return job->Generation;
}

std::shared_ptr<TJobs::TJob> TJobs::Find(std::uint64_t generation) const
{
    const auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [generation](const auto& job) {
        return job->Generation == generation;
    });
    return it != m_jobs.end() ? *it : nullptr;
}

void TJobs::Tell(const std::shared_ptr<TJob>& job)
{
    const auto it = std::find(m_jobs.begin(), m_jobs.end(), job);
    if (it == m_jobs.end())
        return; // told already, or abandoned
    m_jobs.erase(it);
    if (m_jobs.empty())
        m_ticker.stop();
    // The end may start the next job, which must find this one gone.
    const auto tell = std::exchange(job->Tell, nullptr);
    std::shared_ptr<TJob> outer = std::exchange(m_telling, job);
    tell(job->Generation);
    m_telling = std::move(outer);
}

bool TJobs::Busy(std::uint64_t generation) const
{
    return Find(generation) != nullptr;
}

TProgress* TJobs::Progress(std::uint64_t generation) const
{
    if (m_telling && m_telling->Generation == generation)
        return &m_telling->Progress;
    const std::shared_ptr<TJob> job = Find(generation);
    return job ? &job->Progress : nullptr;
}

void TJobs::Stop(std::uint64_t generation)
{
    if (const std::shared_ptr<TJob> job = Find(generation))
        job->Stop.request_stop();
}

bool TJobs::StopAsked(std::uint64_t generation) const
{
    const std::shared_ptr<TJob> job = Find(generation);
    return job && job->Stop.stop_requested();
}

void TJobs::StopAll()
{
    for (const std::shared_ptr<TJob>& job : m_jobs)
        job->Stop.request_stop();
}

void TJobs::Finish(std::uint64_t generation)
{
    const std::shared_ptr<TJob> job = Find(generation);
    if (!job)
        return;
    {
        std::unique_lock lock(job->Lock);
        job->EndCame.wait(lock, [&] { return job->Returned; });
    }
    Tell(job);
}

bool TJobs::AwaitEnd(std::uint64_t generation, std::chrono::milliseconds limit,
                     const std::function<bool()>& worthIt)
{
    const std::shared_ptr<TJob> job = Find(generation);
    if (!job)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    {
        std::unique_lock lock(job->Lock);
        // What makes it worth waiting for is not signalled; a short slice looks at it often
        // enough.
        while (!job->Returned && (!worthIt || worthIt()) &&
               std::chrono::steady_clock::now() < deadline)
            job->EndCame.wait_for(lock, std::chrono::milliseconds(2));
        if (!job->Returned)
            return false;
    }
    Tell(job);
    return true;
}

void TJobs::Abandon()
{
    m_jobs.clear();
    m_ticker.stop();
    m_pool.waitForDone();
}

void TJobs::WaitForThreads()
{
    m_pool.waitForDone();
}

void TJobs::LetGo(std::shared_ptr<const void> held)
{
    if (held)
        m_pool.start([held = std::move(held)]() mutable { held.reset(); });
}

} // namespace quavine
