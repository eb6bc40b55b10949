#pragma once

#include "../settings/SettingsTestFolder.h"
#include "engine/Parameters.h"
#include "ui/Main.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <functional>

namespace quavine::test {

/// Closes every modal box that comes up while it lives and keeps its text and whether the main
/// window was still visible under it.
class TBoxCatcher
{
public:
    explicit TBoxCatcher(const QWidget* const* mainWindow = nullptr) : m_mainWindow(mainWindow)
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            Texts.append(box->text());
            WindowVisible.append(m_mainWindow != nullptr && *m_mainWindow != nullptr &&
                                 (*m_mainWindow)->isVisible());
            box->accept();
        });
        m_poll.start(5);
    }

    QStringList Texts;
    QList<bool> WindowVisible;

private:
    const QWidget* const* m_mainWindow;
    QTimer m_poll;
};

/// Runs the program's event loop until `ender` (called once the loop runs) ends it; the exit
/// code of the loop.
inline int RunUntil(QObject& context, const std::function<void()>& ender)
{
    QTimer::singleShot(0, &context, ender);
    return QApplication::exec();
}

/// The settings file as the settings store's readers see it.
inline QSettings SettingsFile(const TSettingsTestFolder& folder)
{
    return QSettings(folder.FilePath(), QSettings::IniFormat);
}

/// The values of the settings file other than the Preview window's own section: the folder, the
/// page and the stored parameters.
inline qsizetype MainValueCount(const QSettings& file)
{
    qsizetype count = 0;
    for (const QString& key : file.allKeys())
        count += key.startsWith(QStringLiteral("Preview/")) ? 0 : 1;
    return count;
}

/// The QSettings key of a parameter row: "Section/Name".
inline QString KeyOf(const TParamDef& def)
{
    return QString::fromUtf8(def.Section.data(), static_cast<qsizetype>(def.Section.size())) +
           u'/' +
           QString::fromUtf8(def.ValueName.data(), static_cast<qsizetype>(def.ValueName.size()));
}

} // namespace quavine::test
