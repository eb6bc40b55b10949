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

} // namespace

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
    out += "entries\t";
    AppendNumber(out, entries);
    out += '\n';
    return out;
}

void AppendPlanLine(std::string& out, TChangeKind kind, std::uint64_t inode,
                    std::string_view oldName, std::string_view newName, std::uint64_t size,
                    std::int64_t modifiedNs, bool taken)
{
    out += static_cast<char>(kind);
    out += '\t';
    AppendNumber(out, inode);
    out += '\t';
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
        if (taken && kind == TChangeKind::ckCopy)
            out += "\ttaken";
    }
    out += '\n';
}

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

void AppendRefused(std::string& out, std::size_t entry, int error)
{
    out += '-';
    AppendNumber(out, entry);
    out += '\t';
    AppendNumber(out, error);
    out += '\n';
}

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

void AppendEnd(std::string& out, std::size_t done, std::size_t refused, bool stopped)
{
    out += "end\t";
    AppendNumber(out, done);
    out += '\t';
    AppendNumber(out, refused);
    out += stopped ? "\tstopped\n" : "\tcomplete\n";
}

} // namespace quavine
