// ISO media movies read box by box: only the headers are read on the way to the movie's own
// header, so media of gigabytes before it (or claimed by a lying box) cost nothing.

#include "engine/tags/MovieTags.h"

#include "engine/tags/TagReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace quavine {
namespace {

constexpr int MaxDepth = 8;
constexpr int MaxBoxes = 4096;
/// The most bytes read of one box whose content is wanted whole (a header, a tag's text).
constexpr std::uint64_t MaxPayload = 64 * 1024;
constexpr std::int64_t From1904To1970 = 2082844800;
/// The most keys of one metadata box that are kept.
constexpr std::uint32_t MaxKeys = 256;

std::uint32_t Big32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

std::uint64_t Big64(const unsigned char* p)
{
    return (std::uint64_t{Big32(p)} << 32) | Big32(p + 4);
}

bool TypeIs(const char* type, const char (&wanted)[5])
{
    return std::memcmp(type, wanted, 4) == 0;
}

struct TBox
{
    char Type[4];
    std::uint64_t Content; ///< where the content starts
    std::uint64_t End;
};

struct TTrack
{
    bool Video = false;
    std::int64_t Width = 0;
    std::int64_t Height = 0;
};

class TMovieWalk
{
public:
    TMovieWalk(TFileWindow& window, TFileTags& tags) : m_Window(window), m_Tags(tags) {}

    bool Run()
    {
        const bool whole = Walk(0, m_Window.Size(), 0);
        // A phone's own local date with its zone, before the header's UTC; the user data's day
        // where there is neither.
        std::optional<TZonedTime> date = ParseZonedTagDate(m_LocalDate);
        if (!date && !m_Tags.Taken)
            date = ParseZonedTagDate(m_Day);
        if (date) {
            m_Tags.Taken = date->Time;
            m_Tags.TakenZone = date->Zone;
        }
        return whole || m_SawHeader;
    }

private:
    /// The box at `offset` of a parent ending at `end`; false when it does not fit.
    bool Header(std::uint64_t offset, std::uint64_t end, TBox& box)
    {
        unsigned char bytes[16];
        if (end - offset < 8 || m_Window.Read(offset, bytes, 8) != 8)
            return false;
        std::uint64_t size = Big32(bytes);
        std::memcpy(box.Type, bytes + 4, 4);
        std::uint64_t header = 8;
        if (size == 1) {
            if (end - offset < 16 || m_Window.Read(offset + 8, bytes + 8, 8) != 8)
                return false;
            size = Big64(bytes + 8);
            header = 16;
        } else if (size == 0) {
            size = end - offset; // to the end of its parent
        }
        if (size < header || size > end - offset)
            return false;
        box.Content = offset + header;
        box.End = offset + size;
        return true;
    }

    std::vector<unsigned char> Payload(const TBox& box)
    {
        const std::uint64_t length = std::min(box.End - box.Content, MaxPayload);
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        bytes.resize(m_Window.Read(box.Content, bytes.data(), bytes.size()));
        return bytes;
    }

    /// The boxes from `offset` to `end`; false when one of them lies about its size.
    bool Walk(std::uint64_t offset, std::uint64_t end, int depth)
    {
        if (depth > MaxDepth)
            return false;
        while (offset < end) {
            TBox box{};
            if (++m_Boxes > MaxBoxes || !Header(offset, end, box))
                return false;
            if (!Enter(box, depth))
                return false;
            offset = box.End;
        }
        return true;
    }

    bool Enter(const TBox& box, int depth)
    {
        if (TypeIs(box.Type, "moov") || TypeIs(box.Type, "mdia") || TypeIs(box.Type, "minf") ||
            TypeIs(box.Type, "udta") || TypeIs(box.Type, "ilst"))
            return Walk(box.Content, box.End, depth + 1);
        if (TypeIs(box.Type, "trak")) {
            m_Track = TTrack{};
            const bool whole = Walk(box.Content, box.End, depth + 1);
            if (m_Track.Video && m_Track.Width > 0 && m_Track.Height > 0 && !m_Tags.Width) {
                m_Tags.Width = m_Track.Width;
                m_Tags.Height = m_Track.Height;
            }
            return whole;
        }
        if (TypeIs(box.Type, "meta"))
            return Meta(box, depth);
        if (TypeIs(box.Type, "keys")) {
            Keys(box);
            return true;
        }
        if (const std::uint32_t index = Big32(reinterpret_cast<const unsigned char*>(box.Type));
            index >= 1 && index <= m_Keys.size()) {
            KeyedItem(box, index);
            return true;
        }
        if (TypeIs(box.Type, "mvhd"))
            return MovieHeader(box);
        if (TypeIs(box.Type, "tkhd"))
            TrackHeader(box);
        else if (TypeIs(box.Type, "hdlr"))
            m_Track.Video = HandlerIs(box, "vide");
        else if (depth > 0 && static_cast<unsigned char>(box.Type[0]) == 0xa9)
            Text(box);
        return true;
    }

