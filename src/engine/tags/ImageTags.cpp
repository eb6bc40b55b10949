// Photos and videos through exiv2. Its image classes take their bytes from a BasicIo; ours reads
// the file's descriptor through a window, so a JPEG costs the read of its first kilobytes and no
// path ever reaches the library.

#include "engine/tags/LibraryTags.h"
#include "engine/tags/PhotoFacts.h"
#include "engine/tags/TagReader.h"

#include <cstdio>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quavine {
namespace {

/// The most a format that wants the whole file at once (TIFF and the raw formats built on it)
/// may take in memory.
constexpr std::uint64_t WholeFileLimit = 512ULL * 1024 * 1024;

class TWindowIo final : public Exiv2::BasicIo
{
public:
    TWindowIo(TFileWindow& window, std::string name) : m_Window(window), m_Name(std::move(name)) {}

    int open() override
    {
        m_Position = 0;
        m_Eof = false;
        return 0;
    }
    int close() override { return 0; }
    long write(const Exiv2::byte*, long) override { return 0; }
    long write(Exiv2::BasicIo&) override { return 0; }
    int putb(Exiv2::byte) override { return EOF; }

    Exiv2::DataBuf read(long count) override
    {
        Exiv2::DataBuf buffer(count);
        buffer.size_ = read(buffer.pData_, count);
        return buffer;
    }

    long read(Exiv2::byte* out, long count) override
    {
        if (count <= 0)
            return 0;
        const std::size_t got = m_Window.Read(m_Position, out, static_cast<std::size_t>(count));
        m_Position += got;
        if (got < static_cast<std::size_t>(count))
            m_Eof = true;
        return static_cast<long>(got);
    }

    int getb() override
    {
        Exiv2::byte b = 0;
        return read(&b, 1) == 1 ? b : EOF;
    }

    void transfer(Exiv2::BasicIo&) override { throw Exiv2::Error(Exiv2::kerFunctionNotSupported); }

    int seek(int64_t offset, Position from) override
    {
        const auto size = static_cast<int64_t>(m_Window.Size());
        const int64_t base = from == beg   ? 0
                             : from == cur ? static_cast<int64_t>(m_Position)
                                           : size;
        const int64_t target = base + offset;
        if (target < 0)
            return 1;
        m_Eof = target > size;
        if (m_Eof)
            return 1;
        m_Position = static_cast<std::uint64_t>(target);
        return 0;
    }
    Exiv2::byte* mmap(bool writeable) override
    {
        if (writeable || m_Window.Size() > WholeFileLimit)
            throw Exiv2::Error(Exiv2::kerCallFailed);
        m_Whole.resize(static_cast<std::size_t>(m_Window.Size()));
        if (m_Window.Read(0, m_Whole.data(), m_Whole.size()) != m_Whole.size())
            throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
        return m_Whole.data();
    }
    int munmap() override
    {
        m_Whole = {};
        return 0;
    }

    long tell() const override { return static_cast<long>(m_Position); }
    size_t size() const override { return static_cast<size_t>(m_Window.Size()); }
    bool isopen() const override { return true; }
    int error() const override { return m_Window.Error(); }
    bool eof() const override { return m_Eof; }
    // Only the library's messages use it: the file is never opened by it.
    std::string path() const override { return m_Name; }

private:
    TFileWindow& m_Window;
    std::string m_Name;
    std::uint64_t m_Position = 0;
    bool m_Eof = false;
    std::vector<Exiv2::byte> m_Whole;
};

/// A file exiv2 does not know: a song whose name has no extension to say so is tried as one, by
/// its content. Names that do have one are not: TagLib's search for an MP3's frames in a large
/// file of another kind could read all of it.
bool OfNoKnownType(TFileWindow& window, const std::string& name,
                   const std::vector<std::string>& keys, TFileTags& tags)
{
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size())
        return true; // it holds no tags
    return ReadAudioTags(window, name, keys, tags);
}

} // namespace

void PrepareImageTags()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The XMP parser keeps global state that two threads must not set up at once.
        Exiv2::XmpParser::initialize();
        // The library would print every complaint about a damaged file on the standard error.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::enableBMFF(true);
        // Before any thread reads: it loads libheif's plugins once.
        heif_init(nullptr);
    });
}

bool ReadImageTags(TFileWindow& window, const std::string& name,
                   const std::vector<std::string>& keys, TFileTags& tags)
{
    if (IsHeifPicture(window))
        return ReadHeifTags(window, keys, tags);
    Exiv2::BasicIo::AutoPtr io(new TWindowIo(window, name));
    int type = Exiv2::ImageType::none;
    try {
        // Some of the library's type tests throw on a short file that is no image at all.
        type = Exiv2::ImageFactory::getType(*io);
        if (type == Exiv2::ImageType::none)
            return OfNoKnownType(window, name, keys, tags);
    } catch (const std::exception&) {
        return OfNoKnownType(window, name, keys, tags);
    }
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (image.get() == nullptr)
            return true;
        image->readMetadata();
        // The picture's own size first: the EXIF block's claim outlives a resize.
        if (image->pixelWidth() > 0 && image->pixelHeight() > 0) {
            tags.Width = image->pixelWidth();
            tags.Height = image->pixelHeight();
        }
        ReadClaimedSize(image->exifData(), tags);
        ReadPhotoFacts(image->exifData(), image->xmpData(), tags);
        ReadKeyedTags(image->exifData(), image->xmpData(), &image->iptcData(), keys, tags);
        if (type == Exiv2::ImageType::png)
            ReadPngText(window, tags);
        return true;
    } catch (const std::exception&) {
        // Exiv2::AnyError and the standard library's own, such as a length the file lied about.
        return false;
    }
}

} // namespace quavine
