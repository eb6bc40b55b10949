#pragma once

// A copy killed in the middle, as by a logout or a crash: a child process copies through calls
// that stop for good after the first piece of data, and is killed with SIGKILL there.

#include "engine/PosixFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quavine::test_support {

inline int g_StallFd = -1;

/// Copies one piece, tells the parent, and waits to be killed.
inline void Stall()
{
    const char byte = 1;
    if (::write(g_StallFd, &byte, 1) == 1)
        for (;;)
            ::pause();
    ::_exit(99);
}

inline ssize_t StallingCopyFileRange(int in, off64_t* inOffset, int out, off64_t* outOffset,
                                     size_t length, unsigned flags)
{
    const ssize_t done =
        ::copy_file_range(in, inOffset, out, outOffset, std::min<size_t>(length, 64 * 1024), flags);
    if (done > 0)
        Stall();
    return done;
}

inline ssize_t StallingWrite(int fd, const void* buffer, size_t length)
{
    const ssize_t done = ::write(fd, buffer, std::min<size_t>(length, 64 * 1024));
    if (done > 0)
        Stall();
    return done;
}

/// The system's calls, but a data copy stalls after its first piece.
inline TPosixCalls StallingCalls()
{
    TPosixCalls calls = TPosixCalls::System();
    calls.CopyFileRange = &StallingCopyFileRange;
    calls.Write = &StallingWrite;
    return calls;
}

/// Runs `copy` with the stalling calls in a child process and kills the child with SIGKILL
/// once its copy has written data. False when the child never got there within `timeoutMs`
/// (it is killed all the same).
inline bool KillInTheMiddle(const std::function<void(const TPosixCalls&)>& copy,
                            int timeoutMs = 30'000)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        g_StallFd = fds[1];
        copy(StallingCalls());
        ::_exit(0); // finished without stalling
    }
    ::close(fds[1]);
    bool stalled = false;
    if (child > 0) {
        pollfd waiting{fds[0], POLLIN, 0};
        char byte = 0;
        stalled = ::poll(&waiting, 1, timeoutMs) == 1 && ::read(fds[0], &byte, 1) == 1;
        ::kill(child, SIGKILL);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(fds[0]);
    return stalled;
}

} // namespace quavine::test_support
