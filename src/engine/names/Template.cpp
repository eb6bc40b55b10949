/*
 * Reads a name template once into a list of pieces, then turns it into a new base name for each
 * file. Parse splits the text at braces and at "|", and ParseChoice checks each choice against the
 * Fields table, so a bad format is reported before a name is made. Apply joins each piece's
 * literal to the first of its choices that yields a value, which Value draws from the tag read and
 * writes out as text. Refusals travel as plain integers: TagRefusalCode packs a field into one,
 * FallsThrough decides whether the next choice may be tried, and TagRefusalText turns it back into
 * words.
 */
#include "engine/names/Template.h"

#include "engine/names/NameText.h"
#include "engine/names/Utf8.h"
#include "engine/names/WallTime.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace quavine {
namespace {

/// What a field's format may be.
enum class TKind : std::uint8_t
{
    Text,     ///< a cut: ".40"
    Number,   ///< digits: "3"
    Date,     ///< strftime's letters, and a shift before them
    Duration, ///< its own letters
    Plain,    ///< none
};

struct TFieldInfo
{
    // ParseChoice reads a run of the letters a to z and looks for it here, so a word with a digit,
    // a capital or a hyphen could not be matched.
    std::string_view Word;
    TKind Kind;
    std::string_view Missing; ///< what the refusal says the file lacks
};

// In the order of TTagField.
constexpr std::array<TFieldInfo, TagFieldCount> Fields{{
    {"name", TKind::Text, ""},
    {"n", TKind::Number, ""},
    {"date", TKind::Date, "the file holds no date taken"},
    {"taken", TKind::Date, "the file holds no date taken"},
    {"modified", TKind::Date, ""},
    {"subsec", TKind::Text, "the file holds no sub-second of the date taken"},
    {"camera", TKind::Text, "the file has no camera model tag"},
    {"make", TKind::Text, "the file has no camera make tag"},
    {"lens", TKind::Text, "the file has no lens tag"},
    {"width", TKind::Number, "the file has no width tag"},
    {"height", TKind::Number, "the file has no height tag"},
    {"iso", TKind::Number, "the file has no ISO tag"},
    {"artist", TKind::Text, "the file has no artist tag"},
    {"albumartist", TKind::Text, "the file has no album artist tag"},
    {"album", TKind::Text, "the file has no album tag"},
    {"title", TKind::Text, "the file has no title tag"},
    {"track", TKind::Number, "the file has no track tag"},
    {"disc", TKind::Number, "the file has no disc tag"},
    {"year", TKind::Number, "the file has no year tag"},
    {"genre", TKind::Text, "the file has no genre tag"},
    {"focal", TKind::Plain, "the file has no focal length tag"},
    {"aperture", TKind::Plain, "the file has no aperture tag"},
    {"shutter", TKind::Plain, "the file has no exposure time tag"},
    {"lat", TKind::Plain, "the file holds no GPS position"},
    {"lon", TKind::Plain, "the file holds no GPS position"},
    {"alt", TKind::Plain, "the file holds no GPS altitude"},
    {"zone", TKind::Plain, "the file does not say the time zone of its date taken"},
    {"created", TKind::Date, "the file system keeps no creation date for the file"},
    {"accessed", TKind::Date, ""},
    {"duration", TKind::Duration, "the file holds no duration"},
    {"composer", TKind::Text, "the file has no composer tag"},
    {"tracks", TKind::Number, "the file has no total of tracks"},
    {"discs", TKind::Number, "the file has no total of discs"},
    {"bitrate", TKind::Number, "the file holds no bit rate"},
    {"tag", TKind::Text, "the file has no tag of that name"},
}};

// A refusal code is one of these bases plus the field's index. The bases stand 100 apart, so the
// two ranges stay distinct as long as there are at most 100 fields.
constexpr int MissingBase = TagsDamagedError + 100;
constexpr int NotTextBase = TagsDamagedError + 200;
constexpr std::int32_t MaxDigits = 20;
constexpr std::size_t MaxCut = 255;

// The enumerator is the index, without a check: an entry added to TTagField needs its row at the
// same place in Fields, or the words and kinds of the later fields shift.
const TFieldInfo& Info(TTagField field)
{
    return Fields[static_cast<std::size_t>(field)];
}

/// Fields the file's status gives, without its content being read.
bool FromStatus(TTagField field)
{
    return field == TTagField::tfModified || field == TTagField::tfCreated ||
           field == TTagField::tfAccessed;
}

bool IsBlank(char c)
{
    // ASCII blanks alone, whatever the locale. A byte of a longer UTF-8 character cannot match, so
    // trimming byte by byte does not split one.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/// The strftime letters a name may take: no time zone (the dates carry none), no tab or new line.
bool IsDateLetter(char c)
{
    // The modifiers E and O are not in the list, so "%Ey" is refused at its "E". Neither is "s",
    // the seconds since the epoch, which would depend on a time zone.
    static constexpr std::string_view Letters = "aAbBcCdDeFgGhHIjmMpPrRStTuUVwWxXyY%";
    return Letters.find(c) != std::string_view::npos;
}

/// A duration's letters: hours, minutes and seconds of the clock, and all of it in seconds.
bool IsDurationLetter(char c)
{
    return c == 'H' || c == 'M' || c == 'S' || c == 's' || c == '%';
}

/// A refusal that lets the next choice of a field be tried: the file lacks the value, or its
/// own content could not be read. An unread file, a refused opening and a reader that could not
/// start at all stop the name: none says anything of the file.
bool FallsThrough(int error)
{
    // The second test spans both ranges of TagRefusalCode: a missing value and one that is not
    // UTF-8 text are treated alike. The numbers between the ranges belong to no field.
    return (KeepsFileTimes(error) && error != TagsNoReaderError) ||
           (error >= MissingBase && error < NotTextBase + static_cast<int>(TagFieldCount));
}

std::string Padded(std::int64_t value, std::int32_t digits)
{
    // The sign is not counted in the width: -5 with 3 digits gives "-005". With 0 digits, the
    // default of a choice, nothing is padded, and a number longer than the width is kept whole.
    const bool negative = value < 0;
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart and
    // negating it as signed would overflow.
    const auto magnitude =
        negative ? 0U - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string text = std::to_string(magnitude);
    if (text.size() < static_cast<std::size_t>(digits))
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return negative ? "-" + text : text;
}

/// A number with at most `decimals` decimals, trailing zeros left out: "2.8", "50", "-12.5".
/// Written with a point whatever the locale, which printf would follow.
std::string Decimal(double value, int decimals)
{
    // The largest double has 309 digits before the point, so there is room for it with its sign,
    // the point and the few decimals asked for here.
    char text[400];
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc())
        return "0";
    std::string out(text, written.ptr);
    // Zeros are dropped only behind a point. Without this test "50", written with 0 decimals,
    // would shrink to "5".
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0')
            out.pop_back();
        if (out.back() == '.')
            out.pop_back();
    }
    // A small negative number rounds to zero but keeps its sign: -0.04 with one decimal is written
    // "-0.0", is trimmed to "-0" and ends as "0".
    return out == "-0" ? "0" : out;
}

