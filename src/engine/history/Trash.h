#pragma once

#include <string>

namespace quavine {

/// The desktop's trash, where an undo puts the copies a run made: never deleted outright, the
/// user can still bring them back.
class TTrash
{
public:
    virtual ~TTrash() = default;

    /// Moves `name` of the folder open as `folderFd` to the trash, through that handle and never
    /// by the folder's path, which another folder may have taken meanwhile; `folder` is the path
    /// the trash notes as the file's place. 0 or an errno (ENOTSUP where there is no trash for
    /// that folder).
    virtual int MoveToTrash(int folderFd, const std::string& folder, const std::string& name) = 0;
};

} // namespace quavine
