#pragma once

#include "engine/history/Journal.h"
#include "engine/run/Executor.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace quavine {

/// Writes the record of a run of `input` before it starts: its header and every rename or copy
/// it will attempt (`inodes` parallel to input.Names, from the listing). nullptr with error 0
/// when the run changes nothing and needs no record; nullptr with the errno when the record
/// cannot be written, and then the run must not start. `counted` is told the count of changes.
std::unique_ptr<TJournalWriter> BeginRun(const TJournal& journal, const TExecuteInput& input,
                                         std::span<const std::uint64_t> inodes, int& error,
                                         const std::function<void(std::size_t)>& counted = {});

struct TJournalledRun
{
    TRunSummary Summary;
    int JournalError = 0; ///< the record could not be written: the run did not start
    int RecordError = 0;  ///< an outcome could not be written: the record stays open
    std::string Id;       ///< the run's record; empty when it needed none
};

/// A whole run with its record: written ahead, each outcome appended as it comes (the hooks are
/// told too), closed at the end and the history trimmed, all on the calling thread. A run whose
/// record stops taking outcomes stops before its next file. `counted`, when given, is told how
/// many renames or copies the run will attempt, before the first.
TJournalledRun RunJournalled(const TJournal& journal, const TExecuteInput& input,
                             std::span<const std::uint64_t> inodes, TFileSystem& fileSystem,
                             const TRunHooks& hooks,
                             const std::function<void(std::size_t)>& counted = {});

} // namespace quavine
