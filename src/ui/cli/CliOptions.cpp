/*
 * Turns the arguments of a command line into a TCliRequest, or into an error text about the first
 * thing found wrong. WantsCliMode tells whether a mode option is there at all; ReadCliRequest has
 * a TReader walk the arguments once from left to right. The Options table drives the walk: a row
 * gives an option's kind, whether it takes a value and which pages it fits, so a page option has
 * to come before its own options. What can be judged only from the whole line is left to Check at
 * the end.
 */
#include "ui/cli/CliOptions.h"

#include <algorithm>
#include <array>
#include <optional>

namespace quavine {
namespace {

// The kind decides the branch in TReader::Option: a mode is complete in itself, a page sets the
// operation, and values and flags are held against the page already set.
enum class TKind : std::uint8_t
{
    kMode,
    kPage,   ///< chooses the page, its value the page's main field
    kValue,  ///< a further field of the page given before it
    kFlag,   ///< a further check box or choice of that page
    kGlobal, ///< an option of the whole line
};

struct TOption
{
    std::string_view Name;
    TKind Kind;
    // When true, the next argument is used up as the value, whatever it looks like.
    bool TakesValue;
    /// The pages it belongs to; empty for modes and options of the whole line.
    std::array<std::int32_t, 3> Pages{-1, -1, -1};
};

// Stands both for no page chosen yet and for an unused slot in TOption::Pages, so no operation may
// have this value.
constexpr std::int32_t None = -1;

// One row per option; the order is the help's and the completion's.
constexpr std::array<TOption, 27> Options{{
    {"--dry-run", TKind::kMode, false},
    {"--run", TKind::kMode, false},
    {"--undo", TKind::kMode, false},
    {"--history", TKind::kMode, false},
    {"--insert", TKind::kPage, true, {opInsert, None, None}},
    {"--change", TKind::kPage, true, {opChange, None, None}},
    {"--remove", TKind::kPage, true, {opRemove, None, None}},
    {"--rename", TKind::kPage, true, {opRename, None, None}},
    {"--replace", TKind::kPage, true, {opReplace, None, None}},
    {"--case", TKind::kPage, true, {opCase, None, None}},
    {"--template", TKind::kPage, true, {opTags, None, None}},
    {"--copy", TKind::kPage, true, {opCopy, None, None}},
    {"--at", TKind::kValue, true, {opInsert, opChange, opRemove}},
    {"--at-end", TKind::kFlag, false, {opRemove, None, None}},
    {"--separator", TKind::kValue, true, {opRename, opCopy, None}},
    {"--start", TKind::kValue, true, {opRename, opCopy, None}},
    {"--step", TKind::kValue, true, {opRename, opCopy, None}},
    {"--digits", TKind::kValue, true, {opRename, opCopy, None}},
    {"--scheme", TKind::kValue, true, {opRename, opCopy, None}},
    {"--from-end", TKind::kFlag, false, {opRename, None, None}},
    {"--with", TKind::kValue, true, {opReplace, None, None}},
    {"--regex", TKind::kFlag, false, {opReplace, None, None}},
    {"--match-case", TKind::kFlag, false, {opReplace, None, None}},
    {"--all", TKind::kFlag, false, {opReplace, None, None}},
    {"--extension-too", TKind::kFlag, false, {opReplace, opCase, None}},
    {"--name-unused", TKind::kFlag, false, {opCopy, None, None}},
    {"--sort", TKind::kGlobal, true},
}};

// Options of the whole line that take no value.
constexpr std::array<std::string_view, 2> Switches{"--json", "--quiet"};

// The position is the value stored in CaseMode, "title" giving 2, so the order must fit that
// field.
constexpr std::array<std::string_view, 4> CaseNames{"lower", "upper", "title", "sentence"};
// Sort uses the position in this list as the index into its Orders, so the two must be kept in the
// same order.
constexpr std::array<std::string_view, 4> SortNames{"name", "modified", "taken", "size"};

// Matches the whole name: neither a shortened option nor --name=value is found. The pointer leads
// into the constexpr table and stays valid. nullptr also comes back for --json and --quiet, which
// are kept in Switches.
const TOption* FindOption(std::string_view name)
{
    const auto it = std::find_if(Options.begin(), Options.end(),
                                 [name](const TOption& o) { return o.Name == name; });
    return it == Options.end() ? nullptr : &*it;
}

// The page must not be None: unused slots hold that value too, so --at-end with {opRemove, None,
// None} would seem to belong to it. The caller tests for None first.
bool Belongs(const TOption& option, std::int32_t page)
{
    return std::find(option.Pages.begin(), option.Pages.end(), page) != option.Pages.end();
}

/// The parameter a page's option writes.
std::string_view ParameterOf(std::string_view option, std::int32_t page)
{
    // The table gives the separator and numbering options to two pages, opRename and opCopy, so
    // for them anything but copy means the Rename field.
    const bool copy = page == opCopy;
    if (option == "--insert")
        return "InsertString";
    if (option == "--change")
        return "ChangeString";
    if (option == "--remove")
        return "RemoveHowMuch";
    if (option == "--rename")
        return "RenameName";
    if (option == "--replace")
        return "ReplaceFind";
    if (option == "--copy")
        return "CopyCount";
    if (option == "--template")
        return "TagsTemplate";
    if (option == "--with")
        return "ReplaceWith";
    // Three pages share --at, and the table lets no other through, so the last branch stands for
    // opRemove.
    if (option == "--at")
        return page == opInsert   ? "InsertFrom"
               : page == opChange ? "ChangeFrom"
                                  : "RemoveFromPosition";
    if (option == "--separator")
        return copy ? "CopySeparator" : "RenameSeparator";
    if (option == "--start")
        return copy ? "CopyStart" : "RenameStart";
    if (option == "--step")
        return copy ? "CopyStep" : "RenameStep";
    if (option == "--digits")
        return copy ? "CopyDigits" : "RenameDigits";
    if (option == "--scheme")
        return copy ? "CopyScheme" : "RenameScheme";
    return {};
}

std::string ModeName(TCliMode mode)
{
    switch (mode) {
    case TCliMode::cmDryRun:
        return "--dry-run";
    case TCliMode::cmRun:
        return "--run";
    case TCliMode::cmUndo:
        return "--undo";
    case TCliMode::cmHistory:
        return "--history";
    case TCliMode::cmNone:
        break;
    }
    return {};
}

// Meant for the mode names of the table. A name without a branch comes out as cmHistory, so a new
// mode option needs its own line here.
TCliMode ModeOf(std::string_view name)
{
    if (name == "--dry-run")
        return TCliMode::cmDryRun;
    if (name == "--run")
        return TCliMode::cmRun;
    if (name == "--undo")
        return TCliMode::cmUndo;
    return TCliMode::cmHistory;
}

class TReader
{
public:
    // The arguments are viewed, not copied, and m_seen points into them as well, so they must
    // outlive the reader. A reader is good for one Read, which moves the request out.
    explicit TReader(std::span<const char* const> arguments) : m_args(arguments) {}

