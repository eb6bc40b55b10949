/*
 * Wraps an executor run in a journal record that is written before the first file is touched.
 * BeginRun counts the planned entries and has the journal write them; RunJournalled then runs the
 * executor with hooks that add each outcome to the record before passing it on. A record that
 * cannot be begun prevents the run, and one that fails midway stops it.
 */
#include "engine/run/JournalledRun.h"

#include <stop_token>
#include <utility>

namespace quavine {

std::unique_ptr<TJournalWriter> BeginRun(const TJournal& journal, const TExecuteInput& input,
                                         std::span<const std::uint64_t> inodes, int& error,
                                         const std::function<void(std::size_t)>& counted)
{
    error = 0;
    // The plan is made twice, once to count it for the record's head and once as it is written,
    // so that no plan of the run is held whole: a copy page can plan millions of copies.
    const std::size_t entries = CountEntries(input);
    if (counted)
        counted(entries);
    if (entries == 0)
        return nullptr;
    TJournalHeader header;
    header.Folder = input.Folder;
    header.Operation = input.Operation;
    header.Parameters = input.Parameters;
    return journal.Begin(
        std::move(header), entries,
        [&input, inodes](TRecordPlan& plan) { PlanEntries(input, inodes, plan); }, error);
}

TJournalledRun RunJournalled(const TJournal& journal, const TExecuteInput& input,
                             std::span<const std::uint64_t> inodes, TFileSystem& fileSystem,
                             const TRunHooks& hooks,
                             const std::function<void(std::size_t)>& counted)
{
    TJournalledRun result;
    const std::unique_ptr<TJournalWriter> writer =
        BeginRun(journal, input, inodes, result.JournalError, counted);
    if (result.JournalError != 0)
        return result;
    // Nothing was planned, yet the executor still runs so that its summary and beeps reach the
    // caller.
    if (!writer) {
        result.Summary = ExecuteWith(input, fileSystem, hooks);
        return result;
    }
    result.Id = writer->Id();
    // Joins two reasons to stop, the caller's request and a failed write, since a token alone
    // cannot request a stop.
    std::stop_source stop;
    const std::stop_callback forward(hooks.Stop, [&stop] { stop.request_stop(); });
    TRunHooks journalled;
    journalled.Beep = hooks.Beep;
    journalled.Stop = stop.get_token();
    journalled.Done = [&](TFileOutcome&& outcome) {
        // Must come before the caller's hook, which may move the outcome's strings away.
        if (!writer->Done(outcome))
            stop.request_stop();
        if (hooks.Done)
            hooks.Done(std::move(outcome));
    };
    result.Summary = ExecuteWith(input, fileSystem, journalled);
    writer->Close(result.Summary.Stopped);
    result.RecordError = writer->Error();
    return result;
}

} // namespace quavine
