#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quavine {

/// The hash of a name, computed once and handed to every table that looks the name up.
std::uint64_t HashName(std::string_view name);

/// A set of names kept elsewhere, each known by a number: open addressing with the hashes kept in
/// the slots, so a lookup touches one short run of a flat array and compares bytes only on a full
/// hash match. Numbers are given by the caller; `nameOf(id)` gives the name of a number.
class TNameTable
{
public:
    static constexpr std::uint32_t None = 0xFFFFFFFFU;

    /// Room for `count` names without growing.
    explicit TNameTable(std::size_t count = 0);

    template <typename TNameOf>
    std::uint32_t Find(std::string_view name, std::uint64_t hash, const TNameOf& nameOf) const
    {
        for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const TSlot& slot = m_slots[i];
            if (slot.Id == Empty)
                return None;
            if (slot.Id != Removed && slot.Check == CheckOf(hash) && nameOf(slot.Id) == name)
                return slot.Id;
        }
    }

    /// Asks for the slots a name of `hash` starts at to be brought into the cache: a loop over
    /// many names looks a few names ahead, so that it need not wait for each slot in turn.
    void Prefetch(std::uint64_t hash) const { __builtin_prefetch(&m_slots[hash & m_mask]); }

    /// The first number filed under `hash` whose check agrees, its name not compared; None when
    /// there is none. For bringing a name into the cache before it is compared.
    std::uint32_t Candidate(std::uint64_t hash) const
    {
        for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const TSlot& slot = m_slots[i];
            if (slot.Id == Empty)
                return None;
            if (slot.Id != Removed && slot.Check == CheckOf(hash))
                return slot.Id;
        }
    }

    /// Adds a name not in the table.
    void Add(std::uint64_t hash, std::uint32_t id);
    /// Takes out the slot of `id` found under `hash`.
    void Remove(std::uint64_t hash, std::uint32_t id);

private:
    static constexpr std::uint32_t Empty = 0xFFFFFFFFU;
    static constexpr std::uint32_t Removed = 0xFFFFFFFEU;

    // Eight bytes a slot, so that more of the table stays in the cache: the hash's low bits are
    // the slot's place, its high half tells names apart before their bytes are compared.
    struct TSlot
    {
        std::uint32_t Check = 0;
        std::uint32_t Id = Empty;
    };

    static std::uint32_t CheckOf(std::uint64_t hash)
    {
        return static_cast<std::uint32_t>(hash >> 32);
    }

    void Grow();
    void Place(std::uint64_t hash, std::uint32_t id);

    std::vector<TSlot> m_slots;
    std::vector<std::uint64_t> m_hashes; ///< by id, to place the names again when the table grows
    std::size_t m_mask = 0;
    std::size_t m_used = 0; ///< names and removed slots: both lengthen the runs
};

/// A set of hashes that tells for certain that a hash is not in it, from about a byte a name:
/// two bits of one word per hash, so that a look-up reads one word.
class TNameFilter
{
public:
    /// Sized for `count` hashes; more may be added, at the cost of more false answers.
    explicit TNameFilter(std::size_t count = 0);

    void Add(std::uint64_t hash) { m_words[WordOf(hash)] |= BitsOf(hash); }
    /// False when `hash` was never added; true when it was, and now and then when not.
    bool MayHold(std::uint64_t hash) const
    {
        const std::uint64_t bits = BitsOf(hash);
        return (m_words[WordOf(hash)] & bits) == bits;
    }
    void Prefetch(std::uint64_t hash) const { __builtin_prefetch(&m_words[WordOf(hash)]); }

private:
    // The table's slot comes from the hash's low bits: the word is chosen by other bits.
    static constexpr std::uint64_t Multiplier = 0x9E3779B97F4A7C15ULL;

    std::size_t WordOf(std::uint64_t hash) const
    {
        return static_cast<std::size_t>((hash * Multiplier) >> m_shift);
    }
    static std::uint64_t BitsOf(std::uint64_t hash)
    {
        const std::uint64_t mixed = hash * Multiplier;
        return (std::uint64_t{1} << (mixed & 63U)) | (std::uint64_t{1} << ((mixed >> 6) & 63U));
    }

    std::vector<std::uint64_t> m_words;
    int m_shift = 63;
};

} // namespace quavine
