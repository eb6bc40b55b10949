#pragma once

#include "engine/fs/FileProof.h"
#include "engine/fs/FolderRules.h"
#include "engine/fs/NameStore.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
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

/// What a long listing tells while it goes on, and how it is told to give up.
struct TListingProgress
{
    /// The names read so far; written by the reading, read by anyone.
    std::atomic<std::size_t> Counted{0};
    /// A reading asked to stop ends early with ECANCELED.
    std::stop_token Stop;
};

/// A listing as TListing holds it, its names kept compact while a big folder is sorted.
struct TCompactListing
{
    TNameStore Names;
    std::vector<std::uint64_t> Inodes;
    int Error = 0;
};

/// What tells one file from another and whether it changed: identity, size, modification time.
struct TFileStatus
{
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::uint64_t Size = 0;
    std::int64_t ModifiedNs = 0; ///< nanoseconds since the epoch
    bool Regular = false;

    bool SameFile(const TFileStatus& other) const
    {
        return Device == other.Device && Inode == other.Inode;
    }
};

/// The only door to the files. Every refusal is an errno value, never an exception.
/// Names are bare names resolved in `folder`; a new name holding "/" or NUL, empty, "." or
/// ".." is refused before the system is asked.
class TFileSystem
{
public:
    virtual ~TFileSystem() = default;

    virtual TListing ListFolder(const std::string& folder) = 0;

    /// ListFolder with the names kept compact, counted in `progress` as they are read; a reading
    /// asked to stop there ends early with ECANCELED. A layer that cannot count gives the whole
    /// count at the end.
    virtual TCompactListing ListFolderCompact(const std::string& folder, TListingProgress& progress)
    {
        TCompactListing compact;
        if (progress.Stop.stop_requested()) {
            compact.Error = ECANCELED;
            return compact;
        }
        TListing listing = ListFolder(folder);
        for (const std::string& name : listing.Names)
            compact.Names.Add(name);
        compact.Inodes = std::move(listing.Inodes);
        compact.Error = listing.Error;
        progress.Counted = compact.Names.Size();
        return compact;
    }

    /// Renames without ever replacing an existing file or folder; 0 or an errno.
    virtual int Rename(const std::string& folder, const std::string& oldName,
                       const std::string& newName) = 0;

    /// Copies a regular file without ever overwriting; a failed copy leaves nothing behind.
    virtual int Copy(const std::string& folder, const std::string& oldName,
                     const std::string& newName) = 0;

    /// The status of `name` in `folder`, links not followed, or of the folder itself when
    /// `name` is empty; 0 or an errno. A layer that cannot tell answers ENOSYS.
    virtual int Status(const std::string& folder, const std::string& name, TFileStatus& status)
    {
        (void)folder;
        (void)name;
        (void)status;
        return ENOSYS;
    }

    /// The rule of the folder's file system that refused the last rename or copy, where one did;
    /// its reason is the plan's for the same name.
    virtual TNameVerdict LastRefusal() const { return {}; }

    /// `folder` read again, when it changed since this layer (or the one it shares the folder
    /// with) last listed it; nullopt when it did not or the layer cannot tell.
    virtual std::optional<TListing> FreshListing(const std::string& folder)
    {
        (void)folder;
        return std::nullopt;
    }

    /// The proof of `name` in `folder` (what it is, by its size, time and ends), links not
    /// followed; 0 or an errno. A layer that cannot tell answers ENOSYS.
    virtual int Prove(const std::string& folder, const std::string& name, TFileProof& proof)
    {
        (void)folder;
        (void)name;
        proof = {};
        return ENOSYS;
    }

    /// Whether regular files `name` and `other` of `folder` hold the same bytes, links not
    /// followed; 0 or an errno. A layer that cannot tell answers ENOSYS.
    virtual int SameContent(const std::string& folder, const std::string& name,
                            const std::string& other, bool& same)
    {
        (void)folder;
        (void)name;
        (void)other;
        same = false;
        return ENOSYS;
    }
};

} // namespace quavine
