/*
 * Builds the text of a journal record: the head, the rows of the plan and the outcome lines.
 * Nothing here touches a file. RecordHead returns a string and the Append functions add whole
 * lines to the caller's, which has to put them on disk in the order the parser reads them: head,
 * rows, the start line, outcomes, end. Numbers are written as bare digits and names go through
 * AppendEscaped, because the parser cuts lines at newlines and fields at tabs.
 */
#include "engine/history/RecordFormat.h"

#include "engine/history/JournalText.h"
#include "engine/names/Replace.h"

#include <charconv>
#include <ctime>

namespace quavine {
namespace {

template <typename T>
void AppendNumber(std::string& out, T value)
{
    // The longest 64-bit decimals take 20 characters, such as -9223372036854775808, so 24 bytes
    // hold them.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendParameters(std::string& out, const TParameters& parameters)
{
    for (const TParamDef& def : ParameterTable()) {
        out += "parameter\t";
        out += def.Name;
        out += '\t';
        // One lambda for each type a field can have. A flag is written as 1 or 0, and
        // ReadParameter takes only "1" as true.
        VisitField(
            parameters, def, [&](const std::string& text) { AppendEscaped(out, text); },
            [&](std::int32_t number) { out += NumberText(number); },
            [&](bool flag) { out += flag ? '1' : '0'; });
        out += '\n';
    }
    // Readers take a record without it as written when a backslash of a replacement stood for
    // itself.
    out += ReplaceSyntaxKey;
    out += '\t';
    AppendNumber(out, ReplaceSyntaxVersion);
    out += '\n';
}

// Size 5, time 7 and digest 255 give "5,7,ff", and "5,7,ff,x" when the file is not regular.
// ParseProof tells the two apart by the number of parts, so a new part here needs a change there
// too.
void AppendProofFields(std::string& out, const TFileProof& proof)
{
    AppendNumber(out, proof.Size);
    out += ',';
    AppendNumber(out, proof.ModifiedNs);
    out += ',';
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, proof.Digest, 16);
    out.append(buffer, result.ptr);
    if (!proof.Regular)
        out += ",x";
}

} // namespace

// `entries` must be the number of rows appended afterwards, since the parser reads exactly that
// many before it expects the start line. The entries line comes last because the parser ends the
// head there.
std::string RecordHead(const TJournalHeader& header, std::size_t entries)
{
    std::string out;
    out += RecordFirstLine;
    out += "\ntime\t";
    AppendNumber(out, header.Time);
    char when[32];
    const std::time_t time = static_cast<std::time_t>(header.Time);
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    // The UTC text is for people: the parser reads only the seconds before it.
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
    out += '\t';
    out += when;
    out += "\nfolder\t";
    AppendEscaped(out, header.Folder);
    out += "\ndevice\t";
    AppendNumber(out, header.FolderDevice);
    out += "\ninode\t";
    AppendNumber(out, header.FolderInode);
    out += "\npage\t";
    AppendNumber(out, header.Operation);
    out += '\t';
    out += OperationName(header.Operation);
    out += '\n';
    if (header.UndoesRun()) {
        out += "undoes\t";
        AppendEscaped(out, header.Undoes);
        out += '\n';
    } else {
        AppendParameters(out, header.Parameters);
    }
    // Steps are numbered from 0 without gaps. The parser refuses a step line whose number is not
    // the count of steps read so far.
    for (std::size_t i = 0; i < header.Steps.size(); ++i) {
        const TRecordStep& step = header.Steps[i];
        out += "step\t";
        AppendNumber(out, i);
        out += '\t';
        AppendNumber(out, step.Operation);
        out += '\t';
        out += OperationName(step.Operation);
        out += '\n';
        std::string lines;
        AppendParameters(lines, step.Parameters);
        // Each "parameter\t" line of the step becomes "step-parameter\tI\t"; the syntax of
        // the replacements is the record's, told once.
        constexpr std::string_view Parameter = "parameter\t";
        const std::string prefix = "step-parameter\t" + std::to_string(i) + '\t';
        for (std::size_t at = 0; at < lines.size();) {
            // The text in `lines` ends with a newline, so one is found from each start inside it.
            const std::size_t end = lines.find('\n', at);
            if (std::string_view(lines).substr(at).starts_with(Parameter)) {
                out += prefix;
                // Copies the rest of the line with its newline. For "parameter\tA\tB\n" at 0,
                // `end` is 13 and the prefix has 10 characters, so 13 + 1 - 0 - 10 = 4 are copied:
                // "A\tB\n".
                out.append(lines, at + Parameter.size(), end + 1 - at - Parameter.size());
            }
            at = end + 1;
        }
    }
    if (header.Proves)
        out += "proofs\n";
    out += "entries\t";
    AppendNumber(out, entries);
    out += '\n';
    return out;
}

void AppendPlanLine(std::string& out, TChangeKind kind, std::uint64_t inode,
                    std::string_view oldName, std::string_view newName, std::uint64_t size,
                    std::int64_t modifiedNs, const TRowFields& fields)
{
    // The enumerator's value is itself the letter in the file, so changing one makes rows that
    // ParseEntry no longer knows.
    out += static_cast<char>(kind);
    out += '\t';
    AppendNumber(out, inode);
    out += '\t';
    // A trash row has no new name, and `newName` is ignored for it; the other kinds ignore `size`
    // and `modifiedNs`.
    if (kind == TChangeKind::ckTrash) {
        AppendNumber(out, size);
        out += '\t';
        AppendNumber(out, modifiedNs);
        out += '\t';
        AppendEscaped(out, oldName);
    } else {
        AppendEscaped(out, oldName);
        out += '\t';
        AppendEscaped(out, newName);
        if (fields.Taken && kind == TChangeKind::ckCopy)
            out += "\ttaken";
    }
    // An empty folder is left out altogether, as ParseEntry takes "folder=" without a value for
    // damage. The same goes for NoOrder below.
    if (!fields.Folder.empty()) {
        out += "\tfolder=";
        AppendEscaped(out, fields.Folder);
    }
    if (fields.Order != NoOrder) {
        out += "\torder=";
        AppendNumber(out, fields.Order);
    }
    if (fields.Proof != nullptr) {
        out += "\tproof=";
        AppendProofFields(out, *fields.Proof);
    }
    out += '\n';
}

void AppendProof(std::string& out, std::size_t entry, const TFileProof* proof)
{
    out += '?';
    AppendNumber(out, entry);
    // Without a proof the line is "?K" alone, which still tells the parser that the row was
    // reached.
    if (proof != nullptr) {
        out += '\t';
        AppendProofFields(out, *proof);
    }
    out += '\n';
}

// The second number is the last row, not the count: first 5 and count 3 give "+5-7", first 5 and
// count 1 give "+5". `count` must be at least 1, which FlushRange sees to by returning early on an
// empty range.
void AppendDoneRange(std::string& out, std::size_t first, std::size_t count)
{
    out += '+';
    AppendNumber(out, first);
    if (count > 1) {
        out += '-';
        AppendNumber(out, first + count - 1);
    }
    out += '\n';
}

// Row 4 refused with errno 13 gives "-4\t13". There is no range form, since each refusal carries
// its own errno.
void AppendRefused(std::string& out, std::size_t entry, int error)
{
    out += '-';
    AppendNumber(out, entry);
    out += '\t';
    AppendNumber(out, error);
    out += '\n';
}

// The parser knows a copy's line by its four fields, against the single field of a plain done
// mark.
void AppendCopyMade(std::string& out, std::size_t entry, const TFileStatus& made)
{
    out += '+';
    AppendNumber(out, entry);
    out += '\t';
    AppendNumber(out, made.Inode);
    out += '\t';
    AppendNumber(out, made.Size);
    out += '\t';
    AppendNumber(out, made.ModifiedNs);
    out += '\n';
}

// Nothing may follow this line, as ParseMarks stops at it. ParseEndLine accepts it only if the two
// counts together do not exceed the number of entries.
void AppendEnd(std::string& out, std::size_t done, std::size_t refused, bool stopped)
{
    out += "end\t";
    AppendNumber(out, done);
    out += '\t';
    AppendNumber(out, refused);
    out += stopped ? "\tstopped\n" : "\tcomplete\n";
}

} // namespace quavine
