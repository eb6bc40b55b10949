#include "settings/SettingsFile.h"

#include "engine/names/NameText.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavine {

namespace {

// As many links as the system itself follows before it gives up with ELOOP.
constexpr int MaxLinks = 40;

bool IsNullDevice(const struct stat& info)
{
    struct stat null = {};
    return S_ISCHR(info.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           info.st_rdev == null.st_rdev;
}

// Follows the links at path one by one, so that a link whose target is missing still names
// the file a save creates. errno on failure; ENOENT leaves target at the missing file.
int FollowLinks(const QByteArray& path, QByteArray& target, struct stat& info)
{
    target = path;
    for (int hop = 0; hop <= MaxLinks; ++hop) {
        if (::lstat(target.constData(), &info) != 0)
            return errno;
        if (!S_ISLNK(info.st_mode))
            return 0;
        QByteArray next(4096, Qt::Uninitialized);
        const ssize_t length =
            ::readlink(target.constData(), next.data(), static_cast<std::size_t>(next.size()));
        if (length < 0)
            return errno;
        if (length >= next.size())
            return ENAMETOOLONG;
        next.truncate(length);
        if (!next.startsWith('/')) {
            const qsizetype slash = target.lastIndexOf('/');
            next.prepend(slash < 0 ? QByteArray() : target.left(slash + 1));
        }
        target = next;
    }
    return ELOOP;
}

int ReadAll(int fd, qint64 size, QByteArray& data)
{
    data.resize(size);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data.data() + done, static_cast<std::size_t>(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            break; // cut short by someone else meanwhile: what is there is the file
        done += got;
    }
    data.truncate(done);
    return 0;
}

} // namespace

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(SystemErrorWords(error));
}

TSettingsFile ReadSettingsFile(const QString& path, qint64 maxSize)
{
    TSettingsFile file;
    QByteArray target;
    struct stat info = {};
    const int error = FollowLinks(QFile::encodeName(path), target, info);
    file.Target = QFile::decodeName(target);
    // A file where a folder should be leaves no room for the settings file: it is missing, and
    // the save says why it cannot make the folder.
    if (error == ENOENT || error == ENOTDIR)
        return file;
    if (error != 0) {
        file.Failure = SystemReason(error);
        return file;
    }
    if (IsNullDevice(info)) {
        file.KeepsNothing = true;
        return file;
    }
    if (S_ISDIR(info.st_mode)) {
        file.Failure = SystemReason(EISDIR);
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.Failure = QStringLiteral("Not a regular file");
        return file;
    }
    // O_NONBLOCK: should a FIFO take the file's place after the look above, opening it still
    // returns at once, and the look at the open file below refuses it.
    const int fd = ::open(target.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.Failure = SystemReason(errno);
        return file;
    }
    int readError = 0;
    if (::fstat(fd, &info) != 0)
        readError = errno;
    else if (!S_ISREG(info.st_mode))
        file.Failure = QStringLiteral("Not a regular file");
    else if (info.st_size > maxSize)
        readError = EFBIG;
    else
        readError = ReadAll(fd, info.st_size, file.Data);
    ::close(fd);
    if (readError != 0)
        file.Failure = SystemReason(readError);
    if (!file.Failure.isEmpty())
        file.Data.clear();
    file.Exists = file.Failure.isEmpty();
    return file;
}

std::optional<TFileFailure> MakeFolders(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    qsizetype end = 0;
    while (end < path.size()) {
        end = path.indexOf('/', end + 1);
        if (end < 0)
            end = path.size();
        const QByteArray part = path.left(end);
        if (::mkdir(part.constData(), 0777) == 0)
            continue;
        int error = errno;
        struct stat info = {};
        if (error == EEXIST) {
            if (::stat(part.constData(), &info) == 0 && S_ISDIR(info.st_mode))
                continue;
            error = ENOTDIR;
        }
        return TFileFailure{QFile::decodeName(part), SystemReason(error)};
    }
    return std::nullopt;
}

} // namespace quavine
