/*
 * Turns the EXIF, XMP and IPTC metadata that Exiv2 has already decoded into the fields of a
 * TFileTags. ReadPhotoFacts asks the sources of each fact in order of preference, EXIF before XMP,
 * and Fill keeps the first answer, so the order of its calls is the rule of precedence. The small
 * readers below it turn a tag that is absent or unreadable into an empty string or nullopt, which
 * lets the next source have its turn. ReadKeyedTags and ReadClaimedSize work on their own: one
 * appends the tags a caller names, the other takes the dimensions the EXIF block states.
 */
#include "engine/tags/PhotoFacts.h"

#include "engine/names/Utf8.h"
#include "engine/tags/TagReader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace quavine {
namespace {

using Exiv2::ExifKey;

/// The keys looked for, made once: making a key looks its name up in the library's tables, which
/// costs more than finding it in a photo's tags.
struct TKeys
{
    ExifKey DateTimeOriginal{"Exif.Photo.DateTimeOriginal"};
    ExifKey OffsetTimeOriginal{"Exif.Photo.OffsetTimeOriginal"};
    ExifKey DateTimeDigitized{"Exif.Photo.DateTimeDigitized"};
    ExifKey OffsetTimeDigitized{"Exif.Photo.OffsetTimeDigitized"};
    ExifKey SubSecOriginal{"Exif.Photo.SubSecTimeOriginal"};
    ExifKey SubSecDigitized{"Exif.Photo.SubSecTimeDigitized"};
    ExifKey Model{"Exif.Image.Model"};
    ExifKey Make{"Exif.Image.Make"};
    ExifKey LensModel{"Exif.Photo.LensModel"};
    ExifKey Iso{"Exif.Photo.ISOSpeedRatings"};
    ExifKey Latitude{"Exif.GPSInfo.GPSLatitude"};
    ExifKey LatitudeRef{"Exif.GPSInfo.GPSLatitudeRef"};
    ExifKey Longitude{"Exif.GPSInfo.GPSLongitude"};
    ExifKey LongitudeRef{"Exif.GPSInfo.GPSLongitudeRef"};
    ExifKey Altitude{"Exif.GPSInfo.GPSAltitude"};
    ExifKey AltitudeRef{"Exif.GPSInfo.GPSAltitudeRef"};
    ExifKey FocalLength{"Exif.Photo.FocalLength"};
    ExifKey FNumber{"Exif.Photo.FNumber"};
    ExifKey ApertureValue{"Exif.Photo.ApertureValue"};
    ExifKey ExposureTime{"Exif.Photo.ExposureTime"};
    ExifKey ShutterSpeedValue{"Exif.Photo.ShutterSpeedValue"};
    ExifKey PixelX{"Exif.Photo.PixelXDimension"};
    ExifKey PixelY{"Exif.Photo.PixelYDimension"};
};

/// The XMP tags looked for, found in one pass over the block: the library makes a tag's key as
/// text at every look, so a look-up of each would make them all many times.
enum TXmpTag : std::uint8_t
{
    // The values index both XmpNames and the table in TXmpFound, so a tag added here needs its
    // name at the same place there.
    xDateTimeOriginal,
    xDateCreated,
    xCreateDate,
    xModel,
    xMake,
    xLensModel,
    xLens,
    xIso,
    xSensitivity,
    xLatitude,
    xLongitude,
    xAltitude,
    xFocalLength,
    xFNumber,
    xExposureTime,
    // Not a tag but the size of both arrays, so it has to stay last.
    XmpTagCount
};

// In the order of TXmpTag. A name too few still compiles: the names after the gap move up one
// place and the last entry is left empty.
constexpr std::array<std::string_view, XmpTagCount> XmpNames{"Xmp.exif.DateTimeOriginal",
                                                             "Xmp.photoshop.DateCreated",
                                                             "Xmp.xmp.CreateDate",
                                                             "Xmp.tiff.Model",
                                                             "Xmp.tiff.Make",
                                                             "Xmp.exifEX.LensModel",
                                                             "Xmp.aux.Lens",
                                                             "Xmp.exif.ISOSpeedRatings",
                                                             "Xmp.exifEX.PhotographicSensitivity",
                                                             "Xmp.exif.GPSLatitude",
                                                             "Xmp.exif.GPSLongitude",
                                                             "Xmp.exif.GPSAltitude",
                                                             "Xmp.exif.FocalLength",
                                                             "Xmp.exif.FNumber",
                                                             "Xmp.exif.ExposureTime"};

// Holds pointers into the XMP block it was made from, so the block must outlive it and stay
// unchanged meanwhile.
class TXmpFound
{
public:
    explicit TXmpFound(const Exiv2::XmpData& xmp)
    {
        for (const Exiv2::Xmpdatum& datum : xmp) {
            // Passing over tags without a value means that whatever a look-up returns has a first
            // item to read.
            if (datum.count() == 0)
                continue;
            const std::string key = datum.key();
            // The first tag of a name wins; a repeated one does not replace it.
            for (std::size_t i = 0; i < XmpTagCount; ++i)
                if (m_Found[i] == nullptr && key == XmpNames[i])
                    m_Found[i] = &datum;
        }
    }
    // Null when the block has no such tag with a value, which XmpText, NumberOf and RealOf all
    // accept.
    const Exiv2::Xmpdatum* operator[](TXmpTag tag) const { return m_Found[tag]; }

private:
    std::array<const Exiv2::Xmpdatum*, XmpTagCount> m_Found{};
};

// The keys live until the program ends, so references to them may be kept, as the lambdas of
// ReadPhotoFacts do.
const TKeys& Keys()
{
    // Made on the first reading, after the library was readied.
    static const TKeys keys;
    return keys;
}

// The first tag of this key, or null when it is absent or has no components. The pointer leads
// into `exif` and holds only while that is unchanged.
const Exiv2::Exifdatum* FindExif(const Exiv2::ExifData& exif, const ExifKey& key)
{
    if (exif.empty())
        return nullptr;
    const auto it = exif.findKey(key);
    return it == exif.end() || it->count() == 0 ? nullptr : &*it;
}

std::string ExifText(const Exiv2::ExifData& exif, const ExifKey& key)
{
    const Exiv2::Exifdatum* datum = FindExif(exif, key);
    if (datum == nullptr)
        return {};
    std::string text = datum->toString();
    // An ASCII value ends at its first NUL; cameras pad with them.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
        text.resize(nul);
    // Converted only after the cut, so stray bytes behind the NUL cannot make valid UTF-8 look
    // like another encoding.
    return TextAsUtf8(std::move(text));
}

std::string XmpText(const Exiv2::Xmpdatum* datum)
{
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
    // The conversion comes before the look at ok(), which reports on the latest conversion.
    const long value = datum->toLong(0);
    if (!datum->value().ok())
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

/// A number written with a point, whatever the locale (std::stod would follow it).
std::optional<double> ParseReal(std::string_view text)
{
    // from_chars skips no blanks and takes no plus sign, so both are removed first.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    // Only the start has to be a number, and what follows it is ignored: "35 mm" gives 35.
    const std::from_chars_result read =
        std::from_chars(text.data(), text.data() + text.size(), value);
    if (read.ec != std::errc() || read.ptr == text.data())
        return std::nullopt;
    return value;
}

/// The value at `index` as a real number: a rational's quotient, nullopt for 0/0 and the like.
std::optional<double> RealOf(const Exiv2::Metadatum* datum, long index = 0)
{
    // Callers may pass a tag that was not found, or an index past its last value; both give
    // nullopt.
    if (datum == nullptr || datum->count() <= index)
        return std::nullopt;
    double value = 0;
    if (datum->typeId() == Exiv2::unsignedRational || datum->typeId() == Exiv2::signedRational) {
        const Exiv2::Rational ratio = datum->toRational(index);
        if (ratio.second == 0)
            return std::nullopt;
        // The cast comes before the division, or 28/10 would be 2 instead of 2.8.
        value = static_cast<double>(ratio.first) / ratio.second;
    } else {
        // XMP writes a rational as the text "10/1250".
        const std::string text = datum->toString(index);
        const std::size_t slash = text.find('/');
        // Without a slash, `slash` is npos and substr takes the whole text. "10/1250" is split
        // into 10 and 1250 and gives 0.008.
        const std::optional<double> numerator = ParseReal(std::string_view(text).substr(0, slash));
        if (!numerator)
            return std::nullopt;
        value = *numerator;
        if (slash != std::string::npos) {
            const std::optional<double> denominator =
                ParseReal(std::string_view(text).substr(slash + 1));
            if (!denominator || *denominator == 0)
                return std::nullopt;
            value /= *denominator;
        }
    }
    // from_chars also reads "inf" and "nan", and a quotient can overflow; neither leaves here as a
    // value.
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::optional<double> ExifReal(const Exiv2::ExifData& exif, const ExifKey& key)
{
    return RealOf(FindExif(exif, key));
}

/// Degrees, minutes and seconds of EXIF's GPS, signed by their reference ("S", "W").
std::optional<double> ExifDegrees(const Exiv2::ExifData& exif, const ExifKey& key,
                                  const ExifKey& refKey, char negative)
{
    const Exiv2::Exifdatum* datum = FindExif(exif, key);
    if (datum == nullptr || datum->count() < 1)
        return std::nullopt;
    double degrees = 0;
    double scale = 1;
    // The scale runs 1, 60, 3600: 48/1, 51/1 and 3013/100 give 48 + 0.85 + 0.00837 = 48.85837.
    // Fewer than three parts are accepted, further ones are ignored.
    for (long i = 0; i < datum->count() && i < 3; ++i, scale *= 60) {
        const std::optional<double> part = RealOf(datum, i);
        // One unreadable part voids the coordinate, as a sum without it would be a different
        // place.
        if (!part)
            return std::nullopt;
        degrees += *part / scale;
    }
    const std::string ref = ExifText(exif, refKey);
    // A missing reference leaves the value positive.
    return !ref.empty() && ref[0] == negative ? -degrees : degrees;
}

/// XMP's GPS coordinate "48,51.5022N" or "48,51,30.13N".
std::optional<double> XmpDegrees(const Exiv2::Xmpdatum* datum, char negative)
{
    std::string text = XmpText(datum);
    // The shortest text that can hold a number and its letter.
    if (text.size() < 2)
        return std::nullopt;
    const char ref = text.back();
    text.pop_back();
    double degrees = 0;
    double scale = 1;
    std::size_t pos = 0;
    // The scale ends the loop after degrees, minutes and seconds. In "48,51.5022N" the second part
    // is the last and gives 48 + 51.5022 / 60 = 48.85837.
    while (pos <= text.size() && scale <= 3600) {
        const std::size_t comma = text.find(',', pos);
        const std::optional<double> part =
            ParseReal(std::string_view(text).substr(pos, comma - pos));
        if (!part)
            return std::nullopt;
        degrees += *part / scale;
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
        scale *= 60;
    }
    return ref == negative ? -degrees : degrees;
}

/// Sets a field the file has not given yet from `value()`, asked only then.
template <typename T, typename TValue>
void Fill(std::optional<T>& field, TValue value)
{
    // A `value()` that returns nullopt leaves the field open for the next call.
    if (!field)
        field = value();
}

// The same for text, where an empty string stands for a field not given.
template <typename TValue>
void Fill(std::string& field, TValue value)
{
    if (field.empty())
        field = value();
}

/// A plain date of EXIF and its zone, from the matching offset tag.
bool ReadExifDate(const Exiv2::ExifData& exif, const ExifKey& key, const ExifKey& zoneKey,
                  TFileTags& tags)
{
    const std::optional<TZonedTime> date = ParseZonedTagDate(ExifText(exif, key));
    // Nothing has been written at this point, so the caller can go on to another date tag.
    if (!date)
        return false;
    // Unlike Fill this replaces a date already set, and the zone with it, so the two stay a pair
    // from the same source. The zone comes from the offset tag alone, not from the date's own
    // text.
    tags.Taken = date->Time;
    tags.TakenZone = ParseZoneOffset(ExifText(exif, zoneKey));
    return true;
}

} // namespace

// Returns valid UTF-8 as it is and reads anything else as Latin-1. The text is judged as a whole:
// one byte that fails has every byte converted.
std::string TextAsUtf8(std::string text)
{
    bool valid = true;
    for (std::size_t pos = 0; pos < text.size() && valid;) {
        const std::size_t length = CharLength(text, pos);
        // A length of one is accepted for ASCII only; a higher byte standing alone ends the loop
        // as not UTF-8.
        valid = length > 1 || static_cast<unsigned char>(text[pos]) < 0x80;
        pos += length;
    }
    if (valid)
        return text;
    std::string converted;
    // A Latin-1 byte becomes at most two bytes, so this never has to grow.
    converted.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            converted += c;
        } else {
            // The top two bits go into the first byte and the low six into the second: 0xe9
            // becomes 0xc3 0xa9.
            converted += static_cast<char>(0xc0 | (byte >> 6));
            converted += static_cast<char>(0x80 | (byte & 0x3f));
        }
    }
    return converted;
}