/// An exposure time as photographers say it: "1_250" for 1/250 s (a name holds no "/"), "2.5".
std::string ShutterText(double seconds)
{
    // The bound lies a little above a quarter, so that 1/4 s still reads "1_4" when its stored
    // value is slightly too large. 0.004 gives 1 / 0.004 = 250, hence "1_250", while 0.3 goes on
    // to the decimal form, "0.3". The caller must pass a number above zero, since it is divided
    // by.
    if (seconds < 0.25001)
        return "1_" + Decimal(std::round(1 / seconds), 0);
    return Decimal(seconds, 1);
}

std::string FormatDuration(std::int64_t milliseconds, const std::string& format)
{
    // Parts of a second are cut off, not rounded: 3725900 ms is 3725 s, which "%H-%M-%S" writes as
    // "01-02-05".
    const std::int64_t total = milliseconds / 1000;
    std::string text;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            text += format[i];
            continue;
        }
        switch (format[++i]) {
        case 'H':
            // Hours do not wrap at a day: 90000 s gives "25".
            text += Padded(total / 3600, 2);
            break;
        case 'M':
            text += Padded(total / 60 % 60, 2);
            break;
        case 'S':
            text += Padded(total % 60, 2);
            break;
        case 's':
            text += std::to_string(total);
            break;
        // This is how "%%" becomes a single "%". ParseChoice lets no letter outside
        // IsDurationLetter reach this point.
        default:
            text += '%';
            break;
        }
    }
    return text;
}

} // namespace

