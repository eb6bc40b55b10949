#include "engine/names/Template.h"

#include "engine/names/NameText.h"
#include "engine/names/Utf8.h"

#include <array>
#include <cerrno>
#include <ctime>

namespace quavine {
namespace {

struct TFieldInfo
{
    std::string_view Word;
    std::string_view Missing; ///< what the refusal says the file lacks
};

// In the order of TTagField.
constexpr std::array<TFieldInfo, TagFieldCount> Fields{{
    {"name", ""},
    {"n", ""},
    {"date", "the file holds no date taken"},
    {"taken", "the file holds no date taken"},
    {"modified", ""},
    {"subsec", "the file holds no sub-second of the date taken"},
    {"camera", "the file has no camera model tag"},
    {"make", "the file has no camera make tag"},
    {"lens", "the file has no lens tag"},
    {"width", "the file has no width tag"},
    {"height", "the file has no height tag"},
    {"iso", "the file has no ISO tag"},
    {"artist", "the file has no artist tag"},
    {"albumartist", "the file has no album artist tag"},
    {"album", "the file has no album tag"},
    {"title", "the file has no title tag"},
    {"track", "the file has no track tag"},
    {"disc", "the file has no disc tag"},
    {"year", "the file has no year tag"},
    {"genre", "the file has no genre tag"},
}};

constexpr int MissingBase = TagsDamagedError + 100;
constexpr int NotTextBase = TagsDamagedError + 200;
constexpr std::int32_t MaxDigits = 20;

bool IsDateField(TTagField field)
{
    return field == TTagField::tfDate || field == TTagField::tfTaken ||
           field == TTagField::tfModified;
}

bool TakesDigits(TTagField field)
{
    return field == TTagField::tfCounter || field == TTagField::tfTrack ||
           field == TTagField::tfDisc;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

/// The strftime letters a name may take: no time zone (the dates carry none), no tab or new line.
bool IsDateLetter(char c)
{
    static constexpr std::string_view Letters = "aAbBcCdDeFgGhHIjmMpPrRStTuUVwWxXyY%";
    return Letters.find(c) != std::string_view::npos;
}

std::string Padded(std::int64_t value, std::int32_t digits)
{
    const bool negative = value < 0;
    const auto magnitude =
        negative ? 0U - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string text = std::to_string(magnitude);
    if (text.size() < static_cast<std::size_t>(digits))
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return negative ? "-" + text : text;
}

} // namespace

std::string_view FieldWord(TTagField field)
{
    return Fields[static_cast<std::size_t>(field)].Word;
}

int TagRefusalCode(TTagField field, bool notText)
{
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
    if (error >= MissingBase && error < MissingBase + static_cast<int>(TagFieldCount))
        return std::string(Fields[field(error - MissingBase)].Missing);
    if (error >= NotTextBase && error < NotTextBase + static_cast<int>(TagFieldCount))
        return "the file's " + std::string(Fields[field(error - NotTextBase)].Word) +
               " tag is not UTF-8 text";
    return {};
}

std::string CleanValue(std::string_view value)
{
    std::size_t first = 0;
    std::size_t last = value.size();
    while (first < last && IsBlank(value[first]))
        ++first;
    while (last > first && IsBlank(value[last - 1]))
        --last;
    std::string clean(value.substr(first, last - first));
    for (char& c : clean)
        if (c == '/' || c == '\0')
            c = '_';
    return clean;
}

std::string FormatWallTime(const TWallTime& time, const std::string& format)
{
    std::tm parts{};
    parts.tm_year = time.Year - 1900;
    parts.tm_mon = time.Month - 1;
    parts.tm_mday = time.Day;
    parts.tm_hour = time.Hour;
    parts.tm_min = time.Minute;
    parts.tm_sec = time.Second;
    // The day of the week and of the year, from the date itself: UTC has no gaps to fall into.
    std::tm normal = parts;
    const std::time_t seconds = timegm(&normal);
    std::tm full{};
    if (gmtime_r(&seconds, &full) != nullptr) {
        parts.tm_wday = full.tm_wday;
        parts.tm_yday = full.tm_yday;
    }
    // A format gives at most some dozens of bytes for each of its characters.
    for (std::size_t size = 256; size <= 64 * format.size() + 256; size *= 4) {
        std::string text(size, '\0');
        const std::size_t length = std::strftime(text.data(), size, format.c_str(), &parts);
        if (length > 0 || size >= 64 * format.size()) {
            text.resize(length);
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

std::optional<TTemplateError> TNameTemplate::Parse(std::string_view text)
{
    const auto fault = [text](std::string_view message, std::size_t byte) {
        return TTemplateError{std::string(message), CharCount(text.substr(0, byte))};
    };
    TPiece piece;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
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
        const std::size_t close = text.find('}', pos + 1);
        if (close == std::string_view::npos)
            return fault("a brace not closed", pos);
        const std::string_view inside = text.substr(pos + 1, close - pos - 1);
        const std::size_t colon = inside.find(':');
        const std::string_view word = inside.substr(0, colon);
        std::optional<TTagField> field;
        for (std::size_t i = 0; i < TagFieldCount; ++i)
            if (Fields[i].Word == word)
                field = static_cast<TTagField>(i);
        if (!field)
            return fault("an unknown field", pos + 1);
        piece.Field = field;
        if (IsDateField(*field))
            piece.Format = "%Y-%m-%d";
        if (colon != std::string_view::npos) {
            const std::size_t argStart = pos + 2 + colon;
            const std::string_view arg = inside.substr(colon + 1);
            if (IsDateField(*field)) {
                if (arg.empty())
                    return fault("an empty date format", argStart);
                for (std::size_t i = 0; i < arg.size(); ++i) {
                    if (arg[i] != '%')
                        continue;
                    if (i + 1 >= arg.size() || !IsDateLetter(arg[i + 1]))
                        return fault("a bad date format", argStart + i);
                    ++i;
                }
                piece.Format = std::string(arg);
            } else if (TakesDigits(*field)) {
                std::int32_t digits = 0;
                for (const char d : arg) {
                    if (d < '0' || d > '9' || digits > MaxDigits)
                        return fault("a bad number of digits", argStart);
                    digits = digits * 10 + (d - '0');
                }
                if (arg.empty() || digits < 1 || digits > MaxDigits)
                    return fault("a bad number of digits", argStart);
                piece.Digits = digits;
            } else {
                return fault("a field that takes no format", argStart - 1);
            }
        }
        m_NeedsStatus =
            m_NeedsStatus || (*field != TTagField::tfName && *field != TTagField::tfCounter);
        m_NeedsTags = m_NeedsTags || (m_NeedsStatus && *field != TTagField::tfModified);
        m_Pieces.push_back(std::move(piece));
        piece = TPiece();
        pos = close + 1;
    }
    if (!piece.Literal.empty())
        m_Pieces.push_back(std::move(piece));
    return std::nullopt;
}

TTemplateValue TNameTemplate::Apply(std::string_view base, std::int64_t counter,
                                    const TTagRead& read) const
{
    const TFileTags& tags = read.Tags;
    std::string name;
    for (const TPiece& piece : m_Pieces) {
        name += piece.Literal;
        if (!piece.Field)
            continue;
        const TTagField field = *piece.Field;
        if (field == TTagField::tfName) {
            name += base;
            continue;
        }
        if (field == TTagField::tfCounter) {
            name += Padded(counter, piece.Digits);
            continue;
        }
        if (!read.Done)
            return TagsUnreadError;
        // A file that could not be opened has no times either; a damaged one still has them.
        if (read.Error != 0 && (!KeepsFileTimes(read.Error) || field != TTagField::tfModified))
            return read.Error;
        const auto missing = TagRefusalCode(field);
        if (IsDateField(field)) {
            std::optional<TWallTime> time =
                field == TTagField::tfModified ? tags.Modified : tags.Taken;
            if (!time && field == TTagField::tfDate)
                time = tags.Modified;
            if (!time)
                return missing;
            name += FormatWallTime(*time, piece.Format);
            continue;
        }
        std::optional<std::int64_t> number;
        const std::string* text = nullptr;
        switch (field) {
        case TTagField::tfWidth:
            number = tags.Width;
            break;
        case TTagField::tfHeight:
            number = tags.Height;
            break;
        case TTagField::tfIso:
            number = tags.Iso;
            break;
        case TTagField::tfTrack:
            number = tags.Track;
            break;
        case TTagField::tfDisc:
            number = tags.Disc;
            break;
        case TTagField::tfYear:
            number = tags.Year;
            break;
        case TTagField::tfSubSec:
            text = &tags.SubSec;
            break;
        case TTagField::tfCamera:
            text = &tags.Camera;
            break;
        case TTagField::tfMake:
            text = &tags.Make;
            break;
        case TTagField::tfLens:
            text = &tags.Lens;
            break;
        case TTagField::tfArtist:
            text = &tags.Artist;
            break;
        case TTagField::tfAlbumArtist:
            text = &tags.AlbumArtist;
            break;
        case TTagField::tfAlbum:
            text = &tags.Album;
            break;
        case TTagField::tfTitle:
            text = &tags.Title;
            break;
        default:
            text = &tags.Genre;
            break;
        }
        if (text == nullptr) {
            if (!number)
                return missing;
            name += Padded(*number, piece.Digits);
            continue;
        }
        if (!IsUtf8(*text))
            return TagRefusalCode(field, true);
        const std::string clean = CleanValue(*text);
        if (clean.empty())
            return missing;
        name += clean;
    }
    return name;
}

} // namespace quavine
