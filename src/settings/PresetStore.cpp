#include "settings/PresetStore.h"

#include "settings/IniValue.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quavine {
namespace {

constexpr std::string_view PresetsKeyPath = "Software\\Belvarn\\Quavine\\Presets";
constexpr std::string_view DescriptionValue = "Description";
/// The file a preset is written to before it takes the preset's name, so that a preset saved
/// over is never seen half written nor mixed with the keys of the one it replaces.
constexpr std::string_view SavingPrefix = "~saving-";
/// A preset of a few dozen steps is a few kilobytes; anything far larger is no preset.
constexpr off_t MaxPresetSize = off_t(1) << 20;
constexpr qsizetype MaxFileNameBytes = 255;
const QString Suffix = QStringLiteral(".conf");

bool KeptAsItIs(char c)
{
    // Upper-case letters are escaped, so that names that differ only in case stay apart on a
    // folder that ignores case; the hexadecimal digits of an escape are always upper-case.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_' ||
           c == ',' || c == '+' || c == '(' || c == ')';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::string KeyPathOf(const QString& base)
{
    return std::string(PresetsKeyPath) + '\\' + base.toStdString();
}

} // namespace

TPresetStore::TPresetStore()
    : m_folder(QFileInfo(SettingsFilePath(std::string(PresetsKeyPath) + "\\x")).absolutePath())
{}

QString TPresetStore::FileName(const QString& name)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    const QByteArray bytes = name.toUtf8();
    QString out;
    for (const char c : bytes) {
        if (KeptAsItIs(c)) {
            out += QLatin1Char(c);
        } else {
            const auto u = static_cast<unsigned char>(c);
            out += QLatin1Char('%');
            out += QLatin1Char(Hex[u >> 4]);
            out += QLatin1Char(Hex[u & 0xF]);
        }
    }
    out += Suffix;
    // Room is kept for the name it is written under before it takes its own.
    if (name.isEmpty() ||
        out.size() + static_cast<qsizetype>(SavingPrefix.size()) > MaxFileNameBytes)
        return {};
    return out;
}

