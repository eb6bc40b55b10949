#pragma once

#include "engine/names/FileTags.h"

#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quavine {

/// What a reading is to give beyond the file's size and times.
struct TTagWants
{
    bool Tags = false; ///< the tags the file's content holds
    /// Tags wanted by the libraries' names for them ("Exif.Photo.LensModel", "COMPOSER").
    std::vector<std::string> Keys;

    bool operator==(const TTagWants&) const = default;
    /// Whether a reading made for these wants serves `other`.
    bool Covers(const TTagWants& other) const;
};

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
    /// too when they are wanted. A file that cannot be opened gives the errno alone.
    virtual TTagRead Read(int folderFd, const std::string& name, const TTagWants& wants) const = 0;

    /// The files `names` of the folder, each read as Read reads it and handed to `done` with its
    /// index as soon as it is in, in any order: a reader that pays for each call (a trip to
    /// another process) reads them together. Once `stop` is requested the files not yet read
    /// may be left out.
    virtual void ReadMany(int folderFd, std::span<const std::string> names, const TTagWants& wants,
                          std::stop_token stop, const TReadDone& done) const;
    /// How many files ReadMany is best given at once.
    virtual std::size_t FilesAtOnce() const { return 1; }
};

/// One file of the folder at `folder` read with its tags: the folder is opened, then the file
/// from it.
TTagRead ReadInFolder(const TTagReader& reader, const std::string& folder, const std::string& name,
                      const TTagWants& wants = {true, {}});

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

/// A date as written with the zone it says it is in, if it says one.
struct TZonedTime
{
    TWallTime Time;
    std::optional<std::int32_t> Zone; ///< minutes east of UTC

    bool operator==(const TZonedTime&) const = default;
};

/// A date such as "2024:06:02 07:05:09" or "2024-06-02T07:05:09+02:00" as written, its time
/// 00:00:00 when it has none; nullopt for anything else, for a day the month does not have, and
/// for the zeros cameras write when they know no date.
std::optional<TZonedTime> ParseZonedTagDate(std::string_view text);
/// The same, its zone left out.
std::optional<TWallTime> ParseTagDate(std::string_view text);

/// A zone written "+02:00", "+0200", "+02", "-05:30" or "Z": minutes east of UTC.
std::optional<std::int32_t> ParseZoneOffset(std::string_view text);

/// The offset of the local zone from UTC, in minutes east, at `seconds` since the epoch.
std::int32_t LocalZoneAt(std::int64_t seconds);

} // namespace quavine
