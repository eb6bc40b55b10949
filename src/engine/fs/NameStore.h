#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quavine {

/// Many names kept compact while a big folder is read and sorted: their bytes one after another
/// in chunks of a megabyte mapped from the system, so that a million names take a fifth of what
/// as many strings would, and every chunk goes back to the system as soon as it is let go.
class TNameStore
{
public:
    TNameStore() = default;
    TNameStore(TNameStore&& other) noexcept;
    TNameStore& operator=(TNameStore&& other) noexcept;
    TNameStore(const TNameStore&) = delete;
    TNameStore& operator=(const TNameStore&) = delete;
    ~TNameStore();

    /// Adds a name; one holding a NUL byte is cut there (no name of a folder holds one). False,
    /// and the name left out, when the system gives no memory for it or the store holds 4 GiB.
    [[nodiscard]] bool Add(std::string_view name);
    std::size_t Size() const { return m_starts.size(); }
    std::string_view operator[](std::size_t index) const;
    /// The names as strings in the order added; the store is empty after, its chunks given back
    /// one by one as their names are out, so that the two never take memory in full at once.
    std::vector<std::string> TakeStrings();

private:
    static constexpr std::size_t ChunkBytes = std::size_t{1} << 20;
    void Release(std::size_t chunk);
    void ReleaseAll();

    std::vector<char*> m_chunks;
    std::size_t m_used = ChunkBytes; // bytes taken of the last chunk
    // Where each name starts: its chunk times ChunkBytes plus its place in it; the name ends at
    // its NUL byte. Four bytes a name hold 4 GiB of names.
    std::vector<std::uint32_t> m_starts;
};

} // namespace quavine
