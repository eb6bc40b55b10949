/*
 * Shows error messages and builds the one for an unreadable folder from its path bytes and an
 * errno.
 */
#include "ErrorBox.h"

#include "ApplicationTitle.h"

#include <QFile>
#include <QMessageBox>
#include <cstring>

namespace quavine {

void ShowErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox::critical(parent, ApplicationTitle(), message);
}

QString FolderErrorText(const std::string& folder, int error)
{
    // Both texts go into one arg() call, so a "%2" in a folder's name stays as it is.
    return QStringLiteral("Cannot read the folder %1: %2")
        .arg(QFile::decodeName(QByteArray::fromStdString(folder)),
             QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace quavine
