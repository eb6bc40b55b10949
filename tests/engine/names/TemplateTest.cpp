/*
 * Feeds name templates such as "{taken:%Y} {name}" to the parser and compares what comes out. A
 * template is parsed once by the constructor, which leaves either a fault with its place in the
 * text or an object whose Apply turns a base name, a counter and one file's reading into a name or
 * an error code. Small builders make the readings, most of them by altering another builder's
 * result, so a changed value in Photo or Song moves expectations in many rows. Two tables drive
 * the good and the faulty templates; single tests cover what a template needs read, the wording of
 * refusals, the numeric locale, value cleaning and random input.
 */
#include "engine/names/Template.h"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace quavine {
namespace {

/// A photo with every photo tag, taken on a Sunday, modified a year later.
TTagRead Photo()
{
    TTagRead read;
    read.Done = true;
    // 2 June 2024 is day 154 of a leap year (31+29+31+30+31+2) and a Sunday. The reading holds
    // neither figure, so "{taken:%a %j}" giving "Sun 154" shows that both are worked out from the
    // date.
    read.Tags.Taken = TWallTime{2024, 6, 2, 7, 5, 9};
    // Two seconds before a month ends, so that "{modified+2s}" has to carry through minute, hour,
    // day and month to 2025-02-01 00.00.00.
    read.Tags.Modified = TWallTime{2025, 1, 31, 23, 59, 58};
    // Kept as text because the leading zero counts: as a number, 042 would come out as 42.
    read.Tags.SubSec = "042";
    // The blanks at both ends must go, the inner ones stay, and the slash must not split the name
    // into folders: the result is "EOS 5D_Mark IV".
    read.Tags.Camera = " EOS 5D/Mark IV ";
    read.Tags.Make = "Canon";
    read.Tags.Lens = "EF24-70mm";
    read.Tags.Width = 6720;
    read.Tags.Height = 4480;
    read.Tags.Iso = 400;
    return read;
}

// A music file with no camera and no date taken. Together with Photo, which has no artist, it
// shows which branch of "{camera|artist|unknown}" is picked.
TTagRead Song()
{
    TTagRead read;
    read.Done = true;
    read.Tags.Modified = TWallTime{2023, 12, 24, 18, 0, 0};
    read.Tags.Artist = "AC/DC";
    read.Tags.AlbumArtist = "Various";
    read.Tags.Album = "Live";
    // The length of 10 is needed: built from the bare literal, the string would stop at the null
    // byte and hold just "Back". With it the title has an inner null, which must come out as an
    // underscore, "Back_Black".
    read.Tags.Title = std::string("Back\0Black", 10);
    read.Tags.Genre = "Rock";
    read.Tags.Track = 3;
    read.Tags.Disc = 2;
    read.Tags.Year = 1980;
    return read;
}

// One row of the table: a template, the reading and counter it is applied to, and the exact
// outcome.
struct TApplyCase
{
    const char* Title;
    std::string Template;
    TTagRead Read;
    std::int64_t Counter;
    // Holds a name or an error code, so a row can expect a refusal as easily as a text. The
    // comparison covers which of the two it is as well as its value.
    TTemplateValue Expected;
};

// googletest finds this overload through the argument's namespace and prints the title for a
// failed case; without it the report would fall back to a dump of the struct's bytes.
void PrintTo(const TApplyCase& c, std::ostream* os)
{
    *os << c.Title;
}

class TemplateApply : public testing::TestWithParam<TApplyCase>
{};

// Parses and applies one row. Each row must hold a template without a fault, since faulty ones
// belong to TemplateFault.
TEST_P(TemplateApply, MakesTheName)
{
    const TApplyCase& c = GetParam();
    const TNameTemplate nameTemplate(c.Template);
    // Stops the case here on a fault, so Apply is not reached with a template that did not parse.
    // The message on the right is evaluated just when the assertion fails, that is, when there is
    // an error to dereference.
    ASSERT_FALSE(nameTemplate.Error()) << nameTemplate.Error()->Message;
    EXPECT_EQ(nameTemplate.Apply("IMG 0001", c.Counter, c.Read), c.Expected);
}

// A file that was read but holds no tags, so its modification time is all there is. "{date}" then
// falls back to 2022-03-04, while "{taken}" is refused.
TTagRead NoTags()
{
    TTagRead read;
    // Tells "read and found nothing" from "not read yet". A default TTagRead leaves "{date}" with
    // TagsUnreadError instead of a fallback.
    read.Done = true;
    read.Tags.Modified = TWallTime{2022, 3, 4, 5, 6, 7};
    return read;
}

// A reading that ended in an error, either an errno value or TagsDamagedError. The two behave
// differently: after EACCES even "{modified}" gives EACCES, while a damaged file still yields its
// modification time and lets a choice such as "{camera|unknown}" move on to its text.
TTagRead Failed(int error)
{
    TTagRead read = NoTags();
    read.Error = error;
    return read;
}

// Song with an artist that cannot be decoded. The title stays good, so "{artist|title:.4}" can
// pass over the artist and give "Back", while "{artist}" alone gives the not-UTF-8 form of the
// refusal.
TTagRead NotUtf8()
{
    TTagRead read = Song();
    // The byte f6 would have to start a longer sequence in UTF-8, but a plain letter follows. The
    // hex escape ends at the "r", which is no hex digit.
    read.Tags.Artist = "Mot\xf6rhead";
    return read;
}

// An artist of blanks and a tab. Cleaning leaves nothing of it, so it must be refused like a
// missing tag and not make an empty piece of a name.
TTagRead BlankArtist()
{
    TTagRead read = Song();
    read.Tags.Artist = "  \t ";
    return read;
}

/// A photo's exposure, place and zone.
TTagRead Exposure(double focal, double aperture, double shutter)
{
    TTagRead read = Photo();
    read.Tags.Focal = focal;
    read.Tags.Aperture = aperture;
    read.Tags.Shutter = shutter;
    // Positions are expected with at most six decimals and no trailing zeros: 48.8583701 gives
    // 48.85837 and -2.2944813 gives -2.294481.
    read.Tags.Latitude = 48.8583701;
    read.Tags.Longitude = -2.2944813;
    // Rounds to one decimal as -35.0, and the zero is dropped, leaving "-35".
    read.Tags.Altitude = -35.04;
    // Minutes from UTC: -570 is 9 hours 30 minutes behind, written "-0930". The half hour and the
    // sign catch a conversion that treats hours and minutes apart.
    read.Tags.TakenZone = -570;
    return read;
}

// Song with album totals, a composer and a length in milliseconds. Whole seconds are kept and the
// rest is cut off, not rounded: 205900 gives 205 seconds, so "{duration}" is "03-25"; 3725000
// passes an hour and gains a third part, "01-02-05".
TTagRead Album(std::int64_t durationMs)
{
    TTagRead read = Song();
    read.Tags.Title = "Ace of Spades";
    // The "ö" takes two bytes in UTF-8, so a cut to four characters, "Motö", is five bytes long. A
    // cut that counted bytes would leave half a letter.
    read.Tags.Artist = "Motörhead, Lemmy";
    read.Tags.Composer = "Kilmister";
    read.Tags.Tracks = 12;
    read.Tags.Discs = 2;
    read.Tags.DurationMs = durationMs;
    read.Tags.Bitrate = 320;
    return read;
}

/// Values that would make a name of several lines, or a hidden file.
TTagRead Hostile()
{
    TTagRead read = Song();
    // Each control character becomes one underscore. The last two escapes are the two bytes of a
    // single character, U+0085, so after "and" there are two underscores and not three.
    read.Tags.Artist = "line\nbreak\tand\x7f\xc2\x85next";
    // The slashes become underscores, giving ".._.._x". At the start of a name the first dot is
    // replaced too, "_._.._x"; after a counter it stays, "1.._.._x", because the name is then not
    // hidden. A dot typed in the template itself is also kept.
    read.Tags.Camera = "../../x";
    read.Tags.Title = ".";
    return read;
}

// Photo with tags looked up by their full key and with the file's own creation and access times,
// which Photo lacks.
TTagRead WithKeys()
{
    TTagRead read = Photo();
    // The blank lens model counts as missing, so "{tag:Exif.Photo.LensModel|lens}" goes on to the
    // plain lens field, "EF24-70mm". A key not in this list is refused with tfTag.
    read.Tags.Keyed = {{"Xmp.dc.title", "Sunset"}, {"Exif.Photo.LensModel", " "}};
    read.Tags.Created = TWallTime{2020, 2, 29, 12, 0, 0};
    read.Tags.Accessed = TWallTime{2025, 2, 1, 8, 30, 0};
    return read;
}

// Rows are independent of each other. A few worth tracing: "{{{n:3}}}" with counter 12 is an
// escaped brace, the padded counter and an escaped brace, "{012}". "{taken-0:30:%H.%M}" reads 0:30
// as a clock shift and the rest as the format, so 07:05 becomes 06.35. A shutter of 0.004 is
// written as the fraction 1/250 with its slash replaced, "1_250", while 0.3 stays a decimal. If no
// choice fits, the code is that of the first one, not the last.
INSTANTIATE_TEST_SUITE_P(Cases, TemplateApply,
                         testing::
                             Values(
                                 TApplyCase{"first-run template", "{date:%Y-%m-%d} {name}", Photo(),
                                            1, std::string("2024-06-02 IMG 0001")},
                                 TApplyCase{"date defaults to year-month-day", "{taken}", Photo(),
                                            1, std::string("2024-06-02")},
                                 TApplyCase{"time with sub-second",
                                            "{taken:%Y%m%d_%H%M%S}-{subsec}", Photo(), 1,
                                            std::string("20240602_070509-042")},
                                 TApplyCase{"weekday and day of year from the date",
                                            "{taken:%a %j}", Photo(), 1, std::string("Sun 154")},
                                 TApplyCase{"modified", "{modified:%H.%M.%S}", Photo(), 1,
                                            std::string("23.59.58")},
                                 TApplyCase{"date falls back to modified", "{date}", NoTags(), 1,
                                            std::string("2022-03-04")},
                                 TApplyCase{"slash of a date format", "{taken:%D}", Photo(), 1,
                                            std::string("06_02_24")},
                                 TApplyCase{"camera cleaned",
                                            "{make} {camera} {lens} {width}x{height} ISO{iso}",
                                            Photo(), 1,
                                            std::string(
                                                "Canon EOS 5D_Mark IV EF24-70mm 6720x4480 ISO400")},
                                 TApplyCase{"counter with digits and braces", "{{{n:3}}} {n} {n:1}",
                                            Photo(), 12, std::string("{012} 12 12")},
                                 TApplyCase{"music", "{track:2} - {artist} - {title}", Song(), 1,
                                            std::string("03 - AC_DC - Back_Black")},
                                 TApplyCase{"album fields",
                                            "{albumartist}_{album}_{disc:2}_{year}_{genre}_{track}",
                                            Song(), 1, std::string("Various_Live_02_1980_Rock_3")},
                                 TApplyCase{"no date taken", "{taken}", NoTags(), 1,
                                            TagRefusalCode(TTagField::tfTaken)},
                                 TApplyCase{"no artist", "{name} {artist}", Photo(), 1,
                                            TagRefusalCode(TTagField::tfArtist)},
                                 TApplyCase{"blank artist counts as none", "{artist}",
                                            BlankArtist(), 1, TagRefusalCode(TTagField::tfArtist)},
                                 TApplyCase{"artist not UTF-8", "{artist}", NotUtf8(), 1,
                                            TagRefusalCode(TTagField::tfArtist, true)},
                                 TApplyCase{"file not readable", "{modified}", Failed(EACCES), 1,
                                            EACCES},
                                 TApplyCase{"damaged file keeps its times", "{modified}",
                                            Failed(TagsDamagedError), 1, std::string("2022-03-04")},
                                 TApplyCase{"damaged file has no date taken", "{date}",
                                            Failed(TagsDamagedError), 1, TagsDamagedError},
                                 TApplyCase{"name and counter need no reading", "{name}-{n:2}",
                                            TTagRead{}, 7, std::string("IMG 0001-07")},
                                 TApplyCase{"a file not yet read", "{date}", TTagRead{}, 1,
                                            TagsUnreadError},
                                 // Choices: the first the file has, a last word of text.
                                 TApplyCase{"photo takes its camera", "{camera|artist|unknown}",
                                            Photo(), 1, std::string("EOS 5D_Mark IV")},
                                 TApplyCase{"song takes its artist", "{camera|artist|unknown}",
                                            Song(), 1, std::string("AC_DC")},
                                 TApplyCase{"neither takes the text", "{camera|artist|unknown}",
                                            NoTags(), 1, std::string("unknown")},
                                 TApplyCase{"an empty last choice", "{name}{camera|}", NoTags(), 1,
                                            std::string("IMG 0001")},
                                 TApplyCase{"no choice the file has: the first one's refusal",
                                            "{camera|artist}", NoTags(), 1,
                                            TagRefusalCode(TTagField::tfCamera)},
                                 TApplyCase{"a choice that is not UTF-8 gives way",
                                            "{artist|title:.4}", NotUtf8(), 1, std::string("Back")},
                                 TApplyCase{"a damaged file gives way to the text",
                                            "{camera|unknown}", Failed(TagsDamagedError), 1,
                                            std::string("unknown")},
                                 TApplyCase{"a file that cannot be opened does not",
                                            "{camera|unknown}", Failed(EACCES), 1, EACCES},
                                 TApplyCase{"nor one not yet read", "{camera|unknown}", TTagRead{},
                                            1, TagsUnreadError},
                                 TApplyCase{"shift, format and choices together",
                                            "{taken+1h:%Y %H|date:%Y|unknown}", Photo(), 1,
                                            std::string("2024 08")},
                                 TApplyCase{"the next choice with its own format",
                                            "{taken+1h:%Y %H|date:%Y|unknown}", NoTags(), 1,
                                            std::string("2022")},
                                 // Shifts of a camera whose clock was wrong.
                                 TApplyCase{
                                     "hour, clock and day shifts",
                                     "{taken+1h:%H%M%S} {taken-0:30:%H.%M} {date+1d} {taken-7d}",
                                     Photo(), 1, std::string("080509 06.35 2024-06-03 2024-05-26")},
                                 TApplyCase{"a shift over the month's end",
                                            "{modified+2s:%Y-%m-%d %H.%M.%S}", Photo(), 1,
                                            std::string("2025-02-01 00.00.00")},
                                 TApplyCase{"units together", "{taken+1d2h30m15s:%d %H.%M.%S}",
                                            Photo(), 1, std::string("03 09.35.24")},
                                 // Cuts count characters and never split one.
                                 TApplyCase{"cut", "{title:.4}|{artist:.3}|{artist:.4}|{name:.3}",
                                            Album(1000), 1, std::string("Ace|Mot|Motö|IMG")},
                                 TApplyCase{"a cut longer than the value", "{album:.40}", Song(), 1,
                                            std::string("Live")},
                                 // Values that cannot be names.
                                 TApplyCase{"control characters", "{artist}", Hostile(), 1,
                                            std::string("line_break_and__next")},
                                 TApplyCase{"no hidden file from a value", "{camera}", Hostile(), 1,
                                            std::string("_._.._x")},
                                 TApplyCase{"a value of a dot alone", "{title}", Hostile(), 1,
                                            std::string("_")},
                                 TApplyCase{"a template that begins with a dot",
                                            ".{camera}", Hostile(), 1, std::string("..._.._x")},
                                 TApplyCase{"a dot inside the name stays", "{n}{camera}",
                                            Hostile(), 1, std::string("1.._.._x")},
                                 // Exposure, place and zone.
                                 TApplyCase{"exposure", "{focal}mm f{aperture} {shutter}s",
                                            Exposure(50, 2.8, 0.004), 1,
                                            std::string("50mm f2.8 1_250s")},
                                 TApplyCase{"exposure of seconds",
                                            "{focal} {aperture} {shutter}", Exposure(24.5, 8, 2.5),
                                            1, std::string("24.5 8 2.5")},
                                 TApplyCase{
                                     "exposure just over a quarter",
                                     "{shutter}", Exposure(24.5, 8, 0.3), 1, std::string("0.3")},
                                 TApplyCase{"position and zone",
                                            "{lat} {lon} {alt} {zone}", Exposure(50, 2.8, 0.004), 1,
                                            std::string("48.85837 -2.294481 -35 -0930")},
                                 TApplyCase{"a date without a zone", "{zone}", Photo(), 1,
                                            TagRefusalCode(TTagField::tfZone)},
                                 TApplyCase{"no exposure", "{aperture}", Song(),
                                            1, TagRefusalCode(TTagField::tfAperture)},
                                 // Music.
                                 TApplyCase{"album totals",
                                            "{track:2} of {tracks}, disc {disc} of {discs:2}",
                                            Album(1000), 1, std::string("03 of 12, disc 2 of 02")},
                                 TApplyCase{"composer, bit rate, several artists",
                                            "{composer} {bitrate}k {artist}", Album(1000), 1,
                                            std::string("Kilmister 320k Motörhead, Lemmy")},
                                 TApplyCase{"duration", "{duration} {duration:%M.%S} {duration:%s}",
                                            Album(205900), 1, std::string("03-25 03.25 205")},
                                 TApplyCase{"duration over an hour", "{duration}", Album(3725000),
                                            1, std::string("01-02-05")},
                                 TApplyCase{"no duration", "{duration}", Photo(), 1,
                                            TagRefusalCode(TTagField::tfDuration)},
                                 // The file's own dates, and tags by their names.
                                 TApplyCase{"created and accessed", "{created} {accessed:%H%M}",
                                            WithKeys(), 1, std::string("2020-02-29 0830")},
                                 TApplyCase{"no birth time", "{created}", Photo(),
                                            1, TagRefusalCode(TTagField::tfCreated)},
                                 TApplyCase{"a damaged file keeps its birth time", "{created:%Y}",
                                            [] {
                                                TTagRead read = WithKeys();
                                                // The error is laid over a full reading, so the
                                                // creation time is present and must survive the
                                                // damage to the tags, as the modification time does.
                                                read.Error = TagsDamagedError;
                                                return read;
                                            }(),
                                            1, std::string("2020")},
                                 TApplyCase{"tag by name", "{tag:Xmp.dc.title}", WithKeys(), 1,
                                            std::string("Sunset")},
                                 TApplyCase{"tag by name that is blank",
                                            "{tag:Exif.Photo.LensModel|lens}", WithKeys(), 1,
                                            std::string("EF24-70mm")},
                                 TApplyCase{"tag by name that is missing", "{tag:Xmp.dc.creator}",
                                            WithKeys(), 1, TagRefusalCode(TTagField::tfTag)}));

// A faulty template with the exact message and the place expected for it. Places start at zero: in
// "{n:x}" the brace is 0, "n" is 1, the colon 2, and the bad "x" is 3.
struct TFaultCase
{
    std::string Template;
    std::string Message;
    std::size_t Offset;
};

// The template serves as the label of a failed case, since these rows have no title.
void PrintTo(const TFaultCase& c, std::ostream* os)
{
    *os << c.Template;
}

class TemplateFault : public testing::TestWithParam<TFaultCase>
{};

// The place points at the part to mend, not at the field's start: in "{taken:%Y-%Q}" it is 10, the
// percent sign of "%Q". For a brace left open it is that brace, and for a bad time shift it is the
// sign, as in "{taken+1h2d}", where the units are out of order, at 6.
TEST_P(TemplateFault, SaysWhatAndWhere)
{
    const TFaultCase& c = GetParam();
    const TNameTemplate nameTemplate(c.Template);
    // Must stop the case when there is no error, because the next line dereferences it.
    ASSERT_TRUE(nameTemplate.Error());
    // The outer parentheses keep the comma inside the braces from being taken as a separator of
    // macro arguments.
    EXPECT_EQ(*nameTemplate.Error(), (TTemplateError{c.Message, c.Offset}));
}

// Offsets count characters, not bytes: "é" is one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateFault,
    testing::Values(TFaultCase{"é{nam}", "an unknown field", 2},
                    TFaultCase{"{name} {taken", "a brace not closed", 7},
                    TFaultCase{"a}b", "a brace closed that was not opened", 1},
                    TFaultCase{"{taken:%Y-%Q}", "a bad date format", 10},
                    TFaultCase{"{taken:%Y%}", "a bad date format", 9},
                    TFaultCase{"{modified:%z}", "a bad date format", 10},
                    TFaultCase{"{taken:}", "an empty date format", 7},
                    TFaultCase{"{n:x}", "a bad number of digits", 3},
                    TFaultCase{"{track:0}", "a bad number of digits", 7},
                    TFaultCase{"{n:99999999999}", "a bad number of digits", 3},
                    TFaultCase{"{artist:2}", "a bad cut (.40 keeps 40 characters)", 8},
                    TFaultCase{"{title:.0}", "a bad cut (.40 keeps 40 characters)", 7},
                    TFaultCase{"{title:.300}", "a bad cut (.40 keeps 40 characters)", 7},
                    TFaultCase{"{lat:2}", "a field that takes no format", 4},
                    TFaultCase{"{taken+1}", "a bad time shift", 6},
                    TFaultCase{"{taken+1hx}", "a bad time shift", 6},
                    TFaultCase{"{taken+1h2d}", "a bad time shift", 6},
                    TFaultCase{"{taken+}", "a bad time shift", 6},
                    TFaultCase{"{camera+1h}", "a field that takes no time shift", 7},
                    TFaultCase{"{camera||x}", "an unknown field", 8},
                    TFaultCase{"{x|camera}", "an unknown field", 1},
                    TFaultCase{"{unknown}", "an unknown field", 1},
                    TFaultCase{"{camera|taken+x}", "a bad time shift", 13},
                    TFaultCase{"{tag}", "a tag field without its key", 4},
                    TFaultCase{"{tag:}", "a tag field without its key", 5},
                    TFaultCase{"{duration:%Y}", "a bad duration format", 10},
                    TFaultCase{"{}", "an unknown field", 1},
                    TFaultCase{"{{name}", "a brace closed that was not opened", 6}));

