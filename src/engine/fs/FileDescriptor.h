#pragma once

namespace quavine {

/// An open file descriptor, closed when it goes out of scope.
class TFd
{
public:
    explicit TFd(int fd = -1) noexcept : m_Fd(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd();

    int Get() const { return m_Fd; }
    bool IsOpen() const { return m_Fd >= 0; }
    /// Gives the descriptor up: the caller closes it.
    int Release();
    /// Closes now and gives close's answer: a network file system may report a failed write
    /// only there.
    int Close();

private:
    int m_Fd;
};

} // namespace quavine
