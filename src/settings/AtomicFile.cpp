#include "settings/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quavine {

namespace {

// The temporary file: closed and removed unless it became the file.
class TTemporaryFile
{
public:
    ~TTemporaryFile()
    {
        if (Fd >= 0)
            ::close(Fd);
        if (!Name.isEmpty())
            ::unlink(Name.constData());
    }

    int Close()
    {
        const int result = ::close(Fd);
        Fd = -1;
        return result == 0 ? 0 : errno;
    }

    int Fd = -1;
    QByteArray Name;
};

} // namespace

std::optional<TFileFailure> ReplaceFileAtomically(const QString& path, QByteArrayView data)
{
    const QByteArray target = QFile::encodeName(path);
    const QString folder = QFileInfo(path).absolutePath();
    const auto failed = [](const QString& where, int error) {
        return TFileFailure{where, SystemReason(error)};
    };

    struct stat old = {};
    const bool exists = ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);
    // A new file takes the usual permissions less the umask; an old one keeps its own.
    const mode_t mode = exists ? (old.st_mode & 07777) : 0666;

    TTemporaryFile temporary;
    for (int attempt = 0; temporary.Fd < 0; ++attempt) {
        const QByteArray name =
            target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        temporary.Fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (temporary.Fd >= 0)
            temporary.Name = name;
        else if (errno != EEXIST || attempt == 100)
            return failed(folder, errno);
    }
    if (exists)
        ::fchmod(temporary.Fd, mode); // the umask took bits the old file had

    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t written =
            ::write(temporary.Fd, data.data() + done, static_cast<std::size_t>(data.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return failed(path, errno);
        done += written;
    }
    // The data is on the disk before the rename makes it the settings; some file systems
    // report a failed write only here or at the close.
    if (::fsync(temporary.Fd) != 0)
        return failed(path, errno);
    if (const int error = temporary.Close(); error != 0)
        return failed(path, error);
    if (::rename(temporary.Name.constData(), target.constData()) != 0)
        return failed(path, errno);
    temporary.Name.clear();
    return std::nullopt;
}

} // namespace quavine
