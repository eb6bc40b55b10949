/*
 * Reads the text of a journal record back into a TJournalRecord and decides how much of it can be
 * trusted. TRecordParser moves one position forward through the text, so the head, the plan, the
 * start line and the marks have to be read in that order; the head's version and entry count steer
 * what is accepted later. Damage in the head or the plan refuses the whole record with a reason,
 * while damage among the marks only ends the reading there. Without entries the rows are stepped
 * over unread, and just the counts are worked out.
 */
#include "engine/history/JournalText.h"
#include "engine/history/RecordFormat.h"
#include "engine/names/Replace.h"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

namespace quavine {
namespace {

// The whole text must be the number: from_chars stops at the first character that does not fit, so
// "12x" fails on the `end` check, and a value too large for T fails on `error`. After false
// `value` may already have changed (to 12 here), so it means something only after true.
template <typename T>
bool ParseNumber(std::string_view text, T& value, int base = 10)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

/// "SIZE,NS,DIGEST" with ",x" for what is not a regular file.
bool ParseProof(std::string_view text, TFileProof& proof)
{
    std::array<std::string_view, 4> parts{};
    std::size_t count = 0;
    for (std::size_t from = 0;;) {
        const std::size_t comma = text.find(',', from);
        // A fifth part is refused before it could be stored past the array.
        if (count == parts.size())
            return false;
        // At the last part `comma` is npos, which as a length takes all that is left.
        parts[count++] = text.substr(from, comma == std::string_view::npos ? comma : comma - from);
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    // "5,7,ff" has three parts and is a regular file; "5,7,ff,x" has four and is not. The flag
    // counts only when the return below is true.
    proof.Regular = count == 3;
    return (count == 3 || (count == 4 && parts[3] == "x")) && ParseNumber(parts[0], proof.Size) &&
           ParseNumber(parts[1], proof.ModifiedNs) && ParseNumber(parts[2], proof.Digest, 16);
}

/// A line split at its tabs: the first fields, and how many there are in all.
class TFields
{
public:
    // Empty fields count: "a\t\tb" has three, and an empty line has one. Fields past the kept ones
    // are still counted, so a caller can see that a line is too long. The fields are views into
    // the line's text, which must outlive them.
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

    /// How many fields are kept; a line with more is not one this reader wrote.
    static constexpr std::size_t Kept = 10;

    std::size_t size() const { return m_Count; }
    /// A field past the kept ones reads as empty.
    std::string_view operator[](std::size_t i) const
    {
        return i < m_Items.size() ? m_Items[i] : std::string_view();
    }

private:
    std::array<std::string_view, Kept> m_Items{};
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
        // The entry count comes from the head, so the rows can only be read once ParseHead has
        // succeeded.
        if (!ParseHead(record, problem) || !ParseEntries(record, problem))
            return std::nullopt;
        std::string_view line;
        // The start line is what shows the plan is whole; a record cut before it is refused.
        // NextLine has already taken the newline off. After this line nothing refuses the record
        // any more.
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
        if (!NextLine(line))
            return Fail(problem, "not a journal record");
        // The version set here decides whether steps, proofs, "?" lines and the newer row fields
        // are accepted.
        if (line == RecordFirstLine)
            record.Version = RecordVersion;
        else if (line == RecordFirstLineV1)
            record.Version = 1;
        else
            return Fail(problem, "not a journal record");
        return ParseHeader(record, problem);
    }

private:
    bool NextLine(std::string_view& line)
    {
        // A last line without its newline was cut short and counts as not written.
        const std::size_t end = m_Text.find('\n', m_Pos);
        // The position stays where it was, so a further call fails in the same way.
        if (end == std::string_view::npos)
            return false;
        line = m_Text.substr(m_Pos, end - m_Pos);
        m_Pos = end + 1;
        return true;
    }

    // Returns false in all cases, so that a caller can set the reason and give up in one
    // expression, also after a `||`.
    static bool Fail(std::string& problem, const char* why)
    {
        problem = why;
        return false;
    }

    // The entries line is the one way to succeed. Running out of lines before it is a failure, as
    // is the first line found damaged.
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
            // A line needs a key and a value to start out good. An unknown key with a value
            // matches no branch, stays good and is skipped; a bare word other than "proofs"
            // reaches the check at the end of the loop as damage.
            bool good = f.size() >= 2;
            if (good && key == "entries") {
                // Done here and not at the replace-syntax line, because that line comes after the
                // run's parameters and before those of the steps. By now all of them have been
                // read.
                UpgradeReplaceSyntax(header.Parameters, replaceSyntax);
                for (TRecordStep& step : header.Steps)
                    UpgradeReplaceSyntax(step.Parameters, replaceSyntax);
                return ParseNumber(f[1], record.EntryCount) ||
                       Fail(problem, "a damaged line in the record's head");
            }
            if (key == "proofs" && record.Version >= 2) {
                // In version 2 the word must stand alone: with a value after it, the line is
                // damage.
                header.Proves = good = f.size() == 1;
            } else if (!good) {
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
            } else if (key == "step" && record.Version >= 2) {
                // Steps come in order, each before its parameters.
                std::size_t index = 0;
                TRecordStep step;
                // The index must equal the number of steps so far: after steps 0 and 1 only 2 is
                // accepted, so a missing or repeated step is refused.
                good = f.size() >= 3 && ParseNumber(f[1], index) && index == header.Steps.size() &&
                       ParseNumber(f[2], step.Operation);
                if (good)
                    header.Steps.push_back(std::move(step));
            } else if (key == "step-parameter" && record.Version >= 2) {
                std::size_t index = 0;
                // An index below the number of steps means that the step's own line has been read,
                // so there is a step to put the value in.
                good = f.size() >= 4 && ParseNumber(f[1], index) && index < header.Steps.size();
                if (good)
                    ReadParameter(header.Steps[index].Parameters, f[2], f[3]);
            }
            if (!good)
                return Fail(problem, "a damaged line in the record's head");
        }
        if (!hasFolder)
            return Fail(problem, "the record's head is incomplete");
        return Fail(problem, "the record ends before its plan does");
    }

