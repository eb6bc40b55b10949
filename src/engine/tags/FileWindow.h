#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quavine {

/// Reads an open file at any offset through a window of its bytes: the tag libraries ask for a
/// few bytes at a time and seek about, and most of a photo's tags lie in its first kilobytes, so
/// one read of the window serves many of theirs. The descriptor stays the caller's.
class TFileWindow
{
public:
    static constexpr std::size_t WindowSize = 64 * 1024;

    TFileWindow(int fd, std::uint64_t size);

    std::uint64_t Size() const { return m_Size; }
    /// Copies up to `count` bytes from `offset` to `out`: fewer at the end of the file, and fewer
    /// (then Error() tells why) when the system refuses.
    std::size_t Read(std::uint64_t offset, unsigned char* out, std::size_t count);
    /// The errno of the last refused read, or 0.
    int Error() const { return m_Error; }
    /// The bytes read from the file so far.
    std::uint64_t BytesRead() const { return m_BytesRead; }

private:
    std::size_t ReadAt(std::uint64_t offset, unsigned char* out, std::size_t count);

    int m_Fd;
    std::uint64_t m_Size;
    std::vector<unsigned char> m_Window;
    std::uint64_t m_WindowStart = 0;
    std::size_t m_WindowLength = 0;
    int m_Error = 0;
    std::uint64_t m_BytesRead = 0;
};

} // namespace quavine
