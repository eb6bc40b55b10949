#pragma once

#include "engine/fs/FolderRules.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace quavine {

/// Which mount a folder is on, for as long as that mount lasts.
struct TMountKey
{
    std::uint64_t Id = 0;
    /// The kernel's 64-bit mount id, never given to another mount; otherwise the small id that
    /// the next mount may be given once this one is gone.
    bool Unique = false;

    bool operator==(const TMountKey&) const = default;
};

/// The mount of the folder open as `dir`; nullopt where the system does not say.
std::optional<TMountKey> MountKeyOf(int dir);

/// The rules learnt for each mount, shared by every thread of the process: plans, runs and the
/// tag readers open folders on threads of their own, and each mount is probed once.
class TMountRules
{
public:
    std::optional<TFolderRules> Find(const TMountKey& key);
    void Store(const TMountKey& key, const TFolderRules& rules);
    /// Adds what a refusal taught to the rules kept for the mount, and gives them; `learnt` itself
    /// where the mount's rules are not kept.
    TFolderRules Remember(const TMountKey& key, const TFolderRules& learnt);

    /// The one table of the process.
    static TMountRules& Shared();

private:
    struct THash
    {
        std::size_t operator()(const TMountKey& key) const
        {
            return static_cast<std::size_t>(key.Id * 2 + (key.Unique ? 1 : 0));
        }
    };

    /// Forgets every mount whose id may stand for another mount by now.
    void ForgetReusedLocked();

    std::mutex m_Lock;
    std::unordered_map<TMountKey, TFolderRules, THash> m_Rules;
    int m_TableFd = -1; ///< the mount table, which tells by poll() that a mount came or went
};

} // namespace quavine
