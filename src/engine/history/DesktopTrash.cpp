#include "engine/history/DesktopTrash.h"

#include "engine/fs/FileIo.h"
#include "engine/fs/StateFolder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace quavine {
namespace {

// Names tried in one trash before giving up: far more than one folder's copies of one name.
constexpr int MaxTries = 10000;

std::string Parent(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string HomeTrash()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/Trash";
}

using TTrashFolder = TDesktopTrash::TFolders;

/// A trash's `files` and `info` in the trash folder `name` of `parent`, every one of them made
/// or found as a folder of the user's own, never through a link, and on `device`: whatever
/// another user made on the way could be read and swapped by them. `source` is the folder the
/// files come from: a trash no more open to others than it is takes them too.
int OpenTrashIn(int parent, const std::string& name, dev_t device, const struct stat& source,
                TTrashFolder& out)
{
    int error = 0;
    const TFd trash(OpenOwnFolder(parent, name, error, &source));
    if (!trash.IsOpen())
        return error;
    struct stat status = {};
    if (::fstat(trash.Get(), &status) != 0 || status.st_dev != device)
        return EXDEV;
    TFd files(OpenOwnFolder(trash.Get(), "files", error, &source));
    if (!files.IsOpen())
        return error;
    TFd info(OpenOwnFolder(trash.Get(), "info", error, &source));
    if (!info.IsOpen())
        return error;
    out.Files.emplace(files.Release());
    out.Info.emplace(info.Release());
    return 0;
}

/// The home trash, made where it is missing. The path is the user's own, and a link of theirs
/// to a folder elsewhere is followed; the folders themselves must be the user's alone.
int OpenHomeTrash(const std::string& home, const struct stat& source, TTrashFolder& out)
{
    if (const int error = MakeFolders(home); error != 0)
        return error;
    const TFd trash(::open(home.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status = {};
    if (!trash.IsOpen() || ::fstat(trash.Get(), &status) != 0)
        return errno;
    const int error = OpenTrashIn(trash.Get(), ".", status.st_dev, source, out);
    return error == EPERM || error == ENOTDIR ? ENOTSUP : error;
}

/// The real path of the folder open as `folderFd`, links resolved: a folder shown through a link
/// elsewhere belongs to the mount the link leads to. Empty when no path names it now.
std::string RealFolderPath(int folderFd, const std::string& shown)
{
    struct stat held = {};
    if (::fstat(folderFd, &held) != 0)
        return {};
    const auto names = [&held](const std::string& path) {
        struct stat status = {};
        return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &status) == 0 &&
               status.st_dev == held.st_dev && status.st_ino == held.st_ino;
    };
    char buffer[PATH_MAX + 1];
    const std::string self = "/proc/self/fd/" + std::to_string(folderFd);
    if (const ssize_t length = ::readlink(self.c_str(), buffer, PATH_MAX); length > 0) {
        const std::string path(buffer, static_cast<std::size_t>(length));
        if (names(path))
            return path;
    }
    // Without /proc: the path shown, resolved.
    if (char* real = ::realpath(shown.c_str(), nullptr); real != nullptr) {
        const std::string path(real);
        std::free(real);
        if (names(path))
            return path;
    }
    return {};
}

/// The top of the mount that holds the absolute, real `folder` on `device`: the last folder up
/// its path on it.
std::string MountTop(const std::string& folder, dev_t device)
{
    std::string top = folder;
    while (top.size() > 1) {
        const std::string parent = Parent(top);
        struct stat status = {};
        if (parent.empty() || ::stat(parent.c_str(), &status) != 0 || status.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

/// The trash for a file on `device` in the folder at the real path `folder`: the home trash on
/// the same file system, else the mount's own, as the freedesktop.org trash orders them.
int FindTrash(const std::string& home, const std::string& folder, const struct stat& source,
              TTrashFolder& out)
{
    const dev_t device = source.st_dev;
    struct stat status = {};
    // The home trash may not be made yet: its nearest folder that is tells its file system.
    std::string made = home;
    while (::stat(made.c_str(), &status) != 0 && made.rfind('/') != std::string::npos &&
           made.rfind('/') > 0)
        made.resize(made.rfind('/'));
    if (status.st_dev == device)
        return OpenHomeTrash(home, source, out);
    const std::string top = MountTop(folder, device);
    out.Top = top == "/" ? std::string() : top;
    const TFd topFd(::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!topFd.IsOpen() || ::fstat(topFd.Get(), &status) != 0 || status.st_dev != device)
        return ENOTSUP;
    const std::string uid = std::to_string(::geteuid());
    // An administrator's .Trash counts only as a real sticky folder, never through a link; the
    // user's folder in it must be the user's own.
    const TFd shared(
        ::openat(topFd.Get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (shared.IsOpen() && ::fstat(shared.Get(), &status) == 0 && S_ISDIR(status.st_mode) &&
        (status.st_mode & S_ISVTX) != 0 && OpenTrashIn(shared.Get(), uid, device, source, out) == 0)
        return 0;
    return OpenTrashIn(topFd.Get(), ".Trash-" + uid, device, source, out) == 0 ? 0 : ENOTSUP;
}

/// Renames `name` of `from` to `entry` of `to` where no file has that name. FUSE drivers of
/// FAT and exFAT refuse RENAME_NOREPLACE: there the name, which the trash's own record holds
/// already, is looked at first.
int MoveInto(int from, const std::string& name, int to, const std::string& entry)
{
    if (::renameat2(from, name.c_str(), to, entry.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat taken = {};
    if (::fstatat(to, entry.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(from, name.c_str(), to, entry.c_str()) == 0 ? 0 : errno;
}

std::string InfoText(const std::string& path)
{
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + TrashInfoPath(path) + "\nDeletionDate=" + when + "\n";
}

} // namespace

std::string TrashInfoPath(const std::string& path)
{
    static constexpr std::string_view Kept = "-._~/";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || Kept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

TDesktopTrash::TDesktopTrash(std::string home)
    : m_Home(home.empty() ? HomeTrash() : std::move(home))
{}

int TDesktopTrash::MoveToTrash(int folderFd, const std::string& folder, const std::string& name)
{
    struct stat held = {};
    if (::fstat(folderFd, &held) != 0)
        return errno;
    // Known by where it really is: the path shown may lead there through a link.
    const std::string real = RealFolderPath(folderFd, folder);
    if (real.empty())
        return ENOTSUP;
    std::unique_ptr<TTrashFolder>& found = m_Found[held.st_dev];
    if (found == nullptr) {
        auto fresh = std::make_unique<TTrashFolder>();
        if (const int error = FindTrash(m_Home, real, held, *fresh); error != 0) {
            m_Found.erase(held.st_dev);
            return error;
        }
        found = std::move(fresh);
    }
    const TTrashFolder& trash = *found;
    std::string place = real + "/" + name;
    if (!trash.Top.empty() && place.starts_with(trash.Top + "/"))
        place = place.substr(trash.Top.size() + 1);
    const std::string info = InfoText(place);
    for (int n = 1; n <= MaxTries; ++n) {
        const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
        const std::string infoName = entry + ".trashinfo";
        // The record is there before the file, as the freedesktop.org trash asks: a trash never
        // holds a file that no record explains.
        TFd record(::openat(trash.Info->Get(), infoName.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!record.IsOpen()) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        int error = WriteAll(record.Get(), info);
        if (error == 0)
            error = record.Close();
        if (error == 0)
            error = MoveInto(folderFd, name, trash.Files->Get(), entry);
        if (error == 0)
            return 0;
        ::unlinkat(trash.Info->Get(), infoName.c_str(), 0);
        if (error != EEXIST)
            return error == EXDEV ? ENOTSUP : error;
    }
    return EEXIST;
}

} // namespace quavine
