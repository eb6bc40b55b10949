#include "engine/fs/RulesProber.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/fs/MountRules.h"
#include "engine/fs/TemporaryNames.h"
#include "engine/names/NameText.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <optional>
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
    if (::ioctl(dir, FS_IOC_GETFLAGS, &flags) != 0) {
        // The layer holds its folders as O_PATH handles, which take no ioctl (EBADF): without
        // asking again through one that does, the run would take a casefolded folder for a
        // plain one while the plan, reading through another handle, would not.
        const TFd readable(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!readable.IsOpen() || ::ioctl(readable.Get(), FS_IOC_GETFLAGS, &flags) != 0)
            return true;
    }
    return (flags & FS_CASEFOLD_FL) == 0;
}

/// What the mount table says of a mount: its type with its subtype ("fuse.fusefat") and the
/// file system's own options ("utf8", "keep_last_dots").
struct TMountEntry
{
    std::string Type;
    std::string Options;

    bool HasOption(std::string_view option) const
    {
        std::string_view rest = Options;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            if (rest.substr(0, comma) == option)
                return true;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        return false;
    }
};

/// The mount of `device` as the mount table gives it; empty where the table cannot be read.
TMountEntry MountEntryOf(dev_t device)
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
        TMountEntry entry;
        std::string source;
        rest >> entry.Type >> source >> entry.Options;
        return entry;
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
    const TMountEntry mount =
        ::fstat(dir, &folder) == 0 ? MountEntryOf(folder.st_dev) : TMountEntry();
    const bool kernelFat =
        system.f_type == MsdosMagic || mount.Type == "vfat" || mount.Type == "msdos";
    const bool fat = kernelFat || mount.Type == "fuse.fusefat";
    const bool kernelExfat = system.f_type == ExfatMagic || mount.Type == "exfat";
    if (fat || kernelExfat) {
        rules.IgnoresCase = true;
        rules.RefusesWindowsCharacters = true;
        rules.LengthInUtf16 = true;
    }
    rules.RefusesHighBytes = mount.Type == "fuse.fusefat";
    // The kernel's FAT drops them always, its exFAT unless mounted with keep_last_dots.
    rules.StripsTrailingDotsAndBlanks =
        kernelFat || (kernelExfat && !mount.HasOption("keep_last_dots"));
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

