/*
 * Moves whole buffers and files through calls that may stop short or be interrupted, ReadAll
 * drawing its chunks through ReadSome.
 */
#include "engine/fs/FileIo.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quavine {

int WriteAll(int fd, std::string_view data, TWriteCall write)
{
    while (!data.empty()) {
        const ssize_t put = write(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Trying again after 0 could loop forever, and errno need not be set for it.
        if (put == 0)
            return EIO;
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

ssize_t ReadSome(int fd, void* buffer, std::size_t length, TReadCall read)
{
    for (;;) {
        const ssize_t got = read(fd, buffer, length);
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

bool ReadAll(int fd, std::string& text, TReadCall read, std::size_t limit)
{
    struct stat status = {};
    // The size only spares reallocations: a file that shows 0 or grows is still read to its end or
    // `limit`.
    if (::fstat(fd, &status) == 0 && status.st_size > 0)
        text.reserve(text.size() + std::min(static_cast<std::size_t>(status.st_size), limit) + 1);
    char buffer[65536];
    for (std::size_t left = limit; left > 0;) {
        const ssize_t got = ReadSome(fd, buffer, std::min(sizeof buffer, left), read);
        // What earlier rounds appended stays in `text`.
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(got));
        left -= static_cast<std::size_t>(got);
    }
    // Reaching `limit` also gives true, so true alone does not prove the file ended.
    return true;
}

} // namespace quavine
