#include "settings/IniValue.h"

#include "engine/names/NameText.h"
#include "engine/names/Utf8.h"

#include <QStringList>
#include <cstdint>

namespace quavine {

namespace {

constexpr char16_t EscapedByteBase = 0xDC00;
constexpr char16_t FirstEscapedByte = 0xDC80;
constexpr char16_t LastEscapedByte = 0xDCFF;

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

char SimpleEscape(char c)
{
    switch (c) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return c;
    default:
        return 0;
    }
}

void ChopBlanks(QString& text, qsizetype keep)
{
    qsizetype n = text.size();
    while (n > keep && (text.at(n - 1) == u' ' || text.at(n - 1) == u'\t'))
        --n;
    text.truncate(n);
}

struct TUnescaped
{
    QString Text;
    bool IsList = false;
};

// Qt's unescaping of a value: blanks around unquoted parts dropped, quotes joining, C escapes,
// and an unquoted comma making a list.
TUnescaped Unescape(QByteArrayView str)
{
    TUnescaped result;
    QString& current = result.Text;
    bool inQuotes = false;
    bool currentQuoted = false;
    qsizetype i = 0;
    const qsizetype to = str.size();
    qsizetype keep = 0; // what an escape or a quote produced is never chopped as a blank
    bool decoding =
        false; // Qt's decoder drops a byte-order mark only in the first bytes it is given
    const auto skipBlanks = [&] {
        while (i < to && IsBlank(str[i]))
            ++i;
        keep = current.size();
    };
    skipBlanks();
    while (i < to) {
        const char ch = str[i];
        if (ch == '\\') {
            ++i;
            if (i >= to)
                break;
            const char e = str[i++];
            if (const char simple = SimpleEscape(e)) {
                current += QLatin1Char(simple);
            } else if (e == 'x') {
                if (i < to && HexDigitValue(str[i]) >= 0) {
                    std::uint32_t v = 0;
                    while (i < to && HexDigitValue(str[i]) >= 0)
                        v = ((v << 4) + static_cast<std::uint32_t>(HexDigitValue(str[i++]))) &
                            0xFFFF;
                    current += QChar(static_cast<char16_t>(v));
                }
            } else if (e >= '0' && e <= '7') {
                std::uint32_t v = static_cast<std::uint32_t>(e - '0');
                while (i < to && str[i] >= '0' && str[i] <= '7')
                    v = ((v << 3) + static_cast<std::uint32_t>(str[i++] - '0')) & 0xFFFF;
                current += QChar(static_cast<char16_t>(v));
            } else if (e == '\n' || e == '\r') {
                if (i < to && (str[i] == '\n' || str[i] == '\r') && str[i] != e)
                    ++i;
            }
            keep = current.size();
        } else if (ch == '"') {
            ++i;
            currentQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes)
                skipBlanks();
        } else if (ch == ',' && !inQuotes) {
            if (!currentQuoted)
                ChopBlanks(current, keep);
            result.IsList = true;
            current.clear();
            currentQuoted = false;
            ++i;
            skipBlanks();
        } else {
            qsizetype j = i + 1;
            while (j < to && str[j] != '\\' && str[j] != '"' && str[j] != ',')
                ++j;
            QByteArrayView run = str.sliced(i, j - i);
            if (!decoding && run.startsWith("\xEF\xBB\xBF"))
                run = run.sliced(3);
            decoding = true;
            current +=
                DecodeBytes(std::string_view(run.data(), static_cast<std::size_t>(run.size())));
            i = j;
        }
    }
    if (!currentQuoted)
        ChopBlanks(current, keep);
    return result;
}

// The number of blank-separated arguments Qt finds in "@Rect(...)" and its kin.
qsizetype ArgumentCount(QStringView s, qsizetype open)
{
    qsizetype count = 0;
    for (qsizetype i = open + 1; i < s.size(); ++i) {
        if (s[i] == u')' || s[i] == u' ')
            ++count;
    }
    return count;
}

// Which unescaped texts Qt turns into another type. Serialized data (@Variant, @DateTime) is
// never decoded: a damaged file could ask the decoder for any amount of memory.
std::optional<QString> AsText(const QString& s)
{
    if (s.startsWith(u'@')) {
        if (s.endsWith(u')')) {
            if (s.startsWith(u"@ByteArray(")) {
                if (s.size() == 12)
                    return QString(); // a value of zero length is an empty text
                return std::nullopt;
            }
            if (s.startsWith(u"@Variant(") || s.startsWith(u"@DateTime("))
                return std::nullopt;
            if (s.startsWith(u"@Rect(")) {
                if (ArgumentCount(s, 5) == 4)
                    return std::nullopt;
            } else if (s.startsWith(u"@Size(")) {
                if (ArgumentCount(s, 5) == 2)
                    return std::nullopt;
            } else if (s.startsWith(u"@Point(")) {
                if (ArgumentCount(s, 6) == 2)
                    return std::nullopt;
            } else if (s == u"@Invalid()") {
                return std::nullopt;
            }
        }
        if (s.startsWith(u"@@"))
            return s.mid(1);
    }
    return s;
}

