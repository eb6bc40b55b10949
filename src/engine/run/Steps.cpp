/*
 * Makes a list of steps ready once and then runs file names through it. The TStepChain constructor
 * checks the list and keeps a TReady for each checked step, or records a fault and stops. Apply
 * refuses at once when there is a fault; otherwise it hands the name from one TReady to the next,
 * so each step edits what the one before it made. The first step that gives no name ends the walk
 * with its error and its place in the whole list. StepTrail does the same for a single file and
 * keeps the names in between.
 */
#include "engine/run/Steps.h"

#include "engine/names/CaseEdit.h"
#include "engine/names/Counters.h"
#include "engine/names/FileExt.h"
#include "engine/names/NameEdits.h"
#include "engine/names/NamePart.h"
#include "engine/names/Replace.h"
#include "engine/names/Template.h"
#include "engine/outcome/FileOutcome.h"

#include <cerrno>
#include <utility>
#include <variant>

namespace quavine {

/// A checked step with what its page makes ready once for every name.
struct TStepChain::TReady
{
    std::int32_t Index = 0; ///< the step's place in the whole list
    std::int32_t Operation = opInsert;
    TParameters Parameters;
    // Set by the constructor only for opReplace, as Template is only for opTags; Name dereferences
    // both without a check.
    std::optional<TReplacer> Replacer;
    std::optional<TNameTemplate> Template;

    /// The part of the name the step's page works on.
    std::int32_t Part() const
    {
        if (Operation == opReplace)
            return Parameters.ReplaceExtension;
        if (Operation == opCase)
            return Parameters.CaseExtension;
        return npName;
    }

