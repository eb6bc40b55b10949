#include "engine/history/Journal.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/PosixStatus.h"
#include "engine/history/JournalText.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <variant>

namespace quavine {
namespace {

constexpr std::string_view FirstLine = "Quavine journal 1";
constexpr std::string_view RecordSuffix = ".journal";
constexpr std::string_view DamagedSuffix = ".damaged";
constexpr std::string_view LockName = "lock";
// A run writes what it did at least this often, and at most this many outcomes at a time.
constexpr std::int64_t BatchMs = 200;
constexpr std::size_t BatchOutcomes = 4096;
// A record's plan is written out a megabyte at a time.
constexpr std::size_t FlushBytes = 1024 * 1024;

int WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (put == 0)
            return EIO;
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

bool ReadAll(int fd, std::string& text)
{
    struct stat status = {};
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        text.reserve(static_cast<std::size_t>(status.st_size) + 1);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

/// Cuts a last line left without its newline, so that the next line written is not read as
/// part of it; false when the file cannot be read or cut.
bool DropHalfLine(int fd)
{
    struct stat status = {};
    if (::fstat(fd, &status) != 0)
        return false;
    off_t end = status.st_size;
    char buffer[4096];
    while (end > 0) {
        const off_t from =
            end > static_cast<off_t>(sizeof buffer) ? end - static_cast<off_t>(sizeof buffer) : 0;
        const ssize_t got = ::pread(fd, buffer, static_cast<std::size_t>(end - from), from);
        if (got != end - from)
            return false;
        for (ssize_t i = got; i-- > 0;) {
            if (buffer[i] == '\n') {
                const off_t keep = from + i + 1;
                return keep == status.st_size || ::ftruncate(fd, keep) == 0;
            }
        }
        end = from;
    }
    return false;
}

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <typename T>
bool ParseNumber(std::string_view text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

void AppendNumber(std::string& out, std::uint64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void AppendSigned(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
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

bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

/// A new folder of the history is for its owner only.
int MakeFolders(const std::string& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int error = MakeFolders(path.substr(0, slash)); error != 0)
            return error;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

std::string MakeId()
{
    static std::atomic<unsigned> sequence{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    char id[64];
    std::snprintf(id, sizeof id, "%020lld-%d-%u", static_cast<long long>(ns),
                  static_cast<int>(::getpid()), sequence.fetch_add(1));
    return id;
}

void AppendParameters(std::string& out, const TParameters& parameters)
{
    for (const TParamDef& def : ParameterTable()) {
        out += "parameter\t";
        out += def.Name;
        out += '\t';
        std::visit(
            [&](auto member) {
                const auto& value = parameters.*member;
                using TValue = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<TValue, std::string>)
                    AppendEscaped(out, value);
                else if constexpr (std::is_same_v<TValue, bool>)
                    out += value ? '1' : '0';
                else
                    out += NumberText(value);
            },
            def.Field);
        out += '\n';
    }
}

std::string RecordHead(const TJournalHeader& header, std::size_t entries)
{
    std::string out;
    out += FirstLine;
    out += "\ntime\t";
    AppendSigned(out, header.Time);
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
    AppendSigned(out, header.Operation);
    out += '\t';
    out += OperationName(header.Operation);
    out += '\n';
    if (header.IsUndo()) {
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
        if (!NextLine(line) || line != FirstLine)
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
        std::string_view line;
        while (NextLine(line)) {
            const TFields f(line);
            const std::string_view key = f[0];
            bool good = f.size() >= 2;
            if (good && key == "entries")
                return ParseNumber(f[1], record.EntryCount) ||
                       Fail(problem, "a damaged line in the record's head");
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
        std::visit(
            [&](auto member) {
                auto& value = parameters.*member;
                using TValue = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<TValue, std::string>)
                    value = Unescape(text).value_or(std::string());
                else if constexpr (std::is_same_v<TValue, bool>)
                    value = text == "1";
                else
                    value = ReadNumber(text, def->MinValue);
            },
            def->Field);
    }

    bool ParseEntries(TJournalRecord& record, std::string& problem)
    {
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
            if (f.size() != 4 || !ParseNumber(f[1], entry.Inode))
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

/// The zero-fill of NumberText's counter does not matter here: Null layer for the dry run.
class TAnswersZero final : public TFileSystem
{
public:
    TListing ListFolder(const std::string&) override { return {}; }
    int Rename(const std::string&, const std::string&, const std::string&) override { return 0; }
    int Copy(const std::string&, const std::string&, const std::string&) override { return 0; }
};

} // namespace

const char* OperationName(std::int32_t operation)
{
    static constexpr const char* Names[] = {"Insert", "Change",  "Remove", "Rename", "Numbering",
                                            "Copy",   "Replace", "Case",   "Tags"};
    static_assert(std::size(Names) == OperationCount);
    if (operation >= 0 && operation < OperationCount)
        return Names[operation];
    return "Undo";
}

void PlanEntries(const TExecuteInput& input, std::span<const std::uint64_t> inodes,
                 TRecordPlan& plan)
{
    const TChangeKind kind =
        input.Operation == opCopy ? TChangeKind::ckCopy : TChangeKind::ckRename;
    TRunHooks hooks;
    hooks.Done = [&](TFileOutcome&& outcome) {
        const std::uint64_t inode = outcome.Index < inodes.size() ? inodes[outcome.Index] : 0;
        plan.Add(kind, inode, outcome.OldName, outcome.NewName);
    };
    TAnswersZero layer;
    ExecuteWith(input, layer, hooks);
}

std::size_t CountEntries(const TExecuteInput& input)
{
    std::size_t count = 0;
    TRunHooks hooks;
    hooks.Done = [&count](TFileOutcome&&) { ++count; };
    TAnswersZero layer;
    ExecuteWith(input, layer, hooks);
    return count;
}

// The plan of a record ----------------------------------------------------------------------

TRecordPlan::TRecordPlan(std::function<int(std::string_view)> write) : m_Write(std::move(write)) {}

void TRecordPlan::Reserve(std::size_t entries)
{
    m_Kinds.reserve(entries);
    m_Lines.reserve(m_Write ? std::min(entries * 64, FlushBytes + 4096) : entries * 64);
}

int TRecordPlan::Flush()
{
    if (m_Write && m_Error == 0 && !m_Lines.empty())
        m_Error = m_Write(m_Lines);
    if (m_Write)
        m_Lines.clear();
    return m_Error;
}

void TRecordPlan::Append(const TRecordPlan& other)
{
    m_Lines += other.m_Lines;
    m_Kinds.insert(m_Kinds.end(), other.m_Kinds.begin(), other.m_Kinds.end());
    if (m_Write && m_Lines.size() >= FlushBytes)
        Flush();
}

void TRecordPlan::Add(TChangeKind kind, std::uint64_t inode, std::string_view oldName,
                      std::string_view newName, std::uint64_t size, std::int64_t modifiedNs)
{
    m_Kinds.push_back(kind);
    m_Lines += static_cast<char>(kind);
    m_Lines += '\t';
    AppendNumber(m_Lines, inode);
    m_Lines += '\t';
    if (kind == TChangeKind::ckTrash) {
        AppendNumber(m_Lines, size);
        m_Lines += '\t';
        AppendSigned(m_Lines, modifiedNs);
        m_Lines += '\t';
        AppendEscaped(m_Lines, oldName);
    } else {
        AppendEscaped(m_Lines, oldName);
        m_Lines += '\t';
        AppendEscaped(m_Lines, newName);
    }
    m_Lines += '\n';
    if (m_Write && m_Lines.size() >= FlushBytes)
        Flush();
}

void TRecordPlan::Add(const TJournalEntry& entry)
{
    Add(entry.Kind, entry.Inode, entry.OldName, entry.NewName, entry.Size, entry.ModifiedNs);
}

// The lock ----------------------------------------------------------------------------------

TJournal::TLock::TLock(const TJournal& journal) : m_Journal(journal)
{
    if (m_Journal.m_LockDepth.Value++ > 0)
        return;
    m_Outer = true;
    if (const int error = m_Journal.Prepare(); error != 0) {
        m_Error = error;
        return;
    }
    const std::string path = m_Journal.m_Folder + "/" + std::string(LockName);
    m_Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_Fd < 0) {
        m_Error = errno;
        return;
    }
    while (::flock(m_Fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            m_Error = errno;
            return;
        }
    }
}

TJournal::TLock::~TLock()
{
    --m_Journal.m_LockDepth.Value;
    if (m_Outer && m_Fd >= 0)
        ::close(m_Fd); // closing lets the lock go
}

// The journal -------------------------------------------------------------------------------

TJournal::TJournal(std::string folder, std::size_t maxRecords, std::uint64_t maxBytes)
    : m_Folder(std::move(folder)), m_MaxRecords(maxRecords), m_MaxBytes(maxBytes)
{}

std::string TJournal::DefaultFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : "") + "/.local/state";
    }
    return base + "/Belvarn/Quavine";
}

int TJournal::Prepare() const
{
    return MakeFolders(m_Folder);
}

std::vector<std::string> TJournal::RecordFiles() const
{
    std::vector<std::string> files;
    DIR* dir = ::opendir(m_Folder.c_str());
    if (dir == nullptr)
        return files;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (EndsWith(name, RecordSuffix) || EndsWith(name, DamagedSuffix))
            files.emplace_back(name);
    }
    ::closedir(dir);
    // The ids begin with the time, zero-filled: the order of the names is the order of the runs.
    std::sort(files.begin(), files.end());
    return files;
}

std::unique_ptr<TJournalWriter>
TJournal::Begin(TJournalHeader header, const std::vector<TJournalEntry>& plan, int& error) const
{
    TRecordPlan lines;
    lines.Reserve(plan.size());
    for (const TJournalEntry& entry : plan)
        lines.Add(entry);
    return Begin(std::move(header), lines, error);
}

std::unique_ptr<TJournalWriter> TJournal::Begin(TJournalHeader header, const TRecordPlan& plan,
                                                int& error) const
{
    return Begin(
        std::move(header), plan.Size(), [&plan](TRecordPlan& into) { into.Append(plan); }, error);
}

std::unique_ptr<TJournalWriter> TJournal::Begin(TJournalHeader header, std::size_t entries,
                                                const std::function<void(TRecordPlan&)>& fill,
                                                int& error) const
{
    error = 0;
    const TLock lock(*this);
    if (lock.Error() != 0) {
        error = lock.Error();
        return nullptr;
    }
    // A folder moved or removed since it was listed still gets its run, in the folder the names
    // were read from; its record then names no folder identity, and an undo refuses it.
    TFd folder(::open(header.Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat folderStatus = {};
    if (folder.Get() >= 0 && ::fstat(folder.Get(), &folderStatus) == 0) {
        header.FolderDevice = static_cast<std::uint64_t>(folderStatus.st_dev);
        header.FolderInode = static_cast<std::uint64_t>(folderStatus.st_ino);
    }
    if (header.Time == 0)
        header.Time = static_cast<std::int64_t>(std::time(nullptr));

    const std::string id = MakeId();
    const std::string path = m_Folder + "/" + id + std::string(RecordSuffix);
    TFd record(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
    if (record.Get() < 0) {
        error = errno;
        return nullptr;
    }
    // Held for as long as the run goes: a record whose lock can be taken was cut short.
    if (::flock(record.Get(), LOCK_EX | LOCK_NB) != 0)
        error = errno;
    if (error == 0)
        error = WriteAll(record.Get(), RecordHead(header, entries));
    TRecordPlan plan([fd = record.Get()](std::string_view lines) { return WriteAll(fd, lines); });
    if (error == 0) {
        plan.Reserve(entries);
        fill(plan);
        error = plan.Flush();
        // A plan that does not hold what its head says would be read as damaged.
        if (error == 0 && plan.Size() != entries)
            error = EIO;
    }
    if (error == 0)
        error = WriteAll(record.Get(), "start\n");
    if (error == 0 && ::fdatasync(record.Get()) != 0)
        error = errno;
    if (error == 0) {
        // The record's name must last as well as its text.
        TFd dir(::open(m_Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Get() < 0 || ::fsync(dir.Get()) != 0)
            error = errno;
    }
    if (error != 0) {
        ::unlink(path.c_str());
        return nullptr;
    }
    return std::unique_ptr<TJournalWriter>(
        new TJournalWriter(*this, id, record.Release(), folder.Release(), plan.Kinds()));
}

std::optional<TJournalRecord> TJournal::ReadFile(const std::string& file, bool withEntries,
                                                 std::string* problem, bool checkLock) const
{
    const std::string path = m_Folder + "/" + file;
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (problem != nullptr)
            *problem = std::string("cannot be read: ") + std::to_string(errno);
        return std::nullopt;
    }
    const bool inProgress =
        checkLock && ::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    std::string text;
    if (!ReadAll(fd.Get(), text)) {
        if (problem != nullptr)
            *problem = std::string("cannot be read: ") + std::to_string(errno);
        return std::nullopt;
    }
    std::string why;
    std::optional<TJournalRecord> record = TRecordParser(text, withEntries).Parse(why);
    if (!record) {
        if (problem != nullptr)
            *problem = why;
        return std::nullopt;
    }
    record->Id = file.substr(0, file.size() - RecordSuffix.size());
    if (inProgress)
        record->State = TRecordState::rsInProgress;
    return record;
}

std::vector<std::string> TJournal::Recover() const
{
    std::vector<std::string> report;
    const TLock lock(*this);
    if (lock.Error() != 0)
        return report;
    for (const std::string& file : RecordFiles()) {
        if (!EndsWith(file, RecordSuffix))
            continue;
        const std::string path = m_Folder + "/" + file;
        const TFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
        if (fd.Get() < 0 || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
            continue; // still being written, or gone
        std::string problem;
        const std::optional<TJournalRecord> record = ReadFile(file, false, &problem, false);
        if (!record) {
            // Set aside, so that it is told once and the intact records stay in use.
            const std::string aside = path + std::string(DamagedSuffix);
            ::rename(path.c_str(), aside.c_str());
            report.push_back(file + ": " + problem);
            continue;
        }
        if (record->State == TRecordState::rsOpen && DropHalfLine(fd.Get()) &&
            WriteAll(fd.Get(), "interrupted\n") == 0)
            ::fdatasync(fd.Get());
    }
    Trim();
    return report;
}

std::optional<TJournalRecord> TJournal::ReadSummary(const std::string& file) const
{
    // A closed record tells its counts on its last line, so a long one needs only its head and
    // its tail read; any other, or one whose ends do not read right, is read whole.
    constexpr std::size_t HeadBytes = 64 * 1024;
    constexpr std::size_t TailBytes = 4096;
    const std::string path = m_Folder + "/" + file;
    const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status = {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &status) != 0 ||
        static_cast<std::size_t>(status.st_size) <= 4 * HeadBytes)
        return ReadFile(file, false, nullptr);
    const bool inProgress = ::flock(fd.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    const auto readAt = [&fd](std::size_t size, off_t at) {
        std::string bytes(size, '\0');
        const ssize_t got = ::pread(fd.Get(), bytes.data(), size, at);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    };
    const std::string head = readAt(HeadBytes, 0);
    const std::string tail =
        readAt(TailBytes, static_cast<off_t>(static_cast<std::size_t>(status.st_size) - TailBytes));
    TJournalRecord record;
    std::string why;
    if (inProgress || !TRecordParser(head, false).ParseHead(record, why) || tail.empty() ||
        tail.back() != '\n')
        return ReadFile(file, false, nullptr);
    const std::size_t from = tail.rfind('\n', tail.size() - 2);
    if (from == std::string::npos)
        return ReadFile(file, false, nullptr);
    const TFields f(std::string_view(tail).substr(from + 1, tail.size() - from - 2));
    if (f.size() != 4 || f[0] != "end" || !ParseNumber(f[1], record.DoneCount) ||
        !ParseNumber(f[2], record.RefusedCount) || (f[3] != "complete" && f[3] != "stopped") ||
        record.DoneCount + record.RefusedCount > record.EntryCount)
        return ReadFile(file, false, nullptr);
    record.Stopped = f[3] == "stopped";
    record.State = TRecordState::rsClosed;
    record.Id = file.substr(0, file.size() - RecordSuffix.size());
    return record;
}

std::vector<TJournalRecord> TJournal::History() const
{
    std::vector<TJournalRecord> records;
    std::vector<std::string> files = RecordFiles();
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (!EndsWith(*it, RecordSuffix))
            continue;
        if (std::optional<TJournalRecord> record = ReadSummary(*it))
            records.push_back(std::move(*record));
    }
    return records;
}

std::optional<TJournalRecord> TJournal::Read(const std::string& id) const
{
    return ReadFile(id + std::string(RecordSuffix), true, nullptr);
}

void TJournal::Trim() const
{
    const TLock lock(*this);
    if (lock.Error() != 0)
        return;
    const std::vector<std::string> files = RecordFiles();
    std::vector<std::uint64_t> sizes;
    std::uint64_t total = 0;
    for (const std::string& file : files) {
        struct stat status = {};
        const std::string path = m_Folder + "/" + file;
        const std::uint64_t size =
            ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
        sizes.push_back(size);
        total += size;
    }
    std::size_t count = files.size();
    for (std::size_t i = 0; i < files.size() && (count > m_MaxRecords || total > m_MaxBytes); ++i) {
        const std::string path = m_Folder + "/" + files[i];
        const TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.Get() >= 0 && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
            continue; // a run still going keeps its record
        if (::unlink(path.c_str()) != 0)
            continue;
        --count;
        total -= sizes[i];
    }
}

// The writer --------------------------------------------------------------------------------

TJournalWriter::TJournalWriter(TJournal journal, std::string id, int fd, int folderFd,
                               std::vector<TChangeKind> kinds)
    : m_Journal(std::move(journal)), m_Id(std::move(id)), m_Fd(fd), m_FolderFd(folderFd),
      m_Kinds(std::move(kinds)), m_LastWriteMs(NowMs())
{}

TJournalWriter::~TJournalWriter()
{
    {
        const std::lock_guard lock(m_Mutex);
        if (!m_Closed) {
            FlushRange();
            WriteHeld();
        }
    }
    if (m_FolderFd >= 0)
        ::close(m_FolderFd);
    ::close(m_Fd);
}

int TJournalWriter::Error() const
{
    const std::lock_guard lock(m_Mutex);
    return m_Error;
}

void TJournalWriter::FlushRange()
{
    if (m_RangeCount == 0)
        return;
    m_Held += '+';
    AppendNumber(m_Held, m_RangeFirst);
    if (m_RangeCount > 1) {
        m_Held += '-';
        AppendNumber(m_Held, m_RangeFirst + m_RangeCount - 1);
    }
    m_Held += '\n';
    m_RangeCount = 0;
}

int TJournalWriter::WriteHeld()
{
    if (m_Error == 0 && !m_Held.empty())
        m_Error = WriteAll(m_Fd, m_Held);
    m_Held.clear();
    m_HeldCount = 0;
    m_LastWriteMs = NowMs();
    return m_Error;
}

bool TJournalWriter::Done(int error, const std::string& newName)
{
    const std::lock_guard lock(m_Mutex);
    if (m_Closed || m_Next >= m_Kinds.size())
        return m_Error == 0;
    const std::size_t k = m_Next++;
    if (error != 0) {
        FlushRange();
        m_Held += '-';
        AppendNumber(m_Held, k);
        m_Held += '\t';
        AppendSigned(m_Held, error);
        m_Held += '\n';
        ++m_RefusedCount;
    } else if (m_Kinds[k] == TChangeKind::ckCopy) {
        // What the copy is right after it was made, so that an undo trashes only that very file.
        FlushRange();
        struct stat made = {};
        if (::fstatat(m_FolderFd, newName.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0) {
            const TFileStatus status = StatusFromStat(made);
            m_Held += '+';
            AppendNumber(m_Held, k);
            m_Held += '\t';
            AppendNumber(m_Held, status.Inode);
            m_Held += '\t';
            AppendNumber(m_Held, status.Size);
            m_Held += '\t';
            AppendSigned(m_Held, status.ModifiedNs);
            m_Held += '\n';
        } else {
            m_Held += '+';
            AppendNumber(m_Held, k);
            m_Held += '\n';
        }
        ++m_DoneCount;
    } else {
        if (m_RangeCount > 0 && m_RangeFirst + m_RangeCount == k) {
            ++m_RangeCount;
        } else {
            FlushRange();
            m_RangeFirst = k;
            m_RangeCount = 1;
        }
        ++m_DoneCount;
    }
    if (++m_HeldCount >= BatchOutcomes || NowMs() - m_LastWriteMs >= BatchMs) {
        FlushRange();
        WriteHeld();
    }
    return m_Error == 0;
}

int TJournalWriter::Flush()
{
    const std::lock_guard lock(m_Mutex);
    FlushRange();
    return WriteHeld();
}

int TJournalWriter::Close(bool stopped)
{
    {
        const std::lock_guard lock(m_Mutex);
        if (m_Closed)
            return m_Error;
        FlushRange();
        // A record whose outcomes could not all be written stays open: the folder, not the
        // record, then tells what was done.
        if (m_Error == 0) {
            m_Held += "end\t";
            AppendNumber(m_Held, m_DoneCount);
            m_Held += '\t';
            AppendNumber(m_Held, m_RefusedCount);
            m_Held += stopped ? "\tstopped\n" : "\tcomplete\n";
        }
        WriteHeld();
        m_Closed = true;
    }
    m_Journal.Trim();
    return Error();
}

} // namespace quavine