// The needs of a template decide how much of a file has to be looked at, so a field in the wrong
// group would either cost a needless read or leave its value missing.
TEST(Template, ReadsOnlyWhatItsFieldsNeed)
{
    EXPECT_FALSE(TNameTemplate("{name} {n:4} {{x}}").NeedsStatus());
    EXPECT_TRUE(TNameTemplate("{modified}").NeedsStatus());
    // The modification time comes with the file's status; no tags have to be parsed for it.
    EXPECT_FALSE(TNameTemplate("{modified}").NeedsTags());
    // "{date}" prefers the date taken and falls back to the modification time, so the tags have to
    // be read first to know which applies.
    EXPECT_TRUE(TNameTemplate("{name} {date}").NeedsTags());
    EXPECT_FALSE(TNameTemplate("{created} {accessed+1h}").NeedsTags());
    // One choice that needs tags is enough, even behind "name".
    EXPECT_TRUE(TNameTemplate("{name|camera}").NeedsTags());
    const TNameTemplate keyed("{tag:Xmp.dc.title|tag:Exif.Image.Model:.8} {tag:Xmp.dc.title}");
    EXPECT_TRUE(keyed.NeedsTags());
    // Each key is listed once, in order of first appearance, though the title is used twice. The
    // ":.8" is a cut of the value and must not end up in the key.
    EXPECT_EQ(keyed.Keys(), (std::vector<std::string>{"Xmp.dc.title", "Exif.Image.Model"}));
}

