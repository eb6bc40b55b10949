#pragma once

// File systems that people mount every day, mounted by the tests themselves in a scratch
// folder: FAT and exFAT on loop images, through the kernel or FUSE drivers, and bindfs. A mount
// that cannot be made here says why, and is always taken down again.

#include <array>
#include <cstdio>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavine::test_support {

enum class TMountKind
{
    mkVfat,      ///< FAT through the kernel, on a loop device
    mkExfatFuse, ///< exFAT through exfat-fuse, on a loop device
    mkFuseFat,   ///< FAT through fusefat, on a loop device
    mkBindfs,    ///< a folder of the scratch file system through bindfs
};

/// Runs a shell command with a time limit; its exit status, and its output in `output`.
inline int RunCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = ::popen(("timeout -k 5 30 " + command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr)
        output += buffer.data();
    const int status = ::pclose(pipe);
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return status;
}

inline bool HasCommand(const std::string& name)
{
    std::string output;
    return RunCommand("sh -c 'command -v " + name + "'", output) == 0;
}

class TScratchMount
{
public:
    /// Mounts a file system of `kind` on `scratch`/mnt, with its image or source in `scratch`.
    TScratchMount(TMountKind kind, const std::string& scratch)
        : m_Scratch(scratch), m_Path(scratch + "/mnt")
    {
        ::mkdir(m_Path.c_str(), 0755);
        m_Reason = Mount(kind, scratch);
        if (m_Reason.empty() && !IsMountPoint())
            m_Reason = "the mount command succeeded, yet nothing is mounted";
        m_Mounted = m_Reason.empty();
    }
    TScratchMount(const TScratchMount&) = delete;
    TScratchMount& operator=(const TScratchMount&) = delete;
    ~TScratchMount()
    {
        // Also when the mount command failed or timed out after mounting.
        std::string output;
        if (IsMountPoint() && RunCommand("umount " + m_Path, output) != 0)
            ::umount2(m_Path.c_str(), MNT_DETACH);
        // A loop device still held by a FUSE driver that is going away is detached when it
        // lets go.
        if (!m_Loop.empty())
            RunCommand("losetup -d " + m_Loop, output);
    }

    bool Mounted() const { return m_Mounted; }
    /// Why the file system could not be mounted here.
    const std::string& Reason() const { return m_Reason; }
    const std::string& Path() const { return m_Path; }

private:
    bool IsMountPoint() const
    {
        struct stat above;
        struct stat mounted;
        return ::stat(m_Scratch.c_str(), &above) == 0 && ::stat(m_Path.c_str(), &mounted) == 0 &&
               above.st_dev != mounted.st_dev;
    }

    std::string Mount(TMountKind kind, const std::string& scratch)
    {
        if (::geteuid() != 0)
            return "mounting needs root";
        const bool fuse = kind != TMountKind::mkVfat;
        if (fuse && ::access("/dev/fuse", R_OK | W_OK) != 0)
            return "no /dev/fuse here";
        std::string output;
        if (kind == TMountKind::mkBindfs) {
            if (!HasCommand("bindfs"))
                return "bindfs is not installed (scripts/setup installs it)";
            const std::string source = scratch + "/source";
            ::mkdir(source.c_str(), 0755);
            if (RunCommand("bindfs " + source + " " + m_Path, output) != 0)
                return "bindfs failed: " + output;
            return {};
        }
        if (::access("/dev/loop-control", R_OK | W_OK) != 0)
            return "no loop devices here";
        const bool exfat = kind == TMountKind::mkExfatFuse;
        const std::string mkfs = exfat ? "mkfs.exfat" : "mkfs.vfat";
        const std::string driver = kind == TMountKind::mkVfat      ? "mount"
                                   : kind == TMountKind::mkFuseFat ? "fusefat"
                                                                   : "mount.exfat-fuse";
        for (const std::string& tool : {mkfs, driver})
            if (!HasCommand(tool))
                return tool + " is not installed (scripts/setup installs it)";
        const std::string image = scratch + "/disk.img";
        if (RunCommand("truncate -s 32M " + image, output) != 0 ||
            RunCommand(mkfs + " " + image, output) != 0)
            return "cannot make the image: " + output;
        if (kind == TMountKind::mkVfat) {
            if (RunCommand("mount -t vfat -o loop " + image + " " + m_Path, output) != 0)
                return "the kernel does not mount vfat here: " + output;
            return {};
        }
        if (RunCommand("losetup --find --show " + image, output) != 0)
            return "no free loop device: " + output;
        m_Loop = output;
        const std::string options = kind == TMountKind::mkFuseFat ? " -o rw+" : "";
        if (RunCommand(driver + options + " " + m_Loop + " " + m_Path, output) != 0)
            return driver + " failed: " + output;
        return {};
    }

    std::string m_Scratch;
    std::string m_Path;
    std::string m_Loop;
    std::string m_Reason;
    bool m_Mounted = false;
};

} // namespace quavine::test_support
