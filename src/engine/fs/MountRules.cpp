#include "engine/fs/MountRules.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// Linux 6.8 gives each mount a 64-bit id that is never used again; older headers lack its name.
#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x4000U
#endif

namespace quavine {
namespace {

/// More mounts than a desktop ever sees; past it the table starts again rather than grow.
constexpr std::size_t MostMounts = 512;

} // namespace

std::optional<TMountKey> MountKeyOf(int dir)
{
    struct statx status
    {};
    if (::statx(dir, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MNT_ID_UNIQUE | STATX_MNT_ID,
                &status) != 0)
        return std::nullopt;
    if ((status.stx_mask & STATX_MNT_ID_UNIQUE) != 0)
        return TMountKey{status.stx_mnt_id, true};
    if ((status.stx_mask & STATX_MNT_ID) != 0)
        return TMountKey{status.stx_mnt_id, false};
    return std::nullopt;
}

TMountRules& TMountRules::Shared()
{
    static TMountRules rules;
    return rules;
}

void TMountRules::ForgetReusedLocked()
{
    if (m_TableFd < 0) {
        // Opening the table arms it: poll() tells of every mount and unmount from here on.
        m_TableFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        if (m_TableFd < 0) {
            std::erase_if(m_Rules, [](const auto& item) { return !item.first.Unique; });
            return;
        }
    }
    pollfd table{m_TableFd, POLLPRI, 0};
    if (::poll(&table, 1, 0) > 0 && (table.revents & (POLLPRI | POLLERR)) != 0) {
        // A mount came or went: a small id may now name another mount, perhaps of the same
        // device with other options (ntfs-3g's windows_names shows nowhere in the table).
        std::erase_if(m_Rules, [](const auto& item) { return !item.first.Unique; });
    }
}

std::optional<TFolderRules> TMountRules::Find(const TMountKey& key)
{
    const std::lock_guard guard(m_Lock);
    ForgetReusedLocked();
    const auto found = m_Rules.find(key);
    if (found == m_Rules.end())
        return std::nullopt;
    return found->second;
}

void TMountRules::Store(const TMountKey& key, const TFolderRules& rules)
{
    const std::lock_guard guard(m_Lock);
    ForgetReusedLocked();
    if (m_Rules.size() >= MostMounts)
        m_Rules.clear();
    m_Rules[key] = rules;
}

TFolderRules TMountRules::Remember(const TMountKey& key, const TFolderRules& learnt)
{
    const std::lock_guard guard(m_Lock);
    ForgetReusedLocked();
    const auto found = m_Rules.find(key);
    // A mount not probed yet is probed whole at its next opening: a lesson alone would pass for
    // all its rules.
    if (found == m_Rules.end())
        return learnt;
    found->second.Tighten(learnt);
    return found->second;
}

} // namespace quavine