    TCliRequest Read()
    {
        bool ended = false;
        for (m_at = 1; m_at < m_args.size() && m_request.Error.empty(); ++m_at) {
            const std::string_view argument = m_args[m_at];
            // An empty argument and a single - count as paths, as does everything after --. An
            // option's value does not get here, because Value has stepped over it.
            if (ended || argument.size() < 2 || argument[0] != '-') {
                m_request.Paths.emplace_back(argument);
                continue;
            }
            if (argument == "--") {
                ended = true;
                continue;
            }
            Option(argument);
        }
        if (m_request.Error.empty())
            Check();
        return std::move(m_request);
    }

private:
    // Keeps the first error, so a later call for the same argument changes nothing. The number is
    // the index in the argument list, where 0 is the program: for quavine --run --bogus the text
    // ends in "(argument 2)".
    void Fail(std::string text)
    {
        if (m_request.Error.empty())
            m_request.Error = std::move(text) + " (argument " + std::to_string(m_at) + ")";
    }

    std::optional<std::string_view> Value(std::string_view option)
    {
        if (m_at + 1 >= m_args.size()) {
            Fail(std::string(option) + " needs a value");
            return std::nullopt;
        }
        // Stepping on here keeps Read from taking the value for an option or a path. The first
        // character is not looked at, so --start -5 hands on -5.
        return std::string_view(m_args[++m_at]);
    }

    void Option(std::string_view name)
    {
        // The switches are dealt with before the test for repeats, so --json may be given twice,
        // while an option of the table may come once.
        if (std::find(Switches.begin(), Switches.end(), name) != Switches.end()) {
            (name == "--json" ? m_request.Json : m_request.Quiet) = true;
            return;
        }
        const TOption* option = FindOption(name);
        if (option == nullptr) {
            Fail("unknown option " + std::string(name));
            return;
        }
        if (std::find(m_seen.begin(), m_seen.end(), name) != m_seen.end()) {
            Fail(std::string(name) + " is given twice");
            return;
        }
        m_seen.push_back(name);
        switch (option->Kind) {
        case TKind::kMode:
            Mode(ModeOf(name));
            return;
        case TKind::kPage:
            // The test for repeats catches --insert given twice; this one catches --insert
            // together with --case.
            if (m_request.Operation != None) {
                Fail(std::string(name) + ": one page per run");
                return;
            }
            // Has to be set before Field runs, which picks the parameter by page: --at writes
            // InsertFrom after --insert and ChangeFrom after --change.
            m_request.Operation = option->Pages[0];
            break;
        case TKind::kValue:
        case TKind::kFlag:
            if (m_request.Operation == None || !Belongs(*option, m_request.Operation)) {
                Fail(std::string(name) + " belongs to a page option given before it");
                return;
            }
            break;
        case TKind::kGlobal:
            break;
        }
        if (!option->TakesValue) {
            Flag(name);
            return;
        }
        const std::optional<std::string_view> value = Value(name);
        if (!value)
            return;
        if (name == "--sort")
            Sort(*value);
        else if (name == "--case")
            Case(*value);
        else
            Field(name, *value);
    }