std::string_view FieldWord(TTagField field)
{
    return Info(field).Word;
}

int TagRefusalCode(TTagField field, bool notText)
{
    // The inverse of the range tests in TagRefusalText: the field is found again by taking the
    // base away.
    return (notText ? NotTextBase : MissingBase) + static_cast<int>(field);
}

std::string TagRefusalText(int error)
{
    if (error == TagsDamagedError)
        return "the file's tags cannot be read";
    if (error == TagsUnreadError)
        return "the file's tags are still being read";
    if (error == TagsReaderStoppedError)
        return "the file's tags could not be read: the reader stopped on it";
    if (error == TagsTooLongError)
        return "the file's tags could not be read: the reading took too long";
    if (error == TagsNoReaderError)
        return "the file's tags could not be read: the tag reader could not be started";
    const auto field = [](int index) { return static_cast<std::size_t>(index); };
    // The upper bound keeps the index inside Fields. A code that fits neither range, such as an
    // errno, drops through to the empty text.
    if (error >= MissingBase && error < MissingBase + static_cast<int>(TagFieldCount))
        return std::string(Fields[field(error - MissingBase)].Missing);
    if (error >= NotTextBase && error < NotTextBase + static_cast<int>(TagFieldCount))
        return "the file's " + std::string(Fields[field(error - NotTextBase)].Word) +
               " tag is not UTF-8 text";
    return {};
}

std::string CleanValue(std::string_view value)
{
    // Blanks are trimmed before controls are replaced. The other way round, a new line at the end
    // of a tag would stay behind as "_" instead of going away.
    std::size_t first = 0;
    std::size_t last = value.size();
    while (first < last && IsBlank(value[first]))
        ++first;
    while (last > first && IsBlank(value[last - 1]))
        --last;
    const std::string_view kept = value.substr(first, last - first);
    std::string clean;
    clean.reserve(kept.size());
    for (std::size_t pos = 0; pos < kept.size();) {
        const auto byte = static_cast<unsigned char>(kept[pos]);
        // Stepping by whole characters makes a two-byte control one "_" and not two, and keeps a
        // continuation byte from being tested as a character of its own.
        const std::size_t length = CharLength(kept, pos);
        // The controls of Latin-1's upper half too: U+0080 to U+009F.
        const bool control =
            byte < 0x20 || byte == 0x7f || byte == '/' ||
            (length == 2 && byte == 0xc2 && static_cast<unsigned char>(kept[pos + 1]) < 0xa0);
        if (control)
            clean += '_';
        else
            clean.append(kept.substr(pos, length));
        pos += length;
    }
    return clean;
}

std::string_view CutText(std::string_view text, std::size_t count)
{
    // The count is in characters and the offset in bytes: cutting "été" to 2 characters keeps 3
    // bytes when each "é" takes two.
    return text.substr(0, ByteOffsetOfChar(text, count));
}

std::string FormatWallTime(const TWallTime& time, const std::string& format)
{
    // The tm structure counts years from 1900 and months from 0, so March 2024 is stored as 124
    // and 2.
    std::tm parts{};
    parts.tm_year = time.Year - 1900;
    parts.tm_mon = time.Month - 1;
    parts.tm_mday = time.Day;
    parts.tm_hour = time.Hour;
    parts.tm_min = time.Minute;
    parts.tm_sec = time.Second;
    // The day of the week and of the year, from the date itself: UTC has no gaps to fall into.
    std::tm normal = parts;
    // timegm may rewrite the structure it is given, so it works on a copy and the date and time to
    // be printed stay as they came.
    const std::time_t seconds = timegm(&normal);
    std::tm full{};
    // Only the two derived days are taken over. They serve letters such as "%a", "%j" and "%V",
    // which strftime does not work out from the date by itself.
    if (gmtime_r(&seconds, &full) != nullptr) {
        parts.tm_wday = full.tm_wday;
        parts.tm_yday = full.tm_yday;
    }
    // A format gives at most some dozens of bytes for each of its characters.
    for (std::size_t size = 256; size <= 64 * format.size() + 256; size *= 4) {
        // strftime returns 0 both when the buffer is too small and when the result really is
        // empty, as "%p" can be in some locales. So a 0 leads to a buffer four times larger until
        // the bound is reached, and then the empty text is accepted.
        std::string text(size, '\0');
        const std::size_t length = std::strftime(text.data(), size, format.c_str(), &parts);
        if (length > 0 || size >= 64 * format.size()) {
            text.resize(length);
            // A "/" would split the name into a path. "%D" brings some: "03/09/24" becomes
            // "03_09_24".
            for (char& c : text)
                if (c == '/')
                    c = '_';
            return text;
        }
    }
    return {};
}