std::optional<QString> TPresetStore::NameOf(const QString& fileName)
{
    if (!fileName.endsWith(Suffix))
        return std::nullopt;
    const QByteArray bytes = fileName.left(fileName.size() - Suffix.size()).toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && HexValue(bytes[i + 1]) >= 0 &&
            HexValue(bytes[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(bytes[i + 1]) << 4 | HexValue(bytes[i + 2]));
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    // Only the file a name is saved under is that name's preset: any other (one renamed by
    // hand, a save cut short) could not be loaded by the name it would show.
    const QString name = QString::fromUtf8(out);
    if (FileName(name) != fileName)
        return std::nullopt;
    return name;
}

std::optional<QString> TPresetStore::FolderProblem(bool mustExist) const
{
    struct stat info = {};
    const QByteArray path = QFile::encodeName(m_folder);
    if (::lstat(path.constData(), &info) != 0) {
        if (errno == ENOENT && !mustExist)
            return std::nullopt;
        return m_folder + QStringLiteral(": ") + SystemText(errno);
    }
    if (S_ISLNK(info.st_mode))
        return m_folder + QStringLiteral(": the presets folder is a link; it is not followed");
    if (!S_ISDIR(info.st_mode))
        return m_folder + QStringLiteral(": the presets folder is not a folder");
    if (info.st_uid != ::geteuid())
        return m_folder + QStringLiteral(": the presets folder is not yours; it is not used");
    return std::nullopt;
}

std::optional<QString> TPresetStore::PathOf(const QString& name, QString& base) const
{
    const QString fileName = FileName(name);
    if (fileName.isEmpty())
        return name.isEmpty() ? QStringLiteral("A preset needs a name")
                              : QStringLiteral("The preset's name is too long");
    base = fileName.left(fileName.size() - Suffix.size());
    return std::nullopt;
}

QStringList TPresetStore::Names(QString* problem) const
{
    QStringList names;
    if (const std::optional<QString> bad = FolderProblem(false)) {
        if (problem)
            *problem = *bad;
        return names;
    }
    for (const QString& entry : QDir(m_folder).entryList(QDir::Files | QDir::Hidden))
        if (const std::optional<QString> name = NameOf(entry))
            names.append(*name);
    return names;
}

bool TPresetStore::Exists(const QString& name) const
{
    const QString fileName = FileName(name);
    struct stat info = {};
    return !fileName.isEmpty() && !FolderProblem(true) &&
           ::lstat(QFile::encodeName(m_folder + u'/' + fileName).constData(), &info) == 0;
}

std::optional<QString> TPresetStore::Save(const QString& name, std::span<const TRunStep> steps,
                                          const std::string& description) const
{
    QString base;
    if (std::optional<QString> bad = PathOf(name, base))
        return bad;
    if (std::optional<QString> bad = FolderProblem(false))
        return bad;
    const QString saving =
        QString::fromLatin1(SavingPrefix.data(), static_cast<qsizetype>(SavingPrefix.size())) +
        base;
    const QString savingPath = m_folder + u'/' + saving + Suffix;
    ::unlink(QFile::encodeName(savingPath).constData()); // what a save cut short left
    try {
        TSettingsStore store(KeyPathOf(saving));
        WriteSteps(store, steps);
        store.WriteText(StepsSection, DescriptionValue, description);
        store.Commit();
    } catch (const TSettingsError& error) {
        ::unlink(QFile::encodeName(savingPath).constData());
        return QString::fromUtf8(error.what());
    }
    // The folder may have been made by the save: it must still be the user's own.
    if (std::optional<QString> bad = FolderProblem(true)) {
        ::unlink(QFile::encodeName(savingPath).constData());
        return bad;
    }
    const QString path = m_folder + u'/' + base + Suffix;
    if (std::rename(QFile::encodeName(savingPath).constData(),
                    QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(QFile::encodeName(savingPath).constData());
        return path + QStringLiteral(": ") + SystemText(error);
    }
    return std::nullopt;
}

std::optional<TPreset> TPresetStore::Load(const QString& name, QString& problem) const
{
    QString base;
    if (std::optional<QString> bad = PathOf(name, base)) {
        problem = *bad;
        return std::nullopt;
    }
    if (std::optional<QString> bad = FolderProblem(true)) {
        problem = *bad;
        return std::nullopt;
    }
    const QString path = m_folder + u'/' + base + Suffix;
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        problem = path + QStringLiteral(": ") + SystemText(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        problem = path + QStringLiteral(": the preset is not a regular file");
        return std::nullopt;
    }
    if (info.st_size > MaxPresetSize) {
        problem = path + QStringLiteral(": the preset is too large to be one");
        return std::nullopt;
    }
    // The store reads the file bounded and never opens what is not a regular file, should
    // the file be swapped after the look above.
    const TSettingsStore store(KeyPathOf(base));
    if (const std::optional<TSettingsError>& failure = store.OpenFailure()) {
        problem = QString::fromUtf8(failure->what());
        return std::nullopt;
    }
    TPreset preset;
    preset.Steps = ReadSteps(store);
    // A preset that does not hold a list at all is damaged, not an empty recipe.
    try {
        if (store.ReadText(StepsSection, "size", "").empty()) {
            problem = path + QStringLiteral(": the preset holds no list of steps");
            return std::nullopt;
        }
        preset.Description = store.ReadText(StepsSection, DescriptionValue, "");
    } catch (const TSettingsError& error) {
        problem = path + QStringLiteral(": ") + QString::fromUtf8(error.Message());
        return std::nullopt;
    }
    if (preset.Steps.Steps.empty() && !preset.Steps.Messages.isEmpty()) {
        problem = path + QStringLiteral(": ") + preset.Steps.Messages.join(u'\n');
        return std::nullopt;
    }
    return preset;
}

std::optional<QString> TPresetStore::Remove(const QString& name) const
{
    QString base;
    if (std::optional<QString> bad = PathOf(name, base))
        return bad;
    if (std::optional<QString> bad = FolderProblem(true))
        return bad;
    const QString path = m_folder + u'/' + base + Suffix;
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return path + QStringLiteral(": ") + SystemText(errno);
    return std::nullopt;
}

} // namespace quavine
