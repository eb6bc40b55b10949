/*
 * Keeps one row per setting, with its limits, its first-run value and a pointer to the TParameters
 * member that holds it, so that code can walk the rows instead of naming members.
 * FirstRunParameters does this, writing through each pointer. The number functions work without
 * the table: ParseNumber reads decimal or hexadecimal text, ReadNumber adds a fallback for text
 * that is no number, and ClampNumber applies limits. Parsing knows nothing of a row's limits, so a
 * value that must lie within them has to be clamped after it is read.
 */
#include "engine/names/Parameters.h"

#include "engine/names/NameText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace quavine {
namespace {

constexpr std::int32_t Billion = 1000000000;
constexpr std::int32_t NoRange = 0; // MinValue = MaxValue: the field takes any value

using P = TParameters;

// The stored rows follow the order in which the settings are read and written, which is not the
// order of the pages (Remove is page 2 but is stored after Numbering). The rows of Replace and Case
// come after the first 23, which keep their order. Unlike the free texts of Insert and Rename, the
// texts of Replace are stored: a pattern is worth keeping.
const std::array<TParamDef, 34> Table{{
    {"InsertString", TParamKind::pkText, opInsert, 0, 0, 0, "Insert", "", &P::InsertString},
    {"InsertFrom", TParamKind::pkNumber, opInsert, 0, Billion, 1, "Insert", "FromPosition",
     &P::InsertFrom},
    {"ChangeString", TParamKind::pkText, opChange, 0, 0, 0, "Change", "ChangeString",
     &P::ChangeString},
    {"ChangeFrom", TParamKind::pkNumber, opChange, 1, Billion, 1, "Change", "FromPosition",
     &P::ChangeFrom},
    {"RenameName", TParamKind::pkText, opRename, 0, 0, 0, "Rename", "", &P::RenameName},
    {"RenameSeparator", TParamKind::pkText, opRename, 0, 0, 0, "Rename", "Separator",
     &P::RenameSeparator},
    {"RenameScheme", TParamKind::pkChoice, opRename, 0, NameSchemeCount - 1, 0, "Rename", "Scheme",
     &P::RenameScheme},
    {"RenameStart", TParamKind::pkNumber, opRename, 0, Billion, 1, "Rename", "StartAt",
     &P::RenameStart},
    {"RenameStep", TParamKind::pkNumber, opRename, NoRange, NoRange, 1, "Rename", "Step",
     &P::RenameStep},
    {"RenameDigits", TParamKind::pkNumber, opRename, 1, 100, 3, "Rename", "Digits",
     &P::RenameDigits},
    {"RenameOrder", TParamKind::pkChoice, opRename, 0, roEnd, roBegin, "Rename", "StartFrom",
     &P::RenameOrder},
    {"NumberingWhich", TParamKind::pkNumber, opNumbering, 1, Billion, 1, "Numbering", "WhichNumber",
     &P::NumberingWhich},
    {"NumberingPlus", TParamKind::pkNumber, opNumbering, NoRange, NoRange, 1, "Numbering", "Plus",
     &P::NumberingPlus},
    {"RemoveStartFrom", TParamKind::pkChoice, opRemove, 0, rsPosition, rsBegin, "Remove",
     "StartFrom", &P::RemoveStartFrom},
    {"RemoveHowMuch", TParamKind::pkNumber, opRemove, 0, Billion, 1, "Remove", "HowMuch",
     &P::RemoveHowMuch},
    {"RemoveFromPosition", TParamKind::pkNumber, opRemove, 0, Billion, 1, "Remove", "FromPosition",
     &P::RemoveFromPosition},
    {"CopySeparator", TParamKind::pkText, opCopy, 0, 0, 0, "Copy", "Separator", &P::CopySeparator},
    {"CopyScheme", TParamKind::pkChoice, opCopy, 0, NameSchemeCount - 1, 0, "Copy", "Scheme",
     &P::CopyScheme},
    {"CopyStart", TParamKind::pkNumber, opCopy, 0, Billion, 1, "Copy", "StartAt", &P::CopyStart},
    {"CopyStep", TParamKind::pkNumber, opCopy, NoRange, NoRange, 1, "Copy", "Step", &P::CopyStep},
    {"CopyDigits", TParamKind::pkNumber, opCopy, 1, 100, 3, "Copy", "Digits", &P::CopyDigits},
    {"CopyCount", TParamKind::pkNumber, opCopy, 1, 100000, 1, "Copy", "CopyCount", &P::CopyCount},
    {"CopyNameUnused", TParamKind::pkFlag, opCopy, 0, 1, 0, "Copy", "CopyNameUnused",
     &P::CopyNameUnused},
    {"ReplaceFind", TParamKind::pkText, opReplace, 0, 0, 0, "Replace", "Find", &P::ReplaceFind},
    {"ReplaceWith", TParamKind::pkText, opReplace, 0, 0, 0, "Replace", "ReplaceWith",
     &P::ReplaceWith},
    {"ReplaceRegularExpression", TParamKind::pkFlag, opReplace, 0, 1, 0, "Replace",
     "RegularExpression", &P::ReplaceRegularExpression},
    {"ReplaceMatchCase", TParamKind::pkFlag, opReplace, 0, 1, 0, "Replace", "MatchCase",
     &P::ReplaceMatchCase},
    {"ReplaceAll", TParamKind::pkFlag, opReplace, 0, 1, 0, "Replace", "ReplaceAll", &P::ReplaceAll},
    {"ReplaceExtension", TParamKind::pkChoice, opReplace, 0, NamePartCount - 1, npName, "Replace",
     "Extension", &P::ReplaceExtension},
    {"CaseMode", TParamKind::pkChoice, opCase, 0, CaseModeCount - 1, cmLower, "Case", "Mode",
     &P::CaseMode},
    {"CaseExtension", TParamKind::pkChoice, opCase, 0, NamePartCount - 1, npName, "Case",
     "Extension", &P::CaseExtension},
    {"CaseStripAccents", TParamKind::pkFlag, opCase, 0, 1, 0, "Case", "StripAccents",
     &P::CaseStripAccents},
    {"CaseLatin", TParamKind::pkFlag, opCase, 0, 1, 0, "Case", "Latin", &P::CaseLatin},
    {"TagsTemplate", TParamKind::pkText, opTags, 0, 0, 0, "Tags", "Template", &P::TagsTemplate},
}};

// Reads the digits that follow the "$" as a 32-bit pattern, not as a magnitude: "1F" gives 31 and
// "FFFFFFFF" gives -1. No sign is accepted, as "-" is not a hexadecimal digit.
std::optional<std::int32_t> ParseHex(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (const char c : digits) {
        const int d = HexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        // Leading zeros are not counted, so "0000000001" is accepted as 1 although it has ten
        // digits.
        if (significant > 0 || d != 0)
            ++significant;
        // Eight significant digits fill the 32 bits; a ninth would push the highest ones out of
        // value unnoticed.
        if (significant > 8)
            return std::nullopt;
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return static_cast<std::int32_t>(value);
}

// Takes one optional sign and then digits alone; a lone sign, a blank after the number or a second
// sign gives no value.
std::optional<std::int32_t> ParseDecimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    constexpr std::int64_t Limit = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checked after every digit, so value is at most 2147483647 before the next one and the
        // product, at most 21474836479, fits in 64 bits however long the text is.
        if (value > Limit)
            return std::nullopt; // -2147483648 is out of range too
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace

// The span looks into the static Table and copies nothing, so it may be kept; its rows come in the
// stored order.
std::span<const TParamDef> ParameterTable()
{
    return Table;
}

// Compares names exactly, letter case included, and gives a pointer into Table that the caller
// must not free, or nullptr for an unknown name.
const TParamDef* FindParameter(std::string_view name)
{
    const auto it = std::find_if(Table.begin(), Table.end(),
                                 [name](const TParamDef& def) { return def.Name == name; });
    return it == Table.end() ? nullptr : &*it;
}

// Text rows need this function because FirstRun is a number; every text but the template starts
// empty.
std::string_view FirstRunText(const TParamDef& def)
{
    // A template that shows at once what the page is for: the date taken before the old name.
    if (def.Name == "TagsTemplate")
        return "{date:%Y-%m-%d} {name}";
    return {};
}

TParameters FirstRunParameters()
{
    TParameters parameters;
    for (const TParamDef& def : Table) {
        // The type of the member pointer, not the row's kind, decides how the value is written:
        // numbers and choices share the 32-bit branch, flags become a bool, and what is left must
        // be a string, or std::get throws.
        if (const auto* number = std::get_if<std::int32_t TParameters::*>(&def.Field))
            parameters.*(*number) = def.FirstRun;
        else if (const auto* flag = std::get_if<bool TParameters::*>(&def.Field))
            parameters.*(*flag) = def.FirstRun != 0;
        else
            parameters.*std::get<std::string TParameters::*>(def.Field) = FirstRunText(def);
    }
    return parameters;
}

// Skips leading spaces, then lets a "$" choose hexadecimal: "  $10" gives 16 and "  10" gives 10.
// Limits of a setting are not looked at.
std::optional<std::int32_t> ParseNumber(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(' ');
    // Empty or all-blank text stops here, which also keeps front() below from being called on an
    // empty view.
    if (first == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(first);
    if (text.front() == '$')
        return ParseHex(text.substr(1));
    return ParseDecimal(text);
}

// minValue is only the answer for text that cannot be parsed, not a lower bound: with minValue 1,
// "abc" gives 1 but "-5" gives -5.
std::int32_t ReadNumber(std::string_view text, std::int32_t minValue)
{
    return ParseNumber(text).value_or(minValue);
}

std::int32_t ClampNumber(std::int32_t v, std::int32_t minValue, std::int32_t maxValue)
{
    // Equal limits mean no range at all, as in the rows with NoRange, so this test must come
    // first; otherwise a step of -2 between 0 and 0 would become 0.
    if (minValue == maxValue)
        return v;
    if (v < minValue)
        return minValue;
    if (v > maxValue)
        return maxValue;
    return v;
}

// Plain decimal without padding, a "-" in front of a negative value; a number read as "$1F" is
// therefore written back as "31".
std::string NumberText(std::int32_t v)
{
    return std::to_string(v);
}

} // namespace quavine
