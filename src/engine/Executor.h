#pragma once

#include "FileSystem.h"
#include "Parameters.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quavine {

/// One rename or copy that a run asked for.
struct TFileOutcome
{
    std::string OldName;
    std::string NewName;
    int Error = 0; ///< 0 on success, else the errno of the refusal
};

struct TExecuteResult
{
    std::vector<TFileOutcome> Files;
    int Beeps = 0;
};

/// What Execute works on: the folder and its items in display order with their selected flags.
struct TExecuteInput
{
    std::string Folder;
    std::span<const std::string> Names;
    std::span<const std::uint8_t> Selected; ///< nonzero: selected; same length as Names
    /// The page showing; Numbering and any value outside 0..7 do nothing.
    std::int32_t Operation = opInsert;
    TParameters Parameters;
};

/// Renames or copies every selected item as the page says; beeps once per refusal.
TExecuteResult Execute(const TExecuteInput& input, TFileSystem& fileSystem,
                       const std::function<void()>& beep);

} // namespace quavine
