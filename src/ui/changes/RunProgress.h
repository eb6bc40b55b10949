#pragma once

#include <QString>
#include <cstdint>

namespace quavine {

/// Where a run stands.
struct TRunProgress
{
    bool Copying = false;
    bool Undoing = false;
    std::uint64_t Ended = 0;  ///< renames or copies ended, done or refused
    std::uint64_t Total = 0;  ///< renames or copies the run will ask for at most
    std::uint64_t Copied = 0; ///< bytes of the copy in hand so far
    std::uint64_t Size = 0;   ///< the size of the file in hand; 0 while no copy is under way
};

/// "Renaming 12,345 of 100,000", "Undoing 1,234 of 60,000", "Copying 3 of 10 · 1.2 of 4.0 GB": the
/// file in hand and, for a copy under way, its bytes.
QString RunProgressText(const TRunProgress& progress);

} // namespace quavine
