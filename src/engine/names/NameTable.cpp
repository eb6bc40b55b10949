#include "engine/names/NameTable.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quavine {

std::uint64_t HashName(std::string_view name)
{
    // Eight bytes a step: a plan hashes two names per file, and most names are 10 to 40 bytes.
    constexpr std::uint64_t Multiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t hash = 0xcbf29ce484222325ULL ^ (name.size() * Multiplier);
    std::size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + at, 8);
        hash = (hash ^ word) * Multiplier;
        hash ^= hash >> 29;
    }
    if (at < name.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, name.data() + at, name.size() - at);
        hash = (hash ^ word) * Multiplier;
        hash ^= hash >> 29;
    }
    // Mixed once more so that the low bits, which choose the slot, depend on every byte.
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
    // Grown by doubling, a million names would copy the hashes twenty times over.
    m_hashes.resize(count, 0);
}

void TNameTable::Add(std::uint64_t hash, std::uint32_t id)
{
    if (m_hashes.size() <= id)
        m_hashes.resize(std::max<std::size_t>(id + 1, m_hashes.size() * 2), 0);
    m_hashes[id] = hash;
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
            slot.Id = Removed;
            return;
        }
    }
}

TNameFilter::TNameFilter(std::size_t count)
{
    // Eight bits a hash, two of them set: about one false answer in twenty at `count`.
    const std::size_t words = std::bit_ceil(count / 8 + 2);
    m_words.assign(words, 0);
    m_shift = 64 - std::countr_zero(words);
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
