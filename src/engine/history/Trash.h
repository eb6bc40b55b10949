#pragma once

#include <string>

namespace quavine {

/// The desktop's trash, where an undo puts the copies a run made: never deleted outright, the
/// user can still bring them back.
class TTrash
{
public:
    virtual ~TTrash() = default;

    /// Moves `name` of `folder` to the trash; 0 or an errno (ENOTSUP where there is no trash
    /// for that folder).
    virtual int MoveToTrash(const std::string& folder, const std::string& name) = 0;
};

} // namespace quavine