TNameTemplate::TNameTemplate(std::string_view text)
{
    // In the body: the flags that Parse sets are members that stand after m_Error.
    m_Error = Parse(text);
}

// Reads one choice, without its braces or bars, in the order word, key, shift, format. The offset
// is the choice's byte position in the whole template, so that each fault points into the text as
// the user typed it. After a fault the choice may be half filled and must be dropped.
std::optional<TTemplateError> TNameTemplate::ParseChoice(std::string_view text, std::size_t offset,
                                                         TChoice& choice) const
{
    const auto fault = [offset](std::string_view message, std::size_t at) {
        return TTemplateError{std::string(message), offset + at};
    };
    // An empty word matches no field, so an empty choice ends as an unknown field too, which Parse
    // relies on.
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] >= 'a' && text[pos] <= 'z')
        ++pos;
    const std::string_view word = text.substr(0, pos);
    std::optional<TTagField> field;
    for (std::size_t i = 0; i < TagFieldCount; ++i)
        if (Fields[i].Word == word)
            field = static_cast<TTagField>(i);
    if (!field)
        return fault("an unknown field", 0);
    choice.Field = *field;
    const TKind kind = Info(*field).Kind;
    if (*field == TTagField::tfTag) {
        if (pos >= text.size() || text[pos] != ':')
            return fault("a tag field without its key", pos);
        const std::size_t start = ++pos;
        // The key runs to the next ":", so it may hold signs, digits and spaces. In
        // "{tag:KEY:.40}" the rest is then read as the format.
        while (pos < text.size() && text[pos] != ':')
            ++pos;
        choice.Key = std::string(text.substr(start, pos - start));
        if (choice.Key.empty())
            return fault("a tag field without its key", start);
    }
    // A "+" or "-" inside a tag's key is not seen here, as the key has already been passed over.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        if (kind != TKind::Date)
            return fault("a field that takes no time shift", pos);
        std::size_t length = 0;
        const std::optional<std::int64_t> shift = ParseTimeShift(text.substr(pos), length);
        if (!shift)
            return fault("a bad time shift", pos);
        choice.Shift = *shift;
        pos += length;
        // The shift must end the choice or be followed by a format. The fault is placed at the
        // sign, where the shift began.
        if (pos < text.size() && text[pos] != ':')
            return fault("a bad time shift", pos - length);
    }
    // Set before the early return, so that a bare "{taken}" has a format. A duration's is left
    // empty on purpose: Value then picks one by the length.
    if (kind == TKind::Date)
        choice.Format = "%Y-%m-%d";
    if (pos >= text.size())
        return std::nullopt;
    // Something other than a format follows the word, as in "name 2". It is reported at 0, not at
    // the odd character, because Parse takes a last choice as plain text only when the fault lies
    // at its start.
    if (text[pos] != ':')
        return fault("an unknown field", 0);
    const std::size_t argStart = pos + 1;
    const std::string_view arg = text.substr(argStart);
    switch (kind) {
    case TKind::Date:
    case TKind::Duration:
        if (arg.empty())
            return fault(kind == TKind::Date ? "an empty date format" : "an empty duration format",
                         argStart);
        for (std::size_t i = 0; i < arg.size(); ++i) {
            if (arg[i] != '%')
                continue;
            // A "%" as the last character has no letter and is refused too. The fault points at
            // the "%" itself.
            const bool known =
                i + 1 < arg.size() &&
                (kind == TKind::Date ? IsDateLetter(arg[i + 1]) : IsDurationLetter(arg[i + 1]));
            if (!known)
                return fault(kind == TKind::Date ? "a bad date format" : "a bad duration format",
                             argStart + i);
            // Passes over the letter, so that the second "%" of "%%" is not taken for the start of
            // another pair.
            ++i;
        }
        choice.Format = std::string(arg);
        return std::nullopt;
    case TKind::Number: {
        std::int32_t digits = 0;
        for (const char d : arg) {
            // Testing the sum before each step bounds it: it is at most 20 when multiplied, so it
            // cannot pass 209 and a long row of digits cannot overflow. Leading zeros are
            // accepted: "003" is 3.
            if (d < '0' || d > '9' || digits > MaxDigits)
                return fault("a bad number of digits", argStart);
            digits = digits * 10 + (d - '0');
        }
        // The loop tests the sum before a digit is added, so the last digit still needs this
        // check: "25" leaves the loop as 25 and is refused here.
        if (arg.empty() || digits < 1 || digits > MaxDigits)
            return fault("a bad number of digits", argStart);
        choice.Digits = digits;
        return std::nullopt;
    }
    case TKind::Text: {
        std::size_t cut = 0;
        bool bad = arg.size() < 2 || arg[0] != '.';
        for (std::size_t i = 1; i < arg.size() && !bad; ++i) {
            // The same bound as for digits: a cut above 255 stops the loop at the next character.
            // For ".40" the sum goes 4, 40. A character that is no digit spoils the sum, but the
            // flag then refuses the whole cut.
            bad = arg[i] < '0' || arg[i] > '9' || cut > MaxCut;
            cut = cut * 10 + static_cast<std::size_t>(arg[i] - '0');
        }
        if (bad || cut < 1 || cut > MaxCut)
            return fault("a bad cut (.40 keeps 40 characters)", argStart);
        choice.Cut = cut;
        return std::nullopt;
    }
    case TKind::Plain:
        break;
    }
    // Reached by the fields of kind Plain, once a ":" has been found behind them.
    return fault("a field that takes no format", pos);
}

