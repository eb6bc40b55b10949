/*
 * Small reads are copied from a buffered stretch of the file, which is refilled from the requested
 * offset when it does not cover the whole request. Reads of WindowSize or more go straight to the
 * caller and leave the buffer alone. Both paths use pread, so the descriptor's own offset does not
 * move.
 */
#include "engine/tags/FileWindow.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace quavine {

TFileWindow::TFileWindow(int fd, std::uint64_t size) : m_Fd(fd), m_Size(size) {}

std::size_t TFileWindow::ReadAt(std::uint64_t offset, unsigned char* out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(m_Fd, out + done, count - done, static_cast<off_t>(offset + done));
        // A signal interrupted the read before any byte arrived, so it is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            m_Error = errno;
            break;
        }
        // The file ended earlier than the size given at construction; the caller gets what was
        // read.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    m_BytesRead += done;
    return done;
}

std::size_t TFileWindow::Read(std::uint64_t offset, unsigned char* out, std::size_t count)
{
    if (offset >= m_Size || count == 0)
        return 0;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_Size - offset));
    if (count >= WindowSize)
        return ReadAt(offset, out, count);
    const bool inside = offset >= m_WindowStart && offset + count <= m_WindowStart + m_WindowLength;
    if (!inside) {
        m_Window.resize(WindowSize);
        m_WindowStart = offset;
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(WindowSize, m_Size - offset));
        // Holds what really arrived, so a short read never exposes stale bytes of the buffer.
        m_WindowLength = ReadAt(offset, m_Window.data(), wanted);
    }
    const std::size_t skip = static_cast<std::size_t>(offset - m_WindowStart);
    const std::size_t available = m_WindowLength > skip ? m_WindowLength - skip : 0;
    const std::size_t copied = std::min(count, available);
    if (copied > 0)
        std::memcpy(out, m_Window.data() + skip, copied);
    return copied;
}

} // namespace quavine
