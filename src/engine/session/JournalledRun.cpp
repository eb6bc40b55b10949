#include "engine/session/JournalledRun.h"

#include "engine/session/RecordEntries.h"

#include <optional>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quavine {
namespace {

/// The inode each of `names` has in `fresh`, 0 for a name it no longer holds.
std::vector<std::uint64_t> InodesNow(std::span<const std::string> names, const TListing& fresh)
{
    std::unordered_map<std::string_view, std::uint64_t> now;
    now.reserve(fresh.Names.size());
    for (std::size_t i = 0; i < fresh.Names.size(); ++i)
        now.emplace(fresh.Names[i], i < fresh.Inodes.size() ? fresh.Inodes[i] : 0);
    std::vector<std::uint64_t> inodes;
    inodes.reserve(names.size());
    for (const std::string& name : names) {
        const auto found = now.find(name);
        inodes.push_back(found == now.end() ? 0 : found->second);
    }
    return inodes;
}

} // namespace

TExpected<std::unique_ptr<TJournalWriter>>
BeginRun(const TJournal& journal, const TExecuteInput& input, std::span<const std::uint64_t> inodes,
         const std::function<void(std::size_t)>& counted, const std::vector<std::string>* present)
{
    // The plan is made twice, once to count it for the record's head and once as it is written,
    // so that no plan of the run is held whole: a copy page can plan millions of copies.
    const std::size_t entries = CountEntries(input);
    if (counted)
        counted(entries);
    if (entries == 0)
        return std::unique_ptr<TJournalWriter>();
    TJournalHeader header;
    header.Folder = input.Folder;
    header.Operation = input.Operation;
    header.Parameters = input.Parameters;
    return journal.Begin(std::move(header), entries, [&input, inodes, present](TRecordPlan& plan) {
        PlanEntries(input, inodes, plan, present);
    });
}

TExpected<TJournalledRun> RunJournalled(const TJournal& journal, const TExecuteInput& input,
                                        std::span<const std::uint64_t> inodes,
                                        TFileSystem& fileSystem, const TRunHooks& hooks,
                                        const std::function<void(std::size_t)>& counted)
{
    TJournalledRun result;
    // Copies are made of the files the listing showed, whatever a reading since finds.
    TExecuteInput listed = input;
    if (listed.Inodes.empty())
        listed.Inodes = inodes;
    std::vector<std::uint64_t> freshInodes;
    std::optional<TListing> fresh = fileSystem.FreshListing(input.Folder);
    if (fresh) {
        result.ReadAgain = true;
        freshInodes = InodesNow(input.Names, *fresh);
        inodes = freshInodes;
    }
    TExpected<std::unique_ptr<TJournalWriter>> begun =
        BeginRun(journal, input, inodes, counted, result.ReadAgain ? &fresh->Names : nullptr);
    if (!begun)
        return Failed(begun.Error());
    const std::unique_ptr<TJournalWriter> writer = std::move(*begun);
    if (!writer) {
        result.Summary = ExecuteWith(listed, fileSystem, hooks);
        return result;
    }
    result.Id = writer->Id();
    std::stop_source stop;
    const std::stop_callback forward(hooks.Stop, [&stop] { stop.request_stop(); });
    TRunHooks journalled;
    journalled.Beep = hooks.Beep;
    journalled.Stop = stop.get_token();
    journalled.Done = [&](TFileOutcome&& outcome) {
        if (!writer->Done(outcome))
            stop.request_stop();
        if (hooks.Done)
            hooks.Done(std::move(outcome));
    };
    result.Summary = ExecuteWith(listed, fileSystem, journalled);
    writer->Close(result.Summary.Stopped);
    result.RecordError = writer->Error();
    return result;
}

} // namespace quavine
