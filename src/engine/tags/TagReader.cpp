/*
 * Looks up files by name within an open folder, notes their size and times, and hands out a
 * descriptor for tag reading when the name is a regular file. The size and modification second
 * kept in a TTagRead are what a later check compares to tell whether the file has changed. The
 * rest turns clock seconds and the dates and zones written in tags into wall times and offsets in
 * minutes. Date parsing runs from the plain form through the zoned one to the offset parser, and
 * gives nullopt for text it cannot take as a date.
 */
#include "engine/tags/TagReader.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/names/WallTime.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavine {
namespace {

void SetTimes(TTagRead& read, const struct stat& status)
{
    read.Size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
    read.ModifiedSeconds = status.st_mtim.tv_sec;
    read.Tags.Modified = LocalWallTime(status.st_mtim.tv_sec);
    read.Tags.Accessed = LocalWallTime(status.st_atim.tv_sec);
}

/// The birth time, which only some file systems keep and only statx tells.
void SetCreated(TTagRead& read, int folderFd, const char* path, int flags)
{
    struct statx extended
    {};
    read.Tags.Created.reset();
    // Success alone is not enough: statx also succeeds where the file system keeps no birth time,
    // and only the returned mask tells whether the field was filled.
    if (::statx(folderFd, path, flags | AT_STATX_DONT_SYNC, STATX_BTIME, &extended) == 0 &&
        (extended.stx_mask & STATX_BTIME) != 0)
        read.Tags.Created = LocalWallTime(extended.stx_btime.tv_sec);
}

} // namespace

// Gives -1 with errno set on failure; otherwise the caller owns the descriptor and must close it.
int OpenTagFolder(const std::string& folder)
{
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Links are followed here because OpenForTags noted the target's size and time for a link. Times
// are compared in whole seconds, which is all that a TTagRead keeps.
bool IsStillAsRead(int folderFd, const std::string& name, const TTagRead& read)
{
    if (!read.Done)
        return false;
    struct stat status
    {};
    if (::fstatat(folderFd, name.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode))
        return false;
    return static_cast<std::uint64_t>(status.st_size) == read.Size &&
           status.st_mtim.tv_sec == read.ModifiedSeconds;
}

bool TTagWants::Covers(const TTagWants& other) const
{
    if (other.Tags && !Tags)
        return false;
    for (const std::string& key : other.Keys)
        if (std::find(Keys.begin(), Keys.end(), key) == Keys.end())
            return false;
    return true;
}

void TTagReader::ReadMany(int folderFd, std::span<const std::string> names, const TTagWants& wants,
                          std::stop_token stop, const TReadDone& done) const
{
    // A stop is noticed only between files: a read already begun is finished and reported, and the
    // names after it get no call of done.
    for (std::size_t i = 0; i < names.size() && !stop.stop_requested(); ++i)
        done(i, Read(folderFd, names[i], wants));
}

TTagRead ReadInFolder(const TTagReader& reader, const std::string& folder, const std::string& name,
                      const TTagWants& wants)
{
    const TFd folderFd(OpenTagFolder(folder));
    if (!folderFd.IsOpen()) {
        TTagRead read;
        read.Done = true;
        read.Error = errno;
        return read;
    }
    return reader.Read(folderFd.Get(), name, wants);
}

// The caller must close the descriptor it gets. A result of -1 does not by itself mean failure:
// for a link, a folder or a device the times are filled in and Error is not set here.
int OpenForTags(int folderFd, const std::string& name, TTagRead& read)
{
    read.Done = true;
    // The type is looked at before anything is opened: opening a device can act on it (a
    // watchdog starts counting, a tape rewinds), and a pipe could wait for ever.
    struct stat status
    {};
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        read.Error = errno;
        return -1;
    }
    const bool link = S_ISLNK(status.st_mode);
    // A link shows its target's size and times, as a file manager does; its target is not read,
    // since the link may be turned to a device between this look and an open.
    if (link && ::fstatat(folderFd, name.c_str(), &status, 0) != 0) {
        read.Error = errno;
        return -1;
    }
    SetTimes(read, status);
    if (link || !S_ISREG(status.st_mode)) {
        // Without the no-follow flag a link's birth time comes from its target, matching the size
        // and times just taken.
        SetCreated(read, folderFd, name.c_str(), link ? 0 : AT_SYMLINK_NOFOLLOW);
        return -1;
    }
    // Not following a link swapped in since, and never waiting on a pipe swapped in: what is
    // opened is checked again below.
    const int fd =
        ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        // Drops the size and times of the first look, since the name could not be opened as the
        // file they described.
        read = TTagRead{};
        read.Done = true;
        read.Error = errno;
        return -1;
    }
    struct stat opened
    {};
    if (::fstat(fd, &opened) != 0) {
        read.Error = errno;
        ::close(fd);
        return -1;
    }
    // Taken again from the descriptor, so that the facts belong to the file opened even if the
    // name was given to another one since the first look.
    SetTimes(read, opened);
    SetCreated(read, fd, "", AT_EMPTY_PATH);
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TWallTime LocalWallTime(std::int64_t seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (::localtime_r(&time, &parts) == nullptr)
        return {};
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::int32_t LocalZoneAt(std::int64_t seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (::localtime_r(&time, &parts) == nullptr)
        return 0;
    return static_cast<std::int32_t>(parts.tm_gmtoff / 60);
}

// Minutes east of UTC from "+02:00", "+0200" or "+02"; "-05:30" gives 5 * 60 + 30 = 330, then
// -330.
std::optional<std::int32_t> ParseZoneOffset(std::string_view text)
{
    if (text == "Z" || text == "z")
        return 0;
    if (text.size() < 3 || (text[0] != '+' && text[0] != '-'))
        return std::nullopt;
    const auto digits = [&](std::size_t at) -> std::int32_t {
        // Anything but two digits gives -1, which the range check below refuses.
        if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' ||
            text[at + 1] > '9')
            return -1;
        return (text[at] - '0') * 10 + (text[at + 1] - '0');
    };
    const std::int32_t hours = digits(1);
    std::int32_t minutes = 0;
    if (text.size() == 6 && text[3] == ':')
        minutes = digits(4);
    else if (text.size() == 5)
        minutes = digits(3);
    else if (text.size() != 3)
        return std::nullopt;
    if (hours < 0 || hours > 14 || minutes < 0 || minutes > 59)
        return std::nullopt;
    const std::int32_t offset = hours * 60 + minutes;
    return text[0] == '-' ? -offset : offset;
}

