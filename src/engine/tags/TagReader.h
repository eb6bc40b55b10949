#pragma once

#include "engine/names/FileTags.h"

#include <optional>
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
    TTagReader() = default;
    TTagReader(const TTagReader&) = delete;
    TTagReader& operator=(const TTagReader&) = delete;
    virtual ~TTagReader() = default;

    /// The file `name` of the folder open as `folderFd`: its size and times always, its tags
    /// too when they are wanted. A file that cannot be opened gives the errno alone.
    virtual TTagRead Read(int folderFd, const std::string& name, const TTagWants& wants) const = 0;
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
/// the descriptor (closed by the caller) or -1 with the errno in read.Error.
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
