#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quavine {

/// What reading the settings file found. The path may be a link (a dotfile collection's): the
/// file read and replaced is then the one the links lead to.
struct TSettingsFile
{
    /// The file the links lead to, or the path itself; the one to replace at a save.
    QString Target;
    /// The contents; empty when there is no file or it was not read.
    QByteArray Data;
    /// Whether a regular file was there and read.
    bool Exists = false;
    /// The path is the null device or leads to it: the user keeps no settings. Nothing is read,
    /// nothing is saved, and that is no failure.
    bool KeepsNothing = false;
    /// Why the file was not read, in the system's words; empty when it was read or is missing.
    QString Failure;
};

/// Reads the settings file at path, never more than maxSize bytes, and never opens anything
/// but a regular file, so that a FIFO or a device cannot hold the program up.
TSettingsFile ReadSettingsFile(const QString& path, qint64 maxSize);

/// A step of the file system that failed: the file or folder and the system's reason.
struct TFileFailure
{
    QString Path;
    QString Reason;
};

/// Makes folder and whatever folders above it are missing.
std::optional<TFileFailure> MakeFolders(const QString& folder);

/// The system's reason for an errno, as the error box shows it.
QString SystemReason(int error);

} // namespace quavine
