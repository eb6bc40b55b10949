#include "settings/IniFile.h"

namespace quavine {

namespace {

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

QByteArray Trimmed(QByteArrayView text)
{
    return text.toByteArray().trimmed();
}

// The QSettings key prefix of a section header line.
QString SectionPrefix(QByteArrayView data, const TLine& line)
{
    const QByteArrayView body = data.sliced(line.Start + 1, line.Length - 1);
    const qsizetype close = body.indexOf(']');
    const QByteArray name = Trimmed(close < 0 ? body : body.first(close));
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return {};
    if (name.compare("%general", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(name.mid(1)) + u'/';
    return ReadIniKey(name) + u'/';
}

QByteArray SectionHeader(const QString& section)
{
    if (section.isEmpty())
        return "[General]\n";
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
    TIniFile file;
    QString prefix;
    qsizetype pos = 0;
    TLine line;
    while (NextLine(data, pos, line)) {
        if (data[line.Start] == '[') {
            prefix = SectionPrefix(data, line);
            continue;
        }
        if (line.EqualsPos < 0)
            continue;
        qsizetype keyEnd = line.EqualsPos;
        while (keyEnd > line.Start && (data[keyEnd - 1] == ' ' || data[keyEnd - 1] == '\t'))
            --keyEnd;
        const QString name = ReadIniKey(data.sliced(line.Start, keyEnd - line.Start));
        if (name.isEmpty())
            continue;
        const qsizetype valueStart = line.EqualsPos + 1;
        file.m_values[prefix + name] =
            ReadIniValue(data.sliced(valueStart, line.Start + line.Length - valueStart));
    }
    return file;
}

QByteArray TIniFile::Serialize() const
{
    // Sections in key order, the values without a section first, as QSettings writes them.
    std::map<QString, QByteArray> sections;
    for (const auto& [key, value] : m_values) {
        if (!value.Text && !KeepsToItsLine(value.Raw))
            continue;
        const qsizetype slash = key.indexOf(u'/');
        const QString section = slash < 0 ? QString() : key.left(slash);
        const QString name = slash < 0 ? key : key.mid(slash + 1);
        QByteArray& body = sections[section];
        body += WriteIniKey(name);
        body += '=';
        body += value.Text ? WriteIniText(*value.Text) : value.Raw;
        body += '\n';
    }
    QByteArray out;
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

void TIniFile::Merge(const TIniFile& other)
{
    for (const auto& [key, value] : other.m_values)
        m_values[key] = value;
}

} // namespace quavine