// Stops at the first fault. Pieces, keys and flags gathered before it stay in the members, and
// Apply does not look at m_Error, so a caller has to check Error() first.
std::optional<TTemplateError> TNameTemplate::Parse(std::string_view text)
{
    // Positions are counted in bytes while parsing and become characters here, as TTemplateError
    // promises.
    const auto fault = [text](std::string_view message, std::size_t byte) {
        return TTemplateError{std::string(message), CharCount(text.substr(0, byte))};
    };
    TPiece piece;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        // Doubled braces are looked for before single ones, so "{{n}}" is the literal "{n}" and
        // not a field.
        if ((c == '{' || c == '}') && pos + 1 < text.size() && text[pos + 1] == c) {
            piece.Literal += c;
            pos += 2;
            continue;
        }
        if (c == '}')
            return fault("a brace closed that was not opened", pos);
        if (c != '{') {
            piece.Literal += c;
            ++pos;
            continue;
        }
        // The first "}" ends the field: doubling has no effect between braces, so neither a key
        // nor a format can hold one.
        const std::size_t close = text.find('}', pos + 1);
        if (close == std::string_view::npos)
            return fault("a brace not closed", pos);
        // The choices, split at each "|"; the last may be text.
        for (std::size_t start = pos + 1; start <= close;) {
            std::size_t end = text.find('|', start);
            // The bar found may belong to a later field, in which case this choice reaches to the
            // closing brace.
            if (end == std::string_view::npos || end > close)
                end = close;
            const std::string_view alternative = text.substr(start, end - start);
            TChoice choice;
            if (std::optional<TTemplateError> error = ParseChoice(alternative, start, choice)) {
                const bool last = end == close;
                // Text is accepted only as the last choice and behind at least one field, so
                // "{camra}" is still a fault while "{camera|unknown}" is not. A known field with a
                // bad format stays a fault as well. The message is compared word for word with the
                // one ParseChoice gives, so both must change together.
                if (!last || piece.Choices.empty() || error->Message != "an unknown field" ||
                    error->Offset != start)
                    return fault(error->Message, error->Offset);
                // This may be empty: "{camera|}" adds nothing to the name when the file has no
                // camera model.
                piece.Otherwise = std::string(alternative);
                break;
            }
            // The base name and the counter come from the caller, so a template of these two alone
            // needs nothing from the file. A field from the tags sets both flags, one from the
            // status just this one.
            m_NeedsStatus = m_NeedsStatus || (choice.Field != TTagField::tfName &&
                                              choice.Field != TTagField::tfCounter);
            m_NeedsTags =
                m_NeedsTags || (choice.Field != TTagField::tfName &&
                                choice.Field != TTagField::tfCounter && !FromStatus(choice.Field));
            if (choice.Field == TTagField::tfTag &&
                std::find(m_Keys.begin(), m_Keys.end(), choice.Key) == m_Keys.end())
                m_Keys.push_back(choice.Key);
            // The choice is moved from here, so the flags and keys above have to be worked out
            // first.
            piece.Choices.push_back(std::move(choice));
            start = end + 1;
        }
        m_Pieces.push_back(std::move(piece));
        piece = TPiece();
        pos = close + 1;
    }
    // Literal text behind the last field becomes a piece without choices, which Apply recognises
    // by its empty list.
    if (!piece.Literal.empty())
        m_Pieces.push_back(std::move(piece));
    return std::nullopt;
}

