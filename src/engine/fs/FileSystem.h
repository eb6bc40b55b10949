#pragma once

#include "engine/base/Expected.h"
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
/// system gave them.
struct TListing
{
    std::vector<std::string> Names;
    /// The inode number of each name, as the listing gave it; empty where a listing has none.
    std::vector<std::uint64_t> Inodes;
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

/// What a rename or copy gives: done, or the errno of its refusal with the rule of the folder's
/// file system behind it, where one was.
using TChangeResult = TExpected<void, TNameVerdict>;

/// The only door to the files. Every refusal is an errno value, never an exception.
/// Names are bare names resolved in `folder`; a new name holding "/" or NUL, empty, "." or
/// ".." is refused before the system is asked.
class TFileSystem
{
public:
    virtual ~TFileSystem() = default;

    /// The folder's listing, or the errno that stopped its reading.
    virtual TExpected<TListing> ListFolder(const std::string& folder) = 0;

    /// ListFolder with the names kept compact, counted in `progress` as they are read; a reading
    /// asked to stop there ends early with ECANCELED. A layer that cannot count gives the whole
    /// count at the end.
    virtual TExpected<TCompactListing> ListFolderCompact(const std::string& folder,
                                                         TListingProgress& progress)
    {
        if (progress.Stop.stop_requested())
            return Failed(ECANCELED);
        TExpected<TListing> listing = ListFolder(folder);
        if (!listing)
            return Failed(listing.Error());
        TCompactListing compact;
        for (const std::string& name : listing->Names)
            if (!compact.Names.Add(name))
                return Failed(ENOMEM);
        compact.Inodes = std::move(listing->Inodes);
        progress.Counted = compact.Names.Size();
        return compact;
    }

    /// Renames without ever replacing an existing file or folder.
    virtual TChangeResult Rename(const std::string& folder, const std::string& oldName,
                                 const std::string& newName) = 0;

    /// Copies a regular file without ever overwriting; a failed copy leaves nothing behind.
    virtual TChangeResult Copy(const std::string& folder, const std::string& oldName,
                               const std::string& newName) = 0;

    /// Copy of the file a listing showed as `oldName` with inode `listedInode` (0: not known),
    /// refused with ESTALE when another file has taken the name since. A layer that cannot tell
    /// copies what the name holds.
    virtual TChangeResult CopyAsListed(const std::string& folder, const std::string& oldName,
                                       std::uint64_t listedInode, const std::string& newName)
    {
        (void)listedInode;
        return Copy(folder, oldName, newName);
    }

    /// The status of `name` in `folder`, links not followed, or of the folder itself when
    /// `name` is empty; 0 or an errno. A layer that cannot tell answers ENOSYS.
    virtual int Status(const std::string& folder, const std::string& name, TFileStatus& status)
    {
        (void)folder;
        (void)name;
        (void)status;
        return ENOSYS;
    }

    /// `folder` read again, when it changed since this layer (or the one it shares the folder
    /// with) last listed it; nullopt when it did not, or the layer cannot tell (its reading
    /// failed).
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