/// Whether a file made as `probe` with a trailing dot is found without it, as the kernel's FAT
/// stores it; what was made is removed.
bool StripsTrailingDot(int dir, const std::string& probe)
{
    const std::string dotted = probe + ".";
    const int fd =
        ::openat(dir, dotted.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    struct stat status
    {};
    const bool plain = ::fstatat(dir, probe.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (::unlinkat(dir, dotted.c_str(), 0) != 0)
        ::unlinkat(dir, probe.c_str(), 0);
    return plain;
}

/// Whether a look-up of `other` finds the file made as `made`; what was made is removed. A name
/// that cannot be made tells nothing.
bool FindsAs(int dir, const std::string& made, const std::string& other)
{
    const int fd =
        ::openat(dir, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    struct stat status
    {};
    const bool found = ::fstatat(dir, other.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(dir, made.c_str(), 0);
    return found;
}

/// How a folder that ignores case folds names beyond ASCII. exFAT's up-case table takes é for
/// É, as Unicode does, but keeps ß apart from ẞ, which Unicode's lower case takes for one; only
/// the table's answer for both differs from what the plan assumed before. Each probe has a name
/// of its own: the kernel keeps a name found under another spelling for a while after its file
/// is gone.
TCaseFolding ProbeFolding(int dir)
{
    const std::string sharpS = "\xC3\x9F";            // U+00DF
    const std::string capitalSharpS = "\xE1\xBA\x9E"; // U+1E9E
    const std::string accent = "\xC3\xA9";            // é
    const std::string accentUpper = "\xC3\x89";       // É
    const std::string first = NewTemporaryName(TTemporaryKind::tkProbe);
    if (!FindsAs(dir, first + accent, first + accentUpper))
        return TCaseFolding::cfLowerCase;
    const std::string second = NewTemporaryName(TTemporaryKind::tkProbe);
    return FindsAs(dir, second + sharpS, second + capitalSharpS) ? TCaseFolding::cfLowerCase
                                                                 : TCaseFolding::cfUpCaseTable;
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
    // Asked every time: a remount changes it and keeps the mount.
    struct statvfs volume
    {};
    const bool readOnly = ::fstatvfs(dir, &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
    // Nothing is written in a folder whose rules its type tells: browsing a folder leaves its
    // times and its watchers alone. Casefolding is a folder's own, so these are never kept.
    if (HasPosixNames(dir)) {
        rules.ReadOnly = readOnly;
        return rules;
    }
    const std::optional<TMountKey> mount = MountKeyOf(dir);
    if (mount) {
        if (std::optional<TFolderRules> known = TMountRules::Shared().Find(*mount)) {
            known->ReadOnly = readOnly;
            return *known;
        }
    }
    if (readOnly) {
        rules.ReadOnly = true;
        return rules;
    }
    LearnFromType(dir, rules);
    // A kill while an earlier process probed here may have left its probe, before any record
    // of a run named it.
    RemoveLeftoverProbes(dir);

    const std::string probe = NewTemporaryName(TTemporaryKind::tkProbe);
    const int fd =
        ::openat(dir, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return rules; // not ours to write in: the type speaks, and nothing is kept for the mount
    ::close(fd);
    struct stat status
    {};
    rules.IgnoresCase = ::fstatat(dir, Upper(probe).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(dir, probe.c_str(), 0);

    rules.RefusesWindowsCharacters = Refuses(dir, probe + "?");
    rules.RefusesHighBytes = Refuses(dir, probe + "\xC3\xA9");
    if (rules.IgnoresCase && !rules.RefusesHighBytes)
        rules.Folding = ProbeFolding(dir);
    rules.RequiresUtf8 =
        ::fstatat(dir, (probe + "\xFF").c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == EILSEQ;
    rules.RefusesTrailingDotOrBlank = Refuses(dir, probe + ".");
    rules.StripsTrailingDotsAndBlanks =
        rules.StripsTrailingDotsAndBlanks ||
        (!rules.RefusesTrailingDotOrBlank && StripsTrailingDot(dir, probe));
    rules.RefusesReservedNames = Refuses(dir, "COM1" + probe);
    rules.LengthInUtf16 = false;
    if (!rules.RefusesHighBytes && rules.NameMax > probe.size()) {
        // More bytes than the limit, fewer UTF-16 units: taken only where units are counted.
        std::string wide = probe;
        while (wide.size() <= rules.NameMax)
            wide += "\xC3\xA9";
        rules.LengthInUtf16 = Utf16Length(wide) <= rules.NameMax && !Refuses(dir, wide);
    }
    if (mount)
        TMountRules::Shared().Store(*mount, rules);
    return rules;
}

void TPosixRulesProber::LearnFromRefusal(int dir, std::string_view name, TFolderRules& rules)
{
    // Each part of the name that some file system refuses is tried alone on a hidden name of
    // the program's own; the part whose probe is refused too is the reason.
    const std::string probe = NewTemporaryName(TTemporaryKind::tkProbe);
    if (Refuses(dir, probe))
        return; // nothing can be tried here
    TFolderRules learnt = rules;
    if (!IsUtf8(name) && Refuses(dir, probe + "\xFF"))
        learnt.RequiresUtf8 = true;
    bool high = false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        high = high || byte >= 0x80;
        if (byte >= 0x80 || std::isalnum(byte) != 0 || c == '.' || c == ' ' || c == '-' ||
            c == '_' || learnt.RefusedAscii[byte])
            continue;
        if (Refuses(dir, probe + c))
            learnt.RefusedAscii.set(byte);
    }
    if (high && IsUtf8(name) && Refuses(dir, probe + "\xC3\xA9"))
        learnt.RefusesHighBytes = true;
    if (!name.empty() && (name.back() == '.' || name.back() == ' ') &&
        Refuses(dir, probe + name.back()))
        learnt.RefusesTrailingDotOrBlank = true;
    if (IsReservedName(name) && Refuses(dir, std::string(name.substr(0, name.find('.'))) + probe))
        learnt.RefusesReservedNames = true;
    if (!learnt.Judge(name).Refused() && name.size() > probe.size() &&
        Refuses(dir, probe + std::string(name.size() - probe.size(), 'x'))) {
        // Too long in the driver's eyes, whatever the system says its limit is: the longest
        // name it takes is looked for, a probe for each halving.
        std::size_t taken = probe.size();
        std::size_t refused = name.size();
        while (refused - taken > 1) {
            const std::size_t middle = taken + (refused - taken) / 2;
            (Refuses(dir, probe + std::string(middle - probe.size(), 'x')) ? refused : taken) =
                middle;
        }
        learnt.NameMax = taken;
        // The probes are ASCII, a byte to a unit; a name still within the limit in units is
        // too long in bytes.
        if (!learnt.Judge(name).Refused())
            learnt.LengthInUtf16 = false;
    }
    if (learnt == rules)
        return;
    const bool readOnly = rules.ReadOnly;
    learnt.ReadOnly = false;
    const std::optional<TMountKey> mount = MountKeyOf(dir);
    rules = mount ? TMountRules::Shared().Remember(*mount, learnt) : learnt;
    rules.ReadOnly = readOnly;
}

std::shared_ptr<TRulesProber> SystemRulesProber()
{
    return std::make_shared<TPosixRulesProber>();
}

} // namespace quavine
