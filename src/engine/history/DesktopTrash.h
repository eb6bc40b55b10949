#pragma once

#include "engine/fs/FileDescriptor.h"
#include "engine/history/Trash.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace quavine {

/// The freedesktop.org trash, as the file managers read it: a file goes to the home trash when
/// it is on the home trash's file system, else to its mount's `.Trash/$uid` or `.Trash-$uid`,
/// with a `.trashinfo` that lets them put it back. The file is moved by one rename from the
/// folder's handle into the trash's `files`, so it is never copied and no path is looked up
/// again on the way.
class TDesktopTrash final : public TTrash
{
public:
    /// `home`: the home trash; $XDG_DATA_HOME/Trash (~/.local/share/Trash) when empty.
    explicit TDesktopTrash(std::string home = {});

    int MoveToTrash(int folderFd, const std::string& folder, const std::string& name) override;

    /// A trash's `files` and `info`, opened without following a link; `Top` is the folder its
    /// `.trashinfo` paths are relative to (empty for absolute paths).
    struct TFolders
    {
        std::optional<TFd> Files;
        std::optional<TFd> Info;
        std::string Top;
    };

private:
    std::string m_Home;
    /// The trash of each file system met so far, found and opened once for all its files.
    std::map<dev_t, std::unique_ptr<TFolders>> m_Found;
};

/// `path` as a `.trashinfo` writes it: every byte but letters, digits, "-._~/" as %XX.
std::string TrashInfoPath(const std::string& path);

} // namespace quavine
