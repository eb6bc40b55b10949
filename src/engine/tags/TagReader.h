#pragma once

#include "engine/names/FileTags.h"

#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace quavine {

/// Reads what a name template needs from one file of a folder. The file is opened from the
/// folder's own descriptor, never by a path, so a name such as "-" or one a link swapped in
/// between means nothing more than that file. Safe to call from several threads at once.
class TTagReader
{
public:
    using TReadDone = std::function<void(std::size_t index, TTagRead&& read)>;

    TTagReader() = default;
    TTagReader(const TTagReader&) = delete;
    TTagReader& operator=(const TTagReader&) = delete;
    virtual ~TTagReader() = default;

    /// The file `name` of the folder open as `folderFd`: its size and times always, its tags
    /// too when `tags` is set. A file that cannot be opened gives the errno alone.
    virtual TTagRead Read(int folderFd, const std::string& name, bool tags) const = 0;

    /// The files `names` of the folder, each read as Read reads it and handed to `done` with its
    /// index as soon as it is in, in any order: a reader that pays for each call (a trip to
    /// another process) reads them together. Once `stop` is requested the files not yet read
    /// may be left out.
    virtual void ReadMany(int folderFd, std::span<const std::string> names, bool tags,
                          std::stop_token stop, const TReadDone& done) const;
    /// How many files ReadMany is best given at once.
    virtual std::size_t FilesAtOnce() const { return 1; }
};

/// One file of the folder at `folder` read with its tags: the folder is opened, then the file
/// from it.
TTagRead ReadInFolder(const TTagReader& reader, const std::string& folder, const std::string& name);

/// Opens `folder` to read its files' tags from: the descriptor, or -1 with the errno set.
int OpenTagFolder(const std::string& folder);

/// Whether `name` of the folder open as `folderFd` is still the regular file `read` was made of:
/// the same size and modification time. Inode numbers are not asked, since not every file system
/// keeps them.
bool IsStillAsRead(int folderFd, const std::string& name, const TTagRead& read);

/// Opens `name` from the folder open as `folderFd` for reading and fills in its size and times:
/// the descriptor (closed by the caller) of a regular file, or -1: with the errno in read.Error
/// when it could not be looked at, else for what is not a regular file (never opened) or is a
/// link (its target's size and times given).
int OpenForTags(int folderFd, const std::string& name, TTagRead& read);

/// A time kept in seconds since the epoch as the local clock showed it.
TWallTime LocalWallTime(std::int64_t seconds);

/// A date such as "2024:06:02 07:05:09" or "2024-06-02T07:05:09+02:00" as written, its zone
/// left out, its time 00:00:00 when it has none; nullopt for anything else, and for the zeros
/// cameras write when they know no date.
std::optional<TWallTime> ParseTagDate(std::string_view text);

} // namespace quavine
