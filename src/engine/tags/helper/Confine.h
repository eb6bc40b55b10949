#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace quavine {

struct TConfinement
{
    pid_t Parent = 0;              ///< the process whose end ends this one too
    std::uint64_t MemoryBytes = 0; ///< the address space allowed
    std::uint32_t CpuSeconds = 0;  ///< the processor time allowed over the whole life
    int Socket = 3;                ///< the one descriptor kept
};

/// Shuts the process in before it reads anything a file holds: it ends with its parent, keeps no
/// descriptor but the socket, can gain no privilege, is held to its memory and processor time,
/// and may make only the system calls that reading from descriptors needs. An empty text when
/// done, else what failed.
std::string Confine(const TConfinement& confinement);

} // namespace quavine
