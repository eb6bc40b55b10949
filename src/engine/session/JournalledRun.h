#pragma once

#include "engine/history/Journal.h"
#include "engine/run/Executor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace quavine {

/// Writes the record of a run of `input` before it starts: its header and every rename or copy
/// it will attempt (`inodes` parallel to input.Names, from the listing), and gives its writer;
/// nullptr when the run changes nothing and needs no record; the errno when the record cannot be
/// written, and then the run must not start. `counted` is told the count of changes. `present`,
/// when given, holds the folder's names as read since the listing.
TExpected<std::unique_ptr<TJournalWriter>>
BeginRun(const TJournal& journal, const TExecuteInput& input, std::span<const std::uint64_t> inodes,
         const std::function<void(std::size_t)>& counted = {},
         const std::vector<std::string>* present = nullptr);

/// What a journalled run did.
struct TJournalledRun
{
    TRunSummary Summary;
    int RecordError = 0; ///< an outcome could not be written: the record stays open
    std::string Id;      ///< the run's record; empty when it needed none
    /// The folder had changed since its listing: the record names the files as the run found
    /// them, and a row that ends otherwise than the listing led to expect says why in its own
    /// reason (a name taken meanwhile, a file gone).
    bool ReadAgain = false;
};

/// A whole run with its record: written ahead, each outcome appended as it comes (the hooks are
/// told too), closed at the end and the history trimmed, all on the calling thread. A folder that
/// changed since the listing is read again first, on the same thread. A run whose
/// record stops taking outcomes stops before its next file. `counted`, when given, is told how
/// many renames or copies the run will attempt, before the first. The errno of a record that
/// could not be written, and then the run did not start.
TExpected<TJournalledRun> RunJournalled(const TJournal& journal, const TExecuteInput& input,
                                        std::span<const std::uint64_t> inodes,
                                        TFileSystem& fileSystem, const TRunHooks& hooks,
                                        const std::function<void(std::size_t)>& counted = {});

} // namespace quavine
