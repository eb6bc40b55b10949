/*
 * Writes a list of run steps into a settings store and reads it back. The section given holds the
 * count as "size", and each step has a numbered sub-section with its page, its on flag and the
 * parameters of that page. Both directions walk ParameterTable() and take value names from
 * StepValueName(), so what WriteSteps() stores is what ReadSteps() looks for. Writes stay pending
 * in the store until its owner commits them. Reading turns bad values into messages and goes on
 * with what is left.
 */
#include "settings/StepsSettings.h"

#include "engine/names/Parameters.h"

#include <QString>
#include <optional>
#include <string>

namespace quavine {
namespace {

/// The value name of a parameter inside a step: its own section's name, or for the free texts
/// that no section stores, the step's own.
std::string_view StepValueName(const TParamDef& def)
{
    if (def.IsStored())
        return def.ValueName;
    if (def.Field == TParamField(&TParameters::InsertString))
        return "String";
    if (def.Field == TParamField(&TParameters::RenameName))
        return "Name";
    // An empty name marks a parameter that steps do not keep; the writing and the reading loop
    // both skip it.
    return {};
}

std::string StepSection(std::string_view section, std::size_t index)
{
    // Steps count from 1 in the file: index 0 of section "Steps" gives "Steps\1", and the store's
    // key for its page is then "Steps/1/Page".
    return std::string(section) + '\\' + std::to_string(index + 1);
}

QString StepWhere(std::string_view section, std::size_t index, std::int32_t operation)
{
    QString where = QString::fromUtf8(section) + QStringLiteral(", step %1").arg(index + 1);
    if (CanBeStep(operation))
        where += QStringLiteral(" (%1)").arg(QString::fromLatin1(OperationName(operation)));
    return where;
}

/// A number or choice of a step as stored; nullopt, with the reason, when the parameter cannot
/// take it.
std::optional<std::int32_t> StoredNumber(const TParamDef& def, const std::string& text,
                                         QString& reason)
{
    const std::optional<std::int32_t> value = ParseNumber(text);
    if (!value) {
        reason = QStringLiteral("is not a number");
        return std::nullopt;
    }
    // Both ends are allowed: with a MaxValue of 3, -1 to 3 pass and 4 is refused.
    if (def.Kind == TParamKind::pkChoice && (*value < -1 || *value > def.MaxValue)) {
        reason = QStringLiteral("is not one of its choices");
        return std::nullopt;
    }
    // Equal bounds mean that the parameter has no range, so any number that parses is taken.
    if (def.Kind == TParamKind::pkNumber && def.MinValue != def.MaxValue &&
        (*value < def.MinValue || *value > def.MaxValue)) {
        reason = QStringLiteral("is outside %1..%2").arg(def.MinValue).arg(def.MaxValue);
        return std::nullopt;
    }
    return value;
}

// Reads one parameter into step, whose Parameters must already hold the first-run values: on every
// failure the field is simply left alone, and that is the fallback the messages speak of.
void ReadStepValue(const TSettingsStore& store, const std::string& stepSection,
                   const TParamDef& def, const QString& where, TRunStep& step,
                   QStringList& messages)
{
    const std::string_view name = StepValueName(def);
    std::optional<std::string> text;
    try {
        // A default no stored text can be tells a missing value from an empty one.
        static const std::string Missing("\x01");
        text = store.ReadText(stepSection, name, Missing);
        if (*text == Missing)
            return; // a value not written keeps the first-run value, silently
    } catch (const TSettingsError& error) {
        messages.append(where + QStringLiteral(": ") + QString::fromUtf8(error.Message()) +
                        QStringLiteral("; the first-run value is used"));
        return;
    }
    QString reason;
    VisitField(
        step.Parameters, def, [&](std::string& value) { value = std::move(*text); },
        [&](std::int32_t& value) {
            if (const std::optional<std::int32_t> read = StoredNumber(def, *text, reason))
                value = *read;
        },
        [&](bool& value) {
            // Any number but 0 sets the flag, so "2" reads as true.
            if (const std::optional<std::int32_t> read = ParseNumber(*text))
                value = *read != 0;
            else
                reason = QStringLiteral("is not a number");
        });
    // A free text sets no reason, so the text moved out above is never quoted here. The three
    // arguments go in with one call, so a "%3" inside the stored text stays as it is.
    if (!reason.isEmpty())
        messages.append(where +
                        QStringLiteral(": %1 \u201C%2\u201D %3; the first-run value is used")
                            .arg(QString::fromUtf8(name), QString::fromStdString(*text), reason));
}

} // namespace

void WriteSteps(TSettingsStore& store, std::span<const TRunStep> steps, std::string_view section)
{
    // Nothing removes the sub-sections of a longer list saved earlier; ReadSteps() stops at this
    // size and does not see them. The list must not exceed MaxSteps, or reading refuses it whole.
    store.WriteNumber(section, "size", static_cast<std::int32_t>(steps.size()));
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TRunStep& step = steps[i];
        const std::string stepSection = StepSection(section, i);
        store.WriteNumber(stepSection, "Page", step.Operation);
        store.WriteFlag(stepSection, "On", step.On);
        for (const TParamDef& def : ParameterTable()) {
            const std::string_view name = StepValueName(def);
            if (def.Page != step.Operation || name.empty())
                continue;
            VisitField(
                step.Parameters, def,
                [&](const std::string& value) { store.WriteText(stepSection, name, value); },
                [&](std::int32_t value) { store.WriteNumber(stepSection, name, value); },
                [&](bool value) { store.WriteFlag(stepSection, name, value); });
        }
    }
}

