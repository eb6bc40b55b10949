#pragma once

#include "engine/fs/FolderRules.h"

#include <cstdint>

namespace quavine {

/// Why a rename or copy of a plan ends as it does.
enum class TPlanReason : std::uint8_t
{
    prNone,         ///< it goes through
    prFileExists,   ///< the new name is a file's (or a link's, a pipe's...) of the folder
    prFolderExists, ///< the new name is a folder's of the folder
    prTakenByRun,   ///< an earlier rename or copy of the same run took the new name
    prNotAllowed,   ///< empty, ".", "..", or holding "/" or NUL
    prTooLong,      ///< longer than the folder's file system takes
    prNotRegular,   ///< a copy of something that is not a regular file
    prGone,         ///< the file is not in the folder (any more)
    prSystem,       ///< the system's own refusal, told by the errno alone
    prOtherCase,    ///< a file's name in another letter case, where names compare without case
    prCharacter,    ///< holds a character the folder's file system does not allow
    prNotUtf8,      ///< not UTF-8, where the folder's file system takes only UTF-8
    prTrailing,     ///< ends in a dot or blank, which the folder's file system refuses
    prReserved,     ///< a device name that the folder's file system keeps for itself
    prReadOnly,     ///< the folder is on a read-only file system
    prTooCostly,    ///< the Replace page's pattern costs the matcher too much on this name
    prReplaced,     ///< another file took the listed file's name since the folder was read
    prNoWrite,      ///< the user may not make or rename entries in the folder
    prNotYours,     ///< another user's file, which the folder lets only its owner rename
};

/// The plan's reason for a refusal of the folder's rules.
TPlanReason ReasonOf(TNameRefusal refusal);

/// A run's reason for a file refused with `error`: the words of the plan where the error has no
/// other meaning, else the system's own.
TPlanReason ReasonOfError(int error);

} // namespace quavine
