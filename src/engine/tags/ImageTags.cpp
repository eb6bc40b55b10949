// Photos and videos through exiv2. Its image classes take their bytes from a BasicIo; ours reads
// the file's descriptor through a window, so a JPEG costs the read of its first kilobytes and no
// path ever reaches the library.

#include "engine/tags/LibraryTags.h"
#include "engine/tags/TagReader.h"

#include <cstdio>
#include <cstring>
#include <exiv2/exiv2.hpp>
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

std::string ExifText(const Exiv2::ExifData& exif, const char* key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0)
        return {};
    std::string text = it->toString();
    // An ASCII value ends at its first NUL; cameras pad with them.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return text;
}

std::optional<std::int64_t> ExifNumber(const Exiv2::ExifData& exif, const char* key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it == exif.end() || it->count() == 0)
        return std::nullopt;
    const long value = it->toLong(0);
    if (!it->value().ok())
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::string XmpText(const Exiv2::XmpData& xmp, const char* key)
{
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it == xmp.end() || it->count() == 0)
        return {};
    return it->toString();
}

std::optional<TWallTime> TakenDate(const Exiv2::Image& image)
{
    const Exiv2::ExifData& exif = image.exifData();
    const Exiv2::XmpData& xmp = image.xmpData();
    for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized"})
        if (std::optional<TWallTime> date = ParseTagDate(ExifText(exif, key)))
            return date;
    for (const char* key :
         {"Xmp.exif.DateTimeOriginal", "Xmp.photoshop.DateCreated", "Xmp.xmp.CreateDate"})
        if (std::optional<TWallTime> date = ParseTagDate(XmpText(xmp, key)))
            return date;
    // QuickTime keeps seconds since 1904 in UTC.
    const auto utc = xmp.findKey(Exiv2::XmpKey("Xmp.video.DateUTC"));
    if (utc != xmp.end() && utc->count() > 0) {
        constexpr std::int64_t From1904To1970 = 2082844800;
        const std::int64_t seconds = utc->toLong(0);
        if (utc->value().ok() && seconds > From1904To1970)
            return LocalWallTime(seconds - From1904To1970);
    }
    return std::nullopt;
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
    });
}

bool ReadImageTags(TFileWindow& window, const std::string& name, TFileTags& tags)
{
    Exiv2::BasicIo::AutoPtr io(new TWindowIo(window, name));
    try {
        // Some of the library's type tests throw on a short file that is no image at all.
        const int type = Exiv2::ImageFactory::getType(*io);
        if (type == Exiv2::ImageType::none)
            return true; // of no type the library knows: it holds no tags
    } catch (const std::exception&) {
        return true;
    }
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (image.get() == nullptr)
            return true;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        tags.Taken = TakenDate(*image);
        tags.SubSec = ExifText(exif, "Exif.Photo.SubSecTimeOriginal");
        if (tags.SubSec.empty())
            tags.SubSec = ExifText(exif, "Exif.Photo.SubSecTimeDigitized");
        tags.Camera = ExifText(exif, "Exif.Image.Model");
        tags.Make = ExifText(exif, "Exif.Image.Make");
        tags.Lens = ExifText(exif, "Exif.Photo.LensModel");
        if (tags.Lens.empty())
            tags.Lens = XmpText(image->xmpData(), "Xmp.aux.Lens");
        tags.Width = ExifNumber(exif, "Exif.Photo.PixelXDimension");
        tags.Height = ExifNumber(exif, "Exif.Photo.PixelYDimension");
        if (!tags.Width && image->pixelWidth() > 0)
            tags.Width = image->pixelWidth();
        if (!tags.Height && image->pixelHeight() > 0)
            tags.Height = image->pixelHeight();
        tags.Iso = ExifNumber(exif, "Exif.Photo.ISOSpeedRatings");
        return true;
    } catch (const std::exception&) {
        // Exiv2::AnyError and the standard library's own, such as a length the file lied about.
        return false;
    }
}

} // namespace quavine
