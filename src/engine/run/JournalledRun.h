#pragma once

#include "engine/history/Journal.h"
#include "engine/run/Executor.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace quavine {

/// Writes the record of a run of `input` before it starts: its header and every rename or copy
/// it will attempt (`inodes` parallel to input.Names, from the listing). nullptr with error 0
/// when the run changes nothing and needs no record; nullptr with the errno when the record
/// cannot be written, and then the run must not start.
std::unique_ptr<TJournalWriter> BeginRun(const TJournal& journal, const TExecuteInput& input,
                                         std::span<const std::uint64_t> inodes, int& error);

struct TJournalledRun
{
    TRunSummary Summary;
    int JournalError = 0; ///< the record could not be written: the run did not start
    std::string Id;       ///< the run's record; empty when it needed none
};

/// A whole run with its record: written ahead, each outcome appended as it comes (the hooks are
/// told too), closed at the end. A run whose record stops taking outcomes stops before its next
/// file.
TJournalledRun RunJournalled(const TJournal& journal, const TExecuteInput& input,
                             std::span<const std::uint64_t> inodes, TFileSystem& fileSystem,
                             const TRunHooks& hooks);

} // namespace quavine
