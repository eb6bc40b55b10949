/*
 * Reads files' tags through a limited pool of helper processes, handing them open descriptors and
 * extensions and taking back one answer per file. ReadMany opens the files and spreads them over
 * up to two helpers; what those leave unanswered goes through ReadOpen, one batch and one helper
 * at a time. Both borrow helpers with Take and must return each through GiveBack or Drop, which
 * keep the pool's count right. Results reach the caller through `done` on the calling thread, not
 * necessarily in the order of the names.
 */
#include "engine/tags/ConfinedTagReader.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/names/FileExt.h"

#include <algorithm>
#include <array>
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

    // Blocks the caller until the spawner's thread has answered. The queue holds a pointer to the
    // promise on this stack, so this must not return before get() does. Gives nullptr when no
    // helper came.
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
                // The request is off the queue before the lock is released, and other threads can
                // queue theirs while this helper starts.
                lock.unlock();
                promise->set_value(THelperProcess::Start(m_Settings));
                lock.lock();
            }
        }
        // Requests still queued at the stop are answered with nullptr, or their callers would wait
        // in get() for ever.
        for (auto* promise : m_Asked)
            promise->set_value(nullptr);
    }

    // The reader's own settings, not a copy: the spawner must not outlive them.
    const THelperSettings& m_Settings;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::promise<std::unique_ptr<THelperProcess>>*> m_Asked;
    // Declared last, so that the mutex, the condition and the queue exist before the thread runs,
    // and it is joined before they are destroyed.
    std::jthread m_Thread;
};

namespace {

/// The descriptors of the files of one call, closed when it ends.
class TOpenFiles
{
public:
    TOpenFiles() = default;
    // A copy would close the same descriptors a second time.
    TOpenFiles(const TOpenFiles&) = delete;
    TOpenFiles& operator=(const TOpenFiles&) = delete;
    ~TOpenFiles()
    {
        for (const int fd : Fds)
            ::close(fd);
    }
    std::vector<int> Fds;
};

/// The helper's tags with what the window learnt from the file itself: its times.
void TakeTags(TTagRead& read, TFileTags&& tags)
{
    // The times are carried over first, because the move below replaces read.Tags whole.
    tags.Modified = read.Tags.Modified;
    tags.Created = read.Tags.Created;
    tags.Accessed = read.Tags.Accessed;
    read.Tags = std::move(tags);
}

// Ends a read with an error: the tags are emptied, the file's times stay.
void Refuse(TTagRead& read, int error)
{
    read.Error = error;
    TakeTags(read, {});
}

} // namespace

// The spawner is given the member, not the parameter, which has been moved from and ends with the
// constructor.
TConfinedTagReader::TConfinedTagReader(THelperSettings settings)
    : m_Settings(std::move(settings)), m_Spawner(std::make_unique<TSpawner>(m_Settings))
{}

TConfinedTagReader::~TConfinedTagReader()
{
    // Idle helpers are ended before the spawner, whose thread they depend on.
    m_Idle.clear();
    m_Spawner.reset();
}

