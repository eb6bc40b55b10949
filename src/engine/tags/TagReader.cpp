#include "engine/tags/TagReader.h"

#include "engine/fs/FileDescriptor.h"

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
}

} // namespace

int OpenTagFolder(const std::string& folder)
{
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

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

void TTagReader::ReadMany(int folderFd, std::span<const std::string> names, bool tags,
                          std::stop_token stop, const TReadDone& done) const
{
    for (std::size_t i = 0; i < names.size() && !stop.stop_requested(); ++i)
        done(i, Read(folderFd, names[i], tags));
}

TTagRead ReadInFolder(const TTagReader& reader, const std::string& folder, const std::string& name)
{
    const TFd folderFd(OpenTagFolder(folder));
    if (!folderFd.IsOpen()) {
        TTagRead read;
        read.Done = true;
        read.Error = errno;
        return read;
    }
    return reader.Read(folderFd.Get(), name, true);
}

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
    if (link || !S_ISREG(status.st_mode))
        return -1;
    // Not following a link swapped in since, and never waiting on a pipe swapped in: what is
    // opened is checked again below.
    const int fd =
        ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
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
    SetTimes(read, opened);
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

std::optional<TWallTime> ParseTagDate(std::string_view text)
{
    // Year, month, day, then optionally hour, minute and second, each after one separator.
    static constexpr std::size_t Widths[] = {4, 2, 2, 2, 2, 2};
    std::int32_t values[6] = {0, 0, 0, 0, 0, 0};
    std::size_t pos = 0;
    std::size_t parts = 0;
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
    if (parts != 3 && parts != 5 && parts != 6)
        return std::nullopt;
    const TWallTime time{values[0], values[1], values[2], values[3], values[4], values[5]};
    if (time.Year == 0 || time.Month < 1 || time.Month > 12 || time.Day < 1 || time.Day > 31 ||
        time.Hour > 23 || time.Minute > 59 || time.Second > 60)
        return std::nullopt;
    return time;
}

} // namespace quavine