// The order of the tests matters: name and counter are answered before the state of the read is
// looked at, so they work even for a file that has not been read.
TTemplateValue TNameTemplate::Value(const TChoice& choice, std::string_view base,
                                    std::int64_t counter, const TTagRead& read) const
{
    const TFileTags& tags = read.Tags;
    const TTagField field = choice.Field;
    const auto text = [&choice, field](std::string_view value) -> TTemplateValue {
        // Checked first, because cleaning and cutting step through the text by characters and need
        // valid UTF-8.
        if (!IsUtf8(value))
            return TagRefusalCode(field, true);
        std::string clean = CleanValue(value);
        // The cut counts characters of the cleaned text, then drops a blank it may have laid bare:
        // "Blue Sky" cut to 5 is "Blue ", which becomes "Blue".
        if (choice.Cut > 0) {
            clean.resize(CutText(clean, choice.Cut).size());
            while (!clean.empty() && IsBlank(clean.back()))
                clean.pop_back();
        }
        // A tag of nothing but blanks counts as missing, so that the next choice gets its turn.
        if (clean.empty())
            return TagRefusalCode(field);
        return clean;
    };
    // The file's own name is passed on as it is, without cleaning, and even a cut leaves its
    // blanks alone.
    if (field == TTagField::tfName) {
        if (choice.Cut == 0)
            return std::string(base);
        return std::string(CutText(base, choice.Cut));
    }
    if (field == TTagField::tfCounter)
        return Padded(counter, choice.Digits);
    if (!read.Done)
        return TagsUnreadError;
    // A file that could not be opened has no times either; a damaged one still has them.
    if (read.Error != 0 && (!KeepsFileTimes(read.Error) || !FromStatus(field)))
        return read.Error;
    const int missing = TagRefusalCode(field);
    const auto number = [&](const std::optional<std::int64_t>& value) -> TTemplateValue {
        if (!value)
            return missing;
        return Padded(*value, choice.Digits);
    };
    const auto decimal = [&](const std::optional<double>& value, int decimals) -> TTemplateValue {
        if (!value)
            return missing;
        return Decimal(*value, decimals);
    };
    switch (field) {
    case TTagField::tfDate:
    case TTagField::tfTaken:
    case TTagField::tfModified:
    case TTagField::tfCreated:
    case TTagField::tfAccessed: {
        std::optional<TWallTime> time = field == TTagField::tfModified   ? tags.Modified
                                        : field == TTagField::tfCreated  ? tags.Created
                                        : field == TTagField::tfAccessed ? tags.Accessed
                                                                         : tags.Taken;
        // This is the difference between the two: "date" falls back on the time of modification,
        // "taken" is refused.
        if (!time && field == TTagField::tfDate)
            time = tags.Modified;
        if (!time)
            return missing;
        return FormatWallTime(choice.Shift != 0 ? ShiftWallTime(*time, choice.Shift) : *time,
                              choice.Format);
    }
    case TTagField::tfDuration: {
        if (!tags.DurationMs)
            return missing;
        // Hours appear from 3600000 ms on: 3599999 ms gives "59-59" and 3600000 ms "01-00-00". The
        // conditional makes a temporary string, whose life the const reference extends to the end
        // of this block.
        const std::string& format = !choice.Format.empty()            ? choice.Format
                                    : *tags.DurationMs >= 3600 * 1000 ? std::string("%H-%M-%S")
                                                                      : std::string("%M-%S");
        return FormatDuration(*tags.DurationMs, format);
    }
    case TTagField::tfZone:
        // A zone without a date taken is refused as well, as it would describe nothing.
        if (!tags.Taken || !tags.TakenZone)
            return missing;
        return ZoneText(*tags.TakenZone);
    case TTagField::tfWidth:
        return number(tags.Width);
    case TTagField::tfHeight:
        return number(tags.Height);
    case TTagField::tfIso:
        return number(tags.Iso);
    case TTagField::tfTrack:
        return number(tags.Track);
    case TTagField::tfTracks:
        return number(tags.Tracks);
    case TTagField::tfDisc:
        return number(tags.Disc);
    case TTagField::tfDiscs:
        return number(tags.Discs);
    case TTagField::tfYear:
        return number(tags.Year);
    case TTagField::tfBitrate:
        return number(tags.Bitrate);
    case TTagField::tfFocal:
        return decimal(tags.Focal, 1);
    case TTagField::tfAperture:
        return decimal(tags.Aperture, 1);
    case TTagField::tfShutter:
        // Written as "not above zero" so that a NaN is refused along with zero and negative times,
        // before ShutterText divides by it.
        if (!tags.Shutter || !(*tags.Shutter > 0))
            return missing;
        return ShutterText(*tags.Shutter);
    case TTagField::tfLatitude:
        return decimal(tags.Latitude, 6);
    case TTagField::tfLongitude:
        return decimal(tags.Longitude, 6);
    case TTagField::tfAltitude:
        return decimal(tags.Altitude, 1);
    case TTagField::tfSubSec:
        return text(tags.SubSec);
    case TTagField::tfCamera:
        return text(tags.Camera);
    case TTagField::tfMake:
        return text(tags.Make);
    case TTagField::tfLens:
        return text(tags.Lens);
    case TTagField::tfArtist:
        return text(tags.Artist);
    case TTagField::tfAlbumArtist:
        return text(tags.AlbumArtist);
    case TTagField::tfAlbum:
        return text(tags.Album);
    case TTagField::tfTitle:
        return text(tags.Title);
    case TTagField::tfGenre:
        return text(tags.Genre);
    case TTagField::tfComposer:
        return text(tags.Composer);
    case TTagField::tfTag:
        // When a key stands more than once, the first entry decides, even if its value is then
        // refused as blank or as not UTF-8.
        for (const auto& [key, value] : tags.Keyed)
            if (key == choice.Key)
                return text(value);
        return missing;
    // Both returned above. They are listed because the switch has no default, which lets the
    // compiler warn about a field that is not handled.
    case TTagField::tfName:
    case TTagField::tfCounter:
        break;
    }
    return missing;
}

