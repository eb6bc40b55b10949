// A PNG's "Creation Time", which its text chunks keep (exiv2 0.27 reads only its own keywords
// there). Writers put their text before the picture's data; the walk stops at the data, so a PNG
// costs the read of its first kilobytes.

#include "engine/names/WallTime.h"
#include "engine/tags/LibraryTags.h"
#include "engine/tags/TagReader.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace quavine {
namespace {

constexpr int MaxChunks = 256;
/// More than any date and its keyword take.
constexpr std::uint32_t MaxTextChunk = 1024;

std::uint32_t BigEndian32(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

/// The date of RFC 1123, as PNG's own book recommends it: "Sat, 02 Jun 2024 07:05:09 +0200".
std::optional<TZonedTime> ParseMailDate(std::string_view text)
{
    static constexpr std::array<std::string_view, 12> Months{
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (const std::size_t comma = text.find(','); comma != std::string_view::npos)
        text.remove_prefix(comma + 1);
    std::size_t pos = 0;
    const auto skipBlanks = [&] {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
    };
    const auto number = [&](std::int32_t& value, std::size_t most) {
        const std::size_t start = pos;
        value = 0;
        while (pos < text.size() && pos - start < most && text[pos] >= '0' && text[pos] <= '9')
            value = value * 10 + (text[pos++] - '0');
        return pos > start;
    };
    TWallTime time;
    skipBlanks();
    if (!number(time.Day, 2))
        return std::nullopt;
    skipBlanks();
    if (pos + 3 > text.size())
        return std::nullopt;
    time.Month = 0;
    for (std::size_t m = 0; m < Months.size(); ++m)
        if (text.substr(pos, 3) == Months[m])
            time.Month = static_cast<std::int32_t>(m) + 1;
    pos += 3;
    skipBlanks();
    if (time.Month == 0 || !number(time.Year, 4))
        return std::nullopt;
    skipBlanks();
    if (!number(time.Hour, 2) || pos >= text.size() || text[pos++] != ':' ||
        !number(time.Minute, 2))
        return std::nullopt;
    if (pos < text.size() && text[pos] == ':') {
        ++pos;
        if (!number(time.Second, 2))
            return std::nullopt;
    }
    if (time.Year == 0 || !IsRealWallTime(time))
        return std::nullopt;
    skipBlanks();
    const std::string_view zone = text.substr(pos);
    TZonedTime zoned{time, ParseZoneOffset(zone)};
    if (zone == "GMT" || zone == "UTC" || zone == "UT")
        zoned.Zone = 0;
    return zoned;
}

} // namespace

void ReadPngText(TFileWindow& window, TFileTags& tags)
{
    if (tags.Taken)
        return;
    std::uint64_t offset = 8;
    for (int chunk = 0; chunk < MaxChunks; ++chunk) {
        unsigned char header[8] = {};
        if (window.Read(offset, header, sizeof header) != sizeof header)
            return;
        const std::uint32_t length = BigEndian32(header);
        const std::string_view type(reinterpret_cast<const char*>(header + 4), 4);
        if (type == "IDAT" || type == "IEND" || length > 0x7fffffffU)
            return;
        if ((type == "tEXt" || type == "iTXt") && length <= MaxTextChunk) {
            std::string data(length, '\0');
            if (window.Read(offset + 8, reinterpret_cast<unsigned char*>(data.data()), length) !=
                length)
                return;
            const std::size_t nul = data.find('\0');
            if (nul != std::string::npos && data.compare(0, nul, "Creation Time") == 0) {
                std::string_view text = std::string_view(data).substr(nul + 1);
                if (type == "iTXt") {
                    // A compression flag and method, then a language and a translated keyword,
                    // each ended by a NUL; a compressed text is passed over.
                    if (text.size() < 2 || text[0] != '\0')
                        return;
                    text.remove_prefix(2);
                    for (int field = 0; field < 2; ++field) {
                        const std::size_t end = text.find('\0');
                        if (end == std::string_view::npos)
                            return;
                        text.remove_prefix(end + 1);
                    }
                }
                std::optional<TZonedTime> date = ParseZonedTagDate(text);
                if (!date)
                    date = ParseMailDate(text);
                if (date) {
                    tags.Taken = date->Time;
                    tags.TakenZone = date->Zone;
                }
                return;
            }
        }
        offset += 12ULL + length;
    }
}

} // namespace quavine
