#include "settings/AtomicFile.h"

#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace quavine {

bool ReplaceFileAtomically(const QString& path, QByteArrayView data)
{
    // An uncommitted QSaveFile removes its temporary file when it goes, so every early return
    // leaves the folder as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(data.data(), data.size()) != data.size())
        return false;
    // Qt 6.4 commits a file whose buffered tail failed to reach the disk (the error of the
    // flush inside close() is lost), so the tail is pushed out and checked here, and the data
    // is on the disk before the rename makes it the settings.
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return false;
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0)
        return false;
#endif
    return file.commit();
}

} // namespace quavine