TTemplateValue TNameTemplate::Apply(std::string_view base, std::int64_t counter,
                                    const TTagRead& read) const
{
    std::string name;
    for (const TPiece& piece : m_Pieces) {
        name += piece.Literal;
        if (piece.Choices.empty())
            continue;
        // Holds the first refusal: if "{camera|artist}" finds neither, the user is told of the
        // camera, the field asked for first.
        std::optional<int> refusal;
        std::optional<std::string> value;
        for (const TChoice& choice : piece.Choices) {
            TTemplateValue got = Value(choice, base, counter, read);
            if (std::string* text = std::get_if<std::string>(&got)) {
                // A value never makes a hidden file of a name the template does not begin
                // with a dot; the file's own name may, as it was one before.
                if (name.empty() && !text->empty() && text->front() == '.' &&
                    choice.Field != TTagField::tfName)
                    text->front() = '_';
                value = std::move(*text);
                break;
            }
            const int error = std::get<int>(got);
            // Such an error ends the whole name at once, even when later choices or a closing text
            // could have filled the place.
            if (!FallsThrough(error))
                return error;
            if (!refusal)
                refusal = error;
        }
        // The closing text skips the rule about a leading dot, since it is written in the template
        // itself.
        if (!value && piece.Otherwise)
            value = *piece.Otherwise;
        // The refusal is set here: the list of choices is not empty, and each one that gave no
        // value and did not return has left its code.
        if (!value)
            return *refusal;
        name += *value;
    }
    return name;
}

} // namespace quavine
