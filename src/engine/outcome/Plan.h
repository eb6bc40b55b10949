#pragma once

#include "engine/names/Operation.h"
#include "engine/outcome/PlanReason.h"
#include "engine/outcome/UndoReason.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quavine {

/// Whether a run of the page `operation` makes copies rather than renames.
constexpr bool CopiesFiles(std::int32_t operation)
{
    return operation == opCopy;
}

/// What a TPlan holds: what a run would do, what it did, or what an undo did.
enum class TPlanKind : std::uint8_t
{
    pkPlan,
    pkRunReport,
    /// Renamed counts the files put back, Copied the copies moved to the trash, Refused the
    /// changes kept as they are.
    pkUndoReport,
};

enum class TPlanAction : std::uint8_t
{
    paRename,
    paCopy,
    paPutBack, ///< an undo gives a renamed file its old name again
    paTrash,   ///< an undo moves a copy to the trash
};

/// One rename or copy of a plan or of a run, in the order of the run.
struct TPlanRow
{
    std::uint32_t Index = 0; ///< the old name's position in TPlan::Names
    TPlanAction Action = TPlanAction::paRename;
    TPlanReason Reason = TPlanReason::prNone;
    TUndoReason Kept = TUndoReason::urNone; ///< why an undo left the change as it is
    /// Of a run of several steps, the step (from 0) that refused the name; -1 otherwise. A
    /// list holds at most 64 steps, so the row grows by nothing.
    std::int8_t Step = -1;
    /// Where the refused character starts in NewName, for a refusal of prCharacter.
    std::uint16_t At = 0;
    std::int32_t Error = 0; ///< 0 when it goes through, else the errno
    std::string NewName;

    bool IsRefused() const { return Error != 0 || Kept != TUndoReason::urNone; }
};

/// The renames and copies of a run, either foreseen (a plan) or done (a run's or an undo's
/// report), with their counts. Rows are kept up to a bound; the counts cover every file even past
/// it.
struct TPlan
{
    TPlanKind Kind = TPlanKind::pkPlan;
    /// The run makes copies rather than renames; an undo's report says it row by row instead.
    bool Copies = false;
    /// The old names the rows point into; for a plan, the names the run is given.
    std::shared_ptr<const std::vector<std::string>> Names;
    std::vector<TPlanRow> Rows;
    std::size_t Renamed = 0;   ///< renames to another name that go through
    std::size_t Copied = 0;    ///< copies that go through
    std::size_t Unchanged = 0; ///< renames to the very same name
    std::size_t Refused = 0;
    std::size_t TooCostly = 0;   ///< of the refused, those the matcher gave up on
    bool RefusedAsWhole = false; ///< the run beeps once and touches no file
    bool Truncated = false;      ///< more renames or copies than rows kept; the counts stop there
    bool Stopped = false;        ///< given up for a newer plan; nothing in it counts

    /// An empty plan, or run's report, of `kind` for a run of the page `operation`.
    static TPlan Of(TPlanKind kind, std::int32_t operation)
    {
        TPlan plan;
        plan.Kind = kind;
        plan.Copies = CopiesFiles(operation);
        return plan;
    }
    /// An empty report of an undo.
    static TPlan UndoReport()
    {
        TPlan plan;
        plan.Kind = TPlanKind::pkUndoReport;
        return plan;
    }

    /// What a run or an undo did, rather than what a run would do.
    bool Done() const { return Kind != TPlanKind::pkPlan; }
    std::size_t Total() const { return Renamed + Copied + Unchanged + Refused; }
    const std::string& OldName(const TPlanRow& row) const { return (*Names)[row.Index]; }
};

/// The most rows a plan or a report keeps: a copy page may ask for many copies of every file.
inline constexpr std::size_t PlanRowLimit = 1'000'000;

/// The most rows a run's report keeps. A run may go on for millions of copies; its report keeps
/// the first rows and the counts of all, so that the memory of a run stays flat.
inline constexpr std::size_t ReportRowLimit = 100'000;

/// Counts one row into the plan's counts.
void CountRow(TPlan& plan, const TPlanRow& row, const std::string& oldName);

/// Counts one row into the plan's counts, told whether the plan shows its new name as the old.
inline void CountRowShown(TPlan& plan, const TPlanRow& row, bool shownAsOld)
{
    if (row.Reason == TPlanReason::prTooCostly)
        ++plan.TooCostly;
    if (row.IsRefused())
        ++plan.Refused;
    else if (row.Action == TPlanAction::paCopy)
        ++plan.Copied;
    else if (shownAsOld)
        ++plan.Unchanged;
    else
        ++plan.Renamed;
}

} // namespace quavine
