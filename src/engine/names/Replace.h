#pragma once

#include "engine/names/Parameters.h"

#include <cstddef>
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

/// The Replace page's find and replace texts made ready once for any number of names. Plain mode
/// finds the text literally and puts the replacement in as it is; regular-expression mode takes
/// a pattern (UTF-8, with invalid UTF-8 in the names matched around) and a replacement with $1,
/// ${name} and $$. Not for two threads at once: each keeps its own.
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

private:
    struct TCompiled;

    std::unique_ptr<TCompiled> m_Compiled;
    std::optional<TReplaceError> m_Error;
};

/// What is wrong with the Replace page's texts, or nullopt when they can run.
std::optional<TReplaceError> ValidateReplace(const TParameters& parameters);

/// The "Replace" edit of one base name; nullopt as TReplacer::Apply.
std::optional<std::string> ApplyReplace(std::string_view base, const TParameters& parameters);

} // namespace quavine
