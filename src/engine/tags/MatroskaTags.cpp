// Matroska and WebM read element by element: the segment's information and tracks, which muxers
// put before the media or, through the seek head, after it.

#include "engine/tags/MatroskaTags.h"

#include "engine/tags/TagReader.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace quavine {
namespace {

constexpr std::uint32_t EbmlId = 0x1A45DFA3;
constexpr std::uint32_t SegmentId = 0x18538067;
constexpr std::uint32_t SeekHeadId = 0x114D9B74;
constexpr std::uint32_t SeekId = 0x4DBB;
constexpr std::uint32_t SeekIdId = 0x53AB;
constexpr std::uint32_t SeekPositionId = 0x53AC;
constexpr std::uint32_t InfoId = 0x1549A966;
constexpr std::uint32_t TimecodeScaleId = 0x2AD7B1;
constexpr std::uint32_t DurationId = 0x4489;
constexpr std::uint32_t DateUtcId = 0x4461;
constexpr std::uint32_t TitleId = 0x7BA9;
constexpr std::uint32_t TracksId = 0x1654AE6B;
constexpr std::uint32_t TrackEntryId = 0xAE;
constexpr std::uint32_t TrackTypeId = 0x83;
constexpr std::uint32_t VideoId = 0xE0;
constexpr std::uint32_t PixelWidthId = 0xB0;
constexpr std::uint32_t PixelHeightId = 0xBA;
constexpr std::uint32_t ClusterId = 0x1F43B675;

// Bounds the calls of Next in one walk, at every depth and at the places a seek head names
// together, so that a file of countless tiny elements cannot keep the reader busy.
constexpr int MaxElements = 4096;
/// The most bytes of one element whose value is read: a title, a number, a seek head.
constexpr std::uint64_t MaxValue = 64 * 1024;
/// Matroska counts its dates in nanoseconds from the start of 2001, in UTC.
constexpr std::int64_t From1970To2001 = 978307200;
// Marks an EBML size whose value bits are all ones, such as the single byte 0xFF. No real size
// collides with it, since eight bytes carry at most 56 value bits.
constexpr std::uint64_t UnknownSize = ~0ULL;

struct TElement
{
    std::uint32_t Id = 0;
    std::uint64_t Content = 0; ///< where the content starts
    std::uint64_t End = 0;     ///< where it ends; the parent's end for a size not known
};

// One walk over one file: the element count, the sought positions and the information flag are not
// reset, so an object serves a single Run.
class TMatroskaWalk
{
public:
    TMatroskaWalk(TFileWindow& window, TFileTags& tags) : m_Window(window), m_Tags(tags) {}

    // True once the information element was met, even when the segment breaks off later; false is
    // reported by the caller as damage. Tags filled before a break stay.
    bool Run()
    {
        TElement header;
        if (!Next(0, m_Window.Size(), header) || header.Id != EbmlId)
            return false;
        TElement segment;
        if (!Next(header.End, m_Window.Size(), segment) || segment.Id != SegmentId)
            return false;
        // Seek positions count from here, not from the start of the file, so this must be set
        // before Segment meets a seek head.
        m_SegmentStart = segment.Content;
        if (!Segment(segment.Content, segment.End))
            return m_SawInfo;
        // What the seek head points at past the media: a muxer that wrote the information last.
        for (const std::uint64_t at : m_Sought) {
            TElement element;
            if (at < segment.End && Next(at, segment.End, element))
                Enter(element);
        }
        return m_SawInfo;
    }

private:
    /// A variable-length number of EBML at `offset`: its length in bytes, 0 when there is none.
    /// An identifier keeps its length marker, a size does not.
    std::size_t Number(std::uint64_t offset, std::uint64_t end, bool identifier,
                       std::uint64_t& value)
    {
        unsigned char bytes[8];
        if (offset >= end || m_Window.Read(offset, bytes, 1) != 1 || bytes[0] == 0)
            return 0;
        // The leading zero bits of the first byte give the length: 0x1A has three, so four bytes;
        // 0x40 has one, so two. A zero byte was refused above, which keeps the length within the
        // eight bytes of the buffer.
        const auto length = static_cast<std::size_t>(std::countl_zero(bytes[0])) + 1;
        if (length > (identifier ? 4U : 8U) || end - offset < length ||
            m_Window.Read(offset + 1, bytes + 1, length - 1) != length - 1)
            return 0;
        // For a size the mask strips the marker: 0x40 0x02 gives 0x40 & 0x3F = 0, then 0 << 8 | 2
        // = 2. An identifier keeps it, so 0x1A 0x45 0xDF 0xA3 equals EbmlId.
        value = identifier ? bytes[0] : bytes[0] & (0xFFU >> length);
        bool allOnes = value == (0xFFU >> length);
        for (std::size_t i = 1; i < length; ++i) {
            value = value << 8 | bytes[i];
            allOnes = allOnes && bytes[i] == 0xFF;
        }
        if (!identifier && allOnes)
            value = UnknownSize;
        return length;
    }

