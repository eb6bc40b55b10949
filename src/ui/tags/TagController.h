#pragma once

#include "engine/names/FileTags.h"
#include "engine/tags/TagReader.h"
#include "ui/jobs/Jobs.h"

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quavine {

/// Reads what the files of the folder shown hold, off the event loop: their sizes and times, and
/// their tags when a template or the list's order needs them. Each file is read once per reading
/// of the folder; a new reading of the same folder keeps what was read of the files whose name,
/// size and modification time did not change.
class TTagController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTagController)

public:
    explicit TTagController(std::shared_ptr<const TTagReader> reader, QObject* parent = nullptr);
    ~TTagController() override;

    /// The folder was read anew: any reading in hand stops, and what was read waits to be
    /// asked for again.
    void FolderChanged(const std::string& folder,
                       std::shared_ptr<const std::vector<std::string>> names);
    /// The list shows the same files in another order, `names`, where name i was name order[i]:
    /// the readings follow. A reading in hand starts again over the new order.
    void Reordered(std::shared_ptr<const std::vector<std::string>> names,
                   std::span<const std::uint32_t> order);
    /// Makes sure the files are read, with what `wants` asks; Ready tells the end.
    void Need(const TTagWants& wants);
    /// Stops the reading in hand; what was read before it stays.
    void Stop();

    /// The readings, parallel to the names, when all are in with what `wants` asks; else null.
    std::shared_ptr<const std::vector<TTagRead>> Readings(const TTagWants& wants) const;
    bool Reading() const { return m_job != nullptr; }
    /// Files read so far of the reading in hand, and its total.
    std::size_t Done() const;
    std::size_t Total() const;
    /// What a plan or a run of `nameTemplate` on `names` needs: null when it needs nothing read;
    /// else the readings, of which the first `in` are read. While the files are being read,
    /// `waiting` says how far (the reading is asked for) and `in` counts the files read from
    /// the first on without a gap; those after them are being written and must not be looked
    /// at. A plan may show what is in; a run waits for all.
    std::shared_ptr<const std::vector<TTagRead>>
    ForTemplate(const std::string& nameTemplate,
                const std::shared_ptr<const std::vector<std::string>>& names, QString& waiting,
                std::size_t& in);
    /// "Reading tags 1,234 of 10,000", or empty when nothing is being read.
    QString ProgressText() const;

Q_SIGNALS:
    /// At most every 100 ms while a reading goes on.
    void Progress();
    /// A reading is complete.
    void Ready();

private:
    struct TJob;

    /// One worker of `job` is through; the last one out hands the reading over.
    void WorkerEnded(const std::shared_ptr<TJob>& job);
    /// The readings of the reading in hand, the first `in` of them read; null when none is in
    /// hand.
    std::shared_ptr<const std::vector<TTagRead>> SoFar(std::size_t& in);

    std::shared_ptr<const TTagReader> m_reader;
    std::string m_folder;
    std::shared_ptr<const std::vector<std::string>> m_names;
    std::shared_ptr<TJob> m_job;
    std::shared_ptr<const std::vector<TTagRead>> m_readings;
    // Of the reading in hand, the files read from the first on without a gap.
    std::size_t m_inSoFar = 0;
    TTagWants m_readingsWants;
    /// The readings of the folder's previous reading by name, for files that did not change,
    /// and what they were read for.
    std::shared_ptr<const std::unordered_map<std::string, TTagRead>> m_kept;
    TTagWants m_keptWants;
    // Both threads read; the files' bytes mostly come from the cache, so reading is bound by the
    // processor.
    TJobs m_jobs{2};
};

} // namespace quavine
