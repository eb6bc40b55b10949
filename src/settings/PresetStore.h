#pragma once

#include "settings/StepsSettings.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quavine {

/// A preset as read back: its steps (with the messages of values that fell back) and the
/// description.
struct TPreset
{
    TStepsRead Steps;
    std::string Description;
};

/// The presets: each a file of its own, NAME.conf in the program's Presets folder, holding one
/// [Steps] section and an optional Description in it, so that a preset is shared by copying its
/// file. Any name a person can type is a preset's name: the file's name escapes what a file name
/// cannot hold, and letters that only their case tells apart, so that a folder that ignores case
/// keeps them apart too.
///
/// A folder that is a link, not a folder, or not the user's is refused, and so is a preset that
/// is not a regular file of reasonable size: never followed, read or waited on.
class TPresetStore
{
public:
    /// The presets of $XDG_CONFIG_HOME/Belvarn/Quavine/Presets, read from the environment now.
    TPresetStore();

    const QString& Folder() const { return m_folder; }

    /// The names of the presets, as typed when they were saved, in no particular order; a file
    /// whose name no preset's name gives is no preset.
    QStringList Names(QString* problem = nullptr) const;

    bool Exists(const QString& name) const;

    /// Saves a preset, replacing one of the same name; the text of the failure, or nullopt.
    std::optional<QString> Save(const QString& name, std::span<const TRunStep> steps,
                                const std::string& description = {}) const;

    /// A preset read back, or the reason it cannot be: a damaged or unreadable preset loads
    /// nothing.
    std::optional<TPreset> Load(const QString& name, QString& problem) const;

    /// Deletes a preset; the text of the failure, or nullopt.
    std::optional<QString> Remove(const QString& name) const;

    /// The file name of a preset's name, or empty when it would be too long for a file name.
    static QString FileName(const QString& name);
    /// The name a file name gives back; nullopt for a file that is no preset.
    static std::optional<QString> NameOf(const QString& fileName);

private:
    std::optional<QString> FolderProblem(bool mustExist) const;
    std::optional<QString> PathOf(const QString& name, QString& base) const;

    QString m_folder;
};

} // namespace quavine