    /// The element at `offset` of a parent ending at `end`; false when it does not fit.
    bool Next(std::uint64_t offset, std::uint64_t end, TElement& element)
    {
        if (++m_Elements > MaxElements)
            return false;
        std::uint64_t id = 0;
        std::uint64_t size = 0;
        const std::size_t idLength = Number(offset, end, true, id);
        if (idLength == 0)
            return false;
        const std::size_t sizeLength = Number(offset + idLength, end, false, size);
        if (sizeLength == 0)
            return false;
        element.Id = static_cast<std::uint32_t>(id);
        element.Content = offset + idLength + sizeLength;
        if (size == UnknownSize) {
            element.End = end;
        } else {
            // Number has checked that both fields lie before `end`, so this subtraction cannot
            // wrap; adding an untested size to Content could.
            if (size > end - element.Content)
                return false;
            element.End = element.Content + size;
        }
        // Content lies at least two bytes past `offset`, so a loop that goes on at End moves
        // forward even over empty elements.
        return true;
    }

    std::vector<unsigned char> Value(const TElement& element)
    {
        const std::uint64_t length = std::min(element.End - element.Content, MaxValue);
        std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
        bytes.resize(m_Window.Read(element.Content, bytes.data(), bytes.size()));
        return bytes;
    }

    // Big-endian, one to eight bytes wide: 0x07 0x80 gives 1920. An empty or longer value is no
    // number.
    std::optional<std::uint64_t> Unsigned(const TElement& element)
    {
        const std::vector<unsigned char> bytes = Value(element);
        if (bytes.empty() || bytes.size() > 8)
            return std::nullopt;
        std::uint64_t value = 0;
        for (const unsigned char b : bytes)
            value = value << 8 | b;
        return value;
    }

    // Takes the four or eight bytes of a big-endian float. Gathering the bits in an integer first
    // makes the result independent of the machine's byte order. NaN, infinity and negative values
    // are refused, as Info takes the result for a duration.
    std::optional<double> Float(const TElement& element)
    {
        const std::vector<unsigned char> bytes = Value(element);
        std::uint64_t bits = 0;
        for (const unsigned char b : bytes)
            bits = bits << 8 | b;
        double value = 0;
        if (bytes.size() == 4)
            value = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        else if (bytes.size() == 8)
            value = std::bit_cast<double>(bits);
        else
            return std::nullopt;
        return std::isfinite(value) && value >= 0 ? std::optional<double>(value) : std::nullopt;
    }

    /// The segment's children up to the first cluster: the media are never walked.
    bool Segment(std::uint64_t offset, std::uint64_t end)
    {
        while (offset < end) {
            TElement element;
            if (!Next(offset, end, element))
                return false;
            if (element.Id == ClusterId)
                return true;
            Enter(element);
            if (element.End == end && element.Id != SeekHeadId && element.Id != InfoId &&
                element.Id != TracksId)
                return true; // a size not known, and not one of ours: nothing more is found
            offset = element.End;
        }
        return true;
    }

    // Serves both the children met in order and those found through the seek head, so one element
    // may come twice; Info and Track then keep what the first visit gave.
    void Enter(const TElement& element)
    {
        if (element.Id == InfoId)
            Info(element);
        else if (element.Id == TracksId)
            Children(element, [this](const TElement& entry) {
                if (entry.Id == TrackEntryId)
                    Track(entry);
            });
        else if (element.Id == SeekHeadId)
            SeekHead(element);
    }

    // Visits the direct children in file order. One that does not fit ends the visit silently, and
    // what the earlier ones gave is kept.
    template <typename TVisit>
    void Children(const TElement& parent, TVisit visit)
    {
        for (std::uint64_t offset = parent.Content; offset < parent.End;) {
            TElement child;
            if (!Next(offset, parent.End, child))
                return;
            visit(child);
            offset = child.End;
        }
    }

