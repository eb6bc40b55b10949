#include "settings/SettingsStore.h"

#include "engine/names/Parameters.h"
#include "settings/AtomicFile.h"
#include "settings/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QtDebug>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace quavine {

namespace {

// A settings file is a few hundred bytes; one far larger is not ours and is not read.
constexpr qint64 MaxFileSize = qint64(1) << 24;
constexpr int LockTimeoutMs = 5000;

bool IsValueName(std::string_view name)
{
    return !name.empty() && name.find_first_of("/\\") == std::string_view::npos;
}

// The QSettings key of a value: "Name" in the key itself, else "Section/Name"; a "\" in a
// section separates sub-sections as it would in the registry.
QString KeyOf(std::string_view section, std::string_view name)
{
    QString key;
    for (const QString& part :
         DecodeBytes(section).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts)) {
        key += part;
        key += u'/';
    }
    return key + DecodeBytes(name);
}

std::string Quoted(std::string_view name)
{
    return "'" + std::string(name) + "'";
}

// A path as the user knows it: the home folder as "~".
QString Shown(const QString& path)
{
    const QString home = QDir::homePath();
    if (home.size() > 1 && path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

// The second line of a message: where, why, and for a value outside the key's own, in which
// section, since the same names recur in several sections.
std::string Detail(const QString& path, const QString& reason, std::string_view section = {})
{
    QString line = Shown(path) + QStringLiteral(": ") + reason;
    if (!section.empty())
        line += QStringLiteral(" (section [") + DecodeBytes(section) + QStringLiteral("])");
    return line.toStdString();
}

} // namespace

TSettingsError::TSettingsError(const std::string& message, const std::string& detail)
    : std::runtime_error(detail.empty() ? message : message + '\n' + detail), m_message(message)
{}

QString SettingsFilePath(std::string_view keyPath)
{
    QStringList parts = DecodeBytes(keyPath).split(u'\\', Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare(u"Software", Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    const QString application = parts.isEmpty() ? QStringLiteral("Unknown") : parts.takeLast();
    QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (const QString& part : parts)
        path += u'/' + part;
    return path + u'/' + application + QStringLiteral(".conf");
}

TSettingsStore::TSettingsStore(std::string_view keyPath)
    : m_keyPath(keyPath), m_path(SettingsFilePath(keyPath))
{
    // A file that cannot be read gives every value its default, as a missing key would.
    const TSettingsFile file = ReadSettingsFile(m_path, MaxFileSize);
    m_keepsNothing = file.KeepsNothing;
    if (!file.Failure.isEmpty())
        m_openFailure.emplace("Failed to create key " + m_keyPath, Detail(m_path, file.Failure));
    m_file = TIniFile::Parse(file.Data);
}

TSettingsStore::~TSettingsStore()
{
    // A failed Commit() was reported by its caller: the release does not try again unseen.
    if (!m_pending || m_commitFailed)
        return;
    try {
        Save();
    } catch (const std::exception& error) {
        qWarning("%s", error.what());
    }
}

const TIniValue* TSettingsStore::Find(std::string_view section, std::string_view name) const
{
    if (!IsValueName(name))
        return nullptr;
    return m_file.Find(KeyOf(section, name));
}

std::string TSettingsStore::ReadText(std::string_view section, std::string_view name,
                                     std::string_view defaultValue) const
{
    const TIniValue* value = Find(section, name);
    if (value == nullptr)
        return std::string(defaultValue);
    if (!value->Text)
        throw TSettingsError("Invalid data type for " + Quoted(name),
                             Detail(m_path, QStringLiteral("not a text"), section));
    // A text ends at its first NUL, as a registry string does.
    const QString& text = *value->Text;
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return EncodeBytes(nul < 0 ? QStringView(text) : QStringView(text).first(nul));
}

std::int32_t TSettingsStore::ReadNumber(std::string_view section, std::string_view name,
                                        std::int32_t defaultValue) const
{
    std::string text = ReadText(section, name, {});
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.replace(0, 2, "$");
    return ParseNumber(text).value_or(defaultValue);
}

bool TSettingsStore::ReadFlag(std::string_view section, std::string_view name,
                              bool defaultValue) const
{
    return ReadNumber(section, name, defaultValue ? 1 : 0) != 0;
}

void TSettingsStore::WriteText(std::string_view section, std::string_view name,
                               std::string_view value)
{
    if (!IsValueName(name))
        throw TSettingsError("Failed to set data for " + Quoted(name));
    const QString key = KeyOf(section, name);
    const QString text = DecodeBytes(value);
    m_file.SetText(key, text);
    m_written.SetText(key, text);
    if (!m_pending) {
        m_firstWritten = name;
        m_firstWrittenSection = section;
    }
    m_pending = true;
}

void TSettingsStore::WriteNumber(std::string_view section, std::string_view name,
                                 std::int32_t value)
{
    WriteText(section, name, NumberText(value));
}

void TSettingsStore::WriteFlag(std::string_view section, std::string_view name, bool value)
{
    WriteText(section, name, value ? "1" : "0");
}

void TSettingsStore::Commit()
{
    if (!m_pending)
        return;
    try {
        Save();
    } catch (const TSettingsError&) {
        m_commitFailed = true;
        throw;
    }
}

TSettingsError TSettingsStore::SetDataFailed(const QString& path, const QString& reason) const
{
    return TSettingsError("Failed to set data for " + Quoted(m_firstWritten),
                          Detail(path, reason, m_firstWrittenSection));
}

void TSettingsStore::Save()
{
    // A file that was not read is kept as it is: it was reported at the opening, and replacing
    // it would lose whatever it holds.
    if (m_keepsNothing || m_openFailure) {
        m_written = TIniFile();
        m_pending = false;
        return;
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (const std::optional<TFileFailure> failure = MakeFolders(folder))
        throw TSettingsError("Failed to create key " + m_keyPath,
                             Detail(failure->Path, failure->Reason));

    // Another instance may save at the same moment: the lock orders the two read-merge-replace
    // steps, so that the last one's values win and no one's file is cut short.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(LockTimeoutMs)) {
        const bool locked = lock.error() == QLockFile::LockFailedError;
        const int error =
            ::access(QFile::encodeName(folder).constData(), W_OK) != 0 ? errno : EACCES;
        throw SetDataFailed(locked ? m_path + QStringLiteral(".lock") : folder,
                            locked ? QStringLiteral("held by another program")
                                   : SystemReason(error));
    }
    // Values another instance saved since the opening are kept unless this store wrote them.
    const TSettingsFile current = ReadSettingsFile(m_path, MaxFileSize);
    if (current.KeepsNothing) {
        m_written = TIniFile();
        m_pending = false;
        return;
    }
    // A file that cannot be read is not replaced by one without its values.
    if (!current.Failure.isEmpty())
        throw SetDataFailed(m_path, current.Failure);
    TIniFile merged = TIniFile::Parse(current.Data);
    merged.Merge(m_written);
    const QByteArray data = merged.Serialize();
    // Saving what the file already holds would only replace it with itself.
    if (!current.Exists || data != current.Data) {
        // A link may lead into a folder of its own that is not there yet.
        if (const std::optional<TFileFailure> failure =
                MakeFolders(QFileInfo(current.Target).absolutePath()))
            throw SetDataFailed(failure->Path, failure->Reason);
        if (const std::optional<TFileFailure> failure = ReplaceFileAtomically(current.Target, data))
            throw SetDataFailed(failure->Path, failure->Reason);
    }
    m_file = std::move(merged);
    m_written = TIniFile();
    m_pending = false;
}

} // namespace quavine
