#pragma once

#include "engine/names/FileTags.h"
#include "engine/names/Parameters.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quavine {

/// The pages a step can be: those that give each file one new name from its old one.
constexpr bool CanBeStep(std::int32_t operation)
{
    return operation == opInsert || operation == opChange || operation == opRemove ||
           operation == opRename || operation == opReplace || operation == opCase ||
           operation == opTags;
}

/// The longest list of steps a run takes.
inline constexpr std::size_t MaxSteps = 64;

/// One step of a run of several: a page with its own values, and whether it is checked.
struct TRunStep
{
    std::int32_t Operation = opReplace;
    bool On = true;
    TParameters Parameters;
};

/// Why a list of steps cannot run at all.
enum class TStepsFault : std::uint8_t
{
    sfNone,
    sfNoneChecked, ///< no step is checked
    sfTooMany,     ///< more than MaxSteps steps
    sfNotAStep,    ///< a page that is no step (Copy, Numbering, or no page at all)
    sfPattern,     ///< the Replace page's texts cannot run
    sfTemplate,    ///< the Tags page's template cannot be read
};

/// What the steps make of one name: the last name, or the step that refused it and why.
struct TStepsName
{
    std::string Name;
    int Error = 0;          ///< 0, or the errno of the step's refusal
    std::int32_t Step = -1; ///< the refusing step, counted in the whole list from 0
};

/// The checked steps of a list made ready once for many names: Replace's texts compiled, Tags'
/// templates read. The names between steps are never checked against a folder; only the last
/// one is the file's.
class TStepChain
{
public:
    explicit TStepChain(std::span<const TRunStep> steps);
    ~TStepChain();
    TStepChain(TStepChain&&) noexcept;
    TStepChain& operator=(TStepChain&&) noexcept;
    TStepChain(const TStepChain&) = delete;
    TStepChain& operator=(const TStepChain&) = delete;

    /// What stops the whole list from running, and the step at fault (-1 for the list itself).
    TStepsFault Fault() const { return m_Fault; }
    std::int32_t FaultStep() const { return m_FaultStep; }
    /// Whether any checked step is of the Tags page, which needs what the files hold.
    bool NeedsTags() const;

    /// The name the steps make of `name`, the file at `position` (from 0) of the `count`
    /// selected files in list order; `trail`, when given, gets the name after each checked step
    /// that was reached.
    TStepsName Apply(const std::string& name, std::size_t position, std::size_t count,
                     const TTagRead& read, std::vector<std::string>* trail = nullptr) const;

private:
    struct TReady;

    std::vector<TReady> m_Ready; ///< the checked steps only
    TStepsFault m_Fault = TStepsFault::sfNone;
    std::int32_t m_FaultStep = -1;
};

/// The names after each checked step for one file of a run, as a row's tooltip shows them; made
/// on demand so that a list of any length keeps none.
std::vector<std::string> StepTrail(std::span<const TRunStep> steps, const std::string& name,
                                   std::size_t position, std::size_t count, const TTagRead& read);

} // namespace quavine
