#pragma once

#include "settings/IniValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <map>

namespace quavine {

/// The values of a settings file in Qt's INI format, keyed as QSettings keys them: "Name" for
/// the values of [General], "Section/Name" for the others, every key as Qt's reader makes it
/// (one from "[]" begins with "/"). Lines that are not values (comments, lines without "=")
/// are not kept.
class TIniFile
{
public:
    /// Reads a file's contents; any bytes give some result, never an error.
    static TIniFile Parse(QByteArrayView data);

    /// The file's contents: [General] first, then each section with its values, in key order.
    QByteArray Serialize() const;

    /// The value of a key, or nullptr when there is none.
    const TIniValue* Find(const QString& key) const;

    /// Sets a key to a text, replacing whatever it held.
    void SetText(const QString& key, const QString& text);

    /// Sets every value of other, replacing those of the same keys.
    void Merge(const TIniFile& other);

    bool IsEmpty() const { return m_values.empty(); }

    /// Every key, in order.
    QStringList Keys() const;

private:
    void ReadValues(const QString& prefix, QByteArrayView body);

    std::map<QString, TIniValue> m_values;
};

} // namespace quavine
