#include "engine/fs/RulesProber.h"

#include "engine/fs/TemporaryNames.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quavine {
namespace {

constexpr long MsdosMagic = 0x4d44;
constexpr long ExfatMagic = 0x2011BAB0;

/// Kernel file systems whose names are any bytes but "/" and NUL, compared byte for byte: ext2-4,
/// xfs, btrfs, tmpfs, f2fs, zfs, overlayfs. Their rules are known without writing in the folder.
bool HasPosixNames(int dir)
{
    struct statfs system
    {};
    if (::fstatfs(dir, &system) != 0)
        return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
    case 0x2FC12FC1UL: // zfs
    case 0x794C7630UL: // overlayfs
        break;
    default:
        return false;
    }
    // A folder made case-insensitive (ext4, f2fs and tmpfs casefolding) is probed like any other.
    int flags = 0;
    return ::ioctl(dir, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_CASEFOLD_FL) == 0;
}

/// The file-system type the mount table gives the mount of `device`, with its subtype
/// ("fuse.fusefat"); empty where the table cannot be read.
std::string MountType(dev_t device)
{
    std::ifstream table("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        if (numbers != wanted)
            continue;
        const std::size_t separator = line.find(" - ");
        if (separator == std::string::npos)
            return {};
        std::istringstream rest(line.substr(separator + 3));
        std::string type;
        rest >> type;
        return type;
    }
    return {};
}

/// What the type alone says, for a folder that cannot be probed.
void LearnFromType(int dir, TFolderRules& rules)
{
    struct statfs system
    {};
    if (::fstatfs(dir, &system) != 0)
        return;
    struct stat folder
    {};
    const std::string type = ::fstat(dir, &folder) == 0 ? MountType(folder.st_dev) : "";
    const bool fat =
        system.f_type == MsdosMagic || type == "vfat" || type == "msdos" || type == "fuse.fusefat";
    const bool exfat = system.f_type == ExfatMagic || type == "exfat";
    if (fat || exfat) {
        rules.IgnoresCase = true;
        rules.RefusesWindowsCharacters = true;
        rules.LengthInUtf16 = true;
    }
    rules.RefusesHighBytes = type == "fuse.fusefat";
}

/// Whether an exclusive create of `name` is refused; the file is removed at once where it is
/// made. A name that happens to be taken tells nothing.
bool Refuses(int dir, const std::string& name)
{
    const int fd =
        ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno != EEXIST;
    ::close(fd);
    ::unlinkat(dir, name.c_str(), 0);
    return false;
}

std::string Upper(const std::string& name)
{
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

} // namespace

TFolderRules TPosixRulesProber::Learn(int dir)
{
    TFolderRules rules;
    errno = 0;
    const long nameMax = ::fpathconf(dir, _PC_NAME_MAX);
    rules.NameMax = nameMax > 0 ? static_cast<std::size_t>(nameMax) : 0;
    struct statvfs volume
    {};
    if (::fstatvfs(dir, &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) {
        rules.ReadOnly = true;
        return rules;
    }
    // Nothing is written in a folder whose rules its type tells: browsing a folder leaves its
    // times and its watchers alone.
    if (HasPosixNames(dir))
        return rules;
    LearnFromType(dir, rules);

    const std::string probe = NewTemporaryName(TTemporaryKind::tkProbe);
    const int fd =
        ::openat(dir, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return rules; // not ours to write in: the type has spoken
    ::close(fd);
    struct stat status
    {};
    rules.IgnoresCase = ::fstatat(dir, Upper(probe).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(dir, probe.c_str(), 0);

    rules.RefusesWindowsCharacters = Refuses(dir, probe + "?");
    rules.RefusesHighBytes = Refuses(dir, probe + "\xC3\xA9");
    rules.RequiresUtf8 =
        ::fstatat(dir, (probe + "\xFF").c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == EILSEQ;
    rules.RefusesTrailingDotOrBlank = Refuses(dir, probe + ".");
    rules.RefusesReservedNames = Refuses(dir, "COM1" + probe);
    rules.LengthInUtf16 = false;
    if (!rules.RefusesHighBytes && rules.NameMax > probe.size()) {
        // More bytes than the limit, fewer UTF-16 units: taken only where units are counted.
        std::string wide = probe;
        while (wide.size() <= rules.NameMax)
            wide += "\xC3\xA9";
        rules.LengthInUtf16 = Utf16Length(wide) <= rules.NameMax && !Refuses(dir, wide);
    }
    return rules;
}

std::shared_ptr<TRulesProber> SystemRulesProber()
{
    return std::make_shared<TPosixRulesProber>();
}

} // namespace quavine
