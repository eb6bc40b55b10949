#include "settings/IniFile.h"

namespace quavine {

namespace {

constexpr QByteArrayView Utf8Bom = "\xEF\xBB\xBF";

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

struct TLine
{
    qsizetype Start = 0;
    qsizetype Length = 0;
    qsizetype EqualsPos = -1;
};

// The next logical line as Qt's INI reader sees it: quotes and backslashes may carry a line
// over a line break, a ";" outside quotes ends it, a ";" at its start makes it a comment.
bool NextLine(QByteArrayView data, qsizetype& pos, TLine& line)
{
    const qsizetype n = data.size();
    bool inQuotes = false;
    line.EqualsPos = -1;
    line.Start = pos;
    while (line.Start < n && IsSpace(data[line.Start]))
        ++line.Start;
    qsizetype i = line.Start;
    bool ended = false;
    while (i < n && !ended) {
        const char ch = data[i++];
        switch (ch) {
        case '=':
            if (!inQuotes && line.EqualsPos == -1)
                line.EqualsPos = i - 1;
            break;
        case '\n':
        case '\r':
            if (i == line.Start + 1) {
                ++line.Start;
            } else if (!inQuotes) {
                --i;
                ended = true;
            }
            break;
        case '\\':
            if (i < n) {
                const char next = data[i++];
                if (i < n) {
                    const char after = data[i];
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
            break;
        case '"':
            inQuotes = !inQuotes;
            break;
        case ';':
            if (i == line.Start + 1) {
                while (i < n && data[i] != '\n' && data[i] != '\r')
                    ++i;
                while (i < n && IsSpace(data[i]))
                    ++i;
                line.Start = i;
            } else if (!inQuotes) {
                --i;
                ended = true;
            }
            break;
        default:
            break;
        }
    }
    pos = i;
    line.Length = i - line.Start;
    return line.Length > 0;
}

QByteArrayView Trimmed(QByteArrayView text)
{
    return text.trimmed();
}

// The QSettings key prefix of a section header line.
QString SectionPrefix(QByteArrayView data, const TLine& line)
{
    const QByteArrayView body = data.sliced(line.Start + 1, line.Length - 1);
    const qsizetype close = body.indexOf(']');
    const QByteArrayView name = Trimmed(close < 0 ? body : body.first(close));
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return {};
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(name.sliced(1)) + u'/';
    return ReadIniKey(name) + u'/';
}

QByteArray SectionHeader(const QString& section)
{
    // "[General]" holds the values without a section, so a section of that name is marked.
    if (section.compare(u"general", Qt::CaseInsensitive) == 0)
        return "[%" + section.toLatin1() + "]\n";
    return '[' + WriteIniKey(section) + "]\n";
}

// Whether a value that is not a text can be written back as it was read: one that ran to the
// end of a damaged file inside quotes or after a backslash would swallow the lines after it.
bool KeepsToItsLine(const QByteArray& raw)
{
    const TIniFile probe = TIniFile::Parse("k=" + raw + "\nz=0\n");
    const TIniValue* value = probe.Find(QStringLiteral("k"));
    return value != nullptr && value->Raw == raw && probe.Find(QStringLiteral("z")) != nullptr;
}

} // namespace

TIniFile TIniFile::Parse(QByteArrayView data)
{
    // Two passes, as Qt's reader makes them: the sections are gathered first, those of the same
    // name joined, then read in the order of their names. So when two sections give the same
    // key ("[a]" with "b\c", "[a\b]" with "c"), the one of the later name wins, wherever it
    // stands in the file.
    std::map<QString, QByteArray> sections;
    QString prefix;
    qsizetype sectionStart = 0;
    const auto closeSection = [&](qsizetype end) {
        QByteArray& body = sections[prefix];
        if (!body.isEmpty())
            body += '\n';
        body += data.sliced(sectionStart, end - sectionStart);
    };
    // A byte-order mark before the first section header is skipped; before a first value it
    // stays, and the key's reading drops it.
    qsizetype pos = data.startsWith(Utf8Bom) ? Utf8Bom.size() : 0;
    TLine line;
    while (NextLine(data, pos, line)) {
        if (data[line.Start] != '[')
            continue;
        closeSection(line.Start);
        prefix = SectionPrefix(data, line);
        sectionStart = pos;
    }
    closeSection(data.size());

    TIniFile file;
    for (const auto& [sectionPrefix, body] : sections)
        file.ReadValues(sectionPrefix, body);
    return file;
}

void TIniFile::ReadValues(const QString& prefix, QByteArrayView body)
{
    qsizetype pos = 0;
    TLine line;
    while (NextLine(body, pos, line)) {
        if (line.EqualsPos < 0)
            continue;
        const QString name =
            ReadIniKey(Trimmed(body.sliced(line.Start, line.EqualsPos - line.Start)));
        const qsizetype valueStart = line.EqualsPos + 1;
        m_values[prefix + name] =
            ReadIniValue(body.sliced(valueStart, line.Start + line.Length - valueStart));
    }
}

QByteArray TIniFile::Serialize() const
{
    // The values without a section first, then the sections in key order, as QSettings writes
    // them. A key that begins with "/" came from a section without a name ("[]"): it goes back
    // there, or it would become a value of the key itself.
    QByteArray general;
    std::map<QString, QByteArray> sections;
    for (const auto& [key, value] : m_values) {
        if (!value.Text && !KeepsToItsLine(value.Raw))
            continue;
        const qsizetype slash = key.indexOf(u'/');
        QByteArray& body = slash < 0 ? general : sections[key.left(slash)];
        body += WriteIniKey(slash < 0 ? QStringView(key) : QStringView(key).sliced(slash + 1));
        body += '=';
        body += value.Text ? WriteIniText(*value.Text) : value.Raw;
        body += '\n';
    }
    QByteArray out;
    if (!general.isEmpty())
        out += "[General]\n" + general;
    for (const auto& [section, body] : sections) {
        if (!out.isEmpty())
            out += '\n';
        out += SectionHeader(section);
        out += body;
    }
    return out;
}

const TIniValue* TIniFile::Find(const QString& key) const
{
    const auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

void TIniFile::SetText(const QString& key, const QString& text)
{
    m_values[key] = TIniValue{text, {}};
}

QStringList TIniFile::Keys() const
{
    QStringList keys;
    for (const auto& entry : m_values)
        keys.append(entry.first);
    return keys;
}

void TIniFile::Merge(const TIniFile& other)
{
    for (const auto& [key, value] : other.m_values)
        m_values[key] = value;
}

} // namespace quavine
