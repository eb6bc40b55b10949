#pragma once

#include "settings/IniFile.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quavine {

/// A failure of the settings store. what() is the text for the error box: the message, and
/// on a second line the file or folder at fault with the system's reason.
class TSettingsError : public std::runtime_error
{
public:
    explicit TSettingsError(const std::string& message, const std::string& detail = {});

    /// The first line alone.
    const std::string& Message() const { return m_message; }

private:
    std::string m_message;
};

/// The settings key of the program.
inline constexpr std::string_view SettingsKeyPath = "Software\\Belvarn\\Quavine";

/// The file that holds the settings key keyPath ("Software\Organisation\Application"):
/// $XDG_CONFIG_HOME/Organisation/Application.conf, by default under ~/.config. Read from the
/// environment at each call.
QString SettingsFilePath(std::string_view keyPath = SettingsKeyPath);

/// The settings key, read from its file when the store is made. Sections are groups of the file,
/// the empty section the key's own values in [General]; every value is a text.
///
/// A file that cannot be read (unreadable, too large, not a regular file) gives every value its
/// default and is never replaced by this store: OpenFailure() says why. A path that is or leads
/// to the null device keeps no settings: nothing is read or saved, without a failure.
///
/// Reads see the file as it was at the opening plus this store's own writes. Writes are kept
/// until Commit(), which puts them into the file as it is then on the disk and replaces the file
/// atomically; the destructor commits what is left and drops its errors, so a caller that wants
/// to report a failed save calls Commit() itself (after a failed Commit() it saves nothing).
class TSettingsStore final
{
public:
    explicit TSettingsStore(std::string_view keyPath = SettingsKeyPath);
    ~TSettingsStore();
    TSettingsStore(const TSettingsStore&) = delete;
    TSettingsStore& operator=(const TSettingsStore&) = delete;

    /// The text of a value; Default when the value is missing, "" when it is empty. Throws
    /// TSettingsError "Invalid data type for 'Name'" when it is stored as something else.
    std::string ReadText(std::string_view section, std::string_view name,
                         std::string_view defaultValue) const;

    /// A value read as an integer ("0x" taken for "$", leading blanks, "$" hexadecimal or
    /// decimal in 32 bits); Default when missing, empty or not such a number. Throws as ReadText.
    std::int32_t ReadNumber(std::string_view section, std::string_view name,
                            std::int32_t defaultValue) const;

    /// A value read as an integer with the default 1 or 0; true when it is not 0.
    bool ReadFlag(std::string_view section, std::string_view name, bool defaultValue) const;

    /// Stores a text until the next Commit(). Throws "Failed to set data for 'Name'" for a name
    /// that cannot be a value's name (empty, or holding "/" or "\").
    void WriteText(std::string_view section, std::string_view name, std::string_view value);
    void WriteNumber(std::string_view section, std::string_view name, std::int32_t value);
    void WriteFlag(std::string_view section, std::string_view name, bool value);

    /// Saves the writes so far. Throws "Failed to create key <key path>" when the file's folder
    /// cannot be made and "Failed to set data for 'Name'" (Name: the first value written since
    /// the last save) when the file cannot be replaced; the file on the disk is then as it was,
    /// and the writes stay pending. Writes nothing when the file already holds these values,
    /// when it could not be read at the opening, or when it is the null device.
    void Commit();

    /// Why the file could not be read at the opening, as "Failed to create key <key path>"
    /// with the file and the reason; nullopt when it was read, or is missing.
    const std::optional<TSettingsError>& OpenFailure() const { return m_openFailure; }

    /// The file of this store.
    const QString& FilePath() const { return m_path; }

private:
    const TIniValue* Find(std::string_view section, std::string_view name) const;
    void Save();
    TSettingsError SetDataFailed(const QString& path, const QString& reason) const;

    std::string m_keyPath;
    QString m_path;
    TIniFile m_file;    // as read at the opening, with this store's writes
    TIniFile m_written; // the writes not yet saved
    std::string m_firstWritten;
    std::string m_firstWrittenSection;
    std::optional<TSettingsError> m_openFailure;
    bool m_keepsNothing = false;
    bool m_pending = false;
    bool m_commitFailed = false;
};

} // namespace quavine