// Turns codes back into words, so it also checks that a code still carries its field and whether
// the tag was missing or, with true as second argument, not UTF-8.
TEST(Template, RefusalsAreToldInWords)
{
    EXPECT_EQ(TagRefusalText(TagRefusalCode(TTagField::tfTaken)), "the file holds no date taken");
    EXPECT_EQ(TagRefusalText(TagRefusalCode(TTagField::tfArtist)), "the file has no artist tag");
    EXPECT_EQ(TagRefusalText(TagRefusalCode(TTagField::tfTitle, true)),
              "the file's title tag is not UTF-8 text");
    EXPECT_EQ(TagRefusalText(TagsDamagedError), "the file's tags cannot be read");
    EXPECT_EQ(TagRefusalText(TagRefusalCode(TTagField::tfCreated)),
              "the file system keeps no creation date for the file");
    EXPECT_EQ(TagRefusalText(ENOENT), "");
}

// A desktop in German writes 2,8 for two point eight: a name must not change with the language.
TEST(Template, NumbersAreWrittenWhateverTheLocale)
{
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char folder[] = "/tmp/quavine-locale-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string made = std::string(folder) + "/de_DE.UTF-8";
    const std::string command = "localedef -i de_DE -f UTF-8 " + made + " >/dev/null 2>&1";
    // A missing localedef or missing German sources give a non-zero status, which leads to a skip
    // and not to a failure.
    const bool built = std::system(command.c_str()) == 0;
    ::setenv("LOCPATH", folder, 1);
    // LOCPATH has to be set before this call, since the C library looks there for the freshly
    // built locale. LC_NUMERIC alone is changed, as it governs the decimal sign.
    const bool set = built && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    // Proves that printf really writes a comma now. Without this check the test could pass under a
    // locale that changes nothing.
    const bool german = set && std::string(probe) == "2,5";
    // Kept outside the block so that the comparison can wait until the locale and the folder are
    // cleaned up.
    std::string name;
    if (german) {
        TTagRead read = Photo();
        read.Tags.Aperture = 2.8;
        read.Tags.Latitude = -48.5;
        read.Tags.Shutter = 2.5;
        const TTemplateValue value = TNameTemplate("{aperture} {lat} {shutter}").Apply("", 1, read);
        // A refusal code must not reach std::get for a string, which would throw past the clean-up
        // below. It leaves a name that fails the comparison at the end instead.
        name = std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "";
    }
    // The locale belongs to the whole process, so it goes back before the skip, which returns from
    // the test, and before the comparison; otherwise later tests would run with decimal commas.
    std::setlocale(LC_NUMERIC, "C");
    ::unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
    if (!german)
        GTEST_SKIP() << "no German locale could be made here";
    EXPECT_EQ(name, "2.8 -48.5 2.5");
}

