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

/// The run's layer with each file proven into the record before its rename or copy, where the
/// record proves its files: a kill between the change and the next batch of marks then leaves
/// the change known by what the file was, and the count of what the run reached exact.
class TProvingLayer final : public TFileSystem
{
public:
    TProvingLayer(TFileSystem& layer, TJournalWriter& writer) : m_Layer(layer), m_Writer(writer) {}

    TExpected<TListing> ListFolder(const std::string& folder) override
    {
        return m_Layer.ListFolder(folder);
    }
    TExpected<TCompactListing> ListFolderCompact(const std::string& folder,
                                                 TListingProgress& progress) override
    {
        return m_Layer.ListFolderCompact(folder, progress);
    }
    TChangeResult Rename(const std::string& folder, const std::string& oldName,
                         const std::string& newName) override
    {
        // A rename to the very same name is no row of the record.
        if (oldName != newName) {
            TFileProof proof;
            m_Writer.Prove(oldName, proof);
            if (m_Writer.Error() != 0)
                return TChangeResult::FromError(m_Writer.Error());
        }
        return m_Layer.Rename(folder, oldName, newName);
    }
    TChangeResult Copy(const std::string& folder, const std::string& oldName,
                       const std::string& newName) override
    {
        // The copy is known by its bytes; the line says that the run reached it.
        TFileProof proof;
        m_Writer.Prove(oldName, proof);
        if (m_Writer.Error() != 0)
            return TChangeResult::FromError(m_Writer.Error());
        return m_Layer.Copy(folder, oldName, newName);
    }
    int Status(const std::string& folder, const std::string& name, TFileStatus& status) override
    {
        return m_Layer.Status(folder, name, status);
    }
    std::optional<TListing> FreshListing(const std::string& folder) override
    {
        return m_Layer.FreshListing(folder);
    }
    int SameContent(const std::string& folder, const std::string& name, const std::string& other,
                    bool& same) override
    {
        return m_Layer.SameContent(folder, name, other, same);
    }
    int Prove(const std::string& folder, const std::string& name, TFileProof& proof) override
    {
        return m_Layer.Prove(folder, name, proof);
    }

private:
    TFileSystem& m_Layer;
    TJournalWriter& m_Writer;
};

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
    if (writer->Proves()) {
        TProvingLayer proving(fileSystem, *writer);
        result.Summary = ExecuteWith(listed, proving, journalled);
    } else {
        result.Summary = ExecuteWith(listed, fileSystem, journalled);
    }
    writer->Close(result.Summary.Stopped);
    result.RecordError = writer->Error();
    return result;
}

} // namespace quavine
