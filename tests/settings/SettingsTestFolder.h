#pragma once

#include "settings/SettingsStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace quavine::test {

/// A fresh $XDG_CONFIG_HOME for one test function, and raw access to the settings file.
class TSettingsTestFolder
{
public:
    TSettingsTestFolder() { qputenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit()); }

    QString Home() const { return m_home.path(); }
    QString FilePath() const { return SettingsFilePath(); }
    QString Folder() const { return QFileInfo(FilePath()).absolutePath(); }

    void WriteRaw(const QByteArray& data) const
    {
        QDir().mkpath(Folder());
        QFile file(FilePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(data), data.size());
    }

    QByteArray ReadRaw() const
    {
        QFile file(FilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    /// Every entry of the settings folder, to see that nothing is left behind.
    QStringList FolderEntries() const
    {
        return QDir(Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                        QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir m_home;
};

} // namespace quavine::test
