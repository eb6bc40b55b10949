/*
 * Packs names end to end, each closed by a NUL, into anonymous mappings and finds them again by a
 * 32-bit offset kept for each. Add writes only at the end of the last chunk, so offsets grow in
 * the order of adding. TakeStrings relies on that to unmap chunks as it goes.
 */
#include "engine/fs/NameStore.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <utility>

namespace quavine {

TNameStore::TNameStore(TNameStore&& other) noexcept
    : m_chunks(std::exchange(other.m_chunks, {})), m_used(std::exchange(other.m_used, ChunkBytes)),
      m_starts(std::exchange(other.m_starts, {}))
{}

TNameStore& TNameStore::operator=(TNameStore&& other) noexcept
{
    if (this != &other) {
        ReleaseAll();
        m_chunks = std::exchange(other.m_chunks, {});
        m_used = std::exchange(other.m_used, ChunkBytes);
        m_starts = std::exchange(other.m_starts, {});
    }
    return *this;
}

TNameStore::~TNameStore()
{
    ReleaseAll();
}

bool TNameStore::Add(std::string_view name)
{
    name = name.substr(0, std::min(name.find('\0'), name.size()));
    // A name longer than a chunk is cut to one: no file system here allows one a thousandth as
    // long.
    if (name.size() >= ChunkBytes)
        name = name.substr(0, ChunkBytes - 1);
    // An empty store has m_used at ChunkBytes, so even an empty name, which needs one byte for its
    // NUL, maps a chunk. No name spans two chunks; the rest of the old one stays unused.
    if (m_used + name.size() + 1 > ChunkBytes) {
        // With 4095 chunks the new one ends at offset 2^32 - 1, which still fits; with 4096 the
        // product is 2^32 and the name is refused.
        if (m_chunks.size() * ChunkBytes > std::numeric_limits<std::uint32_t>::max())
            return false;
        void* chunk =
            ::mmap(nullptr, ChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (chunk == MAP_FAILED)
            return false;
        m_chunks.push_back(static_cast<char*>(chunk));
        m_used = 0;
    }
    const std::size_t start = (m_chunks.size() - 1) * ChunkBytes + m_used;
    char* at = m_chunks.back() + m_used;
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = '\0';
    m_starts.push_back(static_cast<std::uint32_t>(start));
    m_used += name.size() + 1;
    return true;
}

std::string_view TNameStore::operator[](std::size_t index) const
{
    const std::size_t start = m_starts[index];
    return m_chunks[start / ChunkBytes] + start % ChunkBytes;
}

std::vector<std::string> TNameStore::TakeStrings()
{
    std::vector<std::string> strings;
    strings.reserve(m_starts.size());
    std::size_t released = 0;
    for (const std::size_t start : m_starts) {
        const std::size_t chunk = start / ChunkBytes;
        // Starts ascend, so no later name lies in a chunk below this one.
        while (released < chunk)
            Release(released++);
        strings.emplace_back(m_chunks[chunk] + start % ChunkBytes);
    }
    ReleaseAll();
    return strings;
}

void TNameStore::Release(std::size_t chunk)
{
    // ReleaseAll also walks the chunks TakeStrings has let go; the null left there prevents a
    // second unmap.
    if (m_chunks[chunk] != nullptr)
        ::munmap(std::exchange(m_chunks[chunk], nullptr), ChunkBytes);
}

void TNameStore::ReleaseAll()
{
    for (std::size_t chunk = 0; chunk < m_chunks.size(); ++chunk)
        Release(chunk);
    m_chunks.clear();
    std::vector<std::uint32_t>().swap(m_starts);
    m_used = ChunkBytes;
}

} // namespace quavine