// Lends a helper, an idle one if there is one, else a new one while the count is below the limit.
// With a limit of 2, both lent out, Take(false) gives nullptr at once and Take(true) sleeps until
// one is given back or dropped. Even Take(true) gives nullptr when a new helper cannot be started.
std::unique_ptr<THelperProcess> TConfinedTagReader::Take(bool wait) const
{
    {
        std::unique_lock lock(m_Mutex);
        const auto free = [&] { return !m_Idle.empty() || m_Running < m_Settings.Helpers; };
        if (!wait && !free())
            return nullptr;
        m_Free.wait(lock, free);
        // m_Running counts idle helpers as well as lent ones, so reusing one leaves it unchanged.
        if (!m_Idle.empty()) {
            std::unique_ptr<THelperProcess> helper = std::move(m_Idle.back());
            m_Idle.pop_back();
            return helper;
        }
        // The place is claimed under the lock, before the slow start outside it, so that two
        // threads cannot both take the last one.
        ++m_Running;
    }
    std::unique_ptr<THelperProcess> helper = m_Spawner->Start();
    if (!helper) {
        // The claimed place is given up again and a waiting thread woken to try for it.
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
    // The helper is destroyed before its place is freed, and outside the lock, so that ending it
    // does not hold up other threads.
    helper.reset();
    const std::lock_guard lock(m_Mutex);
    --m_Running;
    m_Free.notify_one();
}

// Collects the answers to one helper's files, in the order they were sent. `files` index `reads`,
// and `at` turns such an index into the caller's own. `answered` counts the files reported to
// `done`: if the third of five takes too long, it is 3 and the last two are left to the caller.
// False means cancelled, and the file then waited for is neither counted nor reported.
bool TConfinedTagReader::Answers(THelperProcess& helper, std::span<const std::size_t> files,
                                 std::span<TTagRead> reads, std::span<const std::size_t> at,
                                 std::size_t& answered, std::stop_token stop,
                                 const TReadDone& done) const
{
    answered = 0;
    for (; answered < files.size(); ++answered) {
        TWireAnswer answer;
        const THelperProcess::TOutcome outcome = helper.Next(answer, stop);
        const std::size_t file = files[answered];
        TTagRead& read = reads[file];
        if (outcome == THelperProcess::TOutcome::Cancelled)
            return false;
        if (outcome == THelperProcess::TOutcome::Answered) {
            // A damaged file or a read error is still an answer, so the loop goes on with the same
            // helper.
            if (answer.Status == TWireStatus::Read) {
                TakeTags(read, std::move(answer.Tags));
            } else {
                Refuse(read,
                       answer.Status == TWireStatus::Damaged ? TagsDamagedError : answer.Error);
            }
            done(at[file], std::move(read));
            continue;
        }
        // That file is not tried again; the rest go to a new helper.
        Refuse(read, outcome == THelperProcess::TOutcome::TooLong ? TagsTooLongError
                                                                  : TagsReaderStoppedError);
        done(at[file], std::move(read));
        ++answered;
        break;
    }
    return true;
}

// Reads files already open, one helper at a time, until each is reported or the run is stopped.
// Every batch that is sent reports at least one file unless cancelled, so even a helper that fails
// on each file cannot keep the loop going for ever.
void TConfinedTagReader::ReadOpen(std::span<const int> fds, std::span<const std::string> extensions,
                                  std::span<const std::string> keys, std::span<TTagRead> reads,
                                  std::span<const std::size_t> at,
                                  std::span<const std::size_t> files, std::stop_token stop,
                                  const TReadDone& done) const
{
    std::size_t next = 0;
    // A helper found gone before it read anything (it may have ended while idle) costs no file;
    // one that cannot be started twice running means none can.
    int unstarted = 0;
    std::vector<int> batchFds;
    std::vector<std::string> batchExtensions;
    while (next < files.size() && !stop.stop_requested()) {
        std::unique_ptr<THelperProcess> helper = Take(true);
        const std::span<const std::size_t> batch =
            files.subspan(next, std::min(files.size() - next, WireMaxFiles));
        batchFds.clear();
        batchExtensions.clear();
        for (const std::size_t file : batch) {
            batchFds.push_back(fds[file]);
            batchExtensions.push_back(extensions[file]);
        }
        // `next` has not moved, so the second try takes the same batch.
        if (!helper || !helper->Send(batchFds, batchExtensions, keys)) {
            if (helper)
                Drop(std::move(helper));
            if (++unstarted < 2)
                continue;
            for (; next < files.size(); ++next) {
                Refuse(reads[files[next]], TagsNoReaderError);
                done(at[files[next]], std::move(reads[files[next]]));
            }
            return;
        }
        unstarted = 0;
        std::size_t answered = 0;
        const bool cancelled = !Answers(*helper, batch, reads, at, answered, stop, done);
        next += answered;
        // A helper with answers still due must not go back to the pool, as the next borrower would
        // take them for its own. The count alone is not enough: it is also full when the last file
        // was the one that failed.
        if (helper->Alive() && answered == batch.size())
            GiveBack(std::move(helper));
        else
            Drop(std::move(helper));
        if (cancelled)
            return;
    }
}

// Files that need no helper are reported while the rest are still being opened. `open.Fds`,
// `extensions`, `waiting` and `at` run parallel: if the second of four names is an empty file,
// `at` holds 0, 2, 3. After a cancellation the files not yet answered are not reported at all.
void TConfinedTagReader::ReadMany(int folderFd, std::span<const std::string> names,
                                  const TTagWants& wants, std::stop_token stop,
                                  const TReadDone& done) const
{
    TOpenFiles open;
    std::vector<std::string> extensions;
    std::vector<TTagRead> waiting;
    std::vector<std::size_t> at;
    // The files go to two helpers by turns, a few at a time while the next are opened, so that
    // both read while this thread opens. The second is taken only when one is free: a thread
    // never waits for a helper while it holds one.
    struct TLane
    {
        std::unique_ptr<THelperProcess> Helper;
        std::vector<std::size_t> Sent; ///< into waiting
        bool Failed = false;
    };
    std::array<TLane, 2> lanes;
    std::size_t unsent = 0;
    std::size_t turn = 0;
    std::vector<std::size_t> left; // for the slow way
    // Sends every file opened since the last send to the lane whose turn it is.
    const auto send = [&] {
        if (unsent == open.Fds.size())
            return;
        TLane* lane = &lanes[turn++ % lanes.size()];
        if (!lane->Helper && !lane->Failed)
            lane->Helper = Take(lane == &lanes[0]);
        // Without a helper of its own, the second lane's turn falls to the first; it asks again at
        // its next turn unless it has failed.
        if (!lane->Helper || lane->Failed)
            lane = &lanes[0];
        const std::span<const int> fds = std::span<const int>(open.Fds).subspan(unsent);
        if (!lane->Helper || lane->Failed ||
            !lane->Helper->Send(fds, std::span<const std::string>(extensions).subspan(unsent),
                                wants.Keys)) {
            // The lane gets no more files, but what it was sent earlier is still collected below.
            lane->Failed = true;
            for (; unsent < open.Fds.size(); ++unsent)
                left.push_back(unsent);
            return;
        }
        for (; unsent < open.Fds.size(); ++unsent)
            lane->Sent.push_back(unsent);
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        TTagRead read;
        const int fd = OpenForTags(folderFd, names[i], read);
        // Without a descriptor, wanted tags or content, there is nothing for a helper to read.
        if (fd >= 0 && wants.Tags && read.Size > 0) {
            open.Fds.push_back(fd);
            extensions.push_back(WireExtension(names[i]));
            waiting.push_back(std::move(read));
            at.push_back(i);
            if (open.Fds.size() - unsent >= FilesPerRequest)
                send();
            continue;
        }
        if (fd >= 0)
            ::close(fd);
        done(i, std::move(read));
    }
    // The last files may be too few to have filled a request.
    send();
    bool cancelled = false;
    for (TLane& lane : lanes) {
        std::size_t answered = 0;
        // After a cancellation the second lane is not read; its count stays 0, so a helper with
        // files sent is dropped.
        if (lane.Helper && !cancelled)
            cancelled = !Answers(*lane.Helper, lane.Sent, waiting, at, answered, stop, done);
        if (lane.Helper) {
            if (lane.Helper->Alive() && answered == lane.Sent.size())
                GiveBack(std::move(lane.Helper));
            else
                Drop(std::move(lane.Helper));
        }
        left.insert(left.end(), lane.Sent.begin() + static_cast<std::ptrdiff_t>(answered),
                    lane.Sent.end());
    }
    if (cancelled || left.empty())
        return;
    // Failed sends and unanswered files were added lane by lane; sorting brings {6, 7, 2, 3} back
    // to the order of the names. Both lanes have returned their helpers by now, so ReadOpen may
    // wait for one.
    std::sort(left.begin(), left.end());
    ReadOpen(open.Fds, extensions, wants.Keys, waiting, at, left, stop, done);
}

TTagRead TConfinedTagReader::Read(int folderFd, const std::string& name,
                                  const TTagWants& wants) const
{
    TTagRead result;
    // The empty stop token can never ask for a stop, and `done` runs on this thread, so `result`
    // is filled before the return.
    ReadMany(folderFd, std::span<const std::string>(&name, 1), wants, {},
             [&](std::size_t, TTagRead&& read) { result = std::move(read); });
    return result;
}

std::string TagHelperPath()
{
    // A variable set to nothing counts as unset.
    if (const char* path = std::getenv("QUAVINE_TAG_READER"); path != nullptr && *path != '\0')
        return path;
    return ProgramFolderFile("quavine-tag-reader");
}

} // namespace quavine