    /// ISO's meta box is a full box, QuickTime's is not: its first child follows at once.
    bool Meta(const TBox& box, int depth)
    {
        unsigned char bytes[8];
        if (m_Window.Read(box.Content, bytes, 8) != 8)
            return false;
        const bool full = !(Big32(bytes) >= 8 && std::memcmp(bytes + 4, "hdlr", 4) == 0);
        const std::uint64_t first = box.Content + (full ? 4 : 0);
        // The keys of QuickTime's metadata hold for the items of this meta box alone.
        m_Keys.clear();
        const bool whole = first <= box.End && Walk(first, box.End, depth + 1);
        m_Keys.clear();
        return whole;
    }

    /// QuickTime's keys: the names of the items that follow, numbered from 1.
    void Keys(const TBox& box)
    {
        const std::vector<unsigned char> bytes = Payload(box);
        if (bytes.size() < 8)
            return;
        const std::uint32_t count = Big32(bytes.data() + 4);
        std::size_t at = 8;
        for (std::uint32_t i = 0; i < count && i < MaxKeys && at + 8 <= bytes.size(); ++i) {
            const std::uint32_t size = Big32(bytes.data() + at);
            if (size < 8 || size > bytes.size() - at)
                break;
            m_Keys.emplace_back(reinterpret_cast<const char*>(bytes.data()) + at + 8, size - 8);
            at += size;
        }
    }

    /// An item named by a key: the phone's local date, make, model and place.
    void KeyedItem(const TBox& box, std::uint32_t index)
    {
        const std::vector<unsigned char> bytes = Payload(box);
        // A data box: its type (1 is UTF-8 text) and locale, then the value.
        if (bytes.size() < 16 || std::memcmp(bytes.data() + 4, "data", 4) != 0 ||
            Big32(bytes.data() + 8) != 1)
            return;
        const std::uint64_t size = std::min<std::uint64_t>(Big32(bytes.data()), bytes.size());
        if (size < 16)
            return;
        std::string text(reinterpret_cast<const char*>(bytes.data()) + 16, size - 16);
        if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
            text.resize(nul);
        const std::string& key = m_Keys[index - 1];
        if (key == "com.apple.quicktime.creationdate")
            m_LocalDate = text;
        else if (key == "com.apple.quicktime.make" && m_Tags.Make.empty())
            m_Tags.Make = text;
        else if (key == "com.apple.quicktime.model" && m_Tags.Camera.empty())
            m_Tags.Camera = text;
        else if (key == "com.apple.quicktime.location.ISO6709")
            Place(text);
    }

    /// A place of ISO 6709: "+48.8583+002.2945+035.000/", latitude, longitude and altitude.
    void Place(std::string_view text)
    {
        double values[3] = {0, 0, 0};
        int count = 0;
        std::size_t pos = 0;
        for (; count < 3 && pos < text.size() && (text[pos] == '+' || text[pos] == '-'); ++count) {
            const std::size_t start = pos++;
            while (pos < text.size() &&
                   ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '.'))
                ++pos;
            // from_chars takes no plus sign, and follows no locale.
            const std::size_t digits = start + (text[start] == '+' ? 1 : 0);
            const std::from_chars_result read =
                std::from_chars(text.data() + digits, text.data() + pos, values[count]);
            if (read.ec != std::errc() || read.ptr != text.data() + pos || pos - start < 2)
                return;
        }
        if (count < 2 || std::abs(values[0]) > 90 || std::abs(values[1]) > 180)
            return;
        m_Tags.Latitude = values[0];
        m_Tags.Longitude = values[1];
        if (count == 3)
            m_Tags.Altitude = values[2];
    }

