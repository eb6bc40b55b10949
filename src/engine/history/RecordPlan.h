#pragma once

#include "engine/history/JournalRecord.h"
#include "engine/history/RecordFormat.h"
#include "engine/outcome/FileOutcome.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quavine {

/// The plan of a record as it goes on disk: each entry's line, already written out, and its kind.
/// A run's plan is made straight into it, so that no name of it is kept twice; given somewhere
/// to write, it hands its lines over a megabyte at a time, so that a plan of any length takes
/// the same memory.
class TRecordPlan
{
public:
    TRecordPlan() = default;
    /// `write` takes the lines and gives 0 or an errno; the first errno stops the writing.
    explicit TRecordPlan(std::function<int(std::string_view)> write);

    void Reserve(std::size_t entries);
    void Add(TChangeKind kind, std::uint64_t inode, std::string_view oldName,
             std::string_view newName, std::uint64_t size = 0, std::int64_t modifiedNs = 0,
             const TRowFields& fields = {});
    /// Every entry of `other`, after these.
    void Append(const TRecordPlan& other);
    /// Hands the lines held so far to the writer; 0 or the first errno it gave.
    int Flush();

    std::size_t Size() const { return m_Kinds.size(); }
    bool Empty() const { return m_Kinds.empty(); }
    /// The lines not yet handed over.
    const std::string& Lines() const { return m_Lines; }
    const std::vector<TChangeKind>& Kinds() const { return m_Kinds; }

private:
    void FlushWhenFull();

    std::string m_Lines;
    std::vector<TChangeKind> m_Kinds;
    std::function<int(std::string_view)> m_Write;
    int m_Error = 0;
};

/// Whether the run leaves the file of `outcome` as it is: a rename to the very same name. Such
/// files are neither recorded nor undone.
bool LeavesAsItIs(TChangeKind kind, const TFileOutcome& outcome);

} // namespace quavine