void AppendHex(QByteArray& out, std::uint32_t v)
{
    out += QByteArray::number(v, 16);
}

} // namespace

QString DecodeBytes(std::string_view bytes)
{
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = pos;
        while (end < bytes.size()) {
            const std::size_t length = CharLength(bytes, end);
            if (length == 1 && static_cast<unsigned char>(bytes[end]) >= 0x80)
                break;
            end += length;
        }
        // QString::fromUtf8 would drop a byte-order mark at the start, and it is a character
        // of the text here.
        while (end - pos >= 3 && bytes.compare(pos, 3, "\xEF\xBB\xBF") == 0) {
            out += QChar(char16_t(0xFEFF));
            pos += 3;
        }
        if (end > pos)
            out += QString::fromUtf8(bytes.data() + pos, static_cast<qsizetype>(end - pos));
        if (end < bytes.size()) {
            out += QChar(
                static_cast<char16_t>(EscapedByteBase + static_cast<unsigned char>(bytes[end])));
            ++end;
        }
        pos = end;
    }
    return out;
}

std::string EncodeBytes(QStringView text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(c, text[i + 1].unicode()));
            ++i;
        } else if (c >= FirstEscapedByte && c <= LastEscapedByte) {
            out += static_cast<char>(c - EscapedByteBase);
        } else if (QChar::isSurrogate(c)) {
            AppendUtf8(out, QChar::ReplacementCharacter);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

TIniValue ReadIniValue(QByteArrayView raw)
{
    TIniValue value;
    value.Raw = raw.toByteArray();
    const TUnescaped unescaped = Unescape(raw);
    if (!unescaped.IsList)
        value.Text = AsText(unescaped.Text);
    return value;
}

QByteArray WriteIniText(QStringView text)
{
    QByteArray out;
    // A leading "@" is doubled, or the text could read as a typed value.
    if (text.startsWith(u'@'))
        out += '@';
    bool needsQuotes = text.startsWith(u' ') || text.startsWith(u'\t') || text.endsWith(u' ') ||
                       text.endsWith(u'\t');
    bool escapeNextIfHex = false; // after "\x.." or "\0" a hex digit would join the escape
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        if (escapeNextIfHex && c < 0x80 && HexDigitValue(static_cast<char>(c)) >= 0) {
            out += "\\x";
            AppendHex(out, c);
            continue;
        }
        escapeNextIfHex = false;
        switch (c) {
        case u'\0':
            out += "\\0";
            escapeNextIfHex = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += static_cast<char>(c);
            break;
        default:
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                QChar::isLowSurrogate(text[i + 1].unicode())) {
                out += text.sliced(i, 2).toUtf8();
                ++i;
            } else if (c <= 0x1F || c == 0x7F || QChar::isSurrogate(c) || c == 0xFEFF ||
                       c >= 0xFFFE) {
                // Control characters; a lone surrogate, which has no UTF-8 (one from a
                // byte that is not UTF-8 included: raw, Qt would read U+FFFD); a
                // byte-order mark, which Qt's decoder drops at the start of a value; and
                // the two non-characters, kept only through an escape.
                out += "\\x";
                AppendHex(out, c);
                escapeNextIfHex = true;
            } else {
                out += QStringView(text).sliced(i, 1).toUtf8();
            }
        }
    }
    if (needsQuotes) {
        out.prepend('"');
        out += '"';
    }
    return out;
}

QString ReadIniKey(QByteArrayView raw)
{
    // As Qt's reader: the bytes are decoded first (a leading byte-order mark dropped, bytes
    // that are not UTF-8 made U+FFFD), then each "%XX" or "%UXXXX" whose digits Qt's number
    // reading takes becomes one character; any other "%" stands for itself.
    const QString text = QString::fromUtf8(raw);
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar ch = text[i];
        if (ch == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (ch == u'%' && i + 1 < text.size()) {
            const bool wide = text[i + 1] == u'U';
            const qsizetype first = i + (wide ? 2 : 1);
            const qsizetype digits = wide ? 4 : 2;
            if (first + digits <= text.size()) {
                bool ok = false;
                const ushort code = QStringView(text).sliced(first, digits).toUShort(&ok, 16);
                if (ok) {
                    out += QChar(code);
                    i = first + digits;
                    continue;
                }
            }
        }
        out += ch;
        ++i;
    }
    return out;
}

QByteArray WriteIniKey(QStringView key)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const char16_t c = key[i].unicode();
        // A final "\" would take the "=" after it as an escaped character.
        if (c == u'/' && i + 1 < key.size()) {
            out += '\\';
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                   (c >= u'0' && c <= u'9') || c == u'_' || c == u'-' || c == u'.') {
            out += static_cast<char>(c);
        } else if (c <= 0xFF) {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 0xF];
        } else {
            out += "%U";
            out += Hex[(c >> 12) & 0xF];
            out += Hex[(c >> 8) & 0xF];
            out += Hex[(c >> 4) & 0xF];
            out += Hex[c & 0xF];
        }
    }
    return out;
}

} // namespace quavine
