/*
 * A hash table with linear probing that maps name hashes to ids and leaves the names to its
 * caller. Removed slots keep a mark until Grow rebuilds the table.
 */
#include "NameTable.h"

#include <algorithm>
#include <bit>

namespace quavine {

std::uint64_t HashName(std::string_view name)
{
    // FNV-1a, then mixed so that the low bits, which choose the slot, depend on every byte.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    hash ^= hash >> 32;
    hash *= 0xd6e8feb86659fd93ULL;
    hash ^= hash >> 32;
    return hash;
}

TNameTable::TNameTable(std::size_t count)
{
    // At most half full.
    const std::size_t size = std::bit_ceil(count * 2 + 16);
    m_slots.resize(size);
    m_mask = size - 1;
}

void TNameTable::Add(std::uint64_t hash, std::uint32_t id)
{
    // Hashes are kept by id so that Grow can place entries again without their names.
    if (m_hashes.size() <= id)
        m_hashes.resize(std::max<std::size_t>(id + 1, m_hashes.size() * 2), 0);
    m_hashes[id] = hash;
    // m_used includes removed slots, so Empty ones always remain to end a probe.
    if ((m_used + 1) * 2 > m_slots.size())
        Grow();
    Place(hash, id);
}

void TNameTable::Place(std::uint64_t hash, std::uint32_t id)
{
    std::size_t i = hash & m_mask;
    while (m_slots[i].Id != Empty && m_slots[i].Id != Removed)
        i = (i + 1) & m_mask;
    if (m_slots[i].Id == Empty)
        ++m_used;
    m_slots[i] = {CheckOf(hash), id};
}

void TNameTable::Remove(std::uint64_t hash, std::uint32_t id)
{
    for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        TSlot& slot = m_slots[i];
        if (slot.Id == Empty)
            return;
        if (slot.Id == id) {
            // Marking it Empty would cut off entries placed further along the same probe.
            slot.Id = Removed;
            return;
        }
    }
}

void TNameTable::Grow()
{
    std::vector<TSlot> old;
    old.swap(m_slots);
    m_slots.resize(old.size() * 2);
    m_mask = m_slots.size() - 1;
    m_used = 0;
    for (const TSlot& slot : old) {
        if (slot.Id != Empty && slot.Id != Removed)
            Place(m_hashes[slot.Id], slot.Id);
    }
}

} // namespace quavine