    void Mode(TCliMode mode)
    {
        TCliRequest& r = m_request;
        // --undo --dry-run shows what the undo would do.
        const bool undoDry = (r.Mode == TCliMode::cmUndo && mode == TCliMode::cmDryRun) ||
                             (r.Mode == TCliMode::cmDryRun && mode == TCliMode::cmUndo);
        // Either order ends in cmUndo with DryRun set; a plain --dry-run leaves DryRun false and
        // is told by its mode alone. A third mode falls to the error: --undo --dry-run --run
        // reports that --run and --undo cannot be given together.
        if (undoDry) {
            r.Mode = TCliMode::cmUndo;
            r.DryRun = true;
        } else if (r.Mode != TCliMode::cmNone) {
            Fail(ModeName(mode) + " and " + (r.DryRun ? "--undo" : ModeName(r.Mode)) +
                 " cannot be given together");
        } else {
            r.Mode = mode;
        }
    }

    // The name has passed the table and the page test by now. An option added there as kFlag needs
    // a branch here, or it would be accepted without effect.
    void Flag(std::string_view name)
    {
        TParameters& p = m_request.Parameters;
        if (name == "--at-end") {
            // RemoveStartFrom also serves as the memory that --at came earlier, and Field makes
            // the same test the other way round. Its first-run value must therefore be neither
            // rsPosition nor rsEnd, or a lone --at-end or --at would be refused.
            if (p.RemoveStartFrom == rsPosition)
                Fail("--at-end and --at cannot be given together");
            p.RemoveStartFrom = rsEnd;
        } else if (name == "--from-end") {
            p.RenameOrder = roEnd;
        } else if (name == "--regex") {
            p.ReplaceRegularExpression = true;
        } else if (name == "--match-case") {
            p.ReplaceMatchCase = true;
        } else if (name == "--all") {
            p.ReplaceAll = true;
        } else if (name == "--name-unused") {
            p.CopyNameUnused = true;
        } else if (name == "--extension-too") {
            (m_request.Operation == opReplace ? p.ReplaceExtension : p.CaseExtension) =
                npNameAndExtension;
        }
    }

    void Sort(std::string_view value)
    {
        const auto it = std::find(SortNames.begin(), SortNames.end(), value);
        if (it == SortNames.end()) {
            Fail("--sort: '" + std::string(value) + "' is not one of name, modified, taken, size");
            return;
        }
        constexpr std::array<TSortBy, 4> Orders{sbName, sbModified, sbTaken, sbSize};
        m_request.Sort = Orders[static_cast<std::size_t>(it - SortNames.begin())];
    }

    void Case(std::string_view value)
    {
        const auto it = std::find(CaseNames.begin(), CaseNames.end(), value);
        if (it == CaseNames.end()) {
            Fail("--case: '" + std::string(value) +
                 "' is not one of lower, upper, title, sentence");
            return;
        }
        m_request.Parameters.CaseMode = static_cast<std::int32_t>(it - CaseNames.begin());
    }

    void Field(std::string_view name, std::string_view value)
    {
        const TParamDef* def = FindParameter(ParameterOf(name, m_request.Operation));
        if (def == nullptr) {
            Fail(std::string(name) + " has no field");
            return;
        }
        TParameters& p = m_request.Parameters;
        // VisitField calls the function that fits the field's type. Text is stored as it is; a
        // number is stored only after it has been read and found in range. Equal limits in the
        // definition mean that no range is checked.
        VisitField(
            p, *def, [value](std::string& text) { text = value; },
            [&](std::int32_t& number) {
                const std::optional<std::int32_t> read = ParseNumber(value);
                const std::string quoted = std::string(name) + ": '" + std::string(value) + "'";
                if (!read) {
                    Fail(quoted + " is not a number");
                    return;
                }
                // A terminal can say what is wrong, where a field would quietly bring it within.
                if (def->MinValue != def->MaxValue &&
                    (*read < def->MinValue || *read > def->MaxValue)) {
                    Fail(quoted + " is out of range " + NumberText(def->MinValue) + ".." +
                         NumberText(def->MaxValue));
                    return;
                }
                number = *read;
            },
            [](bool&) {});
        // On the remove page --at also makes the removal start from a position; the number alone
        // would leave RemoveStartFrom at its first-run value.
        if (name == "--at" && m_request.Operation == opRemove) {
            if (p.RemoveStartFrom == rsEnd)
                Fail("--at and --at-end cannot be given together");
            p.RemoveStartFrom = rsPosition;
        }
    }