    void Info(const TElement& info)
    {
        if (m_SawInfo)
            return;
        m_SawInfo = true;
        // Nanoseconds per tick, one millisecond unless the file says otherwise. A scale of zero is
        // ignored, because it would turn the duration into zero.
        std::uint64_t scale = 1000000;
        std::optional<double> duration;
        Children(info, [&](const TElement& child) {
            if (child.Id == TimecodeScaleId) {
                if (const std::optional<std::uint64_t> value = Unsigned(child); value && *value > 0)
                    scale = *value;
            } else if (child.Id == DurationId) {
                duration = Float(child);
            } else if (child.Id == DateUtcId) {
                const std::optional<std::uint64_t> value = Unsigned(child);
                // Unsigned accepts shorter numbers, but a date is a signed count of exactly eight
                // bytes; with fewer, a negative one would lose its sign in the cast below.
                if (value && Value(child).size() == 8) {
                    // The cast comes before the division so that dates before 2001 stay negative:
                    // -86400000000000 gives -86400, then 978220800, the last day of 2000.
                    const std::int64_t seconds =
                        static_cast<std::int64_t>(*value) / 1000000000 + From1970To2001;
                    // Zero is a muxer that knew no date.
                    if (*value != 0 && seconds > 0) {
                        m_Tags.Taken = LocalWallTime(seconds);
                        m_Tags.TakenZone = LocalZoneAt(seconds);
                    }
                }
            } else if (child.Id == TitleId && m_Tags.Title.empty()) {
                const std::vector<unsigned char> bytes = Value(child);
                std::string text(bytes.begin(), bytes.end());
                // EBML strings may be padded with zero bytes, so the text ends at the first one.
                if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
                    text.resize(nul);
                m_Tags.Title = text;
            }
        });
        // Worked out after the children, as the scale may follow the duration. 90500 ticks make
        // 90500 ms at a scale of 1000000, and 9050 ms at 100000.
        if (duration) {
            const double milliseconds = *duration * static_cast<double>(scale) / 1e6;
            // The upper bound keeps llround within 64 bits; less than one millisecond counts as no
            // duration.
            if (milliseconds >= 1 && milliseconds < 1e15)
                m_Tags.DurationMs = static_cast<std::int64_t>(std::llround(milliseconds));
        }
    }

    void Track(const TElement& entry)
    {
        // Gathered first and judged after the loop, since the type may come after the dimensions.
        // A value that is missing or unreadable is 0 here and fails the test.
        std::uint64_t type = 0;
        std::uint64_t width = 0;
        std::uint64_t height = 0;
        Children(entry, [&](const TElement& child) {
            if (child.Id == TrackTypeId) {
                type = Unsigned(child).value_or(0);
            } else if (child.Id == VideoId) {
                Children(child, [&](const TElement& video) {
                    if (video.Id == PixelWidthId)
                        width = Unsigned(video).value_or(0);
                    else if (video.Id == PixelHeightId)
                        height = Unsigned(video).value_or(0);
                });
            }
        });
        // The first video track's size.
        if (type == 1 && width > 0 && height > 0 && width < (1U << 20) && height < (1U << 20) &&
            !m_Tags.Width) {
            m_Tags.Width = static_cast<std::int64_t>(width);
            m_Tags.Height = static_cast<std::int64_t>(height);
        }
    }

    void SeekHead(const TElement& head)
    {
        Children(head, [&](const TElement& seek) {
            if (seek.Id != SeekId)
                return;
            // The identifier is stored as content with its length marker, so read as a plain
            // number it equals the constants above. The two children may come in either order.
            std::uint64_t id = 0;
            std::optional<std::uint64_t> position;
            Children(seek, [&](const TElement& child) {
                if (child.Id == SeekIdId)
                    id = Unsigned(child).value_or(0);
                else if (child.Id == SeekPositionId)
                    position = Unsigned(child);
            });
            // Keeping the position below the file's size stops the sum from wrapping; Run still
            // tests the result against the segment's end. With the segment's content at 52,
            // position 4000 becomes offset 4052.
            if ((id == InfoId || id == TracksId) && position && m_Sought.size() < 8 &&
                *position < m_Window.Size())
                m_Sought.push_back(m_SegmentStart + *position);
        });
    }

    TFileWindow& m_Window;
    TFileTags& m_Tags;
    std::uint64_t m_SegmentStart = 0;
    std::vector<std::uint64_t> m_Sought;
    int m_Elements = 0;
    bool m_SawInfo = false;
};

} // namespace

// Judged by content alone. Other document types start with the same EBML identifier, hence the
// search for the type's name; it has no fixed offset, so a match anywhere in the first 64 bytes
// counts.
bool IsMatroska(TFileWindow& window)
{
    unsigned char head[64] = {};
    const std::size_t got = window.Read(0, head, sizeof head);
    if (got < 8 || head[0] != 0x1A || head[1] != 0x45 || head[2] != 0xDF || head[3] != 0xA3)
        return false;
    const std::string_view bytes(reinterpret_cast<const char*>(head), got);
    // The document type stands in the EBML header's first bytes.
    return bytes.find("matroska") != std::string_view::npos ||
           bytes.find("webm") != std::string_view::npos;
}

bool ReadMatroskaTags(TFileWindow& window, TFileTags& tags)
{
    return TMatroskaWalk(window, tags).Run();
}

} // namespace quavine
