#pragma once

#include "engine/history/JournalRecord.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quavine {

// The record of a run or an undo: a text file of lines, fields split at tabs, names and texts
// escaped as JournalText says. This is the one description of it.
//
//   Quavine journal 2                   the format's version; version 1 is still read
//   time     SECONDS  UTC-TEXT          when the run began
//   folder   PATH                       the run's folder
//   device   N                          the folder's device and inode when the run began, so
//   inode    N                            that an undo knows a path that leads elsewhere now
//   page     N  NAME                    the page run
//   parameter NAME VALUE                a run: each parameter of the page table, as read
//   replace-syntax N                    a run: the syntax of the Replace page's replacements
//                                         (without it, a backslash stood for itself)
//   undoes   ID                         an undo: the record it undoes, in place of parameters
//   step     I  N  NAME                 a run of several steps: step I is page N ...
//   step-parameter I NAME VALUE           ... with its own parameters, after its step line
//   proofs                              each file is proven before it is changed (see "?")
//   entries  N                          the count of rows that follow
//   ROW * N                             the plan, in run order
//   start                               the plan is whole, and on disk before any change
//   OUTCOME *                           as the run goes, in batches
//   end DONE REFUSED complete|stopped   or "interrupted", written at the next start
//
// Rows: "R INODE OLD NEW" renames OLD (its inode as listed, 0 when unknown) to NEW; "C INODE OLD
// NEW" copies OLD to NEW; "T INODE SIZE NS NAME" (an undo) moves the copy NAME, as the run made
// it, to the trash. Any row may end with fields of the form KEY or KEY=VALUE, each once:
//   taken                   a copy's new name another file held when the run was planned
//   folder=PATH             the file's folder below the run's folder (escaped)
//   order=N                 the file's place in the list's order
//   proof=SIZE,NS,DIGEST    what the file was when the row was written (DIGEST hexadecimal;
//                           ",x" after it for what is not a regular file)
// A reader refuses a key it does not know: it might change what the row does.
//
// Outcomes: "+K" or "+K-L" change K, or K to L, done (rows counted from 0); "+K INODE SIZE NS"
// done, and the file as it was right after (a copy); "-K ERRNO" refused; "?K SIZE,NS,DIGEST" (as
// in a row's proof) what the file of row K was right before the change, written before the
// change is made, or "?K" alone when it could not be looked at. In a record with "proofs", a row
// without its "?" line was never reached, and one with it but no mark may have been done just
// before a kill: its proof tells.
//
// Readers skip head lines they do not know that carry a value, so that a later head can carry
// more; a line of one bare word is known ("proofs", from version 2) or damage. Version 1 has no
// step, proofs or "?" lines and no row fields but "taken".

/// The first line of every record written now, and of each version still read.
inline constexpr std::string_view RecordFirstLine = "Quavine journal 2";
inline constexpr std::string_view RecordFirstLineV1 = "Quavine journal 1";
inline constexpr int RecordVersion = 2;
inline constexpr std::string_view RecordSuffix = ".journal";
inline constexpr std::string_view DamagedSuffix = ".damaged";
/// The head line of a run's record that gives the syntax of its Replace page's replacement.
inline constexpr std::string_view ReplaceSyntaxKey = "replace-syntax";
/// The line that ends the plan; a record holds it only once its plan is whole.
inline constexpr std::string_view StartLine = "start\n";
/// The line that marks a record found cut short.
inline constexpr std::string_view InterruptedLine = "interrupted\n";

/// A row's fields beyond its kind, names and numbers.
struct TRowFields
{
    bool Taken = false;
    std::string_view Folder{};
    std::size_t Order = NoOrder;
    const TFileProof* Proof = nullptr;
};

/// The head of a record, through its count of `entries`.
std::string RecordHead(const TJournalHeader& header, std::size_t entries);

/// One row of a record's plan; `taken` only for a copy.
void AppendPlanLine(std::string& out, TChangeKind kind, std::uint64_t inode,
                    std::string_view oldName, std::string_view newName, std::uint64_t size,
                    std::int64_t modifiedNs, const TRowFields& fields = {});

/// The outcomes: entries first..first+count-1 done; entry k refused; a copy made, with the
/// copy's status; the end line with the counts.
void AppendDoneRange(std::string& out, std::size_t first, std::size_t count);
void AppendRefused(std::string& out, std::size_t entry, int error);
void AppendCopyMade(std::string& out, std::size_t entry, const TFileStatus& made);
/// Row `entry`'s file right before its change; without `proof`, that it could not be proven.
void AppendProof(std::string& out, std::size_t entry, const TFileProof* proof);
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
