#include "engine/history/JournalText.h"
#include "engine/history/RecordFormat.h"
#include "engine/names/Replace.h"

#include <array>
#include <charconv>
#include <utility>

namespace quavine {
namespace {

template <typename T>
bool ParseNumber(std::string_view text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

/// A line split at its tabs: the first fields, and how many there are in all.
class TFields
{
public:
    explicit TFields(std::string_view line)
    {
        std::size_t from = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', from);
            if (m_Count < m_Items.size())
                m_Items[m_Count] =
                    line.substr(from, tab == std::string_view::npos ? tab : tab - from);
            ++m_Count;
            if (tab == std::string_view::npos)
                return;
            from = tab + 1;
        }
    }

    std::size_t size() const { return m_Count; }
    /// A field past the kept ones reads as empty.
    std::string_view operator[](std::size_t i) const
    {
        return i < m_Items.size() ? m_Items[i] : std::string_view();
    }

private:
    std::array<std::string_view, 6> m_Items{};
    std::size_t m_Count = 0;
};

/// Reads one record's text; nullopt with the reason when it cannot be trusted.
class TRecordParser
{
public:
    TRecordParser(std::string_view text, bool withEntries)
        : m_Text(text), m_WithEntries(withEntries)
    {}

    std::optional<TJournalRecord> Parse(std::string& problem)
    {
        TJournalRecord record;
        if (!ParseHead(record, problem) || !ParseEntries(record, problem))
            return std::nullopt;
        std::string_view line;
        if (!NextLine(line) || line != "start") {
            Fail(problem, "the record ends before its plan does");
            return std::nullopt;
        }
        ParseMarks(record);
        return record;
    }

    /// The first line and the head, up to the count of entries.
    bool ParseHead(TJournalRecord& record, std::string& problem)
    {
        std::string_view line;
        if (!NextLine(line) || line != RecordFirstLine)
            return Fail(problem, "not a journal record");
        return ParseHeader(record, problem);
    }

private:
    bool NextLine(std::string_view& line)
    {
        // A last line without its newline was cut short and counts as not written.
        const std::size_t end = m_Text.find('\n', m_Pos);
        if (end == std::string_view::npos)
            return false;
        line = m_Text.substr(m_Pos, end - m_Pos);
        m_Pos = end + 1;
        return true;
    }

    static bool Fail(std::string& problem, const char* why)
    {
        problem = why;
        return false;
    }

    bool ParseHeader(TJournalRecord& record, std::string& problem)
    {
        TJournalHeader& header = record.Header;
        bool hasFolder = false;
        // Records written before the line was had the first syntax.
        std::int32_t replaceSyntax = 1;
        std::string_view line;
        while (NextLine(line)) {
            const TFields f(line);
            const std::string_view key = f[0];
            bool good = f.size() >= 2;
            if (good && key == "entries") {
                UpgradeReplaceSyntax(header.Parameters, replaceSyntax);
                return ParseNumber(f[1], record.EntryCount) ||
                       Fail(problem, "a damaged line in the record's head");
            }
            if (!good) {
                // An unknown line without value is skipped, as later versions may add some.
            } else if (key == "time") {
                good = ParseNumber(f[1], header.Time);
            } else if (key == "folder") {
                const std::optional<std::string> folder = Unescape(f[1]);
                good = folder.has_value();
                header.Folder = folder.value_or(std::string());
                hasFolder = good;
            } else if (key == "device") {
                good = ParseNumber(f[1], header.FolderDevice);
            } else if (key == "inode") {
                good = ParseNumber(f[1], header.FolderInode);
            } else if (key == "page") {
                good = ParseNumber(f[1], header.Operation);
            } else if (key == "undoes") {
                const std::optional<std::string> id = Unescape(f[1]);
                good = id.has_value() && !id->empty();
                header.Undoes = id.value_or(std::string());
            } else if (key == ReplaceSyntaxKey) {
                good = ParseNumber(f[1], replaceSyntax);
            } else if (key == "parameter" && f.size() >= 3) {
                ReadParameter(header.Parameters, f[1], f[2]);
            }
            if (!good)
                return Fail(problem, "a damaged line in the record's head");
        }
        if (!hasFolder)
            return Fail(problem, "the record's head is incomplete");
        return Fail(problem, "the record ends before its plan does");
    }

    static void ReadParameter(TParameters& parameters, std::string_view name, std::string_view text)
    {
        const TParamDef* def = FindParameter(name);
        if (def == nullptr)
            return;
        VisitField(
            parameters, *def,
            [&](std::string& value) { value = Unescape(text).value_or(std::string()); },
            [&](std::int32_t& value) { value = ReadNumber(text, def->MinValue); },
            [&](bool& value) { value = text == "1"; });
    }