TStepsRead ReadSteps(const TSettingsStore& store, std::string_view section)
{
    TStepsRead read;
    const QString where = QString::fromUtf8(section);
    std::string sizeText;
    try {
        // Read as text, not with ReadNumber(), which would turn a damaged size into its default
        // without a word. A missing size is an empty list and gives no message.
        sizeText = store.ReadText(section, "size", "0");
    } catch (const TSettingsError& error) {
        read.Messages.append(where + QStringLiteral(": ") + QString::fromUtf8(error.Message()) +
                             QStringLiteral("; no step is read"));
        return read;
    }
    const std::optional<std::int32_t> size = ParseNumber(sizeText);
    if (!size || *size < 0 || static_cast<std::size_t>(*size) > MaxSteps) {
        read.Messages.append(where +
                             QStringLiteral(": size \u201C%1\u201D is not a count of 0..%2 steps; "
                                            "no step is read")
                                 .arg(QString::fromStdString(sizeText))
                                 .arg(MaxSteps));
        return read;
    }
    const TParameters firstRun = FirstRunParameters();
    for (std::size_t i = 0; i < static_cast<std::size_t>(*size); ++i) {
        const std::string stepSection = StepSection(section, i);
        TRunStep step;
        step.Parameters = firstRun;
        try {
            // A missing page reads as "", which is no number, so the step is dropped like one with
            // an unknown page. Later steps keep their stored numbers in messages: with step 2 of 3
            // dropped, the last is still reported as "step 3" though it lands at index 1.
            const std::string page = store.ReadText(stepSection, "Page", "");
            const std::optional<std::int32_t> number = ParseNumber(page);
            if (!number || !CanBeStep(*number)) {
                read.Messages.append(StepWhere(section, i, -1) +
                                     QStringLiteral(": page \u201C%1\u201D is no step; the step "
                                                    "is dropped")
                                         .arg(QString::fromStdString(page)));
                continue;
            }
            step.Operation = *number;
            const std::optional<std::int32_t> on =
                ParseNumber(store.ReadText(stepSection, "On", "1"));
            // Only a number equal to 0 turns a step off; a missing or unreadable flag leaves it
            // on, without a message.
            step.On = !on || *on != 0;
        } catch (const TSettingsError& error) {
            read.Messages.append(StepWhere(section, i, -1) + QStringLiteral(": ") +
                                 QString::fromUtf8(error.Message()) +
                                 QStringLiteral("; the step is dropped"));
            continue;
        }
        const QString stepWhere = StepWhere(section, i, step.Operation);
        // Parameters of other pages are not looked up and keep their first-run values.
        for (const TParamDef& def : ParameterTable())
            if (def.Page == step.Operation && !StepValueName(def).empty())
                ReadStepValue(store, stepSection, def, stepWhere, step, read.Messages);
        read.Steps.push_back(std::move(step));
    }
    return read;
}

} // namespace quavine
