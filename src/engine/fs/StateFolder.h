#pragma once

#include "engine/fs/PosixCalls.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace quavine {

/// The program's own state folder: $XDG_STATE_HOME/Belvarn/Quavine, by default
/// ~/.local/state/Belvarn/Quavine. It holds the run history and the key of the copies' names.
std::string ProgramStateFolder();

/// Makes `path` and the folders above it that are missing, each for its owner only; 0 or an
/// errno (ENOTDIR where something else holds a name of the path).
int MakeFolders(const std::string& path);

/// Whether a file or folder found as `status` is the user's own: the user's, and no one else may
/// write in it.
bool IsOwnOnly(const struct stat& status);

/// The folder `name` of the folder open as `parent`, never through a link, made for its owner
/// alone when missing; it must be the user's own (IsOwnOnly). With `like`, a folder of the user's
/// that others may write in no more than in `like`, another of the user's, is taken too: a file
/// system without owners and modes shows every folder alike. The descriptor, or -1 with `error`
/// (ENOTDIR for a link or a file, EPERM for a folder others own or may write in).
int OpenOwnFolder(int parent, const std::string& name, int& error,
                  const struct stat* like = nullptr);

/// Opens the file `path` with `flags`, never through a link and never waiting on a pipe; it must
/// be a regular file of the user's own (IsOwnOnly). The descriptor, or -1 with errno (ELOOP for
/// a link, EINVAL for anything but a regular file, EPERM for a file others own or may write).
int OpenOwnFile(const std::string& path, int flags,
                const TPosixCalls& calls = TPosixCalls::System());

/// Why a folder of the user's state may not be trusted: what others could put or change in it.
enum class TDistrust : unsigned char
{
    dtNone,     ///< the folder and every folder above it are fit
    dtOwner,    ///< `Path` belongs to another user
    dtWritable, ///< others may write in `Path`
};

struct TFolderTrust
{
    TDistrust Distrust = TDistrust::dtNone;
    std::string Path; ///< the folder at fault
    uid_t Owner = 0;  ///< its owner
};

/// Whether the state folder `folder` (made or still to be made) can be trusted with what the
/// program reads back from it, as a careful login server trusts a user's keys: the folder must
/// be the user's own, and each folder above it the user's or the administrator's, writable by
/// others only where it is sticky, so that no one else can put a file in it or a folder in its
/// place.
TFolderTrust CheckStateFolder(const std::string& folder);

} // namespace quavine
