#pragma once

#include "engine/names/Parameters.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quavine {

/// Why the Replace page's texts cannot run: the matching library's message, the field it is
/// about, and the number of characters of that field before the place where it went wrong.
struct TReplaceError
{
    enum class TField
    {
        Find,
        ReplaceWith,
    };

    TField Field = TField::Find;
    std::string Message;
    std::size_t Offset = 0;

    bool operator==(const TReplaceError&) const = default;
};

/// The matcher's limits for one search in a name, so that a pattern that backtracks without end
/// costs a name little instead of hours for a folder: at most MatchStepsBase steps plus
/// MatchStepsPerByte for each byte of the name, and backtracking at most MatchDepthLimit deep.
/// Realistic patterns on names of 255 bytes take a small part of that.
inline constexpr std::uint32_t MatchStepsBase = 256;
inline constexpr std::uint32_t MatchStepsPerByte = 16;
inline constexpr std::uint32_t MatchDepthLimit = 1000;

/// The step limit of one search in a name of `bytes` bytes.
std::uint32_t MatchStepLimit(std::size_t bytes);

/// Why TReplacer::Apply gave no name.
enum class TReplaceFailure : std::uint8_t
{
    rfNone,
    rfCannotRun,    ///< the texts cannot run
    rfTooCostly,    ///< the matcher reached its limits on this name
    rfNoSureResult, ///< a match moved back before the end of the one before
};

/// The Replace page's find and replace texts made ready once for any number of names. Plain mode
/// finds the text literally and puts the replacement in as it is; regular-expression mode takes
/// a pattern (UTF-8, with invalid UTF-8 in the names matched around) and a replacement with $1,
/// ${name}, $$, ${1:+yes:no}, and \U, \L, \E, \u, \l for the letter case of what follows by
/// Unicode's full case mapping, as the Case page gives it. Names and texts are matched in composed
/// form, so that an accent written apart matches as one written with its letter; the bytes of a
/// name outside a match are kept. Names that are not UTF-8 are matched by the library's
/// interpreter, the others by its JIT compiler where there is one: both give the same names. Not
/// for two threads at once: each keeps its own.
class TReplacer
{
public:
    explicit TReplacer(const TParameters& parameters);
    ~TReplacer();
    TReplacer(TReplacer&&) noexcept;
    TReplacer& operator=(TReplacer&&) noexcept;
    TReplacer(const TReplacer&) = delete;
    TReplacer& operator=(const TReplacer&) = delete;

    /// What stops the texts from running, or nullopt when they can run.
    const std::optional<TReplaceError>& Error() const { return m_Error; }

    /// base with the first or every match replaced; base itself when the find text is empty;
    /// nullopt when the texts cannot run or the matcher gave up on this name (its limits).
    std::optional<std::string> Apply(std::string_view base) const;
    /// The same, telling why there is no name.
    std::optional<std::string> Apply(std::string_view base, TReplaceFailure& failure) const;
    /// The same, never with the JIT compiler: what a system without one gives.
    std::optional<std::string> ApplyInterpreted(std::string_view base,
                                                TReplaceFailure& failure) const;

private:
    struct TCompiled;

    std::optional<std::string> Run(std::string_view base, bool jit, TReplaceFailure& failure) const;

    std::unique_ptr<TCompiled> m_Compiled;
    std::optional<TReplaceError> m_Error;
};

/// The syntax of the Replace page's replacement that this program writes: stored settings and
/// records carry it. The first took a backslash as itself; the second escapes with it.
inline constexpr std::int32_t ReplaceSyntaxVersion = 2;

/// Parameters read from a file written under the replacement syntax `version`, in today's syntax
/// so that they give the same names: in regular-expression mode each "\" of the replacement is
/// doubled. Nothing changes for today's version.
void UpgradeReplaceSyntax(TParameters& parameters, std::int32_t version);

/// What is wrong with the Replace page's texts, or nullopt when they can run.
std::optional<TReplaceError> ValidateReplace(const TParameters& parameters);

/// The "Replace" edit of one base name; nullopt as TReplacer::Apply.
std::optional<std::string> ApplyReplace(std::string_view base, const TParameters& parameters);

} // namespace quavine
