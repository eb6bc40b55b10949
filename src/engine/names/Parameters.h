#pragma once

#include "engine/names/Operation.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace quavine {

/// Every parameter of the pages as read when an operation runs: numbers unclamped, choices
/// possibly -1.
struct TParameters
{
    std::string InsertString;
    std::int32_t InsertFrom = 1;
    std::string ChangeString;
    std::int32_t ChangeFrom = 1;
    std::int32_t RemoveStartFrom = rsBegin;
    std::int32_t RemoveHowMuch = 1;
    std::int32_t RemoveFromPosition = 1;
    std::string RenameName;
    std::string RenameSeparator;
    std::int32_t RenameStart = 1;
    std::int32_t RenameStep = 1;
    std::int32_t RenameDigits = 3;
    std::int32_t RenameScheme = nsNameSeparatorCounter;
    std::int32_t RenameOrder = roBegin;
    std::int32_t NumberingWhich = 1;
    std::int32_t NumberingPlus = 1;
    std::int32_t CopyCount = 1;
    bool CopyNameUnused = false;
    std::string CopySeparator;
    std::int32_t CopyStart = 1;
    std::int32_t CopyStep = 1;
    std::int32_t CopyDigits = 3;
    std::int32_t CopyScheme = nsNameSeparatorCounter;
    std::string ReplaceFind;
    std::string ReplaceWith;
    bool ReplaceRegularExpression = false;
    bool ReplaceMatchCase = false;
    bool ReplaceAll = false;
    std::int32_t ReplaceExtension = npName; ///< the part of the name Replace works on
    std::int32_t CaseMode = cmLower;
    std::int32_t CaseExtension = npName; ///< the part of the name Case works on
    bool CaseStripAccents = false;
    bool CaseLatin = false;
    std::string TagsTemplate;

    TCounterSettings RenameCounter() const { return {RenameStart, RenameStep, RenameDigits}; }
    TCounterSettings CopyCounter() const { return {CopyStart, CopyStep, CopyDigits}; }
};

enum class TParamKind
{
    pkText,
    pkNumber, ///< a number field with a range MinValue..MaxValue (equal bounds: no range)
    pkChoice, ///< a drop-down list or radio group: index 0..MaxValue, or -1 for none
    pkFlag,
};

/// Where a parameter lives in TParameters: texts, numbers and choices, flags.
using TParamField =
    std::variant<std::string TParameters::*, std::int32_t TParameters::*, bool TParameters::*>;

/// One row of the parameter table; the window and the settings store are both driven by it.
struct TParamDef
{
    std::string_view Name; ///< also the objectName of its control
    TParamKind Kind;
    TOperation Page;
    std::int32_t MinValue;      ///< numbers: the field's range; choices: 0
    std::int32_t MaxValue;      ///< numbers: the field's range; choices: item count - 1; flags: 1
    std::int32_t FirstRun;      ///< numbers, choices and flags (0 or 1); texts start empty
    std::string_view Section;   ///< settings section; unused when not stored
    std::string_view ValueName; ///< settings value name; empty when not stored
    TParamField Field;

    bool IsStored() const { return !ValueName.empty(); }
};

/// Calls the one of `text`, `number` or `flag` that fits the field of `def`, with a reference to
/// that field of `parameters` (const or not); choices are numbers.
template <typename TValues, typename TText, typename TNumber, typename TFlag>
void VisitField(TValues& parameters, const TParamDef& def, TText&& text, TNumber&& number,
                TFlag&& flag)
{
    std::visit(
        [&](auto member) {
            auto& value = parameters.*member;
            using TValue = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<TValue, std::string>)
                text(value);
            else if constexpr (std::is_same_v<TValue, bool>)
                flag(value);
            else
                number(value);
        },
        def.Field);
}

/// Every parameter: first the 23 of the first six pages, then those of Replace and Case. The
/// stored ones stand in the order in which the settings are read and written.
std::span<const TParamDef> ParameterTable();

/// The row of the parameter of that name, or nullptr.
const TParamDef* FindParameter(std::string_view name);

/// The first-run text of a text parameter: empty but for the Tags page's template.
std::string_view FirstRunText(const TParamDef& def);

/// The first-run value of every parameter.
TParameters FirstRunParameters();

/// A number field's text read by the number rule: leading blanks, "$" hexadecimal (at most
/// eight significant digits, read as a signed bit pattern) or an optional sign and decimal
/// digits within -2147483647..2147483647; nullopt for anything else.
std::optional<std::int32_t> ParseNumber(std::string_view text);

/// ParseNumber, with MinValue for a text that is not a number.
std::int32_t ReadNumber(std::string_view text, std::int32_t minValue);

/// v brought within MinValue..MaxValue; equal bounds mean no range.
std::int32_t ClampNumber(std::int32_t v, std::int32_t minValue, std::int32_t maxValue);

/// The decimal text of v, as a number field shows it and the settings store writes it.
std::string NumberText(std::int32_t v);

} // namespace quavine
