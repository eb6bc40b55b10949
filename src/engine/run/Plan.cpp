#include "engine/run/Plan.h"

#include "engine/run/BatchQueue.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

namespace quavine {

namespace {

/// One rename or copy the executor gave, before the plan's layer has answered it.
struct TAsked
{
    std::size_t Index = 0; ///< the file's position in the run's names
    std::string NewName;
    TPreparedCall Prepared; ///< where a layer was asked
    int Error = 0;          ///< the executor's own refusal, where no layer was asked
    std::int32_t Step = -1; ///< the step behind that refusal, of a run of several
    bool Asked = false;     ///< whether a layer was asked at all
    bool Copy = false;
};

/// Stands for the layer while the executor names the files: every rename and copy goes through,
/// and the last call is noted. The executor's course never depends on a plan layer's answers, so
/// the answers can be given afterwards, in the same order, by the layer that knows the folder.
/// What the names alone tell is worked out here too, while the executor has them in the cache:
/// the answering thread is the slower of the two.
class TNotingFileSystem final : public TFileSystem
{
public:
    explicit TNotingFileSystem(const TFolderRules& rules) : m_rules(rules) {}

    TExpected<TListing> ListFolder(const std::string&) override { return TListing(); }
    TChangeResult Rename(const std::string&, const std::string& oldName,
                         const std::string& newName) override
    {
        return Note(false, oldName, newName);
    }
    TChangeResult Copy(const std::string&, const std::string& oldName,
                       const std::string& newName) override
    {
        return Note(true, oldName, newName);
    }

    /// Whether a call came since the last look, and of which kind; the note is cleared.
    bool TakeNote(bool& copy, TPreparedCall& prepared)
    {
        copy = m_copy;
        prepared = m_prepared;
        return std::exchange(m_asked, false);
    }

private:
    TChangeResult Note(bool copy, const std::string& oldName, const std::string& newName)
    {
        m_asked = true;
        m_copy = copy;
        m_prepared = PrepareCall(m_rules, oldName, newName);
        return {};
    }

