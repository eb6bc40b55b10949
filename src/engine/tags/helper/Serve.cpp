/*
 * Answers requests on a socket until the other end closes it. Serve takes one message with its
 * file descriptors, pairs them by index with the extensions that DecodeRequest gives, and sends
 * one encoded answer for each file in that order. ReadOne makes the answer from the descriptor, or
 * Misbehave does when the helper was started for tests. Descriptors are owned by TReceived from
 * the moment they arrive, so an early return closes them too.
 */
#include "engine/tags/helper/Serve.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/tags/LibraryTags.h"
#include "engine/tags/TagWire.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quavine {
namespace {

/// Sends one message; sendmsg, not send, since the filter lets no other call write to the socket.
bool SendMessage(int socket, const std::string& bytes)
{
    // iovec has no const form; sendmsg only reads from the buffer.
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // MSG_NOSIGNAL turns a closed other end into a failed call instead of a SIGPIPE that would end
    // the process. A message sent only in part counts as failed.
    return ::sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

TWireAnswer ReadOne(int fd, const std::string& extension, const std::vector<std::string>& keys)
{
    TWireAnswer answer;
    struct stat status
    {};
    if (::fstat(fd, &status) != 0) {
        answer.Status = TWireStatus::Failed;
        answer.Error = errno;
        return answer;
    }
    // The window sends regular files only; anything else holds no tags.
    if (!S_ISREG(status.st_mode) || status.st_size == 0)
        return answer;
    TFileWindow window(fd, static_cast<std::uint64_t>(status.st_size));
    // The readers choose a format by the name's extension; they are never given a path.
    const std::string name = extension.empty() ? "file" : "file." + extension;
    bool readable = false;
    try {
        // The tags are written straight into the answer, so a reader that gives up halfway may
        // leave some behind; they are cleared below.
        readable = ReadFileTags(window, name, keys, answer.Tags);
    } catch (...) {
        readable = false; // memory refused at the bound included
    }
    // A read error goes first: when the system refused the bytes, what the readers made of the
    // content says nothing about the file. The answer is rebuilt, which drops tags already found.
    if (window.Error() != 0) {
        answer = TWireAnswer{TWireStatus::Failed, window.Error(), {}};
    } else if (!readable) {
        answer.Status = TWireStatus::Damaged;
        answer.Tags = {};
    }
    return answer;
}

/// What the test-only extensions make the helper do; false for any other extension.
bool Misbehave(const std::string& extension, int socket, TWireAnswer& answer)
{
    // Under the filter that Confine loads, opening by name fails with EACCES, so the title reports
    // a refusal with that errno.
    if (extension == "open") {
        const int fd = ::open("/etc/hostname", O_RDONLY | O_CLOEXEC);
        answer.Tags.Title = fd >= 0 ? "opened" : "refused: " + std::to_string(errno);
        return true;
    }
    // This call is not in Confine's filter, so there it ends the process before a title is set.
    if (extension == "socket") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        answer.Tags.Title = fd >= 0 ? "made a socket" : "refused: " + std::to_string(errno);
        return true;
    }
    // Lists the open descriptors by probing each number with fstat, which the filter allows. With
    // 0, 3 and 5 open the title is "0 3 5".
    if (extension == "fds") {
        std::string open;
        for (int fd = 0; fd < 1024; ++fd) {
            struct stat status
            {};
            if (::fstat(fd, &status) == 0)
                open += (open.empty() ? "" : " ") + std::to_string(fd);
        }
        answer.Tags.Title = open;
        return true;
    }
    if (extension == "loop") {
        // Volatile keeps the compiler from removing the loop; the processor time limit set by
        // Confine is what ends it.
        volatile unsigned long spin = 0;
        for (;;)
            spin = spin + 1;
    }
    if (extension == "alloc") {
        try {
            std::vector<char> big(3ULL * 1024 * 1024 * 1024);
            // Touches the pages, so that the memory is really used and not just reserved; the
            // title reads one byte back.
            std::memset(big.data(), 1, big.size());
            answer.Tags.Title = "allocated " + std::to_string(big[big.size() / 2]);
        } catch (const std::bad_alloc&) {
            answer.Tags.Title = "allocation refused";
        }
        return true;
    }
    if (extension == "grow") {
        // Kept for the helper's life, as a reader that leaks would keep it.
        static std::vector<std::vector<char>> kept;
        kept.emplace_back(64 * 1024 * 1024, '\1');
        answer.Tags.Title = "grown";
        return true;
    }
    if (extension == "crash") {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    // Neither message decodes: 40 times 'x' lacks the magic, and the flood is one byte over
    // WireMaxAnswer. The usual answer still follows, so this file yields two messages.
    if (extension == "garbage" || extension == "flood") {
        const std::string bytes(extension == "garbage" ? 40 : WireMaxAnswer + 1, 'x');
        (void)SendMessage(socket, bytes);
        answer.Tags.Title = "sent";
        return true;
    }
    return false;
}

/// The descriptors a request brought, closed when the request has been answered.
class TReceived
{
public:
    TReceived() = default;
    // A copy would close the same descriptors a second time.
    TReceived(const TReceived&) = delete;
    TReceived& operator=(const TReceived&) = delete;
    ~TReceived()
    {
        // Those already closed by Serve hold -1, for which close merely fails.
        for (const int fd : Fds)
            ::close(fd);
    }
    std::vector<int> Fds;
};

} // namespace

// Returns 0 when the other end has closed the socket, and 1 when receiving or sending fails or a
// request is malformed.
int Serve(int socket, bool misbehave)
{
    std::array<unsigned char, WireMaxRequest> request{};
    // Aligned because the CMSG macros read headers in place; it has room for the descriptors of
    // the largest request.
    alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int) * WireMaxFiles)> control{};
    for (;;) {
        iovec part{request.data(), request.size()};
        // Made anew for each message, since recvmsg overwrites the control length and the flags.
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        const ssize_t got = ::recvmsg(socket, &message, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0 ? 0 : 1;
        TReceived received;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            // CMSG_LEN(0) is the header's share of the length. With a header of 16 bytes, a length
            // of 24 leaves 8, which is two descriptors of 4 bytes.
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                received.Fds.push_back(fd);
            }
        }
        const std::optional<TWireRequest> asked = DecodeRequest(
            std::span<const unsigned char>(request.data(), static_cast<std::size_t>(got)));
        // A cut message or a count that differs would pair files with the wrong extensions, so
        // serving stops.
        if ((message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 || !asked ||
            asked->Extensions.size() != received.Fds.size())
            return 1;
        const std::vector<std::string>* extensions = &asked->Extensions;
        for (std::size_t i = 0; i < received.Fds.size(); ++i) {
            TWireAnswer answer;
            if (!misbehave || !Misbehave((*extensions)[i], socket, answer))
                answer = ReadOne(received.Fds[i], (*extensions)[i], asked->Keys);
            ::close(received.Fds[i]);
            // The number may be given out again after the close, so the destructor must not see
            // it.
            received.Fds[i] = -1;
            const std::string bytes = EncodeAnswer(answer);
            if (!SendMessage(socket, bytes))
                return 1;
        }
        received.Fds.clear();
    }
}

} // namespace quavine
