#pragma once

#include <string>

namespace quavine {

/// Whether the inode numbers of the folder open as `folderFd` tell its files apart and stay with
/// them. Some FUSE drivers of FAT and exFAT give every entry of a listing one number and hand
/// out node numbers of their own in a file's status, which change with the spelling of its
/// name: there an entry's two numbers differ, or two entries share one. A folder whose first
/// entries show neither counts as telling files apart.
bool InodesIdentifyFiles(int folderFd);

/// Whether the files of the folder open as `folderFd` show modification times in whole seconds
/// (sshfs, FAT and exFAT through FUSE): there two files written within a second look alike. A
/// folder without files to look at counts as keeping finer times.
bool TimesInWholeSeconds(int folderFd);

/// The same for the folder at `path`; true when it cannot be opened, for then nothing in it is
/// looked at by inode anyway.
bool InodesIdentifyFiles(const std::string& path);

} // namespace quavine
