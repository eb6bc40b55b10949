#pragma once

#include "engine/tags/TagWire.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quavine {

/// How tag helpers are started and held to account.
struct THelperSettings
{
    std::string Path;                                   ///< the helper program
    std::uint64_t MemoryBytes = 1024ULL * 1024 * 1024;  ///< its address space
    std::uint32_t CpuSeconds = 600;                     ///< its processor time over its whole life
    std::chrono::milliseconds FileCpu{2000};            ///< the processor time one file may take
    std::chrono::milliseconds FileWall{20000};          ///< the time one file may take at all
    std::uint64_t FilesPerHelper = 20000;               ///< files read before a helper is replaced
    std::uint64_t ResidentBytes = 256ULL * 1024 * 1024; ///< memory held before it is replaced
    int Helpers = 4;                                    ///< the most running at once
    bool Misbehave = false;                             ///< the helper's test-only mode
};

/// One running tag helper, confined, with its end of the socket. Killed when it goes.
class THelperProcess
{
public:
    enum class TOutcome
    {
        Answered,
        Stopped,  ///< the helper ended or broke the wire format: replace it
        TooLong,  ///< the file overran its time: the helper was killed
        Cancelled ///< the caller gave up waiting: the helper was killed
    };

    /// A new helper, or nullptr with the errno set. Its end with its parent is bound to the
    /// calling thread, which must outlive it.
    static std::unique_ptr<THelperProcess> Start(const THelperSettings& settings);

    THelperProcess(const THelperProcess&) = delete;
    THelperProcess& operator=(const THelperProcess&) = delete;
    ~THelperProcess();

    /// Sends the files, at most WireMaxFiles, each with its name's extension; false when the
    /// helper is gone.
    bool Send(std::span<const int> fds, std::span<const std::string> extensions,
              std::span<const std::string> keys = {});
    /// Waits for the next file's answer, watching its time; once the outcome is not Answered the
    /// helper is dead.
    TOutcome Next(TWireAnswer& answer, std::stop_token stop = {});

    /// Kills the helper if it still runs and gives its wait status.
    int End();
    pid_t Pid() const { return m_Pid; }
    bool Alive() const { return m_Pid > 0; }
    std::uint64_t Files() const { return m_Files; }
    /// Whether the helper has read or grown enough to be replaced before its next request.
    bool Worn() const;

private:
    THelperProcess(const THelperSettings& settings, pid_t pid, int socket);
    std::chrono::nanoseconds CpuTime() const;

    const THelperSettings& m_Settings;
    pid_t m_Pid;
    /// The next answer already received, or nullopt with none left.
    std::optional<std::span<const unsigned char>> Queued();

    int m_Socket;
    // Answers come in several to a call when the helper is ahead.
    std::vector<std::vector<unsigned char>> m_Received;
    std::vector<std::size_t> m_Lengths;
    std::size_t m_Queued = 0;
    std::size_t m_Taken = 0;
    std::uint64_t m_Files = 0;
    int m_Status = 0;
};

} // namespace quavine