    bool ParseEntries(TJournalRecord& record, std::string& problem)
    {
        // The shortest plan line, "R\t0\t\t\n", takes six bytes: a count the rest of the text
        // cannot hold is damage, and nothing is set aside for it.
        constexpr std::size_t ShortestLine = 6;
        if (record.EntryCount > (m_Text.size() - m_Pos) / ShortestLine)
            return Fail(problem, "the record ends before its plan does");
        if (m_WithEntries) {
            record.Entries.reserve(record.EntryCount);
            record.Marks.assign(record.EntryCount, TEntryMark{});
        }
        std::string_view line;
        for (std::size_t i = 0; i < record.EntryCount; ++i) {
            if (!NextLine(line))
                return Fail(problem, "the record ends before its plan does");
            if (!m_WithEntries)
                continue;
            std::optional<TJournalEntry> entry = ParseEntry(line);
            if (!entry)
                return Fail(problem, "a damaged line in the record's plan");
            record.Entries.push_back(std::move(*entry));
        }
        return true;
    }

    static std::optional<TJournalEntry> ParseEntry(std::string_view line)
    {
        const TFields f(line);
        TJournalEntry entry;
        if (f[0] == "R" || f[0] == "C") {
            entry.Kind = f[0] == "R" ? TChangeKind::ckRename : TChangeKind::ckCopy;
            entry.Taken = entry.Kind == TChangeKind::ckCopy && f.size() == 5 && f[4] == "taken";
            if ((f.size() != 4 && !entry.Taken) || !ParseNumber(f[1], entry.Inode))
                return std::nullopt;
            std::optional<std::string> oldName = Unescape(f[2]);
            std::optional<std::string> newName = Unescape(f[3]);
            if (!oldName || !newName)
                return std::nullopt;
            entry.OldName = std::move(*oldName);
            entry.NewName = std::move(*newName);
            return entry;
        }
        if (f[0] == "T") {
            entry.Kind = TChangeKind::ckTrash;
            if (f.size() != 5 || !ParseNumber(f[1], entry.Inode) ||
                !ParseNumber(f[2], entry.Size) || !ParseNumber(f[3], entry.ModifiedNs))
                return std::nullopt;
            std::optional<std::string> name = Unescape(f[4]);
            if (!name)
                return std::nullopt;
            entry.OldName = std::move(*name);
            return entry;
        }
        return std::nullopt;
    }

    void ParseMarks(TJournalRecord& record)
    {
        // Marks are read up to the first that does not make sense: what follows a damaged line
        // is not trusted, and the folder settles those entries at an undo.
        std::string_view line;
        while (NextLine(line)) {
            if (line == "interrupted") {
                record.State = TRecordState::rsInterrupted;
                return;
            }
            const TFields f(line);
            if (f[0] == "end") {
                record.State = TRecordState::rsClosed;
                record.Stopped = f.size() >= 4 && f[3] == "stopped";
                return;
            }
            if (!ParseMark(record, f))
                return;
        }
    }

    bool ParseMark(TJournalRecord& record, const TFields& f)
    {
        const std::string_view head = f[0];
        if (head.size() < 2 || (head[0] != '+' && head[0] != '-'))
            return false;
        const std::string_view numbers = head.substr(1);
        std::size_t first = 0;
        std::size_t last = 0;
        const std::size_t dash = numbers.find('-');
        if (dash == std::string_view::npos) {
            if (!ParseNumber(numbers, first))
                return false;
            last = first;
        } else if (!ParseNumber(numbers.substr(0, dash), first) ||
                   !ParseNumber(numbers.substr(dash + 1), last) || last < first) {
            return false;
        }
        if (last >= record.EntryCount)
            return false;
        TEntryMark mark;
        if (head[0] == '+') {
            mark.State = TEntryState::esDone;
            if (f.size() == 4) {
                if (first != last || !ParseNumber(f[1], mark.Made.Inode) ||
                    !ParseNumber(f[2], mark.Made.Size) || !ParseNumber(f[3], mark.Made.ModifiedNs))
                    return false;
                mark.Made.Regular = true;
            } else if (f.size() != 1) {
                return false;
            }
            record.DoneCount += last - first + 1;
        } else {
            mark.State = TEntryState::esRefused;
            if (f.size() != 2 || first != last || !ParseNumber(f[1], mark.Error))
                return false;
            ++record.RefusedCount;
        }
        if (m_WithEntries)
            for (std::size_t i = first; i <= last; ++i)
                record.Marks[i] = mark;
        return true;
    }

    std::string_view m_Text;
    std::size_t m_Pos = 0;
    bool m_WithEntries;
};

} // namespace

std::optional<TJournalRecord> ParseRecord(std::string_view text, bool withEntries,
                                          std::string& problem)
{
    return TRecordParser(text, withEntries).Parse(problem);
}

bool ParseRecordHead(std::string_view text, TJournalRecord& record, std::string& problem)
{
    return TRecordParser(text, false).ParseHead(record, problem);
}

bool ParseEndLine(std::string_view line, TJournalRecord& record)
{
    const TFields f(line);
    if (f.size() != 4 || f[0] != "end" || !ParseNumber(f[1], record.DoneCount) ||
        !ParseNumber(f[2], record.RefusedCount) || (f[3] != "complete" && f[3] != "stopped") ||
        record.DoneCount > record.EntryCount ||
        record.RefusedCount > record.EntryCount - record.DoneCount)
        return false;
    record.Stopped = f[3] == "stopped";
    record.State = TRecordState::rsClosed;
    return true;
}

} // namespace quavine