void ReadPhotoFacts(const Exiv2::ExifData& exif, const Exiv2::XmpData& xmp, TFileTags& tags)
{
    const TKeys& k = Keys();
    // These helpers return the reader that Fill calls only if the field is still open. The key may
    // be held by reference because it belongs to the static Keys().
    const auto exifText = [&exif](const ExifKey& key) {
        return [&] { return ExifText(exif, key); };
    };
    const TXmpFound found(xmp);
    // The tag is copied into the inner lambda, as the parameter is gone by the time Fill calls it.
    const auto xmpText = [&found](TXmpTag tag) {
        return [&found, tag] { return XmpText(found[tag]); };
    };
    const auto exifNumber = [&exif](const ExifKey& key) {
        return [&] { return NumberOf(FindExif(exif, key)); };
    };
    const auto xmpNumber = [&found](TXmpTag tag) {
        return [&found, tag] { return NumberOf(found[tag]); };
    };
    const auto exifReal = [&exif](const ExifKey& key) {
        return [&] { return ExifReal(exif, key); };
    };
    const auto xmpReal = [&found](TXmpTag tag) {
        return [&found, tag] { return RealOf(found[tag]); };
    };

    if (!ReadExifDate(exif, k.DateTimeOriginal, k.OffsetTimeOriginal, tags))
        ReadExifDate(exif, k.DateTimeDigitized, k.OffsetTimeDigitized, tags);
    // XMP dates are tried only while no date is set, including one the caller brought along. Their
    // zone is the one written in the date text itself.
    if (!tags.Taken) {
        for (const TXmpTag tag : {xDateTimeOriginal, xDateCreated, xCreateDate}) {
            if (const std::optional<TZonedTime> date = ParseZonedTagDate(XmpText(found[tag]))) {
                tags.Taken = date->Time;
                tags.TakenZone = date->Zone;
                break;
            }
        }
    }
    Fill(tags.SubSec, exifText(k.SubSecOriginal));
    Fill(tags.SubSec, exifText(k.SubSecDigitized));
    Fill(tags.Camera, exifText(k.Model));
    Fill(tags.Camera, xmpText(xModel));
    Fill(tags.Make, exifText(k.Make));
    Fill(tags.Make, xmpText(xMake));
    Fill(tags.Lens, exifText(k.LensModel));
    Fill(tags.Lens, xmpText(xLensModel));
    Fill(tags.Lens, xmpText(xLens));
    Fill(tags.Iso, exifNumber(k.Iso));
    Fill(tags.Iso, xmpNumber(xIso));
    Fill(tags.Iso, xmpNumber(xSensitivity));

    Fill(tags.Latitude, [&] { return ExifDegrees(exif, k.Latitude, k.LatitudeRef, 'S'); });
    Fill(tags.Latitude, [&] { return XmpDegrees(found[xLatitude], 'S'); });
    Fill(tags.Longitude, [&] { return ExifDegrees(exif, k.Longitude, k.LongitudeRef, 'W'); });
    Fill(tags.Longitude, [&] { return XmpDegrees(found[xLongitude], 'W'); });
    // Set directly and not through Fill, since the sign needs a second tag; an EXIF altitude
    // therefore replaces one already there.
    if (std::optional<double> altitude = ExifReal(exif, k.Altitude)) {
        // The reference byte is 1 below sea level.
        const std::optional<std::int64_t> below = NumberOf(FindExif(exif, k.AltitudeRef));
        // A missing reference is nullopt, which is not equal to 1, so the altitude stays positive.
        tags.Altitude = below == 1 ? -*altitude : *altitude;
    }
    Fill(tags.Altitude, xmpReal(xAltitude));

    Fill(tags.Focal, exifReal(k.FocalLength));
    Fill(tags.Focal, xmpReal(xFocalLength));
    Fill(tags.Aperture, exifReal(k.FNumber));
    // APEX: the f-number is the square root of two to the power of the value.
    Fill(tags.Aperture, [&]() -> std::optional<double> {
        // A value of 4 gives 2^(4/2), which is f/4.
        const std::optional<double> apex = ExifReal(exif, k.ApertureValue);
        return apex ? std::optional<double>(std::pow(2.0, *apex / 2)) : std::nullopt;
    });
    Fill(tags.Aperture, xmpReal(xFNumber));
    Fill(tags.Shutter, exifReal(k.ExposureTime));
    Fill(tags.Shutter, [&]() -> std::optional<double> {
        // APEX counts shutter speed in halvings of a second, hence the minus: 7 gives 2^-7, or
        // 1/128 s.
        const std::optional<double> apex = ExifReal(exif, k.ShutterSpeedValue);
        return apex ? std::optional<double>(std::pow(2.0, -*apex)) : std::nullopt;
    });
    Fill(tags.Shutter, xmpReal(xExposureTime));
    // Runs after the last source, so it covers them all. Zero, negative values and the infinity
    // that pow returns for an extreme APEX value leave the field empty.
    for (std::optional<double>* value : {&tags.Focal, &tags.Aperture, &tags.Shutter})
        if (*value && !(**value > 0 && std::isfinite(**value)))
            value->reset();
}