    bool MovieHeader(const TBox& box)
    {
        const std::vector<unsigned char> bytes = Payload(box);
        if (bytes.size() < 20)
            return false;
        const bool wide = bytes[0] == 1;
        if (wide && bytes.size() < 32)
            return false;
        const std::uint64_t made = wide ? Big64(bytes.data() + 4) : Big32(bytes.data() + 4);
        m_SawHeader = true;
        // Seconds since 1904 in UTC; zero, and anything before 1970, is a camera without a clock.
        if (made > static_cast<std::uint64_t>(From1904To1970) &&
            made < static_cast<std::uint64_t>(From1904To1970) + (1ULL << 40)) {
            const auto unix = static_cast<std::int64_t>(made) - From1904To1970;
            m_Tags.Taken = LocalWallTime(unix);
            m_Tags.TakenZone = LocalZoneAt(unix);
        }
        // The length in units of the time scale; all ones is a length not known.
        const std::uint32_t scale = Big32(bytes.data() + (wide ? 20 : 12));
        const std::uint64_t length = wide ? Big64(bytes.data() + 24) : Big32(bytes.data() + 16);
        const std::uint64_t unknown = wide ? ~0ULL : 0xffffffffULL;
        if (scale > 0 && length > 0 && length != unknown && length / scale < (1ULL << 32))
            m_Tags.DurationMs =
                static_cast<std::int64_t>(length / scale * 1000 + length % scale * 1000 / scale);
        return true;
    }

    void TrackHeader(const TBox& box)
    {
        const std::vector<unsigned char> bytes = Payload(box);
        // Width and height are the last two words, in 16.16 fixed point.
        const std::size_t at = bytes.empty() ? 0 : bytes[0] == 1 ? 88 : 76;
        if (at == 0 || bytes.size() < at + 8)
            return;
        m_Track.Width = Big32(bytes.data() + at) >> 16;
        m_Track.Height = Big32(bytes.data() + at + 4) >> 16;
    }

    bool HandlerIs(const TBox& box, const char (&type)[5])
    {
        unsigned char bytes[12];
        return box.End - box.Content >= 12 && m_Window.Read(box.Content, bytes, 12) == 12 &&
               std::memcmp(bytes + 8, type, 4) == 0;
    }

    /// A text of the movie's user data: in a data box of the iTunes style (type 1, UTF-8), or in
    /// QuickTime's own (a length and a language before the text).
    void Text(const TBox& box)
    {
        const std::vector<unsigned char> bytes = Payload(box);
        std::string text;
        if (bytes.size() >= 16 && std::memcmp(bytes.data() + 4, "data", 4) == 0) {
            const std::uint64_t size = std::min<std::uint64_t>(Big32(bytes.data()), bytes.size());
            if (size >= 16 && Big32(bytes.data() + 8) == 1)
                text.assign(reinterpret_cast<const char*>(bytes.data()) + 16, size - 16);
        } else if (bytes.size() >= 4) {
            const std::size_t length =
                std::min<std::size_t>((std::size_t{bytes[0]} << 8) | bytes[1], bytes.size() - 4);
            text.assign(reinterpret_cast<const char*>(bytes.data()) + 4, length);
        }
        if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
            text.resize(nul);
        if (text.empty())
            return;
        const std::string_view type(box.Type + 1, 3);
        if (type == "day")
            m_Day = text;
        else if (type == "ART" && m_Tags.Artist.empty())
            m_Tags.Artist = text;
        else if (type == "nam" && m_Tags.Title.empty())
            m_Tags.Title = text;
        else if (type == "alb" && m_Tags.Album.empty())
            m_Tags.Album = text;
    }

    TFileWindow& m_Window;
    TFileTags& m_Tags;
    TTrack m_Track;
    std::string m_Day;
    std::string m_LocalDate;
    std::vector<std::string> m_Keys;
    int m_Boxes = 0;
    bool m_SawHeader = false;
};

std::string LowerExtension(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

} // namespace

bool IsIsoMovie(TFileWindow& window, const std::string& name)
{
    static constexpr std::array<const char*, 12> PictureBrands{"heic", "heix", "heim", "heis",
                                                               "hevc", "hevx", "mif1", "msf1",
                                                               "avif", "avis", "crx ", "jxl "};
    unsigned char box[12] = {};
    if (window.Read(0, box, sizeof box) != sizeof box)
        return false;
    if (std::memcmp(box + 4, "ftyp", 4) != 0) {
        // QuickTime files older than the file type box start with their media or their header.
        const std::string extension = LowerExtension(name);
        return (extension == "mov" || extension == "qt") &&
               (std::memcmp(box + 4, "moov", 4) == 0 || std::memcmp(box + 4, "mdat", 4) == 0 ||
                std::memcmp(box + 4, "wide", 4) == 0 || std::memcmp(box + 4, "free", 4) == 0);
    }
    return std::none_of(PictureBrands.begin(), PictureBrands.end(),
                        [&](const char* brand) { return std::memcmp(box + 8, brand, 4) == 0; });
}

bool ReadMovieTags(TFileWindow& window, TFileTags& tags)
{
    return TMovieWalk(window, tags).Run();
}

} // namespace quavine
