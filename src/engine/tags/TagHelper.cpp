#include "engine/tags/TagHelper.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quavine {
namespace {

constexpr int HelperSocket = 3;
/// How often a helper that has not answered is looked at.
constexpr std::chrono::milliseconds Poll{50};
/// The most answers taken in one call.
constexpr std::size_t ReceivedAtOnce = 8;

} // namespace

std::unique_ptr<THelperProcess> THelperProcess::Start(const THelperSettings& settings)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    // Both ends above the helper's own numbers: a program started with its standard descriptors
    // closed gets the socket's ends among them, and dup2 of the socket onto itself would keep
    // close-on-exec.
    for (int& end : ends) {
        if (end > HelperSocket)
            continue;
        const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, HelperSocket + 1);
        ::close(end);
        end = moved;
    }
    if (ends[0] < 0 || ends[1] < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        errno = error;
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    // A helper started without any one of these would hold the window's descriptors or its
    // signal handling: it is not started at all.
    int error = 0;
    const auto prepare = [&error](int result) {
        if (error == 0)
            error = result;
    };
    for (const int fd : {0, 1, 2})
        prepare(::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                                   fd == 0 ? O_RDONLY : O_WRONLY, 0));
    prepare(::posix_spawn_file_actions_adddup2(&actions, ends[1], HelperSocket));
    prepare(::posix_spawn_file_actions_addclosefrom_np(&actions, HelperSocket + 1));
    // Whatever the window blocks or catches, the helper starts with the defaults.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    prepare(::posix_spawnattr_setsigmask(&attributes, &none));
    prepare(::posix_spawnattr_setsigdefault(&attributes, &all));
    prepare(
        ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    const std::string parent = std::to_string(::getpid());
    const std::string memory = std::to_string(settings.MemoryBytes);
    const std::string cpu = std::to_string(settings.CpuSeconds);
    std::vector<char*> argv{const_cast<char*>(settings.Path.c_str()),
                            const_cast<char*>("--parent"),
                            const_cast<char*>(parent.c_str()),
                            const_cast<char*>("--memory"),
                            const_cast<char*>(memory.c_str()),
                            const_cast<char*>("--cpu"),
                            const_cast<char*>(cpu.c_str())};
    if (settings.Misbehave)
        argv.push_back(const_cast<char*>("--misbehave"));
    argv.push_back(nullptr);
    // Nothing of the window's environment but its time zone, so that local times agree.
    std::string zone;
    std::vector<char*> envp;
    if (const char* tz = std::getenv("TZ")) {
        zone = std::string("TZ=") + tz;
        envp.push_back(zone.data());
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    if (error == 0)
        error = ::posix_spawn(&pid, settings.Path.c_str(), &actions, &attributes, argv.data(),
                              envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        errno = error;
        return nullptr;
    }
    const timeval wait{0, static_cast<suseconds_t>(
                              std::chrono::duration_cast<std::chrono::microseconds>(Poll).count())};
    std::unique_ptr<THelperProcess> helper(new THelperProcess(settings, pid, ends[0]));
    // Without the timeout a helper that stops answering would hold the reader past every
    // deadline: such a helper is not used, but ended and reaped with its object.
    if (::setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) {
        const int refused = errno;
        helper.reset();
        errno = refused;
        return nullptr;
    }
    return helper;
}

THelperProcess::THelperProcess(const THelperSettings& settings, pid_t pid, int socket)
    : m_Settings(settings), m_Pid(pid), m_Socket(socket)
{}

THelperProcess::~THelperProcess()
{
    End();
    ::close(m_Socket);
}

int THelperProcess::End()
{
    if (m_Pid > 0) {
        ::kill(m_Pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_Status = status;
        m_Pid = 0;
    }
    return m_Status;
}

bool THelperProcess::Send(std::span<const int> fds, std::span<const std::string> extensions,
                          std::span<const std::string> keys)
{
    if (m_Pid <= 0 || fds.empty() || fds.size() > WireMaxFiles || fds.size() != extensions.size())
        return false;
    const std::string request = EncodeRequest(extensions, keys);
    std::array<char, CMSG_SPACE(sizeof(int) * WireMaxFiles)> control{};
    iovec part{const_cast<char*>(request.data()), request.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(header), fds.data(), sizeof(int) * fds.size());
    for (;;) {
        const ssize_t sent = ::sendmsg(m_Socket, &message, MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(request.size()))
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        End();
        return false;
    }
}

std::chrono::nanoseconds THelperProcess::CpuTime() const
{
    clockid_t clock{};
    timespec time{};
    if (::clock_getcpuclockid(m_Pid, &clock) != 0 || ::clock_gettime(clock, &time) != 0)
        return std::chrono::nanoseconds::max();
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

std::optional<std::span<const unsigned char>> THelperProcess::Queued()
{
    if (m_Taken == m_Queued)
        return std::nullopt;
    const std::size_t slot = m_Taken++;
    return std::span<const unsigned char>(m_Received[slot].data(), m_Lengths[slot]);
}

THelperProcess::TOutcome THelperProcess::Next(TWireAnswer& answer, std::stop_token stop)
{
    if (m_Pid <= 0)
        return TOutcome::Stopped;
    if (m_Received.empty()) {
        // One byte more than an answer may hold, so that a longer one shows.
        m_Received.assign(ReceivedAtOnce, std::vector<unsigned char>(WireMaxAnswer + 1));
        m_Lengths.assign(ReceivedAtOnce, 0);
    }
    const auto started = std::chrono::steady_clock::now();
    // The processor clock is read only once the file has kept the helper a while: a file read in
    // microseconds costs no look at it.
    std::chrono::nanoseconds cpuAtStart{-1};
    for (;;) {
        if (const std::optional<std::span<const unsigned char>> bytes = Queued()) {
            std::optional<TWireAnswer> decoded =
                bytes->size() <= WireMaxAnswer ? DecodeAnswer(*bytes) : std::nullopt;
            if (!decoded) {
                End();
                return TOutcome::Stopped;
            }
            answer = std::move(*decoded);
            ++m_Files;
            return TOutcome::Answered;
        }
        std::array<iovec, ReceivedAtOnce> parts{};
        std::array<mmsghdr, ReceivedAtOnce> messages{};
        for (std::size_t i = 0; i < ReceivedAtOnce; ++i) {
            parts[i] = {m_Received[i].data(), m_Received[i].size()};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // Waits for one answer at most as long as the socket's timeout, then takes what else is in.
        const int got =
            ::recvmmsg(m_Socket, messages.data(), ReceivedAtOnce, MSG_WAITFORONE, nullptr);
        if (got > 0) {
            m_Queued = static_cast<std::size_t>(got);
            m_Taken = 0;
            for (std::size_t i = 0; i < m_Queued; ++i) {
                m_Lengths[i] = messages[i].msg_len;
                // An empty message is the helper's end; a cut one is too long to be an answer.
                if (messages[i].msg_len == 0 || (messages[i].msg_hdr.msg_flags & MSG_TRUNC) != 0)
                    m_Lengths[i] = WireMaxAnswer + 1;
            }
            continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            End();
            return TOutcome::Stopped;
        }
        if (stop.stop_requested()) {
            End();
            return TOutcome::Cancelled;
        }
        const std::chrono::nanoseconds cpu = CpuTime();
        if (cpuAtStart.count() < 0)
            cpuAtStart = cpu;
        if (cpu - cpuAtStart > m_Settings.FileCpu ||
            std::chrono::steady_clock::now() - started > m_Settings.FileWall) {
            End();
            return TOutcome::TooLong;
        }
    }
}

bool THelperProcess::Worn() const
{
    if (m_Pid <= 0 || m_Files >= m_Settings.FilesPerHelper)
        return true;
    // Its resident pages, the second number of statm.
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(m_Pid));
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return false;
    unsigned long long size = 0;
    unsigned long long resident = 0;
    const int got = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    const auto page = static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
    // Processor time nears the life's bound: a helper must not meet it mid-file.
    const std::chrono::nanoseconds cpu = CpuTime();
    return (got == 2 && resident * page > m_Settings.ResidentBytes) ||
           cpu > std::chrono::seconds(m_Settings.CpuSeconds) / 2;
}

} // namespace quavine
