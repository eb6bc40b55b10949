#include "engine/session/RecordEntries.h"

#include "engine/fs/AcceptingFileSystem.h"
#include "engine/outcome/Plan.h"

#include <string_view>
#include <unordered_set>

namespace quavine {
void PlanEntries(const TExecuteInput& input, std::span<const std::uint64_t> inodes,
                 TRecordPlan& plan, const std::vector<std::string>* present)
{
    const bool copy = CopiesFiles(input.Operation);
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
    TAcceptingFileSystem layer;
    ExecuteWith(input, layer, hooks);
}

std::size_t CountEntries(const TExecuteInput& input)
{
    const TChangeKind kind =
        CopiesFiles(input.Operation) ? TChangeKind::ckCopy : TChangeKind::ckRename;
    std::size_t count = 0;
    TRunHooks hooks;
    hooks.Done = [&count, kind](TFileOutcome&& outcome) {
        if (!LeavesAsItIs(kind, outcome))
            ++count;
    };
    TAcceptingFileSystem layer;
    ExecuteWith(input, layer, hooks);
    return count;
}

} // namespace quavine