// Appends the named tags to `tags.Keyed` in the order of `keys`, leaving out those that are
// absent, empty or unknown. The prefix of a name picks the block it is looked up in; `iptc` may be
// null, and its keys are then passed over.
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
                // A tag without values is left out here, as XmpText may ask for its first item.
                if (it != xmp.end() && it->count() > 0)
                    value = XmpText(&*it);
            } else if (key.rfind("Iptc.", 0) == 0 && iptc != nullptr) {
                const auto it = iptc->findKey(Exiv2::IptcKey(key));
                if (it != iptc->end())
                    value = it->print();
            }
        } catch (const std::exception&) {
            // A refused name costs only its own entry; the remaining keys are still read.
            continue;
        }
        if (const std::size_t nul = value.find('\0'); nul != std::string::npos)
            value.resize(nul);
        if (!value.empty())
            tags.Keyed.emplace_back(key, TextAsUtf8(std::move(value)));
    }
}

// Fills in only a dimension that is still unset, so a size put there before the call stays. Width
// and height are decided separately.
void ReadClaimedSize(const Exiv2::ExifData& exif, TFileTags& tags)
{
    // A stated zero or negative size counts as not given.
    const auto positive = [](std::optional<std::int64_t> value) {
        return value && *value > 0 ? value : std::nullopt;
    };
    Fill(tags.Width, [&] { return positive(NumberOf(FindExif(exif, Keys().PixelX))); });
    Fill(tags.Height, [&] { return positive(NumberOf(FindExif(exif, Keys().PixelY))); });
}

} // namespace quavine
