#include "engine/tags/ConfinedTagReader.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/names/FileExt.h"

#include <cerrno>
#include <cstdlib>
#include <future>
#include <unistd.h>

namespace quavine {

/// Starts the helpers from one thread that lives as long as the reader: a helper ends with the
/// thread that started it, and the threads that read come and go.
class TConfinedTagReader::TSpawner
{
public:
    explicit TSpawner(const THelperSettings& settings)
        : m_Settings(settings), m_Thread([this](std::stop_token stop) { Run(stop); })
    {}

    ~TSpawner()
    {
        m_Thread.request_stop();
        m_Wake.notify_all();
    }

    std::unique_ptr<THelperProcess> Start()
    {
        std::promise<std::unique_ptr<THelperProcess>> promise;
        std::future<std::unique_ptr<THelperProcess>> future = promise.get_future();
        {
            const std::lock_guard lock(m_Mutex);
            m_Asked.push_back(&promise);
        }
        m_Wake.notify_one();
        return future.get();
    }

private:
    void Run(std::stop_token stop)
    {
        std::unique_lock lock(m_Mutex);
        while (!stop.stop_requested()) {
            m_Wake.wait(lock, [&] { return stop.stop_requested() || !m_Asked.empty(); });
            while (!m_Asked.empty()) {
                auto* promise = m_Asked.front();
                m_Asked.pop_front();
                lock.unlock();
                promise->set_value(THelperProcess::Start(m_Settings));
                lock.lock();
            }
        }
        for (auto* promise : m_Asked)
            promise->set_value(nullptr);
    }

    const THelperSettings& m_Settings;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::promise<std::unique_ptr<THelperProcess>>*> m_Asked;
    std::jthread m_Thread;
};

namespace {

/// The descriptors of the files of one call, closed when it ends.
class TOpenFiles
{
public:
    TOpenFiles() = default;
    TOpenFiles(const TOpenFiles&) = delete;
    TOpenFiles& operator=(const TOpenFiles&) = delete;
    ~TOpenFiles()
    {
        for (const int fd : Fds)
            ::close(fd);
    }
    std::vector<int> Fds;
};

void Refuse(TTagRead& read, int error)
{
    read.Error = error;
    // What the window learnt from the file itself stays; no tag does.
    const std::optional<TWallTime> modified = read.Tags.Modified;
    read.Tags = {};
    read.Tags.Modified = modified;
}

} // namespace

TConfinedTagReader::TConfinedTagReader(THelperSettings settings)
    : m_Settings(std::move(settings)), m_Spawner(std::make_unique<TSpawner>(m_Settings))
{}

TConfinedTagReader::~TConfinedTagReader()
{
    m_Idle.clear();
    m_Spawner.reset();
}

std::unique_ptr<THelperProcess> TConfinedTagReader::Take() const
{
    {
        std::unique_lock lock(m_Mutex);
        m_Free.wait(lock, [&] { return !m_Idle.empty() || m_Running < m_Settings.Helpers; });
        if (!m_Idle.empty()) {
            std::unique_ptr<THelperProcess> helper = std::move(m_Idle.back());
            m_Idle.pop_back();
            return helper;
        }
        ++m_Running;
    }
    std::unique_ptr<THelperProcess> helper = m_Spawner->Start();
    if (!helper) {
        const std::lock_guard lock(m_Mutex);
        --m_Running;
        m_Free.notify_one();
    }
    return helper;
}

void TConfinedTagReader::GiveBack(std::unique_ptr<THelperProcess> helper) const
{
    if (helper->Worn()) {
        Drop(std::move(helper));
        return;
    }
    const std::lock_guard lock(m_Mutex);
    m_Idle.push_back(std::move(helper));
    m_Free.notify_one();
}

void TConfinedTagReader::Drop(std::unique_ptr<THelperProcess> helper) const
{
    helper.reset();
    const std::lock_guard lock(m_Mutex);
    --m_Running;
    m_Free.notify_one();
}

void TConfinedTagReader::ReadOpen(std::span<const int> fds, std::span<const std::string> extensions,
                                  std::span<TTagRead> reads, std::span<const std::size_t> at,
                                  std::stop_token stop, const TReadDone& done) const
{
    std::size_t next = 0;
    // A helper found gone before it read anything (it may have ended while idle) costs no file;
    // one that cannot be started twice running means none can.
    int unstarted = 0;
    while (next < fds.size() && !stop.stop_requested()) {
        std::unique_ptr<THelperProcess> helper = Take();
        const std::size_t count = std::min(fds.size() - next, WireMaxFiles);
        if (!helper || !helper->Send(fds.subspan(next, count), extensions.subspan(next, count))) {
            if (helper)
                Drop(std::move(helper));
            if (++unstarted < 2)
                continue;
            for (; next < fds.size(); ++next) {
                Refuse(reads[next], TagsNoReaderError);
                done(at[next], std::move(reads[next]));
            }
            return;
        }
        unstarted = 0;
        const std::size_t end = next + count;
        bool cancelled = false;
        for (; next < end; ++next) {
            TWireAnswer answer;
            const THelperProcess::TOutcome outcome = helper->Next(answer, stop);
            TTagRead& read = reads[next];
            if (outcome == THelperProcess::TOutcome::Cancelled) {
                cancelled = true;
                break;
            }
            if (outcome == THelperProcess::TOutcome::Answered) {
                if (answer.Status == TWireStatus::Read) {
                    const std::optional<TWallTime> modified = read.Tags.Modified;
                    read.Tags = std::move(answer.Tags);
                    read.Tags.Modified = modified;
                } else {
                    Refuse(read,
                           answer.Status == TWireStatus::Damaged ? TagsDamagedError : answer.Error);
                }
                done(at[next], std::move(read));
                continue;
            }
            // That file is not tried again; the rest go to a new helper.
            Refuse(read, outcome == THelperProcess::TOutcome::TooLong ? TagsTooLongError
                                                                      : TagsReaderStoppedError);
            done(at[next], std::move(read));
            ++next;
            break;
        }
        if (helper->Alive() && next == end)
            GiveBack(std::move(helper));
        else
            Drop(std::move(helper));
        if (cancelled)
            return;
    }
}

void TConfinedTagReader::ReadMany(int folderFd, std::span<const std::string> names, bool tags,
                                  std::stop_token stop, const TReadDone& done) const
{
    TOpenFiles open;
    std::vector<std::string> extensions;
    std::vector<TTagRead> waiting;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < names.size(); ++i) {
        TTagRead read;
        const int fd = OpenForTags(folderFd, names[i], read);
        if (fd >= 0 && tags && read.Size > 0) {
            open.Fds.push_back(fd);
            extensions.push_back(WireExtension(names[i]));
            waiting.push_back(std::move(read));
            at.push_back(i);
            continue;
        }
        if (fd >= 0)
            ::close(fd);
        done(i, std::move(read));
    }
    ReadOpen(open.Fds, extensions, waiting, at, stop, done);
}

TTagRead TConfinedTagReader::Read(int folderFd, const std::string& name, bool tags) const
{
    TTagRead result;
    ReadMany(folderFd, std::span<const std::string>(&name, 1), tags, {},
             [&](std::size_t, TTagRead&& read) { result = std::move(read); });
    return result;
}

std::string TagHelperPath()
{
    if (const char* path = std::getenv("QUAVINE_TAG_READER"); path != nullptr && *path != '\0')
        return path;
    return ProgramFolderFile("quavine-tag-reader");
}

} // namespace quavine
