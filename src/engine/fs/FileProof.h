#pragma once

#include "engine/fs/PosixCalls.h"

#include <cstdint>

namespace quavine {

/// What tells a file apart where neither its inode number nor its time does: its size, its
/// modification time, and a digest of its size and of its first and last 4 KiB. Never the whole
/// content, so that proving a file costs the same whatever its size.
struct TFileProof
{
    std::uint64_t Size = 0;
    std::int64_t ModifiedNs = 0;
    std::uint64_t Digest = 0;
    /// False for what is not a regular file, which is known by its size and time alone: opening
    /// a pipe or a device to read it could block or set the device going.
    bool Regular = false;

    bool operator==(const TFileProof&) const = default;

    /// Whether `now` is the file this proof was taken of: the same size and ends, and a time
    /// within two seconds, for FAT keeps times to two seconds and fusefat shows a file's time to
    /// the second until it writes the file's entry again, as a rename does.
    bool Proves(const TFileProof& now) const
    {
        constexpr std::int64_t Slack = 2'000'000'000;
        const std::int64_t apart = now.ModifiedNs - ModifiedNs;
        return Regular == now.Regular && Size == now.Size && Digest == now.Digest &&
               apart <= Slack && apart >= -Slack;
    }
};

/// How many bytes of each end of a file its proof reads.
inline constexpr std::uint64_t ProvedEnd = 4096;

/// The proof of `name` in the folder open as `folderFd`, links not followed, looked at through
/// `calls`; 0 or an errno.
int ProveFile(const TPosixCalls& calls, int folderFd, const char* name, TFileProof& proof);

} // namespace quavine
