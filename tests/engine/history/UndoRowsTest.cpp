/*
 * Checks how the outcomes of an undo become the report shown for it. Outcomes are added one by
 * one, and Take turns them, with the undo's overall result, into a plan and leaves the collector
 * empty for the next undo. Counts cover every outcome while rows stop at a bound, and a result
 * that failed as a whole discards both.
 */
#include "engine/history/UndoRows.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace {

using namespace quavine;

// The defaults describe a change that was put back; a reason other than urNone makes it a kept
// one.
TUndoOutcome Outcome(TChangeKind kind, std::string name, std::string target,
                     TUndoReason reason = TUndoReason::urNone, int error = 0)
{
    return TUndoOutcome{kind, std::move(name), std::move(target), reason, error};
}

TEST(UndoRows, KeepsRowsUpToTheBoundAndCountsEveryChange)
{
    // Five outcomes meet a bound of 3, so the last two are counted without a row.
    TUndoRows rows(3);
    // Kept without an errno: the reason alone marks the row.
    rows.Add(Outcome(TChangeKind::ckRename, "xa", "a", TUndoReason::urReplaced));
    rows.Add(Outcome(TChangeKind::ckRename, "xb", "b"));
    rows.Add(Outcome(TChangeKind::ckTrash, "a-001", ""));
    rows.Add(Outcome(TChangeKind::ckCopy, "b-001", "", TUndoReason::urChanged));
    rows.Add(Outcome(TChangeKind::ckRename, "xc", "c"));
    const TPlan report = rows.Take(TUndoResult{});

    EXPECT_EQ(report.Kind, TPlanKind::pkUndoReport);
    EXPECT_FALSE(report.RefusedAsWhole);
    EXPECT_EQ(report.Renamed, 2U);
    // The one trashed copy, a-001, is counted here; the kept b-001 counts under Refused although
    // its row was dropped.
    EXPECT_EQ(report.Copied, 1U);
    EXPECT_EQ(report.Refused, 2U);
    EXPECT_EQ(report.Total(), 5U);
    ASSERT_EQ(report.Rows.size(), 3U);
    EXPECT_TRUE(report.Truncated);

    const TPlanRow& kept = report.Rows[0];
    EXPECT_TRUE(kept.IsRefused());
    EXPECT_EQ(kept.Kept, TUndoReason::urReplaced);
    // A kept row still names the action that was meant for it.
    EXPECT_EQ(kept.Action, TPlanAction::paPutBack);
    EXPECT_EQ(report.OldName(kept), "xa");
    EXPECT_EQ(kept.NewName, "a");
    EXPECT_FALSE(report.Rows[1].IsRefused());
    EXPECT_EQ(report.OldName(report.Rows[1]), "xb");
    EXPECT_EQ(report.Rows[2].Action, TPlanAction::paTrash);
    EXPECT_EQ(report.OldName(report.Rows[2]), "a-001");

    // The next undo starts with an empty report.
    const TPlan next = rows.Take(TUndoResult{});
    EXPECT_EQ(next.Total(), 0U);
    EXPECT_TRUE(next.Rows.empty());
    EXPECT_FALSE(next.Truncated);
}

TEST(UndoRows, AnUndoRefusedAsAWholeReportsNothingItWeighed)
{
    TUndoRows rows;
    // Weighed before the undo's own record could not be written.
    rows.Add(Outcome(TChangeKind::ckRename, "xa", "a", TUndoReason::urOccupied, EEXIST));
    const TPlan report = rows.Take(Failed(ENOSPC, TUndoRefusal{TUndoBlock::ubJournal, {}}));
    EXPECT_EQ(report.Kind, TPlanKind::pkUndoReport);
    EXPECT_TRUE(report.RefusedAsWhole);
    EXPECT_EQ(report.Total(), 0U);
    EXPECT_TRUE(report.Rows.empty());
    // The names are set even when the report has no rows.
    ASSERT_NE(report.Names, nullptr);
}

} // namespace