    const TFolderRules& m_rules;
    TPreparedCall m_prepared;
    bool m_asked = false;
    bool m_copy = false;
};

/// Batches of calls from the thread that names the files to the one that answers them.
using THandOver = TBatchQueue<TAsked>;

} // namespace

TPlan MakePlan(const TExecuteInput& input, const TFolderIndex& index,
               std::shared_ptr<const std::vector<std::string>> names, std::stop_token stop,
               std::size_t rowLimit, TWorkerPool& pool)
{
    TPlan plan = TPlan::Of(TPlanKind::pkPlan, input.Operation);
    plan.Names = std::move(names);
    std::size_t selected = 0;
    for (std::size_t i = 0; i < input.Names.size() && i < input.Selected.size(); ++i)
        selected += input.Selected[i] != 0 ? 1 : 0;
    const std::size_t copies =
        plan.Copies ? static_cast<std::size_t>(std::max(input.Parameters.CopyCount, 0)) : 1;
    const std::size_t expected = std::min(rowLimit, selected * copies);
    // The run stops for a newer plan, and at the row limit.
    std::stop_source limit;
    const std::stop_callback forward(stop, [&limit] { limit.request_stop(); });

    // The executor names the files on a thread of the pool while this one answers each rename
    // and copy against the folder's books: the two halves take about as long as each other.
    THandOver handOver;
    TRunSummary summary;
    std::exception_ptr failure;
    TTask namer = pool.Run([&] {
        try {
            constexpr std::size_t BatchSize = 4096;
            TNotingFileSystem noting(index.Entries().Rules);
            std::vector<TAsked> batch;
            batch.reserve(BatchSize);
            std::size_t given = 0;
            TRunHooks hooks;
            hooks.Stop = limit.get_token();
            hooks.Done = [&](TFileOutcome&& outcome) {
                TAsked& asked = batch.emplace_back();
                asked.Index = outcome.Index;
                asked.NewName = std::move(outcome.NewName);
                asked.Asked = noting.TakeNote(asked.Copy, asked.Prepared);
                asked.Error = outcome.Error;
                asked.Step = outcome.Step;
                if (++given >= rowLimit)
                    limit.request_stop();
                if (batch.size() == BatchSize) {
                    handOver.Put(std::exchange(batch, {}));
                    batch.reserve(BatchSize);
                }
            };
            summary = ExecuteWith(input, noting, hooks);
            if (!batch.empty())
                handOver.Put(std::move(batch));
        } catch (...) {
            failure = std::current_exception();
        }
        handOver.Finish();
    });

    // However this thread leaves, the namer is let go of before it is waited for.
    struct TLetGo
    {
        std::stop_source& Limit;
        THandOver& HandOver;
        ~TLetGo()
        {
            Limit.request_stop();
            HandOver.Abandon();
        }
    } const letGo{limit, handOver};

    TPlanFileSystem fileSystem(index, input.Names, expected);
    const TFolderRules& rules = index.Entries().Rules;
    plan.Rows.reserve(expected);
    std::vector<TAsked> batch;
    while (handOver.Take(batch)) {
        if (stop.stop_requested()) {
            handOver.Abandon();
            break;
        }
        // The names' hashes are known a batch at a time: each call's first read of the books is
        // asked for some calls before it, and is in the cache by the time it is made.
        constexpr std::size_t Ahead = 16;
        for (std::size_t i = 0; i < std::min(Ahead, batch.size()); ++i)
            fileSystem.Prefetch(batch[i].Prepared);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (i + Ahead < batch.size())
                fileSystem.Prefetch(batch[i + Ahead].Prepared);
            TAsked& asked = batch[i];
            TPlanRow row;
            row.Index = static_cast<std::uint32_t>(asked.Index);
            if (asked.Asked) {
                const TPreparedCall& prepared = asked.Prepared;
                const std::string& oldName = input.Names[asked.Index];
                const TPlanAnswer answer =
                    asked.Copy ? fileSystem.Copy(oldName, asked.NewName, prepared)
                               : fileSystem.Rename(oldName, asked.NewName, prepared);
                row.Error = answer.Error();
                row.Action = asked.Copy ? TPlanAction::paCopy : TPlanAction::paRename;
                row.Reason = answer.Reason().Reason;
                row.At =
                    static_cast<std::uint16_t>(std::min<std::size_t>(answer.Reason().At, 0xFFFF));
                row.NewName = std::move(asked.NewName);
                // Shown as the file system will store it.
                if (prepared.StoredSize != 0 && prepared.StoredSize != row.NewName.size())
                    row.NewName.resize(prepared.StoredSize);
                CountRowShown(plan, row, prepared.ShownAsOld);
            } else {
                // Refused by the executor itself, before any layer was asked.
                row.Error = asked.Error;
                row.Step = static_cast<std::int8_t>(asked.Step);
                row.Reason = asked.Error == EINVAL           ? TPlanReason::prNotAllowed
                             : asked.Error == TooCostlyError ? TPlanReason::prTooCostly
                                                             : TPlanReason::prSystem;
                row.NewName = std::move(asked.NewName);
                if (const std::string_view stored = rules.Stored(row.NewName);
                    !stored.empty() && stored.size() != row.NewName.size())
                    row.NewName.resize(stored.size());
                CountRow(plan, row, input.Names[asked.Index]);
            }
            plan.Rows.push_back(std::move(row));
        }
    }
    namer.Wait();
    if (failure)
        std::rethrow_exception(failure);
    // A layer's refusal beeps once and counts once; a run refused as a whole beeps more.
    plan.RefusedAsWhole =
        summary.Beeps > 0 && static_cast<std::size_t>(summary.Beeps) > summary.Refused;
    if (summary.Stopped || stop.stop_requested()) {
        plan.Stopped = stop.stop_requested();
        plan.Truncated = !plan.Stopped;
    }
    return plan;
}

} // namespace quavine
