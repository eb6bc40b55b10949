/*
 * Closes an owned descriptor at most once: Release and Close leave -1 behind, which the destructor
 * skips.
 */
#include "engine/fs/FileDescriptor.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace quavine {

TFd::~TFd()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
}

int TFd::Release()
{
    return std::exchange(m_Fd, -1);
}

int TFd::Close()
{
    const int result = ::close(std::exchange(m_Fd, -1));
    return result == 0 ? 0 : errno;
}

} // namespace quavine
