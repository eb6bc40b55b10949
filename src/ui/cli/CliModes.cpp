/*
 * Carries out a command-line request without a window and turns what happened into output lines
 * and an exit status. RunCliMode picks the path: RunPage plans or runs a renaming or copying,
 * UndoLatest takes back the latest run, and History lists the journal. A dry run, a run and a real
 * undo end up as a TPlan that TRowsWriter prints, so the three share one format. The modes that
 * use the journal check its trust before they read or write its records. Problems go to the
 * standard error stream, while results go through TCliOutput.
 */
#include "ui/cli/CliModes.h"

#include "engine/fs/FolderEntries.h"
#include "engine/fs/PosixFileSystem.h"
#include "engine/fs/StartPaths.h"
#include "engine/fs/StateFolder.h"
#include "engine/history/DesktopTrash.h"
#include "engine/history/Journal.h"
#include "engine/history/Undo.h"
#include "engine/history/UndoRows.h"
#include "engine/names/NameText.h"
#include "engine/names/Replace.h"
#include "engine/names/Template.h"
#include "engine/outcome/RunReport.h"
#include "engine/run/Plan.h"
#include "engine/run/RunInput.h"
#include "engine/session/JournalledRun.h"
#include "ui/base/VisibleText.h"
#include "ui/cli/CliOutput.h"
#include "ui/cli/CliSignals.h"
#include "ui/cli/CliTags.h"
#include "ui/preview/PlanTexts.h"
#include "ui/widgets/NaturalOrder.h"

#include <QDateTime>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>
#include <stop_token>
#include <unordered_set>

