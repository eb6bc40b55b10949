#include "engine/tags/helper/Confine.h"

#include "engine/tags/LibraryTags.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/close_range.h>
#include <malloc.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quavine {
namespace {

std::string Failed(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

std::string Limit(int resource, rlim_t soft, rlim_t hard, const char* what)
{
    const rlimit limit{soft, hard};
    return ::setrlimit(resource, &limit) == 0 ? std::string() : Failed(what, errno);
}

/// The filter: what reading from a descriptor, answering on the socket and managing memory take.
/// Opening anything by a name is answered as refused, so that a library that tries falls back;
/// any other call ends the process.
std::string LoadFilter(int socket)
{
    scmp_filter_ctx filter = ::seccomp_init(SCMP_ACT_KILL_PROCESS);
    if (filter == nullptr)
        return "seccomp_init failed";
    const auto allow = [&](int call) {
        return ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0);
    };
    int failed = 0;
    for (const int call :
         {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(newfstatat),
          SCMP_SYS(close), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise),
          SCMP_SYS(futex), SCMP_SYS(exit_group), SCMP_SYS(exit), SCMP_SYS(rt_sigreturn),
          SCMP_SYS(clock_gettime), SCMP_SYS(getrandom)})
        failed |= allow(call);
    // Memory may be mapped and protected, never made executable.
    for (const int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        failed |= ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1,
                                     SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0));
    // Requests come and answers go on the socket alone; the standard error leads nowhere, but the
    // C library's last words on a damaged heap are written there.
    for (const int call : {SCMP_SYS(recvmsg), SCMP_SYS(sendmsg)})
        failed |= ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1,
                                     SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(socket)));
    failed |= ::seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(write), 1,
                                 SCMP_A0(SCMP_CMP_EQ, STDERR_FILENO));
    for (const int call : {SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(openat2)})
        failed |= ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), call, 0);
    // exiv2 asks for the program's own path on a damaged file, then for the working folder.
    failed |= ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(readlink), 0);
    failed |= ::seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(getcwd), 0);
    if (failed == 0)
        failed = ::seccomp_load(filter);
    ::seccomp_release(filter);
    return failed == 0 ? std::string() : Failed("seccomp", -failed);
}

} // namespace

std::string Confine(const TConfinement& confinement)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return Failed("PR_SET_PDEATHSIG", errno);
    // The parent may have ended before the signal was asked for.
    if (::getppid() != confinement.Parent)
        return "the parent is gone";
    const auto first = static_cast<unsigned int>(confinement.Socket + 1);
    if (::syscall(SYS_close_range, first, ~0U, 0) != 0) {
        for (int fd = confinement.Socket + 1; fd < 65536; ++fd)
            ::close(fd);
    }
    // What the libraries would otherwise open on first use: the time zone now, the C locale kept
    // (it is never set), exiv2's XMP parser readied.
    ::tzset();
    PrepareImageTags();
    // A fresh heap would be given back to the system after every file and faulted in again for
    // the next: the helper is replaced when it grows instead.
    ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    for (const std::string& failed :
         {Limit(RLIMIT_CORE, 0, 0, "RLIMIT_CORE"), Limit(RLIMIT_FSIZE, 0, 0, "RLIMIT_FSIZE"),
          Limit(RLIMIT_AS, confinement.MemoryBytes, confinement.MemoryBytes, "RLIMIT_AS"),
          Limit(RLIMIT_CPU, confinement.CpuSeconds, confinement.CpuSeconds + 1, "RLIMIT_CPU")})
        if (!failed.empty())
            return failed;
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return Failed("PR_SET_NO_NEW_PRIVS", errno);
    return LoadFilter(confinement.Socket);
}

} // namespace quavine
