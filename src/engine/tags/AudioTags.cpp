// Audio through TagLib, fed from the file's descriptor by a read-only stream: TagLib picks the
// format from the name's extension and the content, never opening a path itself.

#include "engine/tags/LibraryTags.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <string_view>
#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tfile.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>

namespace quavine {
namespace {

// Serves TagLib's reads from the window and keeps its own position. The editing calls do nothing
// and readOnly() says so. Window and name are held by reference, so both must outlive the stream.
class TWindowStream final : public TagLib::IOStream
{
public:
    TWindowStream(TFileWindow& window, const std::string& name) : m_Window(window), m_Name(name) {}

    TagLib::FileName name() const override { return m_Name.c_str(); }

    TagLib::ByteVector readBlock(unsigned long length) override
    {
        // The request is cut to what is left before the block is allocated, so a huge length taken
        // from a damaged file costs no more memory than the file's size. At or past the end
        // nothing is left and the block is empty.
        const std::uint64_t left = m_Position < m_Window.Size() ? m_Window.Size() - m_Position : 0;
        const auto wanted = static_cast<unsigned int>(std::min<std::uint64_t>(length, left));
        TagLib::ByteVector block(wanted, 0);
        const std::size_t got =
            m_Window.Read(m_Position, reinterpret_cast<unsigned char*>(block.data()), wanted);
        // The window may deliver less than asked. Without the cut, the zeros the block was filled
        // with would pass for bytes of the file.
        block.resize(static_cast<unsigned int>(got));
        m_Position += got;
        return block;
    }

    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }

    void seek(long offset, Position from) override
    {
        const auto size = static_cast<long>(m_Window.Size());
        const long base = from == Beginning ? 0
                          : from == Current ? static_cast<long>(m_Position)
                                            : size;
        // An offset before the start is held at 0: in a file of 1000 bytes, -128 from the end
        // gives 872 and -2000 gives 0. A position past the end is kept, and readBlock then returns
        // nothing.
        m_Position = static_cast<std::uint64_t>(std::max(0L, base + offset));
    }

    void clear() override {}
    long tell() const override { return static_cast<long>(m_Position); }
    long length() override { return static_cast<long>(m_Window.Size()); }
    void truncate(long) override {}

private:
    TFileWindow& m_Window;
    const std::string& m_Name;
    std::uint64_t m_Position = 0;
};

/// A property's values, several of them joined as a list is written ("Queen, David Bowie").
std::string Property(const TagLib::PropertyMap& properties, const char* key)
{
    const auto it = properties.find(key);
    if (it == properties.end() || it->second.isEmpty())
        return {};
    std::string text;
    for (const TagLib::String& value : it->second) {
        const std::string item = value.to8Bit(true);
        if (item.empty())
            continue;
        if (!text.empty())
            text += ", ";
        text += item;
    }
    return text;
}

std::string FirstProperty(const TagLib::PropertyMap& properties,
                          std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (std::string text = Property(properties, key); !text.empty())
            return text;
    return {};
}

/// The leading number of "3/12" or "1980-05-01"; nullopt when there is none.
std::optional<std::int64_t> LeadingNumber(const std::string& text)
{
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    std::int64_t value = 0;
    std::size_t digits = 0;
    // Stops at the first non-digit, so "3/12" gives 3 and "1980-05-01" gives 1980. At most twelve
    // digits are taken, which keeps the value far inside 64 bits however long the text is.
    for (; pos < text.size() && digits < 12 && std::isdigit(static_cast<unsigned char>(text[pos]));
         ++pos, ++digits)
        value = value * 10 + (text[pos] - '0');
    if (digits == 0)
        return std::nullopt;
    return value;
}

/// The total of "3/12", or of a field of its own ("TRACKTOTAL").
std::optional<std::int64_t> TotalOf(const std::string& numbered, const std::string& total)
{
    if (const std::size_t slash = numbered.find('/'); slash != std::string::npos)
        if (std::optional<std::int64_t> value = LeadingNumber(numbered.substr(slash + 1)))
            return value;
    return LeadingNumber(total);
}

/// An MP3's tags together: ID3v2 first, then APE, then ID3v1 for what the others lack. TagLib
/// would give the first tag that is not empty alone.
TagLib::PropertyMap MergedProperties(TagLib::File& file)
{
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file);
    if (mpeg == nullptr)
        return file.properties();
    // Each tag's own properties(): through a pointer to the base class, TagLib 1 gives only the
    // few fields every tag has.
    TagLib::PropertyMap layers[3];
    if (mpeg->hasID3v2Tag())
        layers[0] = mpeg->ID3v2Tag()->properties();
    if (mpeg->hasAPETag())
        layers[1] = mpeg->APETag()->properties();
    if (mpeg->hasID3v1Tag())
        layers[2] = mpeg->ID3v1Tag()->properties();
    TagLib::PropertyMap merged;
    for (const TagLib::PropertyMap& properties : layers)
        for (const auto& [key, values] : properties)
            if (!merged.contains(key) || merged[key].isEmpty())
                merged.replace(key, values);
    return merged;
}

} // namespace

