#include "engine/history/DesktopTrash.h"

#include "engine/fs/FileIo.h"
#include "engine/fs/StateFolder.h"

#include <cerrno>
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

std::string HomeTrash()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        return std::string(data) + "/Trash";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share/Trash";
}

using TTrashFolder = TDesktopTrash::TFolders;

int OpenTrash(const std::string& trash, TTrashFolder& out)
{
    if (const int error = MakeFolders(trash + "/files"); error != 0)
        return error;
    if (const int error = MakeFolders(trash + "/info"); error != 0)
        return error;
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    out.Files.emplace(::open((trash + "/files").c_str(), flags));
    if (!out.Files->IsOpen())
        return errno;
    out.Info.emplace(::open((trash + "/info").c_str(), flags));
    return out.Info->IsOpen() ? 0 : errno;
}

/// The top of the mount that holds `folder` on `device`: the last folder up its path on it.
std::string MountTop(const std::string& folder, dev_t device)
{
    std::string top = folder;
    while (top.size() > 1) {
        const std::size_t slash = top.rfind('/');
        const std::string parent = slash == 0 ? "/" : top.substr(0, slash);
        struct stat status = {};
        if (::stat(parent.c_str(), &status) != 0 || status.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

/// The trash for a file on `device` in `folder`: the home trash on the same file system, else
/// the mount's own, as the freedesktop.org trash orders them.
int FindTrash(const std::string& home, const std::string& folder, dev_t device, TTrashFolder& out)
{
    struct stat status = {};
    // The home trash may not be made yet: its nearest folder that is tells its file system.
    std::string made = home;
    while (::stat(made.c_str(), &status) != 0 && made.rfind('/') != std::string::npos &&
           made.rfind('/') > 0)
        made.resize(made.rfind('/'));
    if (status.st_dev == device)
        return OpenTrash(home, out);
    const std::string top = MountTop(folder, device);
    const std::string uid = std::to_string(::getuid());
    out.Top = top == "/" ? std::string() : top;
    // An administrator's .Trash counts only as a real sticky folder, never through a link.
    const std::string shared = out.Top + "/.Trash";
    if (::lstat(shared.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        (status.st_mode & S_ISVTX) != 0 && OpenTrash(shared + "/" + uid, out) == 0)
        return 0;
    const std::string own = out.Top + "/.Trash-" + uid;
    if (::lstat(own.c_str(), &status) == 0 &&
        (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid()))
        return ENOTSUP;
    return OpenTrash(own, out) == 0 ? 0 : ENOTSUP;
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
    std::unique_ptr<TTrashFolder>& found = m_Found[held.st_dev];
    if (found == nullptr) {
        auto fresh = std::make_unique<TTrashFolder>();
        if (const int error = FindTrash(m_Home, folder, held.st_dev, *fresh); error != 0) {
            m_Found.erase(held.st_dev);
            return error;
        }
        found = std::move(fresh);
    }
    const TTrashFolder& trash = *found;
    std::string place = folder + "/" + name;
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
