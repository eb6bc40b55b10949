#include "ui/tags/TagController.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/names/Template.h"

#include <QLocale>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stop_token>

namespace quavine {

struct TTagController::TJob
{
    std::string Folder;
    std::shared_ptr<const std::vector<std::string>> Names;
    std::shared_ptr<const std::unordered_map<std::string, TTagRead>> Kept;
    TTagWants Wants;
    // Sized once and never moved: plans read the entries that are in while workers write the
    // others, and the complete reading is handed out as it stands.
    std::vector<TTagRead> Reads;
    // Set once a worker has written its entry of Reads, which it then never touches again.
    std::unique_ptr<std::atomic<std::uint8_t>[]> In;
    std::atomic<std::size_t> Next{0};
    std::atomic<std::size_t> Done{0};
    /// Workers not yet through, counted on the window's thread.
    int Workers = 0;
    std::stop_source Stop;
};

namespace {

constexpr int ReadingThreads = 2;

/// The reading kept for a file, when the file is still what it was.
const TTagRead* KeptReading(const std::unordered_map<std::string, TTagRead>& kept, int folderFd,
                            const std::string& name)
{
    const auto it = kept.find(name);
    return it != kept.end() && IsStillAsRead(folderFd, name, it->second) ? &it->second : nullptr;
}

} // namespace

TTagController::TTagController(std::shared_ptr<const TTagReader> reader, QObject* parent)
    : QObject(parent), m_reader(std::move(reader))
{
    connect(&m_jobs, &TJobs::Tick, this, [this] {
        // Readings given up may still be winding down.
        if (m_job)
            Q_EMIT Progress();
    });
}

TTagController::~TTagController()
{
    Stop();
}

void TTagController::FolderChanged(const std::string& folder,
                                   std::shared_ptr<const std::vector<std::string>> names)
{
    Stop();
    if (folder == m_folder && m_readings && m_readingsWants.Tags && m_names) {
        auto kept = std::make_shared<std::unordered_map<std::string, TTagRead>>();
        kept->reserve(m_names->size());
        for (std::size_t i = 0; i < m_names->size() && i < m_readings->size(); ++i)
            kept->emplace((*m_names)[i], (*m_readings)[i]);
        m_kept = std::move(kept);
        m_keptWants = m_readingsWants;
    } else if (folder != m_folder) {
        m_kept.reset();
    }
    m_folder = folder;
    m_names = std::move(names);
    m_readings.reset();
    m_readingsWants = {};
}

void TTagController::Reordered(std::shared_ptr<const std::vector<std::string>> names,
                               std::span<const std::uint32_t> order)
{
    if (!names || !m_names || order.size() != m_names->size())
        return;
    const bool reading = m_job != nullptr;
    const TTagWants wants = reading ? m_job->Wants : TTagWants{};
    Stop();
    if (m_readings && m_readings->size() == order.size()) {
        std::vector<TTagRead> readings;
        readings.reserve(order.size());
        for (const std::uint32_t from : order)
            readings.push_back((*m_readings)[from]);
        m_readings = std::make_shared<const std::vector<TTagRead>>(std::move(readings));
    } else {
        m_readings.reset();
        m_readingsWants = {};
    }
    m_names = std::move(names);
    if (reading)
        Need(wants);
}

void TTagController::Stop()
{
    if (m_job)
        m_job->Stop.request_stop();
    m_job.reset();
    m_inSoFar = 0;
}

std::shared_ptr<const std::vector<TTagRead>> TTagController::Readings(const TTagWants& wants) const
{
    if (!m_readings || !m_readingsWants.Covers(wants))
        return nullptr;
    return m_readings;
}

std::size_t TTagController::Done() const
{
    return m_job ? m_job->Done.load(std::memory_order_relaxed) : 0;
}

std::size_t TTagController::Total() const
{
    return m_job ? m_job->Reads.size() : 0;
}

QString TTagController::ProgressText() const
{
    if (!m_job)
        return {};
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("Reading tags %1 of %2")
        .arg(english.toString(static_cast<qulonglong>(Done())),
             english.toString(static_cast<qulonglong>(Total())));
}

std::shared_ptr<const std::vector<TTagRead>>
TTagController::ForTemplate(const std::string& nameTemplate,
                            const std::shared_ptr<const std::vector<std::string>>& names,
                            QString& waiting, std::size_t& in)
{
    waiting.clear();
    in = 0;
    const TNameTemplate parsed(nameTemplate);
    if (parsed.Error() || !parsed.NeedsStatus())
        return nullptr;
    if (names != m_names)
        FolderChanged(m_folder, names);
    const TTagWants wants{parsed.NeedsTags(), parsed.Keys()};
    if (auto readings = Readings(wants)) {
        in = readings->size();
        return readings;
    }
    Need(wants);
    waiting = ProgressText();
    return SoFar(in);
}

std::shared_ptr<const std::vector<TTagRead>> TTagController::SoFar(std::size_t& in)
{
    in = 0;
    if (!m_job)
        return nullptr;
    // Workers take the files in order, so the files read without a gap grow steadily; what
    // they have published is seen through the acquiring loads.
    const std::size_t count = m_job->Reads.size();
    while (m_inSoFar < count && m_job->In[m_inSoFar].load(std::memory_order_acquire) != 0)
        ++m_inSoFar;
    in = m_inSoFar;
    // No copy: the job lives as long as a plan holds its readings.
    return {m_job, &m_job->Reads};
}

void TTagController::Need(const TTagWants& wants)
{
    if (!m_names || Readings(wants) || (m_job && m_job->Wants.Covers(wants)))
        return;
    // What the readings in hand or under way served is asked for too, so that two templates
    // or a template and the list's order do not read the folder in turns.
    TTagWants all = wants;
    for (const TTagWants* also :
         {m_readings ? &m_readingsWants : nullptr, m_job ? &m_job->Wants : nullptr}) {
        if (also == nullptr)
            continue;
        all.Tags = all.Tags || also->Tags;
        for (const std::string& key : also->Keys)
            if (std::find(all.Keys.begin(), all.Keys.end(), key) == all.Keys.end())
                all.Keys.push_back(key);
    }
    Stop();
    auto job = std::make_shared<TJob>();
    job->Folder = m_folder;
    job->Names = m_names;
    if (m_keptWants.Covers(all))
        job->Kept = m_kept;
    job->Wants = std::move(all);
    job->Reads.resize(m_names->size());
    job->In = std::make_unique<std::atomic<std::uint8_t>[]>(m_names->size());
    job->Workers = ReadingThreads;
    m_job = job;
    for (int t = 0; t < ReadingThreads; ++t) {
        m_jobs.Start<bool>(
            [job, reader = m_reader](std::stop_token, TProgress&) {
                const TFd folder(OpenTagFolder(job->Folder));
                const int folderError = folder.IsOpen() ? 0 : errno;
                const std::stop_token stop = job->Stop.get_token();
                const std::size_t count = job->Reads.size();
                // As many files at a time as the reader is best given; each is published as soon
                // as it is in.
                const std::size_t atOnce = std::max<std::size_t>(1, reader->FilesAtOnce());
                std::vector<std::string> asked;
                std::vector<std::size_t> askedAt;
                const auto publish = [&](std::size_t i) {
                    job->In[i].store(1, std::memory_order_release);
                    job->Done.fetch_add(1, std::memory_order_relaxed);
                };
                for (std::size_t first = job->Next.fetch_add(atOnce);
                     first < count && !stop.stop_requested(); first = job->Next.fetch_add(atOnce)) {
                    const std::size_t end = std::min(count, first + atOnce);
                    asked.clear();
                    askedAt.clear();
                    for (std::size_t i = first; i < end; ++i) {
                        const std::string& name = (*job->Names)[i];
                        TTagRead& read = job->Reads[i];
                        const TTagRead* kept = job->Kept && folder.IsOpen()
                                                   ? KeptReading(*job->Kept, folder.Get(), name)
                                                   : nullptr;
                        if (kept != nullptr || !folder.IsOpen()) {
                            if (kept != nullptr) {
                                read = *kept;
                            } else {
                                read.Done = true;
                                read.Error = folderError;
                            }
                            publish(i);
                            continue;
                        }
                        asked.push_back(name);
                        askedAt.push_back(i);
                    }
                    if (!asked.empty())
                        reader->ReadMany(folder.Get(), asked, job->Wants, stop,
                                         [&](std::size_t k, TTagRead&& read) {
                                             job->Reads[askedAt[k]] = std::move(read);
                                             publish(askedAt[k]);
                                         });
                }
                return true;
            },
            [this, job](std::uint64_t, bool) { WorkerEnded(job); });
    }
    Q_EMIT Progress();
}

void TTagController::WorkerEnded(const std::shared_ptr<TJob>& job)
{
    if (job != m_job || --job->Workers > 0)
        return; // stopped for a newer reading, or another worker is still at it
    // Every worker is done, and the window's thread sees all they wrote through the runner's
    // hand-over: the readings are handed out as they stand, and what only the reading needed
    // goes.
    job->Kept.reset();
    m_readings = std::shared_ptr<const std::vector<TTagRead>>(job, &job->Reads);
    m_readingsWants = job->Wants;
    m_job.reset();
    m_inSoFar = 0;
    Q_EMIT Ready();
}

} // namespace quavine