namespace quavine {
namespace {

// The line is written as bytes, not as a format, so a % in a file name comes out as it is. The
// text is not changed here: callers pass file names through Shown first.
void Problem(const std::string& text)
{
    const std::string line = "quavine: " + text + "\n";
    (void)!std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The result is for people to read. The JSON output gives names from their raw bytes through
// JsonName instead.
std::string Shown(std::string_view bytes)
{
    return VisibleName(bytes).toStdString();
}

std::string Words(const QString& text)
{
    return text.toStdString();
}

// These words go into the JSON output, so changing one changes what a script compares. The switch
// has no default, which lets a compiler with -Wswitch point at a new enumerator; the return after
// it serves a value outside the listed ones.
const char* PlanReasonCode(TPlanReason reason)
{
    switch (reason) {
    case TPlanReason::prNone:
        return "";
    case TPlanReason::prFileExists:
        return "file-exists";
    case TPlanReason::prFolderExists:
        return "folder-exists";
    case TPlanReason::prTakenByRun:
        return "taken-by-run";
    case TPlanReason::prNotAllowed:
        return "not-allowed";
    case TPlanReason::prTooLong:
        return "too-long";
    case TPlanReason::prNotRegular:
        return "not-regular";
    case TPlanReason::prGone:
        return "gone";
    case TPlanReason::prSystem:
        return "system";
    case TPlanReason::prOtherCase:
        return "other-case";
    case TPlanReason::prCharacter:
        return "character";
    case TPlanReason::prNotUtf8:
        return "not-utf8";
    case TPlanReason::prTrailing:
        return "trailing";
    case TPlanReason::prReserved:
        return "reserved";
    case TPlanReason::prReadOnly:
        return "read-only";
    case TPlanReason::prTooCostly:
        return "too-costly";
    case TPlanReason::prReplaced:
        return "replaced";
    case TPlanReason::prNoWrite:
        return "no-write";
    case TPlanReason::prNotYours:
        return "not-yours";
    }
    return "system";
}

// Works like PlanReasonCode and shares the "reason" key with it. "replaced" occurs in both lists,
// so for a refused row the outcome, kept or refused, tells which list the word came from.
const char* UndoReasonCode(TUndoReason reason)
{
    switch (reason) {
    case TUndoReason::urNone:
        return "";
    case TUndoReason::urMissing:
        return "missing";
    case TUndoReason::urReplaced:
        return "replaced";
    case TUndoReason::urChanged:
        return "changed";
    case TUndoReason::urOccupied:
        return "occupied";
    case TUndoReason::urInTrash:
        return "in-trash";
    case TUndoReason::urFailed:
        return "failed";
    case TUndoReason::urTrashFailed:
        return "trash-failed";
    case TUndoReason::urUnproven:
        return "unproven";
    }
    return "failed";
}

/// What happens to a row, as one word a program can compare.
std::string OutcomeCode(const TPlan& plan, const TPlanRow& row)
{
    // Refusal is looked at before the action, because Action has a value for a refused row too. In
    // the other order a refused copy would be written as "copy".
    if (row.IsRefused())
        return row.Kept != TUndoReason::urNone ? "kept" : "refused";
    switch (row.Action) {
    case TPlanAction::paCopy:
        return "copy";
    case TPlanAction::paPutBack:
        return "put-back";
    case TPlanAction::paTrash:
        return "trash";
    case TPlanAction::paRename:
        break;
    }
    // A rename to the same name is no change: a.txt to a.txt gives "unchanged", a.txt to b.txt
    // gives "rename".
    return row.NewName == plan.OldName(row) ? "unchanged" : "rename";
}

// Three sources in falling priority: the undo's reason, a bare system error, the plan's reason. A
// row with Error set to EACCES and Reason prNone gives "system"; with Reason prNoWrite it gives
// "no-write".
std::string ReasonCode(const TPlanRow& row)
{
    if (row.Kept != TUndoReason::urNone)
        return UndoReasonCode(row.Kept);
    if (row.Error != 0 && row.Reason == TPlanReason::prNone)
        return "system";
    return PlanReasonCode(row.Reason);
}

/// A name in a JSON object: as text when it is UTF-8, else as its bytes in hex.
std::string JsonName(std::string_view key, std::string_view bytes)
{
    // JSON text must be Unicode, while a POSIX file name may hold bytes that are not UTF-8. A
    // reader of the output has to look for both keys: a name with the lone byte FF comes under
    // "old_hex" instead of "old".
    if (IsUtf8(bytes))
        return JsonString(key) + ":" + JsonString(bytes);
    return JsonString(std::string(key) + "_hex") + ":" + JsonString(HexBytes(bytes));
}

/// The plan's or report's rows and counts, as a table or as JSON lines.
class TRowsWriter
{
public:
    // Both arguments are kept as references, so the request and the output must outlive the
    // writer.
    TRowsWriter(const TCliRequest& request, TCliOutput& out) : m_request(request), m_out(out) {}

    void Rows(const TPlan& plan)
    {
        // Quiet is tested before Json, so --json --quiet prints no rows. Summary tests them the
        // other way round and still writes its JSON line.
        if (m_request.Quiet)
            return;
        if (m_request.Json) {
            std::string line;
            for (const TPlanRow& row : plan.Rows) {
                // Appended piece by piece: one line per file of a big run, and GCC 12 at -O3
                // takes a chain of + after a literal for an overlapping copy.
                line.assign(1, '{');
                line += JsonName("old", plan.OldName(row));
                line += ',';
                line += JsonName("new", row.NewName);
                line += ",\"outcome\":";
                line += JsonString(OutcomeCode(plan, row));
                line += ",\"reason\":";
                line += JsonString(ReasonCode(row));
                line += ",\"words\":";
                line += JsonString(Words(OutcomeText(plan, row)));
                line += '}';
                m_out.Line(line);
            }
            return;
        }
        Table(plan);
    }

    void Summary(const TPlan& plan, int status)
    {
        if (m_request.Json) {
            m_out.Line("{\"summary\":true,\"renamed\":" + std::to_string(plan.Renamed) +
                       ",\"copied\":" + std::to_string(plan.Copied) +
                       ",\"unchanged\":" + std::to_string(plan.Unchanged) +
                       ",\"refused\":" + std::to_string(plan.Refused) +
                       ",\"truncated\":" + (plan.Truncated ? "true" : "false") +
                       ",\"words\":" + JsonString(Words(SummaryText(plan))) +
                       ",\"status\":" + std::to_string(status) + "}");
        } else if (!m_request.Quiet) {
            m_out.Line(Words(SummaryText(plan)));
        }
    }

private:
    // Works in two passes, since the column widths are known only after the rows have been turned
    // into shown text. Widths come from TextWidth, not from the byte count, because a UTF-8
    // character may take several bytes and one column.
    void Table(const TPlan& plan)
    {
        struct TLine
        {
            std::string Old, New, What;
        };
        std::vector<TLine> lines;
        lines.reserve(plan.Rows.size());
        std::size_t oldWidth = 0;
        std::size_t newWidth = 0;
        for (const TPlanRow& row : plan.Rows) {
            TLine line{Shown(plan.OldName(row)), Shown(row.NewName), Words(OutcomeText(plan, row))};
            oldWidth = std::max(oldWidth, TextWidth(line.Old));
            newWidth = std::max(newWidth, TextWidth(line.New));
            lines.push_back(std::move(line));
        }
        // On a terminal the names share what the outcome leaves, each a third at least.
        const std::size_t width = TerminalWidth(1);
        // The outcome gets 30 columns, the arrow and gaps included. At width 100 the names have 70
        // and each is 35: widths 65 and 10 become 60 and 10, as the short column leaves its spare
        // room to the long one, while 50 and 40 become 35 and 35. A width of 0 leaves the columns
        // as wide as their longest names.
        if (width > 0) {
            const std::size_t names = width > 30 ? width - 30 : width / 2;
            const std::size_t each = std::max<std::size_t>(names / 2, 8);
            if (oldWidth + newWidth > names) {
                oldWidth = std::min(oldWidth, std::max(each, names - std::min(newWidth, each)));
                newWidth = std::min(newWidth, names > oldWidth ? names - oldWidth : each);
            }
        }
        const std::string arrow = " \u2192 ";
        for (TLine& line : lines) {
            // The padding that follows is an unsigned subtraction, so FitText must not give back
            // text wider than oldWidth, or the count would wrap to a huge number. The same holds
            // for the new name.
            std::string text = FitText(line.Old, oldWidth);
            text.append(oldWidth - TextWidth(text), ' ');
            text += arrow;
            std::string shown = FitText(line.New, newWidth);
            shown.append(newWidth - TextWidth(shown), ' ');
            text += shown + "  ";
            // The outcome comes last and gets the columns that are left: at width 100 with name
            // columns of 60 and 10, used is 75 and 25 remain.
            const std::size_t used = TextWidth(text);
            text += FitText(line.What, width > used ? width - used : 0);
            m_out.Line(text);
        }
    }

    const TCliRequest& m_request;
    TCliOutput& m_out;
};

/// The files a run works on: the folder's files in the order asked for, those given selected.
struct TCliFiles
{
    std::string Folder;
    // The index in this list ties a file to its entries in Inodes, Selected and Tags, so a change
    // of order must be made in all of them. Shared, so that the input, the folder index and the
    // report can hold the same list.
    std::shared_ptr<const std::vector<std::string>> Names;
    // All 0 when the listing gave no inode list of the same length as the names.
    std::vector<std::uint64_t> Inodes;
    std::vector<std::uint8_t> Selected;
    /// What the files hold, parallel to Names, when the template or the order needs it.
    std::shared_ptr<const std::vector<TTagRead>> Tags;
};

/// What has to be read of each file for the template and the order, or nullopt for nothing.
std::optional<TTagWants> WantsOf(const TCliRequest& request)
{
    TTagWants wants;
    // The order and the template can each ask for a read. A template for which NeedsStatus holds
    // but NeedsTags does not leads to a read with Tags still false, unless the order needs the
    // tags.
    bool reading = SortNeedsTags(request.Sort);
    wants.Tags = reading;
    if (request.Operation == opTags) {
        const TNameTemplate parsed(request.Parameters.TagsTemplate);
        reading = reading || parsed.NeedsStatus();
        wants.Tags = wants.Tags || parsed.NeedsTags();
        wants.Keys = parsed.Keys();
    }
    if (!reading)
        return std::nullopt;
    return wants;
}

// Prints the problem itself before it gives nullopt, so the caller just returns status. On success
// status carries no result and has to be set anew. The steps build on each other: resolve the
// paths, list the folder, sort by name, read tags, reorder, mark the selection.
std::optional<TCliFiles> ReadFiles(const TCliRequest& request, TFileSystem& fileSystem, int& status,
                                   std::stop_token stop)
{
    const TStartPaths start = ResolveStartPaths(request.Paths);
    // Set ahead of the checks: a problem with the paths is a usage error, while from the listing
    // on a failure means that nothing could be started.
    status = csUsage;
    if (!start.Missing.empty()) {
        const TPathError& missing = start.Missing.front();
        Problem(missing.Error == ENOENT || missing.Error == ENOTDIR
                    ? "no such file or folder: " + Shown(missing.Path)
                    : "cannot open " + Shown(missing.Path) + ": " +
                          SystemErrorWords(missing.Error));
        return std::nullopt;
    }
    if (!start.LeftOut.empty()) {
        Problem("one folder per run: " + Shown(start.LeftOut.front()) +
                " is not a file of the first path's folder");
        return std::nullopt;
    }
    status = csNotStarted;
    TExpected<TListing> listing = fileSystem.ListFolder(start.Folder);
    if (!listing) {
        Problem("cannot read " + Shown(start.Folder) + ": " + SystemErrorWords(listing.Error()));
        return std::nullopt;
    }
    std::vector<std::string> names = std::move(listing->Names);
    std::vector<std::uint64_t> inodes = std::move(listing->Inodes);
    // SortNaturally moves the inodes along with the names, so both need the same length. An inode
    // list of another length is replaced by zeros rather than paired with the wrong files.
    if (inodes.size() != names.size())
        inodes.assign(names.size(), 0);
    SortNaturally(names, &inodes);
    std::shared_ptr<const std::vector<TTagRead>> tags;
    // Read after the natural sort, so that the tags at an index belong to the name at that index.
    if (const std::optional<TTagWants> wants = WantsOf(request))
        tags = ReadCliTags(start.Folder, names, *wants, stop);
    std::vector<std::size_t> order;
    if (request.Sort == sbTaken) {
        // The list's own order, so that a counter goes as the window would number the files.
        std::vector<std::uint32_t> rank(names.size());
        // The names are in natural order by now, so a file's rank is its index. The tags are
        // dereferenced without a test, which relies on SortNeedsTags being true for sbTaken.
        std::iota(rank.begin(), rank.end(), std::uint32_t{0});
        const std::vector<std::uint32_t> rows = ListOrder(sbTaken, rank, *tags);
        order.assign(rows.begin(), rows.end());
    } else if (request.Sort != sbName) {
        std::vector<std::int64_t> keys(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            TFileStatus file;
            // A file that cannot be looked at goes last, as in the window's list.
            if (fileSystem.Status(start.Folder, names[i], file) != 0)
                keys[i] = INT64_MAX;
            else
                keys[i] =
                    request.Sort == sbSize ? static_cast<std::int64_t>(file.Size) : file.ModifiedNs;
        }
        order.resize(names.size());
        std::iota(order.begin(), order.end(), 0);
        // A stable sort leaves files with equal keys in natural order: sizes 300, 100, 100 give
        // the order 1, 2, 0.
        std::stable_sort(order.begin(), order.end(),
                         [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    }
    // Empty for the name order, where the lists are already right. Otherwise order[k] is the
    // present index of the file that goes to place k. An index must occur once, because its name
    // is moved out and a second visit would not find it.
    if (!order.empty()) {
        std::vector<std::string> sortedNames;
        std::vector<std::uint64_t> sortedInodes;
        std::vector<TTagRead> sortedTags;
        sortedNames.reserve(names.size());
        sortedInodes.reserve(names.size());
        for (const std::size_t i : order) {
            sortedNames.push_back(std::move(names[i]));
            sortedInodes.push_back(inodes[i]);
            if (tags)
                sortedTags.push_back((*tags)[i]);
        }
        names = std::move(sortedNames);
        inodes = std::move(sortedInodes);
        if (tags)
            tags = std::make_shared<const std::vector<TTagRead>>(std::move(sortedTags));
    }
    TCliFiles files;
    files.Folder = start.Folder;
    // With no file named, the whole folder is selected. Otherwise the others stay in the list
    // unmarked, so that indices still fit the parallel lists: a, b, c with b given becomes 0, 1,
    // 0.
    if (start.Selected.empty()) {
        files.Selected.assign(names.size(), 1);
    } else {
        const std::unordered_set<std::string> wanted(start.Selected.begin(), start.Selected.end());
        files.Selected.reserve(names.size());
        for (const std::string& name : names)
            files.Selected.push_back(wanted.contains(name) ? 1 : 0);
    }
    files.Names = std::make_shared<const std::vector<std::string>>(std::move(names));
    files.Inodes = std::move(inodes);
    files.Tags = std::move(tags);
    return files;
}

/// Why the history cannot be used, or nothing. A script cannot be asked, as the window asks,
/// whether to go on without Undo: whoever else can write there could steer an undo.
std::string Untrusted(const TJournal& journal)
{
    const TFolderTrust trust = journal.Trust();
    // An empty string is the go-ahead. The callers take any other text as the end of the mode and
    // return csNotStarted.
    if (trust.Distrust == TDistrust::dtNone)
        return {};
    const std::string why =
        trust.Distrust == TDistrust::dtOwner
            ? Shown(trust.Path) + " belongs to another user (" + std::to_string(trust.Owner) + ")"
            : "other users may write in " + Shown(trust.Path);
    return "the run history in " + Shown(journal.Folder()) + " is not used: " + why +
           "; nothing was done";
}

// Unchanged files do not count against a run: 3 renamed and 2 unchanged give csAllDone, while a
// single refused file or a stop gives csSomeKept.
int StatusOf(const TPlan& plan)
{
    return plan.Refused > 0 || plan.RefusedAsWhole || plan.Stopped ? csSomeKept : csAllDone;
}

// The parameters are checked before the folder is read, so a bad pattern or template costs no disk
// work. The dry run and the real run share the way up to the TRunInput, which makes the preview
// speak of the same selection, order and parameters as the run.
int RunPage(const TCliRequest& request, const TCliPlaces& places, std::stop_token stop)
{
    if (request.Operation == opReplace) {
        if (const std::optional<TReplaceError> error = ValidateReplace(request.Parameters)) {
            Problem(Words(ReplaceErrorText(*error, request.Parameters)));
            return csUsage;
        }
    }
    if (request.Operation == opTags) {
        const std::string& text = request.Parameters.TagsTemplate;
        const TNameTemplate parsed(text);
        if (const std::optional<TTemplateError>& error = parsed.Error()) {
            Problem(Words(TemplateErrorText(*error, text)));
            return csUsage;
        }
    }
    TPosixFileSystem fileSystem;
    int status = csAllDone;
    const std::optional<TCliFiles> files = ReadFiles(request, fileSystem, status, stop);
    if (!files)
        return status;
    // Files whose tags were never read would be planned as if they had none.
    if (files->Tags && stop.stop_requested()) {
        Problem("stopped while the files' tags were read; nothing was changed");
        return csSomeKept;
    }
    TRunInput input;
    input.Folder = files->Folder;
    input.Names = files->Names;
    input.Selected = files->Selected;
    input.Operation = request.Operation;
    input.Parameters = request.Parameters;
    input.Tags = files->Tags;

    TCliOutput out;
    TRowsWriter writer(request, out);
    // The dry run ends inside this branch, before the journal is opened, so it also works where
    // the history cannot be used.
    if (request.Mode == TCliMode::cmDryRun) {
        const TFolderIndex index(ReadFolderEntries(files->Folder), files->Names);
        const TPlan plan = MakePlan(input.View(), index, files->Names, stop);
        status = StatusOf(plan);
        writer.Rows(plan);
        writer.Summary(plan, status);
        return status;
    }

    // The last look at the token before the journal comes in; a later signal reaches the run
    // through hooks.Stop.
    if (stop.stop_requested()) {
        Problem("stopped before the run started; nothing was changed");
        return csSomeKept;
    }
    const TJournal journal(places.HistoryFolder);
    if (const std::string problem = Untrusted(journal); !problem.empty()) {
        Problem(problem);
        return csNotStarted;
    }
    TRunReport report(request.Operation, files->Names);
    // A placeholder value, so that the result can be declared out here and assigned inside the
    // block.
    TExpected<TJournalledRun> run = TJournalledRun();
    {
        // Lives in a block of its own, so that the progress display is gone before problems, rows
        // or the summary are printed.
        TCliProgress progress(!request.Quiet);
        TRunHooks hooks;
        // The outcome is moved into the report, which later makes the rows from what it collected.
        // This lambda and the one given to RunJournalled hold progress by reference, so neither
        // may be called after the block.
        hooks.Done = [&](TFileOutcome&& outcome) {
            progress.Step();
            report.Add(std::move(outcome));
        };
        hooks.Stop = stop;
        run = RunJournalled(journal, input.View(), files->Inodes, fileSystem, hooks,
                            [&progress](std::size_t count) { progress.SetTotal(count); });
    }
    // An error here means that the run did not start. A run that began and had files refused comes
    // back as a value and is judged by StatusOf.
    if (!run) {
        Problem("the run was not started: it cannot be recorded for Undo in " +
                Shown(journal.Folder()) + ": " + SystemErrorWords(run.Error()));
        return csNotStarted;
    }
    const TPlan done = report.Take(run->Summary);
    status = StatusOf(done);
    writer.Rows(done);
    writer.Summary(done, status);
    // The run is over by now, so an incomplete record is told as a problem beside the results and
    // leaves the status as it was.
    if (run->RecordError != 0)
        Problem("the run's record could not be completed: " + SystemErrorWords(run->RecordError));
    return status;
}

// QDateTime gives local time here, so the same run shows another hour under another time zone. The
// JSON history gives the stored seconds instead.
std::string Time(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
        .toStdString();
}

// A later undo outranks the run's own state. Stopped counts for a closed record alone: an
// interrupted one is "cut short" whatever Stopped says.
std::string StateName(const TJournalRecord& record, bool undone)
{
    if (undone)
        return "undone";
    switch (record.State) {
    case TRecordState::rsInProgress:
        return "in progress";
    case TRecordState::rsClosed:
        return record.Stopped ? "stopped" : "done";
    case TRecordState::rsInterrupted:
    case TRecordState::rsOpen:
        break;
    }
    return "cut short";
}

/// Only the history of `folder`, when one is given; the folder is read as the window reads it.
std::vector<TJournalRecord> HistoryOf(const TJournal& journal, const TCliRequest& request,
                                      bool& known)
{
    std::vector<TJournalRecord> history = journal.History();
    // Turns false when the path leads to no folder or names files. The empty list returned then
    // stands for a usage error, not for an empty history, so a caller has to test this flag first.
    known = true;
    if (request.Paths.empty())
        return history;
    const TStartPaths start = ResolveStartPaths(request.Paths);
    if (start.Folder.empty() || !start.Selected.empty()) {
        known = false;
        return {};
    }
    // Compared byte for byte, so a folder has to be spelled here as it stands in the record.
    std::erase_if(history, [&start](const TJournalRecord& record) {
        return record.Header.Folder != start.Folder;
    });
    return history;
}

int History(const TCliRequest& request, const TCliPlaces& places)
{
    const TJournal journal(places.HistoryFolder);
    if (const std::string problem = Untrusted(journal); !problem.empty()) {
        Problem(problem);
        return csNotStarted;
    }
    bool known = true;
    const std::vector<TJournalRecord> history = HistoryOf(journal, request, known);
    if (!known) {
        Problem("not a folder: " + Shown(request.Paths.front()));
        return csUsage;
    }
    // An undo is a record of its own that names the run it took back. The names are collected in a
    // separate pass, so the state shown does not depend on the order of the records.
    std::unordered_set<std::string> undone;
    for (const TJournalRecord& record : history)
        if (record.Header.UndoesRun())
            undone.insert(record.Header.Undoes);
    TCliOutput out;
    for (const TJournalRecord& record : history) {
        const bool isUndone = undone.contains(record.Id);
        const std::string operation =
            record.Header.UndoesRun() ? "Undo" : OperationName(record.Header.Operation);
        // Json is tested first, so --quiet does not silence the JSON lines here. An empty history
        // gives no JSON line at all, while the plain form says so in words.
        if (request.Json) {
            out.Line("{\"id\":" + JsonString(record.Id) +
                     ",\"time\":" + std::to_string(record.Header.Time) + ",\"operation\":" +
                     JsonString(operation) + "," + JsonName("folder", record.Header.Folder) +
                     ",\"planned\":" + std::to_string(record.EntryCount) +
                     ",\"done\":" + std::to_string(record.DoneCount) +
                     ",\"refused\":" + std::to_string(record.RefusedCount) +
                     ",\"state\":" + JsonString(StateName(record, isUndone)) +
                     ",\"undoes\":" + JsonString(record.Header.Undoes) + "}");
        } else if (!request.Quiet) {
            out.Line(Time(record.Header.Time) + "  " + operation + "  " +
                     std::to_string(record.DoneCount) + " of " + std::to_string(record.EntryCount) +
                     "  " + StateName(record, isUndone) + "  " + Shown(record.Header.Folder));
        }
    }
    if (history.empty() && !request.Json && !request.Quiet)
        out.Line("No runs in the history.");
    return csAllDone;
}

// Called when Undo gave no result. The damaged record is explained from Reason(), the unreachable
// folder and the failed recording from Error().
std::string BlockWords(const TUndoResult& result, const TJournalRecord& record,
                       const TJournal& journal)
{
    const std::string folder = Shown(record.Header.Folder);
    switch (BlockOf(result)) {
    case TUndoBlock::ubNone:
        return {};
    case TUndoBlock::ubGone:
        return "the record of that run can no longer be read";
    case TUndoBlock::ubDamaged:
        return "nothing was undone: the record of that run is damaged (" +
               Shown(result.Reason().Problem) + ") and was set aside in " + Shown(journal.Folder());
    case TUndoBlock::ubBusy:
        return "that run is still going";
    case TUndoBlock::ubUndone:
        return "that run has already been undone";
    case TUndoBlock::ubFolderGone:
        return "cannot undo: the folder " + folder +
               " cannot be reached: " + SystemErrorWords(result.Error());
    case TUndoBlock::ubFolderChanged:
        return "cannot undo: " + folder + " is no longer the folder that the run changed";
    case TUndoBlock::ubFolderBusy:
        return "nothing was undone: another run is going on in " + folder;
    case TUndoBlock::ubRemounted:
        return "cannot undo: " + folder + " was mounted again, and its files differ";
    case TUndoBlock::ubJournal:
        return "nothing was undone: the undo cannot be recorded in " + Shown(journal.Folder()) +
               ": " + SystemErrorWords(result.Error());
    }
    return {};
}

/// What an undo would try: the changes the record says were made, newest first.
int UndoPlan(const TCliRequest& request, const TJournal& journal, const TJournalRecord& run,
             const std::vector<TJournalRecord>& history)
{
    const TRecordRead read = journal.Read(run.Id);
    if (!read) {
        Problem(read.Reason().Damaged
                    ? "the record of that run is damaged: " + Shown(read.Reason().Problem)
                    : "the record of that run can no longer be read");
        return csNotStarted;
    }
    const TJournalRecord& record = *read;
    TCliOutput out;
    std::vector<std::pair<std::string, std::string>> table;
    // Counts down to put the newest change first: with 3 entries i takes 2, 1, 0. The test comes
    // before the decrement, so the unsigned index does not wrap inside the loop.
    for (std::size_t i = record.Entries.size(); i-- > 0;) {
        const TJournalEntry& entry = record.Entries[i];
        // An entry beyond the end of Marks counts as unmarked. In a closed record no mark is taken
        // to mean that the change was not made, so the entry is passed over; in a record that is
        // not closed it is listed.
        const TEntryState state =
            i < record.Marks.size() ? record.Marks[i].State : TEntryState::esUnmarked;
        // A run cut short may have made what it did not mark.
        if (state == TEntryState::esRefused ||
            (state == TEntryState::esUnmarked && record.State == TRecordState::rsClosed) ||
            entry.Kind == TChangeKind::ckTrash)
            continue;
        // An undone copy has no name to go back to, so its "new" is empty and its outcome is the
        // trash. An undone rename goes from NewName to OldName, which is why "old" holds the
        // entry's NewName.
        const bool copy = entry.Kind == TChangeKind::ckCopy;
        if (request.Quiet)
            continue;
        if (request.Json)
            out.Line("{" + JsonName("old", entry.NewName) + "," +
                     JsonName("new", copy ? std::string() : entry.OldName) + ",\"outcome\":" +
                     JsonString(copy ? "trash" : "put-back") + ",\"reason\":\"\",\"words\":" +
                     JsonString(copy ? "would go to the trash" : "would be put back") + "}");
        else
            table.emplace_back(Shown(entry.NewName),
                               copy ? "  would go to the trash"
                                    : " \u2192 " + Shown(entry.OldName) + "  would be put back");
    }
    // The plain lines were held back until the widest name was known. JSON lines went straight
    // out, so the table is empty in that case.
    std::size_t width = 0;
    for (const auto& [name, what] : table)
        width = std::max(width, TextWidth(name));
    for (auto& [name, what] : table) {
        name.append(width - TextWidth(name), ' ');
        out.Line(name + what);
    }
    // Counted as the window's question counts it: what earlier undos left.
    const std::size_t count = LeftToUndo(run, history);
    const std::string what = std::string("Undo ") + OperationName(record.Header.Operation) +
                             " in " + Shown(record.Header.Folder) + " of " +
                             Time(record.Header.Time);
    if (request.Json)
        out.Line("{\"summary\":true,\"undoes\":" + JsonString(record.Id) + ",\"changes\":" +
                 std::to_string(count) + ",\"words\":" + JsonString(what) + ",\"status\":0}");
    else if (!request.Quiet)
        out.Line(what + ": " + std::to_string(count) + " to try");
    return csAllDone;
}

int UndoLatest(const TCliRequest& request, const TCliPlaces& places, std::stop_token stop)
{
    const TJournal journal(places.HistoryFolder);
    if (const std::string problem = Untrusted(journal); !problem.empty()) {
        Problem(problem);
        return csNotStarted;
    }
    // Runs cut short since the last start are found here, as the window finds them.
    if (!request.DryRun)
        for (const std::string& line : journal.Recover())
            Problem("set aside, cannot be read: " + Shown(line));
    // The history has to be read after Recover, which may change what it holds. The dry run leaves
    // Recover out, since setting records aside would be a change.
    bool known = true;
    const std::vector<TJournalRecord> history = HistoryOf(journal, request, known);
    if (!known) {
        Problem("not a folder: " + Shown(request.Paths.front()));
        return csUsage;
    }
    // Chosen from the filtered list: with a folder given, its own latest run is taken even if
    // another folder had a later one.
    const std::optional<TJournalRecord> run = LatestUndoable(history);
    if (!run) {
        Problem("nothing to undo");
        return csNotStarted;
    }
    if (request.DryRun)
        return UndoPlan(request, journal, *run, history);

    TPosixFileSystem fileSystem;
    TDesktopTrash trash(places.TrashHome);
    TUndoRows rows;
    TUndoResult result = TUndoDone();
    {
        TCliProgress progress(!request.Quiet);
        bool planned = false;
        TUndoHooks hooks;
        // An outcome that arrives before the number of steps is known still becomes a row, but
        // does not move the progress, which has no total yet.
        hooks.Planned = [&](std::size_t steps) {
            planned = true;
            progress.SetTotal(steps);
        };
        hooks.Outcome = [&](const TUndoOutcome& outcome) {
            rows.Add(outcome);
            if (planned)
                progress.Step();
        };
        hooks.Stop = std::move(stop);
        result = Undo(journal, run->Id, fileSystem, trash, hooks);
    }
    // An error here means that the undo was blocked as a whole. Single files that could not be put
    // back are rows of the report and lead to csSomeKept.
    if (!result) {
        Problem(BlockWords(result, *run, journal));
        return csNotStarted;
    }
    // The outcomes are gathered into a TPlan, so the writer of the run's rows can print the undo
    // as well.
    const TPlan report = rows.Take(result);
    const int status = report.Refused > 0 || result->Stopped ? csSomeKept : csAllDone;
    TCliOutput out;
    TRowsWriter writer(request, out);
    writer.Rows(report);
    writer.Summary(report, status);
    return status;
}

} // namespace

int RunCliMode(const TCliRequest& request, const TCliPlaces& places)
{
    // Taken from the start: a signal while the folder is read ends the mode before it changes
    // anything, one during the work after the file in hand.
    const TCliSignals signals;
    switch (request.Mode) {
    case TCliMode::cmDryRun:
    case TCliMode::cmRun:
        return RunPage(request, places, signals.Token());
    case TCliMode::cmUndo:
        return UndoLatest(request, places, signals.Token());
    case TCliMode::cmHistory:
        return History(request, places);
    case TCliMode::cmNone:
        break;
    }
    // Reached by cmNone or a value outside the enum; nothing is printed for it.
    return csUsage;
}

} // namespace quavine
