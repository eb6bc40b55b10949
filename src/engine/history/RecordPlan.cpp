/*
 * Turns each change into a written-out line plus its kind, handing the lines to the writer once
 * they reach a megabyte. Kinds stay after their lines are gone, so the count covers the whole
 * plan; the last lines wait for a closing Flush.
 */
#include "engine/history/RecordPlan.h"

#include "engine/history/RecordFormat.h"

#include <algorithm>
#include <utility>

namespace quavine {
namespace {

// A record's plan is written out a megabyte at a time.
constexpr std::size_t FlushBytes = 1024 * 1024;

} // namespace

TRecordPlan::TRecordPlan(std::function<int(std::string_view)> write) : m_Write(std::move(write)) {}

void TRecordPlan::Reserve(std::size_t entries)
{
    m_Kinds.reserve(entries);
    // With a writer, 20000 entries would ask for 1280000 bytes but get 1052672, the 4096 leaving
    // room for the line that crosses the limit.
    m_Lines.reserve(m_Write ? std::min(entries * 64, FlushBytes + 4096) : entries * 64);
}

int TRecordPlan::Flush()
{
    if (m_Write && m_Error == 0 && !m_Lines.empty())
        m_Error = m_Write(m_Lines);
    // Dropped even after an error, so memory stays bounded; without a writer they are kept for
    // Lines.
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
    // Takes only lines `other` still holds, so it must not have flushed any to a writer.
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

} // namespace quavine
