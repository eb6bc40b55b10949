#pragma once

#include "engine/history/JournalRecord.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quavine {

// A record is a text file of lines split at tabs: its head (what, where, when), the count of its
// plan's lines, the plan, "start", then the outcomes as the run gives them and its end line.
// Readers skip head lines they do not know, so that later versions can add some.

/// The first line of every record, with the format's version.
inline constexpr std::string_view RecordFirstLine = "Quavine journal 1";
inline constexpr std::string_view RecordSuffix = ".journal";
inline constexpr std::string_view DamagedSuffix = ".damaged";
/// The head line of a run's record that gives the syntax of its Replace page's replacement.
inline constexpr std::string_view ReplaceSyntaxKey = "replace-syntax";
/// The line that ends the plan; a record holds it only once its plan is whole.
inline constexpr std::string_view StartLine = "start\n";
/// The line that marks a record found cut short.
inline constexpr std::string_view InterruptedLine = "interrupted\n";

/// The head of a record, through its count of `entries`.
std::string RecordHead(const TJournalHeader& header, std::size_t entries);

/// One line of a record's plan; `taken` only for a copy.
void AppendPlanLine(std::string& out, TChangeKind kind, std::uint64_t inode,
                    std::string_view oldName, std::string_view newName, std::uint64_t size,
                    std::int64_t modifiedNs, bool taken = false);

/// The outcomes: entries first..first+count-1 done; entry k refused; a copy made, with the
/// copy's status; the end line with the counts.
void AppendDoneRange(std::string& out, std::size_t first, std::size_t count);
void AppendRefused(std::string& out, std::size_t entry, int error);
void AppendCopyMade(std::string& out, std::size_t entry, const TFileStatus& made);
void AppendEnd(std::string& out, std::size_t done, std::size_t refused, bool stopped);

/// A whole record's text read; nullopt with the reason when it cannot be trusted. Without
/// entries, only the counts are kept.
std::optional<TJournalRecord> ParseRecord(std::string_view text, bool withEntries,
                                          std::string& problem);

/// The head alone, from text that holds at least that much; false with the reason.
bool ParseRecordHead(std::string_view text, TJournalRecord& record, std::string& problem);

/// A closed record's last line (without its newline) read into `record`, whose entry count is
/// known; false when it is not an end line that fits.
bool ParseEndLine(std::string_view line, TJournalRecord& record);

} // namespace quavine
