#include "engine/tags/PhotoFacts.h"

#include "engine/names/Utf8.h"
#include "engine/tags/TagReader.h"

#include <cmath>
#include <string_view>

namespace quavine {
namespace {

const Exiv2::Exifdatum* FindExif(const Exiv2::ExifData& exif, const char* key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() || it->count() == 0 ? nullptr : &*it;
}

const Exiv2::Xmpdatum* FindXmp(const Exiv2::XmpData& xmp, const char* key)
{
    const auto it = xmp.findKey(Exiv2::XmpKey(key));
    return it == xmp.end() || it->count() == 0 ? nullptr : &*it;
}

std::string ExifText(const Exiv2::ExifData& exif, const char* key)
{
    const Exiv2::Exifdatum* datum = FindExif(exif, key);
    if (datum == nullptr)
        return {};
    std::string text = datum->toString();
    // An ASCII value ends at its first NUL; cameras pad with them.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    return TextAsUtf8(std::move(text));
}

std::string XmpText(const Exiv2::XmpData& xmp, const char* key)
{
    const Exiv2::Xmpdatum* datum = FindXmp(xmp, key);
    if (datum == nullptr)
        return {};
    // A list (an ISO written as a sequence, a language alternative) gives its first item.
    return datum->count() > 1 || datum->typeId() == Exiv2::langAlt ? datum->toString(0)
                                                                   : datum->toString();
}

std::optional<std::int64_t> NumberOf(const Exiv2::Metadatum* datum)
{
    if (datum == nullptr)
        return std::nullopt;
    const long value = datum->toLong(0);
    if (!datum->value().ok())
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

/// The value at `index` as a real number: a rational's quotient, nullopt for 0/0 and the like.
std::optional<double> RealOf(const Exiv2::Metadatum* datum, long index = 0)
{
    if (datum == nullptr || datum->count() <= index)
        return std::nullopt;
    double value = 0;
    if (datum->typeId() == Exiv2::unsignedRational || datum->typeId() == Exiv2::signedRational) {
        const Exiv2::Rational ratio = datum->toRational(index);
        if (ratio.second == 0)
            return std::nullopt;
        value = static_cast<double>(ratio.first) / ratio.second;
    } else {
        // XMP writes a rational as the text "10/1250".
        const std::string text = datum->toString(index);
        const std::size_t slash = text.find('/');
        try {
            if (slash == std::string::npos) {
                value = std::stod(text);
            } else {
                const double denominator = std::stod(text.substr(slash + 1));
                if (denominator == 0)
                    return std::nullopt;
                value = std::stod(text.substr(0, slash)) / denominator;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<double> ExifReal(const Exiv2::ExifData& exif, const char* key)
{
    return RealOf(FindExif(exif, key));
}

std::optional<double> XmpReal(const Exiv2::XmpData& xmp, const char* key)
{
    return RealOf(FindXmp(xmp, key));
}

/// Degrees, minutes and seconds of EXIF's GPS, signed by their reference ("S", "W").
std::optional<double> ExifDegrees(const Exiv2::ExifData& exif, const char* key, const char* refKey,
                                  char negative)
{
    const Exiv2::Exifdatum* datum = FindExif(exif, key);
    if (datum == nullptr || datum->count() < 1)
        return std::nullopt;
    double degrees = 0;
    double scale = 1;
    for (long i = 0; i < datum->count() && i < 3; ++i, scale *= 60) {
        const std::optional<double> part = RealOf(datum, i);
        if (!part)
            return std::nullopt;
        degrees += *part / scale;
    }
    const std::string ref = ExifText(exif, refKey);
    return !ref.empty() && ref[0] == negative ? -degrees : degrees;
}

/// XMP's GPS coordinate "48,51.5022N" or "48,51,30.13N".
std::optional<double> XmpDegrees(const Exiv2::XmpData& xmp, const char* key, char negative)
{
    std::string text = XmpText(xmp, key);
    if (text.size() < 2)
        return std::nullopt;
    const char ref = text.back();
    text.pop_back();
    double degrees = 0;
    double scale = 1;
    std::size_t pos = 0;
    try {
        while (pos <= text.size() && scale <= 3600) {
            const std::size_t comma = text.find(',', pos);
            degrees += std::stod(text.substr(pos, comma - pos)) / scale;
            if (comma == std::string::npos)
                break;
            pos = comma + 1;
            scale *= 60;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return ref == negative ? -degrees : degrees;
}

template <typename T>
void Fill(std::optional<T>& field, std::optional<T> value)
{
    if (!field)
        field = std::move(value);
}

void Fill(std::string& field, std::string value)
{
    if (field.empty())
        field = std::move(value);
}

/// A plain date of EXIF and its zone, from the matching offset tag.
bool ReadExifDate(const Exiv2::ExifData& exif, const char* key, const char* zoneKey,
                  TFileTags& tags)
{
    const std::optional<TZonedTime> date = ParseZonedTagDate(ExifText(exif, key));
    if (!date)
        return false;
    tags.Taken = date->Time;
    tags.TakenZone = ParseZoneOffset(ExifText(exif, zoneKey));
    return true;
}

} // namespace

std::string TextAsUtf8(std::string text)
{
    bool valid = true;
    for (std::size_t pos = 0; pos < text.size() && valid;) {
        const std::size_t length = CharLength(text, pos);
        valid = length > 1 || static_cast<unsigned char>(text[pos]) < 0x80;
        pos += length;
    }
    if (valid)
        return text;
    std::string converted;
    converted.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            converted += c;
        } else {
            converted += static_cast<char>(0xc0 | (byte >> 6));
            converted += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return converted;
}

void ReadPhotoFacts(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp, TFileTags& tags)
{
    if (!ReadExifDate(exif, "Exif.Photo.DateTimeOriginal", "Exif.Photo.OffsetTimeOriginal", tags))
        ReadExifDate(exif, "Exif.Photo.DateTimeDigitized", "Exif.Photo.OffsetTimeDigitized", tags);
    if (!tags.Taken) {
        for (const char* key :
             {"Xmp.exif.DateTimeOriginal", "Xmp.photoshop.DateCreated", "Xmp.xmp.CreateDate"}) {
            if (const std::optional<TZonedTime> date = ParseZonedTagDate(XmpText(xmp, key))) {
                tags.Taken = date->Time;
                tags.TakenZone = date->Zone;
                break;
            }
        }
    }
    Fill(tags.SubSec, ExifText(exif, "Exif.Photo.SubSecTimeOriginal"));
    Fill(tags.SubSec, ExifText(exif, "Exif.Photo.SubSecTimeDigitized"));
    Fill(tags.Camera, ExifText(exif, "Exif.Image.Model"));
    Fill(tags.Camera, XmpText(xmp, "Xmp.tiff.Model"));
    Fill(tags.Make, ExifText(exif, "Exif.Image.Make"));
    Fill(tags.Make, XmpText(xmp, "Xmp.tiff.Make"));
    Fill(tags.Lens, ExifText(exif, "Exif.Photo.LensModel"));
    Fill(tags.Lens, XmpText(xmp, "Xmp.exifEX.LensModel"));
    Fill(tags.Lens, XmpText(xmp, "Xmp.aux.Lens"));
    Fill(tags.Iso, NumberOf(FindExif(exif, "Exif.Photo.ISOSpeedRatings")));
    Fill(tags.Iso, NumberOf(FindXmp(xmp, "Xmp.exif.ISOSpeedRatings")));
    Fill(tags.Iso, NumberOf(FindXmp(xmp, "Xmp.exifEX.PhotographicSensitivity")));

    Fill(tags.Latitude,
         ExifDegrees(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", 'S'));
    Fill(tags.Latitude, XmpDegrees(xmp, "Xmp.exif.GPSLatitude", 'S'));
    Fill(tags.Longitude,
         ExifDegrees(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", 'W'));
    Fill(tags.Longitude, XmpDegrees(xmp, "Xmp.exif.GPSLongitude", 'W'));
    if (std::optional<double> altitude = ExifReal(exif, "Exif.GPSInfo.GPSAltitude")) {
        // The reference byte is 1 below sea level.
        const std::optional<std::int64_t> below =
            NumberOf(FindExif(exif, "Exif.GPSInfo.GPSAltitudeRef"));
        tags.Altitude = below == 1 ? -*altitude : *altitude;
    }
    Fill(tags.Altitude, XmpReal(xmp, "Xmp.exif.GPSAltitude"));

    Fill(tags.Focal, ExifReal(exif, "Exif.Photo.FocalLength"));
    Fill(tags.Focal, XmpReal(xmp, "Xmp.exif.FocalLength"));
    Fill(tags.Aperture, ExifReal(exif, "Exif.Photo.FNumber"));
    if (!tags.Aperture) {
        // APEX: the f-number is the square root of two to the power of the value.
        if (const std::optional<double> apex = ExifReal(exif, "Exif.Photo.ApertureValue"))
            tags.Aperture = std::pow(2.0, *apex / 2);
    }
    Fill(tags.Aperture, XmpReal(xmp, "Xmp.exif.FNumber"));
    Fill(tags.Shutter, ExifReal(exif, "Exif.Photo.ExposureTime"));
    if (!tags.Shutter) {
        if (const std::optional<double> apex = ExifReal(exif, "Exif.Photo.ShutterSpeedValue"))
            tags.Shutter = std::pow(2.0, -*apex);
    }
    Fill(tags.Shutter, XmpReal(xmp, "Xmp.exif.ExposureTime"));
    for (std::optional<double>* value : {&tags.Focal, &tags.Aperture, &tags.Shutter})
        if (*value && !(**value > 0 && std::isfinite(**value)))
            value->reset();
}

void ReadKeyedTags(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp,
                   const Exiv2::IptcData* iptc, const std::vector<std::string>& keys,
                   TFileTags& tags)
{
    for (const std::string& key : keys) {
        std::string value;
        try {
            // The keys' own constructors refuse a name the library does not know.
            if (key.rfind("Exif.", 0) == 0) {
                const auto it = exif.findKey(Exiv2::ExifKey(key));
                if (it != exif.end())
                    value = it->print(&exif);
            } else if (key.rfind("Xmp.", 0) == 0) {
                const auto it = xmp.findKey(Exiv2::XmpKey(key));
                if (it != xmp.end())
                    value = XmpText(xmp, key.c_str());
            } else if (key.rfind("Iptc.", 0) == 0 && iptc != nullptr) {
                const auto it = iptc->findKey(Exiv2::IptcKey(key));
                if (it != iptc->end())
                    value = it->print();
            }
        } catch (const std::exception&) {
            continue;
        }
        if (const std::size_t nul = value.find('\0'); nul != std::string::npos)
            value.resize(nul);
        if (!value.empty())
            tags.Keyed.emplace_back(key, TextAsUtf8(std::move(value)));
    }
}

void ReadClaimedSize(const Exiv2::ExifData& exif, TFileTags& tags)
{
    const auto positive = [](std::optional<std::int64_t> value) {
        return value && *value > 0 ? value : std::nullopt;
    };
    Fill(tags.Width, positive(NumberOf(FindExif(exif, "Exif.Photo.PixelXDimension"))));
    Fill(tags.Height, positive(NumberOf(FindExif(exif, "Exif.Photo.PixelYDimension"))));
}

} // namespace quavine
