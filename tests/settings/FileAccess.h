#pragma once

#include <QByteArray>
#include <array>
#include <dirent.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quavine::test {

/// While it lives, the calling thread is held to the permissions of files even when it runs as
/// root: the two capabilities that override them leave its effective set, and come back after.
/// Capabilities belong to a thread, so this holds for the calls the test itself makes.
class TPermissionsApply
{
public:
    TPermissionsApply()
    {
        if (::geteuid() != 0)
            return;
        if (::syscall(SYS_capget, &m_header, m_saved.data()) != 0)
            return;
        std::array<__user_cap_data_struct, 2> reduced = m_saved;
        reduced[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        m_changed = ::syscall(SYS_capset, &m_header, reduced.data()) == 0;
    }
    ~TPermissionsApply()
    {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved.data());
    }
    TPermissionsApply(const TPermissionsApply&) = delete;
    TPermissionsApply& operator=(const TPermissionsApply&) = delete;

    /// Whether a folder without permissions really cannot be listed now.
    static bool Refuses(const QByteArray& lockedFolder)
    {
        DIR* dir = ::opendir(lockedFolder.constData());
        if (dir == nullptr)
            return true;
        ::closedir(dir);
        return false;
    }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> m_saved{};
    bool m_changed = false;
};

} // namespace quavine::test