    /// The step's name for `name`; nullopt with the error when the page gives it none. `last`:
    /// the name is the file's, and the page's own guards against a hidden file apply.
    std::optional<std::string> Name(const std::string& name, std::size_t position,
                                    std::size_t count, const TTagRead& read, bool last,
                                    int& error) const
    {
        const TParameters& p = Parameters;
        // The error for every refusal below, unless the template or the replacer gives a more
        // exact one.
        error = EINVAL;
        if (Operation == opRename) {
            // The page's order decides which end of the selection gets the first number.
            const std::size_t visit = p.RenameOrder == roBegin ? position : count - 1 - position;
            // `visit` counts from 0: with 5 files, position 1 gives 1 from the beginning, else 5 -
            // 1 - 1 = 3. `position` must be below `count`, or the subtraction wraps around.
            const std::optional<std::string> base =
                BuildRenameName(p.RenameName, p.RenameSeparator, p.RenameCounter(), p.RenameScheme,
                                static_cast<std::int32_t>(static_cast<std::uint32_t>(visit)));
            if (!base)
                return std::nullopt;
            // The extension comes from the name as the steps before left it, not from the file's
            // first name.
            return *base + ExtractExtension(name);
        }
        if (Operation == opTags) {
            // Templates get the position counted from 1 and in list order; RenameOrder plays no
            // part here.
            TTemplateValue base = Template->Apply(ExtractBaseName(name),
                                                  static_cast<std::int64_t>(position) + 1, read);
            if (const int* refusal = std::get_if<int>(&base)) {
                error = *refusal;
                return std::nullopt;
            }
            return std::get<std::string>(std::move(base)) + ExtractExtension(name);
        }
        const std::int32_t part = Part();
        const TNamePieces pieces = CutForPart(name, part);
        std::optional<std::string> edited;
        switch (Operation) {
        case opInsert:
            edited = ApplyInsert(pieces.Part, p.InsertString, p.InsertFrom);
            break;
        case opChange:
            edited = ApplyChange(pieces.Part, p.ChangeString, p.ChangeFrom);
            break;
        case opRemove:
            edited =
                ApplyRemove(pieces.Part, p.RemoveStartFrom, p.RemoveHowMuch, p.RemoveFromPosition);
            break;
        case opReplace: {
            TReplaceFailure failure = TReplaceFailure::rfNone;
            edited = Replacer->Apply(pieces.Part, failure);
            if (failure == TReplaceFailure::rfTooCostly)
                error = TooCostlyError;
            break;
        }
        // Only opCase gets here: the constructor lets in no other page, and Rename and Tags have
        // returned above. For the whole name, base and extension are edited apart, since
        // ApplyCaseEdit is told which of them it has.
        default: // opCase
            if (part == npNameAndExtension)
                edited = ApplyCaseEdit(ExtractBaseName(pieces.Part), p, false) +
                         ApplyCaseEdit(ExtractExtension(pieces.Part), p, true);
            else
                edited = ApplyCaseEdit(pieces.Part, p, part == npExtension);
            break;
        }
        if (!edited)
            return std::nullopt;
        // Earlier steps skip these guards because a later step may still fill an empty base name,
        // for example an Insert after a Replace that removed it.
        if (last) {
            // The file's own name must not lose its letters to a transliteration, nor be left
            // an extension alone by an edit of the whole name: either would hide the file.
            if (Operation == opCase && edited->empty() && !pieces.Part.empty())
                return std::nullopt;
            if (part == npNameAndExtension && *edited != name && ExtractBaseName(*edited).empty() &&
                !ExtractBaseName(name).empty())
                return std::nullopt;
        }
        return JoinEdited(pieces, *edited, part);
    }
};

TStepChain::TStepChain(std::span<const TRunStep> steps)
{
    // Unchecked steps count too: 64 entries pass, 65 do not. m_FaultStep stays -1, as no single
    // step is to blame.
    if (steps.size() > MaxSteps) {
        m_Fault = TStepsFault::sfTooMany;
        return;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const TRunStep& step = steps[i];
        // Skipped before any check, so an unchecked step with a broken pattern does not stop the
        // run.
        if (!step.On)
            continue;
        const auto index = static_cast<std::int32_t>(i);
        if (!CanBeStep(step.Operation)) {
            m_Fault = TStepsFault::sfNotAStep;
            m_FaultStep = index;
            return;
        }
        TReady ready;
        ready.Index = index;
        ready.Operation = step.Operation;
        ready.Parameters = step.Parameters;
        if (step.Operation == opReplace) {
            ready.Replacer.emplace(step.Parameters);
            if (ready.Replacer->Error()) {
                m_Fault = TStepsFault::sfPattern;
                m_FaultStep = index;
                return;
            }
        } else if (step.Operation == opTags) {
            ready.Template.emplace(step.Parameters.TagsTemplate);
            if (ready.Template->Error()) {
                m_Fault = TStepsFault::sfTemplate;
                m_FaultStep = index;
                return;
            }
        }
        m_Ready.push_back(std::move(ready));
    }
    // An empty list ends here as well as one with every step unchecked.
    if (m_Ready.empty())
        m_Fault = TStepsFault::sfNoneChecked;
}

// Defaulted here and not in the header because m_Ready's element type, TReady, is complete only in
// this file.
TStepChain::~TStepChain() = default;
TStepChain::TStepChain(TStepChain&&) noexcept = default;
TStepChain& TStepChain::operator=(TStepChain&&) noexcept = default;

bool TStepChain::NeedsTags() const
{
    for (const TReady& ready : m_Ready)
        if (ready.Operation == opTags)
            return true;
    return false;
}

TStepsName TStepChain::Apply(const std::string& name, std::size_t position, std::size_t count,
                             const TTagRead& read, std::vector<std::string>* trail) const
{
    TStepsName result;
    if (m_Fault != TStepsFault::sfNone) {
        result.Error = EINVAL;
        result.Step = m_FaultStep;
        return result;
    }
    result.Name = name;
    for (std::size_t i = 0; i < m_Ready.size(); ++i) {
        const TReady& ready = m_Ready[i];
        int error = 0;
        // The last step is the last checked one, even if unchecked steps follow it in the list.
        std::optional<std::string> next =
            ready.Name(result.Name, position, count, read, i + 1 == m_Ready.size(), error);
        if (!next) {
            // Clears the half-made name so that a refusal never carries one; `trail` keeps the
            // names of the steps before it.
            result.Name.clear();
            result.Error = error;
            result.Step = ready.Index;
            return result;
        }
        result.Name = std::move(*next);
        if (trail)
            trail->push_back(result.Name);
    }
    return result;
}

std::vector<std::string> StepTrail(std::span<const TRunStep> steps, const std::string& name,
                                   std::size_t position, std::size_t count, const TTagRead& read)
{
    std::vector<std::string> trail;
    // The result is dropped: a list with a fault gives an empty trail, and a refusal gives one
    // that ends before the refusing step. The chain is built anew on each call, patterns and
    // templates included, so for many names keep one TStepChain instead.
    TStepChain(steps).Apply(name, position, count, read, &trail);
    return trail;
}

} // namespace quavine