    // Does not refuse a record. A name the table does not have is passed over, a text that cannot
    // be unescaped becomes empty, and a flag is false unless its text is exactly "1".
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
        // With 60 bytes left at most 10 rows can follow, so a count of 11 is refused before memory
        // is reserved for it. Dividing the bytes, not multiplying the count, keeps a huge count
        // from overflowing.
        if (record.EntryCount > (m_Text.size() - m_Pos) / ShortestLine)
            return Fail(problem, "the record ends before its plan does");
        if (m_WithEntries) {
            record.Entries.reserve(record.EntryCount);
            // Marks has one element for each row, at the same index as in Entries, so that a mark
            // can be stored by its row number.
            record.Marks.assign(record.EntryCount, TEntryMark{});
        }
        std::string_view line;
        for (std::size_t i = 0; i < record.EntryCount; ++i) {
            if (!NextLine(line))
                return Fail(problem, "the record ends before its plan does");
            // The line has still been consumed, which brings the position to the start line. The
            // row's content is not checked in this mode.
            if (!m_WithEntries)
                continue;
            std::optional<TJournalEntry> entry = ParseEntry(line, record.Version);
            if (!entry)
                return Fail(problem, "a damaged line in the record's plan");
            record.Entries.push_back(std::move(*entry));
        }
        return true;
    }

    static std::optional<TJournalEntry> ParseEntry(std::string_view line, int version)
    {
        const TFields f(line);
        TJournalEntry entry;
        // The number of fields a row of this kind must have; those after it are the optional ones.
        // In "C\t12\ta\tb\ttaken\torder=3" it is 4, so the loop below sees "taken" and "order=3".
        std::size_t fixed = 0;
        if (f[0] == "R" || f[0] == "C") {
            entry.Kind = f[0] == "R" ? TChangeKind::ckRename : TChangeKind::ckCopy;
            fixed = 4;
            if (f.size() < fixed || !ParseNumber(f[1], entry.Inode))
                return std::nullopt;
            std::optional<std::string> oldName = Unescape(f[2]);
            std::optional<std::string> newName = Unescape(f[3]);
            if (!oldName || !newName)
                return std::nullopt;
            entry.OldName = std::move(*oldName);
            entry.NewName = std::move(*newName);
        } else if (f[0] == "T") {
            entry.Kind = TChangeKind::ckTrash;
            fixed = 5;
            if (f.size() < fixed || !ParseNumber(f[1], entry.Inode) ||
                !ParseNumber(f[2], entry.Size) || !ParseNumber(f[3], entry.ModifiedNs))
                return std::nullopt;
            std::optional<std::string> name = Unescape(f[4]);
            if (!name)
                return std::nullopt;
            // A trash row names just one file, held as the old name; the new name stays empty.
            entry.OldName = std::move(*name);
        } else {
            return std::nullopt;
        }
        // The longest row that makes sense has eight fields: a copy's four with four keys, or a
        // trash row's five with three. Anything past the kept fields is refused before the loop
        // looks at them.
        if (f.size() > TFields::Kept)
            return std::nullopt;
        // Version 1 knew one field, "taken", and only on a copy.
        bool seen[4] = {};
        for (std::size_t i = fixed; i < f.size(); ++i) {
            const std::string_view field = f[i];
            const std::size_t equals = field.find('=');
            const std::string_view key = field.substr(0, equals);
            const std::string_view value =
                equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1);
            // The key's place in `seen`, or -1 for a key that is not known.
            int which = -1;
            bool good = false;
            if (key == "taken" && equals == std::string_view::npos &&
                entry.Kind == TChangeKind::ckCopy) {
                which = 0;
                good = entry.Taken = true;
            } else if (version < 2 || equals == std::string_view::npos) {
                // Refuses a version 1 row with any other field, and a bare word in any version.
                good = false;
            } else if (key == "folder") {
                which = 1;
                std::optional<std::string> folder = Unescape(value);
                good = folder && !folder->empty();
                entry.Folder = std::move(folder).value_or(std::string());
            } else if (key == "order") {
                which = 2;
                // NoOrder stands for a row without an order, so it is not accepted as a written
                // one.
                good = ParseNumber(value, entry.Order) && entry.Order != NoOrder;
            } else if (key == "proof") {
                which = 3;
                good = entry.HasProof = ParseProof(value, entry.Proof);
            }
            // `good` must be tested first: an unknown key leaves it false and `which` at -1, which
            // must not index `seen`. A key given twice is refused.
            if (!good || seen[which])
                return std::nullopt;
            seen[which] = true;
        }
        return entry;
    }

    void ParseMarks(TJournalRecord& record)
    {
        // Marks are read up to the first that does not make sense: what follows a damaged line
        // is not trusted, and the folder settles those entries at an undo.
        if (record.Version >= 2 && !m_WithEntries) {
            // Without entries there are no Marks to note things in, so two bits for each row stand
            // in for them. Version 1 has no "?" lines, so its rows need no such note and both
            // vectors stay empty.
            m_Reached.assign(record.EntryCount, false);
            m_Marked.assign(record.EntryCount, false);
        }
        std::string_view line;
        while (NextLine(line)) {
            if (line == "interrupted") {
                record.State = TRecordState::rsInterrupted;
                break;
            }
            const TFields f(line);
            // The counts on the end line are not read here: DoneCount and RefusedCount are added
            // up by ParseMark from the marks themselves.
            if (f[0] == "end") {
                record.State = TRecordState::rsClosed;
                record.Stopped = f.size() >= 4 && f[3] == "stopped";
                break;
            }
            if (!ParseMark(record, f))
                break;
        }
        // Reached from each way out of the loop, so a record that was cut short gets its count
        // too.
        CountReachedUnmarked(record);
    }

    // Counts the rows whose change may have been made although no mark says so. After "?0", "+0",
    // "?1" and a cut, rows 0 and 1 were reached and only 0 was marked, so the result is 1. Each
    // test adds 0 or 1.
    void CountReachedUnmarked(TJournalRecord& record)
    {
        record.ReachedUnmarked = 0;
        if (m_WithEntries) {
            for (const TEntryMark& mark : record.Marks)
                record.ReachedUnmarked += mark.Reached && mark.State == TEntryState::esUnmarked;
            return;
        }
        for (std::size_t i = 0; i < m_Reached.size(); ++i)
            record.ReachedUnmarked += m_Reached[i] && !m_Marked[i];
    }

    /// "?K" with the proof of row K's file, or without when it could not be proven.
    bool ParseProofLine(TJournalRecord& record, const TFields& f)
    {
        std::size_t entry = 0;
        // The row number is checked against the entry count before it is used as an index below.
        if (record.Version < 2 || !ParseNumber(f[0].substr(1), entry) ||
            entry >= record.EntryCount || f.size() > 2)
            return false;
        // Read into a local first, so that a damaged proof leaves the record as it was.
        TFileProof proof;
        if (f.size() == 2 && !ParseProof(f[1], proof))
            return false;
        if (!m_WithEntries) {
            m_Reached[entry] = true;
            return true;
        }
        record.Marks[entry].Reached = true;
        if (f.size() == 2) {
            // The look taken right before the change replaces a proof given in the plan's row.
            // "?K" alone leaves the row's proof in place.
            record.Entries[entry].Proof = proof;
            record.Entries[entry].HasProof = true;
        }
        return true;
    }

    // Returns false for a line that does not make sense, which ends the reading of marks. "+5-7"
    // gives first 5 and last 7 and adds 3 to DoneCount; "+5" gives 5 for both.
    bool ParseMark(TJournalRecord& record, const TFields& f)
    {
        const std::string_view head = f[0];
        if (head.size() >= 2 && head[0] == '?')
            return ParseProofLine(record, f);
        if (head.size() < 2 || (head[0] != '+' && head[0] != '-'))
            return false;
        const std::string_view numbers = head.substr(1);
        std::size_t first = 0;
        std::size_t last = 0;
        // Searched after the first character, so the '-' that opens a refusal is not taken for a
        // range.
        const std::size_t dash = numbers.find('-');
        if (dash == std::string_view::npos) {
            if (!ParseNumber(numbers, first))
                return false;
            last = first;
        } else if (!ParseNumber(numbers.substr(0, dash), first) ||
                   !ParseNumber(numbers.substr(dash + 1), last) || last < first) {
            return false;
        }
        // As `first` is not above `last`, this one check covers all the rows of the range.
        if (last >= record.EntryCount)
            return false;
        TEntryMark mark;
        if (head[0] == '+') {
            mark.State = TEntryState::esDone;
            // Four fields are a copy with its status. They describe one file, so a range is
            // refused.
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
            // A refusal needs exactly its row and its errno, and cannot cover a range.
            if (f.size() != 2 || first != last || !ParseNumber(f[1], mark.Error))
                return false;
            ++record.RefusedCount;
        }
        if (m_WithEntries) {
            for (std::size_t i = first; i <= last; ++i) {
                // The assignment below replaces the whole element, so what an earlier "?" line
                // noted has to be carried over or it would be lost.
                mark.Reached = record.Marks[i].Reached;
                record.Marks[i] = mark;
            }
        } else if (!m_Marked.empty()) {
            // Runs only where ParseMarks sized the vector, that is for version 2 without entries.
            for (std::size_t i = first; i <= last; ++i)
                m_Marked[i] = true;
        }
        return true;
    }

    // A view of the caller's text, which must stay alive while the parser is used. Names put into
    // the record are strings of their own, made by Unescape.
    std::string_view m_Text;
    std::size_t m_Pos = 0;
    bool m_WithEntries;
    /// Without entries: which rows a record cut short said it reached, and which it marked.
    std::vector<bool> m_Reached;
    std::vector<bool> m_Marked;
};

} // namespace

std::optional<TJournalRecord> ParseRecord(std::string_view text, bool withEntries,
                                          std::string& problem)
{
    return TRecordParser(text, withEntries).Parse(problem);
}

bool ParseRecordHead(std::string_view text, TJournalRecord& record, std::string& problem)
{
    // The entries flag makes no difference here, as ParseHead stops before the first row.
    return TRecordParser(text, false).ParseHead(record, problem);
}

bool ParseEndLine(std::string_view line, TJournalRecord& record)
{
    const TFields f(line);
    // The order of the last tests matters: DoneCount is known not to exceed EntryCount before it
    // is subtracted, so the unsigned result cannot wrap. With 10 entries and 7 done, up to 3
    // refused fit. The two counts are written into `record` as they are read, so they mean
    // something only after true.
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