std::optional<TWallTime> ParseTagDate(std::string_view text)
{
    if (std::optional<TZonedTime> zoned = ParseZonedTagDate(text))
        return zoned->Time;
    return std::nullopt;
}

std::optional<TZonedTime> ParseZonedTagDate(std::string_view text)
{
    // Year, month, day, then optionally hour, minute and second, each after one separator.
    static constexpr std::size_t Widths[] = {4, 2, 2, 2, 2, 2};
    std::int32_t values[6] = {0, 0, 0, 0, 0, 0};
    std::size_t pos = 0;
    std::size_t parts = 0;
    // Counts the whole fields read. A missing separator or too short a rest ends the loop and
    // keeps what was read, while a non-digit inside a field refuses the text. "2024:06:02
    // 07:05:09.25+02:00" ends with six parts and pos at 19, on the point.
    for (; parts < 6; ++parts) {
        if (parts > 0) {
            if (pos >= text.size() ||
                std::string_view(":-T ").find(text[pos]) == std::string_view::npos)
                break;
            ++pos;
        }
        if (pos + Widths[parts] > text.size())
            break;
        std::int32_t value = 0;
        for (std::size_t i = 0; i < Widths[parts]; ++i) {
            const char c = text[pos + i];
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + (c - '0');
        }
        values[parts] = value;
        pos += Widths[parts];
    }
    // An hour without its minute (four parts) is refused, as is less than a full date. A date
    // alone passes and stands for midnight, its time fields still zero.
    if (parts != 3 && parts != 5 && parts != 6)
        return std::nullopt;
    const TWallTime time{values[0], values[1], values[2], values[3], values[4], values[5]};
    if (time.Year == 0 || !IsRealWallTime(time))
        return std::nullopt;
    TZonedTime zoned{time, std::nullopt};
    // What follows the time: a fraction of a second, then the zone.
    if (parts == 6 && pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
    }
    if (parts >= 5 && pos < text.size()) {
        std::string_view zone = text.substr(pos);
        while (!zone.empty() && zone.front() == ' ')
            zone.remove_prefix(1);
        // An unreadable zone leaves only the zone empty; the date is still given.
        zoned.Zone = ParseZoneOffset(zone);
    }
    return zoned;
}

} // namespace quavine
