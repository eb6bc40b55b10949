#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quavine {

/// A folder's listing: every entry that is not a folder, as raw byte names in the order the
/// system gave them, or the errno that stopped the reading.
struct TListing
{
    std::vector<std::string> Names;
    /// The inode number of each name, as the listing gave it; empty where a listing has none.
    std::vector<std::uint64_t> Inodes;
    int Error = 0;
};

/// The only door to the files. Every refusal is an errno value, never an exception.
/// Names are bare names resolved in `folder`; a new name holding "/" or NUL, empty, "." or
/// ".." is refused before the system is asked.
class TFileSystem
{
public:
    virtual ~TFileSystem() = default;

    virtual TListing ListFolder(const std::string& folder) = 0;

    /// Renames without ever replacing an existing file or folder; 0 or an errno.
    virtual int Rename(const std::string& folder, const std::string& oldName,
                       const std::string& newName) = 0;

    /// Copies a regular file without ever overwriting; a failed copy leaves nothing behind.
    virtual int Copy(const std::string& folder, const std::string& oldName,
                     const std::string& newName) = 0;
};

} // namespace quavine