TEST(Template, CleanValueKeepsInnerBlanks)
{
    // The ten bytes include the inner null. Blanks, tab and line break go from the ends, the blank
    // after "a" stays, and the slash and the null each become an underscore.
    EXPECT_EQ(CleanValue(std::string(" \ta /b\0c \n", 10)), "a _b_c");
    EXPECT_EQ(CleanValue("   "), "");
}

// Random templates built from the syntax's own pieces and stray bytes: the parser and the
// values never crash or read out of bounds (the sanitizer build watches), a fault points inside
// the text, and a name stays within what its template can make.
TEST(Template, RandomTemplatesNeverBreakTheParser)
{
    // Whole fields stand beside loose halves, so that a random row can both parse and break in the
    // middle of a field. The last entry is a null byte, which as a C string has no length; the
    // loop below depends on it staying last.
    static constexpr const char* Pieces[] = {"{",        "}",
                                             "{{",       "}}",
                                             ":",        "%",
                                             "%Y",       "%Q",
                                             "name",     "n",
                                             "taken",    "date",
                                             "modified", "artist",
                                             "track",    "9",
                                             "0",        "\xff",
                                             "\xc3\xa9", "/",
                                             "{n:3}",    "{taken:",
                                             "%H%M",     "{subsec}",
                                             "{title}",  "{width}",
                                             "x",        "|",
                                             "+1h",      "-0:30",
                                             ":.3",      "tag:",
                                             "unknown",  "{duration:%M}",
                                             "\n",       std::string_view("\0", 1).data()};
    // A fixed seed gives the same sequence of templates in each run, so a failure can be met
    // again.
    std::mt19937 random(2026);
    // A time limit beside the round limit keeps slow builds, such as one with a sanitizer, from
    // holding up the suite. The steady clock is not moved by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int rounds = 0;
    for (; rounds < 200000 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        std::string text;
        // From 0 to 11 pieces, so the empty template is tried as well.
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            const std::size_t pick = random() % std::size(Pieces);
            // Appending the last piece through its pointer would add nothing, so its index is
            // turned into a one-byte string holding the null.
            text += pick + 1 == std::size(Pieces) ? std::string(1, '\0') : Pieces[pick];
        }
        const TNameTemplate nameTemplate(text);
        if (nameTemplate.Error()) {
            // The offset counts characters and size counts bytes, and a text has no more
            // characters than bytes, so the bound holds for multi-byte pieces too. Equality is
            // allowed for a fault at the very end.
            ASSERT_LE(nameTemplate.Error()->Offset, text.size()) << text;
            continue;
        }
        // A photo, a song and a file without tags, so fields are met both with and without a
        // value.
        for (const TTagRead& read : {Photo(), Song(), NoTags()}) {
            const TTemplateValue value = nameTemplate.Apply("a/b", rounds, read);
            // A refusal code is a fair outcome for a random template; just a finished name has a
            // length to check.
            if (const std::string* name = std::get_if<std::string>(&value)) {
                // Allows 64 bytes of name for each byte of template, plus 16: a template of 6
                // bytes may give up to 400. A new field with a short name and a long value in
                // Photo or Song could pass this limit.
                ASSERT_LE(name->size(), 64 * text.size() + 16) << text;
            }
        }
    }
    // Guards against a run in which the deadline cut the loop off so early that hardly anything
    // was tried.
    EXPECT_GT(rounds, 1000);
}

} // namespace
} // namespace quavine