bool IsAudioName(const std::string& name)
{
    static constexpr std::array<std::string_view, 22> Extensions{
        "mp3", "mp2", "flac", "ogg", "oga",  "opus", "spx", "m4a", "m4b", "m4p", "aac",
        "wma", "asf", "wav",  "aif", "aiff", "aifc", "ape", "mpc", "wv",  "tta", "dsf"};
    const std::size_t dot = name.rfind('.');
    // A name whose only dot comes first, such as ".mp3", counts as having no extension. Otherwise
    // the last dot decides, in any letter case: "a.b.MP3" is audio.
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(Extensions.begin(), Extensions.end(), extension) != Extensions.end();
}

bool ReadAudioTags(TFileWindow& window, const std::string& name,
                   const std::vector<std::string>& keys, TFileTags& tags)
{
    try {
        TWindowStream stream(window, name);
        // The fast reading of the audio's length: a frame count where the stream has one, else
        // an estimate from the bit rate, never a scan of the stream.
        const TagLib::FileRef file(&stream, true, TagLib::AudioProperties::Fast);
        if (file.isNull())
            return true; // of no format TagLib knows: it holds no tags
        if (!file.file()->isValid())
            return false;
        const TagLib::PropertyMap properties = MergedProperties(*file.file());
        tags.Artist = Property(properties, "ARTIST");
        // Some players write the album artist with a blank.
        tags.AlbumArtist = FirstProperty(properties, {"ALBUMARTIST", "ALBUM ARTIST"});
        tags.Album = Property(properties, "ALBUM");
        tags.Title = Property(properties, "TITLE");
        tags.Genre = Property(properties, "GENRE");
        tags.Composer = Property(properties, "COMPOSER");
        const std::string track = Property(properties, "TRACKNUMBER");
        const std::string disc = Property(properties, "DISCNUMBER");
        tags.Track = LeadingNumber(track);
        tags.Tracks = TotalOf(track, FirstProperty(properties, {"TRACKTOTAL", "TOTALTRACKS"}));
        tags.Disc = LeadingNumber(disc);
        tags.Discs = TotalOf(disc, FirstProperty(properties, {"DISCTOTAL", "TOTALDISCS"}));
        tags.Year = LeadingNumber(Property(properties, "DATE"));
        for (const std::string& key : keys) {
            // Property names are upper case whatever the format writes.
            std::string upper = key;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (std::string value = Property(properties, upper.c_str()); !value.empty())
                tags.Keyed.emplace_back(key, std::move(value));
        }
        if (const TagLib::AudioProperties* audio = file.audioProperties()) {
            if (audio->lengthInMilliseconds() > 0)
                tags.DurationMs = audio->lengthInMilliseconds();
            if (audio->bitrate() > 0)
                tags.Bitrate = audio->bitrate();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace quavine
