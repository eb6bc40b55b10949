#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>
#include <string>
#include <string_view>

namespace quavine {

/// Bytes as a QString: UTF-8 decoded, and every byte that is not part of valid UTF-8 kept as a
/// lone surrogate U+DC80..U+DCFF, so that EncodeBytes gives back the very same bytes.
QString DecodeBytes(std::string_view bytes);

/// The bytes of a QString made by DecodeBytes (other lone surrogates become U+FFFD).
std::string EncodeBytes(QStringView text);

/// One value of the settings file as the line holds it.
struct TIniValue
{
    /// The value read as a text; nullopt when it is stored as something else (a list, an
    /// @Variant, ...).
    std::optional<QString> Text;
    /// The value as it stands in the file after "=", written back unchanged when the value is
    /// not a text.
    QByteArray Raw;
};

/// Reads the part of a line after "=" as Qt's INI format does.
TIniValue ReadIniValue(QByteArrayView raw);

/// A text in the INI form that reads back, with Qt's reader and with ReadIniValue, as that text.
QByteArray WriteIniText(QStringView text);

/// An INI key or section name as Qt's reader reads it: "\" stands for "/", "%XX" and "%UXXXX"
/// for other characters.
QString ReadIniKey(QByteArrayView raw);

/// A key or section name in INI form ("/" becomes "\" but at the end, characters outside
/// A-Z a-z 0-9 _ - . are written as "%XX" or "%UXXXX").
QByteArray WriteIniKey(QStringView key);

} // namespace quavine
