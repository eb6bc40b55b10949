#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quavine {

/// A date and time as a clock on the wall shows it, with no time zone: EXIF dates are kept as the
/// camera wrote them; dates kept in UTC are turned into local time when they are read.
struct TWallTime
{
    std::int32_t Year = 1970;
    std::int32_t Month = 1; ///< 1..12
    std::int32_t Day = 1;   ///< 1..31
    std::int32_t Hour = 0;
    std::int32_t Minute = 0;
    std::int32_t Second = 0;

    bool operator==(const TWallTime&) const = default;
    auto operator<=>(const TWallTime&) const = default;
};

/// What a file holds that a name may be made of. A text left empty and a number left unset mean
/// the file has no such tag.
/// Each tag crosses from the tag helpers by its row in the table of engine/tags/TagWire.cpp.
struct TFileTags
{
    std::optional<TWallTime> Modified;
    std::optional<TWallTime> Taken;
    /// The offset from UTC of the zone Taken is given in, in minutes east, when the file says it
    /// (or, for a date kept in UTC, the local zone it was turned into).
    std::optional<std::int32_t> TakenZone;
    std::string SubSec;
    std::string Camera;
    std::string Make;
    std::string Lens;
    std::optional<std::int64_t> Width;
    std::optional<std::int64_t> Height;
    std::optional<std::int64_t> Iso;
    std::optional<double> Latitude;  ///< degrees, north positive
    std::optional<double> Longitude; ///< degrees, east positive
    std::optional<double> Altitude;  ///< metres above sea level
    std::optional<double> Focal;     ///< the focal length in millimetres
    std::optional<double> Aperture;  ///< the f-number
    std::optional<double> Shutter;   ///< the exposure time in seconds
    std::optional<std::int64_t> DurationMs;
    std::optional<std::int64_t> Bitrate; ///< kbit/s
    std::string Artist;
    std::string AlbumArtist;
    std::string Album;
    std::string Title;
    std::string Genre;
    std::string Composer;
    std::optional<std::int64_t> Track;
    std::optional<std::int64_t> Tracks; ///< the album's number of tracks
    std::optional<std::int64_t> Disc;
    std::optional<std::int64_t> Discs;
    std::optional<std::int64_t> Year;
    /// The file's own birth and access times, from the file system.
    std::optional<TWallTime> Created;
    std::optional<TWallTime> Accessed;
    /// The values of the keys a template asked for by name ({tag:KEY}), in the order asked.
    std::vector<std::pair<std::string, std::string>> Keyed;

    bool operator==(const TFileTags&) const = default;
};

/// One file's reading: its tags, or why it could not be read.
struct TTagRead
{
    bool Done = false; ///< false while the file waits to be read
    int Error = 0;     ///< 0, an errno, or one of the Tags...Error codes below
    std::uint64_t Size = 0;
    std::int64_t ModifiedSeconds = 0; ///< since the epoch, as the system keeps it
    TFileTags Tags;
};

/// A file whose content the tag libraries could not make sense of: truncated, damaged or of no
/// format they know.
inline constexpr int TagsDamagedError = 100000;
/// A file whose reading has not come in yet: a plan made while the folder is read shows it so.
inline constexpr int TagsUnreadError = 100001;
/// A file on which the confined reader crashed, ran out of memory or answered nonsense.
inline constexpr int TagsReaderStoppedError = 100002;
/// A file whose reading overran its time.
inline constexpr int TagsTooLongError = 100003;
/// A file not read because no confined reader could be started.
inline constexpr int TagsNoReaderError = 100004;

/// Whether a file refused with `error` still has its size and times: it was opened, and only
/// its content could not be read.
constexpr bool KeepsFileTimes(int error)
{
    return error == TagsDamagedError || error == TagsReaderStoppedError ||
           error == TagsTooLongError || error == TagsNoReaderError;
}

} // namespace quavine
