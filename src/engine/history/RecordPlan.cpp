#include "engine/history/RecordPlan.h"

#include "engine/history/RecordFormat.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace quavine {
namespace {

// A record's plan is written out a megabyte at a time.
constexpr std::size_t FlushBytes = 1024 * 1024;

/// A file system that lets every change be: the executor's names without a file touched.
class TAnswersZero final : public TFileSystem
{
public:
    TListing ListFolder(const std::string&) override { return {}; }
    int Rename(const std::string&, const std::string&, const std::string&) override { return 0; }
    int Copy(const std::string&, const std::string&, const std::string&) override { return 0; }
};

} // namespace

TRecordPlan::TRecordPlan(std::function<int(std::string_view)> write) : m_Write(std::move(write)) {}

void TRecordPlan::Reserve(std::size_t entries)
{
    m_Kinds.reserve(entries);
    m_Lines.reserve(m_Write ? std::min(entries * 64, FlushBytes + 4096) : entries * 64);
}

int TRecordPlan::Flush()
{
    if (m_Write && m_Error == 0 && !m_Lines.empty())
        m_Error = m_Write(m_Lines);
    if (m_Write)
        m_Lines.clear();
    return m_Error;
}

void TRecordPlan::FlushWhenFull()
{
    if (m_Write && m_Lines.size() >= FlushBytes)
        Flush();
}

void TRecordPlan::Append(const TRecordPlan& other)
{
    m_Lines += other.m_Lines;
    m_Kinds.insert(m_Kinds.end(), other.m_Kinds.begin(), other.m_Kinds.end());
    FlushWhenFull();
}

void TRecordPlan::Add(TChangeKind kind, std::uint64_t inode, std::string_view oldName,
                      std::string_view newName, std::uint64_t size, std::int64_t modifiedNs,
                      const TRowFields& fields)
{
    m_Kinds.push_back(kind);
    AppendPlanLine(m_Lines, kind, inode, oldName, newName, size, modifiedNs, fields);
    FlushWhenFull();
}

bool LeavesAsItIs(TChangeKind kind, const TFileOutcome& outcome)
{
    return kind == TChangeKind::ckRename && outcome.OldName == outcome.NewName;
}

void PlanEntries(const TExecuteInput& input, std::span<const std::uint64_t> inodes,
                 TRecordPlan& plan, const std::vector<std::string>* present)
{
    const bool copy = input.Operation == opCopy;
    const TChangeKind kind = copy ? TChangeKind::ckCopy : TChangeKind::ckRename;
    // A copy never replaces a file: a name the listing holds is refused by the run, and an undo
    // must know that whatever it finds there was never the run's.
    std::unordered_set<std::string_view> listed;
    if (copy && present != nullptr)
        listed.insert(present->begin(), present->end());
    else if (copy)
        listed.insert(input.Names.begin(), input.Names.end());
    TRunHooks hooks;
    hooks.Done = [&](TFileOutcome&& outcome) {
        if (LeavesAsItIs(kind, outcome))
            return;
        const std::uint64_t inode = outcome.Index < inodes.size() ? inodes[outcome.Index] : 0;
        plan.Add(kind, inode, outcome.OldName, outcome.NewName, 0, 0,
                 TRowFields{.Taken = copy && listed.contains(outcome.NewName)});
    };
    TAnswersZero layer;
    ExecuteWith(input, layer, hooks);
}

std::size_t CountEntries(const TExecuteInput& input)
{
    const TChangeKind kind =
        input.Operation == opCopy ? TChangeKind::ckCopy : TChangeKind::ckRename;
    std::size_t count = 0;
    TRunHooks hooks;
    hooks.Done = [&count, kind](TFileOutcome&& outcome) {
        if (!LeavesAsItIs(kind, outcome))
            ++count;
    };
    TAnswersZero layer;
    ExecuteWith(input, layer, hooks);
    return count;
}

} // namespace quavine