    bool Seen(std::string_view name) const
    {
        return std::find(m_seen.begin(), m_seen.end(), name) != m_seen.end();
    }

    void Check()
    {
        TCliRequest& r = m_request;
        m_at = m_args.size() - 1;
        // Sets the error without an argument number, since something missing has no place on the
        // line. It can assign directly because Read calls Check with no error set, and at most one
        // branch is taken.
        const auto fail = [this](std::string text) { m_request.Error = std::move(text); };
        if (r.Mode == TCliMode::cmUndo || r.Mode == TCliMode::cmHistory) {
            const std::string mode = r.Mode == TCliMode::cmUndo ? "--undo" : "--history";
            if (r.Operation != None)
                fail(mode + " takes no page option");
            else if (r.Paths.size() > 1)
                fail(mode + " takes one folder at most");
            else if (Seen("--sort"))
                fail(mode + " takes no --sort");
            return;
        }
        if (r.Mode == TCliMode::cmNone)
            return;
        // Seen asks whether an option was given, not what it holds: --with "" passes and replaces
        // with nothing, while a missing --with is an error.
        if (r.Operation == None)
            fail("a page option is needed: --insert, --change, --remove, --rename, --replace, "
                 "--case, --template or --copy");
        else if (r.Operation == opChange && !Seen("--at"))
            fail("--change needs --at");
        else if (r.Operation == opReplace && !Seen("--with"))
            fail("--replace needs --with");
        else if (r.Paths.empty())
            fail("no file or folder given");
    }

    std::span<const char* const> m_args;
    std::size_t m_at = 1;
    TCliRequest m_request;
    // The table's options given so far, used both against repeats and for the needs that Check
    // tests.
    std::vector<std::string_view> m_seen;
};

} // namespace

// The search ends at --, because a mode option after it is a path. Errors in the line are left to
// ReadCliRequest.
bool WantsCliMode(std::span<const char* const> arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--")
            return false;
        const TOption* option = FindOption(argument);
        if (option != nullptr && option->Kind == TKind::kMode)
            return true;
    }
    return false;
}

TCliRequest ReadCliRequest(std::span<const char* const> arguments)
{
    return TReader(arguments).Read();
}

std::span<const std::string_view> CliOptionNames()
{
    // Built at the first call and kept for the program's life, so the returned span stays valid.
    // The switches are added at the end, as the table does not hold them.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const TOption& option : Options)
            all.push_back(option.Name);
        all.insert(all.end(), Switches.begin(), Switches.end());
        return all;
    }();
    return names;
}

std::string_view CliHelpText()
{
    // Written by hand, so a change to Options, CaseNames or SortNames has to be repeated here. The
    // raw string starts with a line break, which gives an empty first line.
    return R"(
Without a window (no display needed; the settings file is neither read nor written, and every
option not given takes its first-run value):
  quavine --dry-run PAGE [OPTIONS] PATH...   Prints what a run would do; nothing changes.
  quavine --run PAGE [OPTIONS] PATH...       Renames or copies, recorded for Undo.
  quavine --undo [--dry-run] [FOLDER]        Undoes the latest run (of FOLDER), asking nothing.
  quavine --history [FOLDER]                 Lists the runs, newest first.
PATH... are files of one folder, or one folder meaning all its files.
Pages (one per run), each followed by its own options:
  --insert TEXT [--at POS]
  --change TEXT --at POS
  --remove COUNT [--at POS | --at-end]
  --rename NAME [--separator S] [--start N] [--step N] [--digits N] [--scheme 0-5] [--from-end]
  --replace FIND --with TEXT [--regex] [--match-case] [--all] [--extension-too]
  --case lower|upper|title|sentence [--extension-too]
  --template TEMPLATE (e.g. "{taken:%Y-%m-%d} {n:3}")
  --copy COUNT [--separator S] [--start N] [--step N] [--digits N] [--scheme 0-5] [--name-unused]
Output: --sort name|modified|taken|size, --json (one object per line), --quiet.
Exit status: 0 every file done, 1 some file refused or kept, 2 usage error, 3 could not start.
)";
}

} // namespace quavine
