// The library reader on files the tests make: what each kind of file gives, damaged and empty
// files, a name the libraries would take for standard input, and reading from several threads.

#include "engine/fs/FileDescriptor.h"
#include "engine/tags/LibraryTagReader.h"
#include "engine/tags/LibraryTags.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/HeicFixtures.h"
#include "tests/engine/fixtures/ScratchMount.h"
#include "tests/engine/fixtures/TagFixtures.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace quavine {
namespace {

using test_support::TaggedJpeg;
using test_support::TaggedMp3;
using test_support::TTempFolder;

// Builds small media files with known tags in scratch folders, reads them back and compares the
// result with hand-written expectations. The helpers at the top pair tag values with the TFileTags
// they should become, and the parameterised suite feeds its table of such pairs through
// TLibraryTagReader::Read on an open folder. Later tests reach cases a table row cannot hold:
// birth times, tags asked for by name, a missing file, shared use by threads and date parsing. The
// tests that limit how much of a file is read open a TFileWindow themselves and pass it to
// ReadImageTags or ReadFileTags, so that the bytes read can be counted afterwards.
const test_support::TTagValues PhotoValues{
    {"Exif.Photo.DateTimeOriginal", "2024:06:02 07:05:09"},
    {"Exif.Photo.DateTimeDigitized", "2020:01:01 00:00:00"},
    {"Exif.Photo.SubSecTimeOriginal", "042"},
    {"Exif.Image.Model", "EOS R5"},
    {"Exif.Image.Make", "Canon"},
    {"Exif.Photo.LensModel", "RF24-105mm"},
    {"Exif.Photo.PixelXDimension", "6000"},
    {"Exif.Photo.PixelYDimension", "4000"},
    {"Exif.Photo.ISOSpeedRatings", "400"},
};

// What a JPEG carrying PhotoValues must give. The two have to change together. The original date
// wins over the digitized one, so 2020 appears nowhere here, and the claimed 6000 by 4000 is
// dropped in favour of 8 by 8.
TFileTags PhotoTags()
{
    TFileTags tags;
    tags.Taken = TWallTime{2024, 6, 2, 7, 5, 9};
    // Kept as text, since a number would lose the leading zero and turn 042 into 42.
    tags.SubSec = "042";
    tags.Camera = "EOS R5";
    tags.Make = "Canon";
    tags.Lens = "RF24-105mm";
    // The picture's own size, not what the EXIF block claims.
    tags.Width = 8;
    tags.Height = 8;
    tags.Iso = 400;
    return tags;
}

// The expectation shared by the cases built on the small JPEG: its size, and a date where the case
// has one. With no argument Taken stays unset, which is what a photo without a usable date must
// give.
TFileTags EightByEight(std::optional<TWallTime> taken = std::nullopt)
{
    TFileTags tags;
    tags.Taken = taken;
    tags.Width = 8;
    tags.Height = 8;
    return tags;
}

/// The song's tags, with the length and bit rate its stream gives.
TFileTags SongTags(std::optional<std::int64_t> durationMs, std::optional<std::int64_t> bitrate)
{
    // A missing length or bit rate is passed as nullopt, and the comparison then demands that the
    // reader leaves the field unset instead of giving zero.
    TFileTags tags;
    tags.DurationMs = durationMs;
    tags.Bitrate = bitrate;
    // The number and the total come from one property: TRACKNUMBER "3/12" gives Track 3 and Tracks
    // 12, and DISCNUMBER "2/2" gives Disc 2 and Discs 2.
    tags.Tracks = 12;
    tags.Discs = 2;
    tags.Artist = "Motörhead";
    tags.AlbumArtist = "Various";
    tags.Album = "Live";
    tags.Title = "Ace of Spades";
    tags.Genre = "Rock";
    tags.Track = 3;
    tags.Disc = 2;
    tags.Year = 1980;
    return tags;
}

// The input that SongTags describes the result of, used for several containers so that each must
// give the same fields. A change to a value here needs the same change there.
test_support::TTagValues SongProperties()
{
    return {{"ARTIST", "Motörhead"}, {"ALBUMARTIST", "Various"},
            {"ALBUM", "Live"},       {"TITLE", "Ace of Spades"},
            {"GENRE", "Rock"},       {"TRACKNUMBER", "3/12"},
            {"DISCNUMBER", "2/2"},   {"DATE", "1980"}};
}

// 2023-05-06 07:08:09 UTC.
constexpr std::int64_t MovieMade = 1683356889;

// The expectation is computed with the local zone, so the test holds on machines in different
// zones. The offset is taken at the movie's own moment because daylight saving can make it differ
// from today's. Two hours ahead of UTC, MovieMade reads 09:08:09 with a zone of 120 minutes.
TFileTags MovieTaken(std::int64_t unixSeconds)
{
    TFileTags tags;
    tags.Taken = LocalWallTime(unixSeconds);
    tags.TakenZone = LocalZoneAt(unixSeconds);
    return tags;
}

/// Four MPEG-1 layer III frames at 128 kbit/s and 44.1 kHz.
TFileTags Mp3Stream()
{
    TFileTags tags;
    // A layer III frame of MPEG-1 holds 1,152 samples, so four hold 4,608, and 4,608 / 44,100 s is
    // 104.49 ms, given as 104.
    tags.DurationMs = 104;
    tags.Bitrate = 128;
    return tags;
}

/// `tags` changed by `edit`.
template <typename TEdit>
TFileTags With(TFileTags tags, TEdit edit)
{
    // The tags came in by value, so the edit touches only this copy. That lets a table row state
    // its expectation as one expression.
    edit(tags);
    return tags;
}

/// SOI, then an EXIF segment that claims more bytes than the file holds.
std::string TruncatedExif()
{
    // The length is given because the bytes contain zeros, at which a plain literal would end. The
    // segment claims 0x4000, or 16,384 bytes, and its little-endian directory claims 64 entries,
    // of which none follow. The literal is split before "Exif" because a hex escape would
    // otherwise swallow the E as one more digit.
    return std::string("\xff\xd8\xff\xe1\x40\x00"
                       "Exif\0\0"
                       "II*\0\x08\0\0\0\x40\x00",
                       22);
}

} // namespace

// Tags told field by field when a case fails.
void PrintTo(const TFileTags& tags, std::ostream* os)
{
    // Unset fields are left out, so a failure shows only what was found. The function stands
    // outside the unnamed namespace because googletest finds PrintTo through the namespace of the
    // argument's type, and that lookup does not follow into an unnamed namespace inside it.
    const auto time = [os](const char* name, const std::optional<TWallTime>& t) {
        if (t)
            *os << name << "=" << t->Year << "-" << t->Month << "-" << t->Day << " " << t->Hour
                << ":" << t->Minute << ":" << t->Second << " ";
    };
    // Generic, since the optional fields hold different number types. It tests for presence and
    // not for value, so a zero that was really read is still printed.
    const auto number = [os](const char* name, const auto& value) {
        if (value)
            *os << name << "=" << *value << " ";
    };
    // Text fields are plain strings, where empty stands for a tag that was not found.
    const auto text = [os](const char* name, const std::string& value) {
        if (!value.empty())
            *os << name << "='" << value << "' ";
    };
    time("Modified", tags.Modified);
    time("Taken", tags.Taken);
    time("Created", tags.Created);
    time("Accessed", tags.Accessed);
    number("TakenZone", tags.TakenZone);
    text("SubSec", tags.SubSec);
    text("Camera", tags.Camera);
    text("Make", tags.Make);
    text("Lens", tags.Lens);
    number("Width", tags.Width);
    number("Height", tags.Height);
    number("Iso", tags.Iso);
    number("Latitude", tags.Latitude);
    number("Longitude", tags.Longitude);
    number("Altitude", tags.Altitude);
    number("Focal", tags.Focal);
    number("Aperture", tags.Aperture);
    number("Shutter", tags.Shutter);
    number("DurationMs", tags.DurationMs);
    number("Bitrate", tags.Bitrate);
    text("Artist", tags.Artist);
    text("AlbumArtist", tags.AlbumArtist);
    text("Album", tags.Album);
    text("Title", tags.Title);
    text("Genre", tags.Genre);
    text("Composer", tags.Composer);
    number("Track", tags.Track);
    number("Tracks", tags.Tracks);
    number("Disc", tags.Disc);
    number("Discs", tags.Discs);
    number("Year", tags.Year);
    // Pairs are printed in the order they are held, which matters because the tests compare that
    // order too.
    for (const auto& [key, value] : tags.Keyed)
        *os << key << "='" << value << "' ";
}

namespace {

// One row of the table: a file to write and what reading it must give.
struct TReadCase
{
    // Used only to name the case in test output.
    const char* Title;
    // The name is part of the input: rows vary the extension, leave it out, or use a lone dash.
    std::string Name;
    // The exact bytes of the file, zeros included. Their count is also the size the reader must
    // report.
    std::string Content;
    // Zero when the read succeeds, even if nothing was found. TagsDamagedError shares this field
    // with the system's errno values, such as the ENOENT expected for a missing file.
    int Error;
    // Leaves out the times the file system keeps, because the test clears those before it
    // compares.
    TFileTags Tags;
};

// Without this googletest would print the row as raw bytes, since it has no other way to show the
// struct.
void PrintTo(const TReadCase& c, std::ostream* os)
{
    *os << c.Title;
}

class TagReaderRead : public testing::TestWithParam<TReadCase>
{};

// Writes the row's file, reads it through a descriptor of its folder, and compares the whole
// TFileTags at once. A field the reader fills without cause therefore fails the case just as a
// missing one does.
TEST_P(TagReaderRead, GivesWhatTheFileHolds)
{
    const TReadCase& c = GetParam();
    TTempFolder dir;
    dir.Write(c.Name, c.Content);
    const TFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TLibraryTagReader reader;
    // The empty list asks for no tags by name, so Keyed must come back empty.
    TTagRead read = reader.Read(folder.Get(), c.Name, {true, {}});
    EXPECT_TRUE(read.Done);
    EXPECT_EQ(read.Error, c.Error);
    // The size is reported for empty and damaged files as well, as it does not depend on the tags
    // being readable.
    EXPECT_EQ(read.Size, c.Content.size());
    // These times differ on each run, so only their presence is checked. They are then cleared,
    // together with Created, which some file systems do not keep, so that the equality below
    // covers just what the file's content gives.
    ASSERT_TRUE(read.Tags.Modified);
    ASSERT_TRUE(read.Tags.Accessed);
    read.Tags.Modified.reset();
    read.Tags.Accessed.reset();
    read.Tags.Created.reset();
    EXPECT_EQ(read.Tags, c.Tags);
}

// Only the damaged photo expects an error; plain text, an empty file and a false tag header give
// empty tags and zero. The last row's four 0x7f bytes carry seven bits each, so the header claims
// 268,435,455 bytes while 64 follow it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TagReaderRead,
    testing::Values(
        TReadCase{"photo", "IMG_0001.JPG", TaggedJpeg(PhotoValues), 0, PhotoTags()},
        TReadCase{"a name that means standard input to the library", "-", TaggedJpeg(PhotoValues),
                  0, PhotoTags()},
        TReadCase{"date digitized when no original", "digitized.jpg",
                  TaggedJpeg({{"Exif.Photo.DateTimeDigitized", "2019:12:31 23:59:59"}}), 0,
                  EightByEight(TWallTime{2019, 12, 31, 23, 59, 59})},
        TReadCase{"XMP creation date as written, with its zone", "xmp.jpeg",
                  TaggedJpeg({{"Xmp.xmp.CreateDate", "2021-07-04T10:20:30+02:00"}}), 0,
                  [] {
                      TFileTags tags = EightByEight(TWallTime{2021, 7, 4, 10, 20, 30});
                      // The zone is kept in minutes, +02:00 being 120, and the wall time beside it
                      // stays 10:20:30 as written.
                      tags.TakenZone = 120;
                      return tags;
                  }()},
        TReadCase{"zeros for a date", "zeros.jpg",
                  TaggedJpeg({{"Exif.Photo.DateTimeOriginal", "0000:00:00 00:00:00"}}), 0,
                  EightByEight()},
        TReadCase{"photo without tags", "bare.jpg", test_support::BareJpeg(), 0, EightByEight()},
        TReadCase{"exposure, place and zone", "trip.jpg",
                  TaggedJpeg({{"Exif.Photo.DateTimeOriginal", "2024:06:02 07:05:09"},
                              {"Exif.Photo.OffsetTimeOriginal", "+02:00"},
                              {"Exif.GPSInfo.GPSLatitude", "48/1 30/1 0/1"},
                              {"Exif.GPSInfo.GPSLatitudeRef", "N"},
                              {"Exif.GPSInfo.GPSLongitude", "2/1 15/1 0/1"},
                              {"Exif.GPSInfo.GPSLongitudeRef", "W"},
                              {"Exif.GPSInfo.GPSAltitude", "35/2"},
                              {"Exif.GPSInfo.GPSAltitudeRef", "1"},
                              {"Exif.Photo.FocalLength", "50/1"},
                              {"Exif.Photo.FNumber", "28/10"},
                              {"Exif.Photo.ExposureTime", "1/250"}}),
                  0, With(EightByEight(TWallTime{2024, 6, 2, 7, 5, 9}),
                          [](TFileTags& edit) {
                              edit.TakenZone = 120;
                              // Degrees, minutes and seconds become one number: 48 + 30/60 +
                              // 0/3600 = 48.5, positive for north.
                              edit.Latitude = 48.5;
                              // 2 + 15/60 = 2.25, with the sign turned by the reference W.
                              edit.Longitude = -2.25;
                              // 35/2 is 17.5, and an altitude reference of 1 means below sea
                              // level, hence the minus.
                              edit.Altitude = -17.5;
                              edit.Focal = 50;
                              edit.Aperture = 2.8;
                              edit.Shutter = 0.004;
                          })},
        TReadCase{"aperture and shutter in APEX units", "apex.jpg",
                  TaggedJpeg({{"Exif.Photo.ApertureValue", "4/1"},
                              {"Exif.Photo.ShutterSpeedValue", "8/1"},
                              {"Exif.Photo.FocalLength", "0/0"}}),
                  0, With(EightByEight(), [](TFileTags& edit) {
                      // An APEX aperture is a power of the square root of two: 4 steps give
                      // 1.414^4 = f/4. The focal length of 0/0 in the same file has no value, so
                      // Focal must stay unset.
                      edit.Aperture = 4;
                      // An APEX shutter speed of 8 means 2^-8 seconds.
                      edit.Shutter = 1.0 / 256;
                  })},
        TReadCase{"camera, ISO and lens in XMP alone", "xmp-only.jpg",
                  TaggedJpeg({{"Xmp.tiff.Model", "XmpCam"},
                              {"Xmp.tiff.Make", "XmpMake"},
                              {"Xmp.exif.ISOSpeedRatings", "200"},
                              {"Xmp.exifEX.LensModel", "XmpLens 35mm"}}),
                  0, With(EightByEight(), [](TFileTags& edit) {
                      // The file has no EXIF counterpart for these four, so they must be filled
                      // from XMP.
                      edit.Camera = "XmpCam";
                      edit.Make = "XmpMake";
                      edit.Iso = 200;
                      edit.Lens = "XmpLens 35mm";
                  })},
        TReadCase{"TIFF", "scan.tif",
                  test_support::TaggedTiff(640, 480, {{"Exif.Image.Model", "Scanner"},
                                                      {"Exif.Photo.DateTimeOriginal",
                                                       "2024:06:02 07:05:09"}}),
                  0, [] {
                      TFileTags tags;
                      tags.Taken = TWallTime{2024, 6, 2, 7, 5, 9};
                      tags.Camera = "Scanner";
                      // The size the fixture was asked to make.
                      tags.Width = 640;
                      tags.Height = 480;
                      return tags;
                  }()},
        TReadCase{"WebP", "web.webp",
                  test_support::TaggedWebp({{"Exif.Image.Model", "WebCam"},
                                            {"Exif.Photo.PixelXDimension", "4000"},
                                            {"Exif.Photo.DateTimeOriginal", "2024:06:02 07:05:09"}}),
                  0, [] {
                      TFileTags tags;
                      tags.Taken = TWallTime{2024, 6, 2, 7, 5, 9};
                      tags.Camera = "WebCam";
                      // The picture is one pixel wide; the 4000 in its EXIF block must not be
                      // taken for the width.
                      tags.Width = 1;
                      tags.Height = 1;
                      return tags;
                  }()},
        TReadCase{"a Latin-1 camera model", "latin1.jpg",
                  TaggedJpeg({{"Exif.Image.Model", "Caf\xe9 Cam"}}), 0,
                  With(EightByEight(), [](TFileTags& edit) { edit.Camera = "Café Cam"; })},
        TReadCase{"PNG creation time as mail writes dates", "shot.png",
                  test_support::TextPng({{"Creation Time", "Sun, 02 Jun 2024 07:05:09 +0200"}}), 0,
                  [] {
                      TFileTags tags;
                      tags.Taken = TWallTime{2024, 6, 2, 7, 5, 9};
                      // From "+0200", the zone form without a colon: two hours, 120 minutes.
                      tags.TakenZone = 120;
                      // Width and height differ in this fixture, so swapping them would fail the
                      // case.
                      tags.Width = 5;
                      tags.Height = 3;
                      return tags;
                  }()},
        TReadCase{"PNG creation time as ISO writes dates", "iso.png",
                  test_support::TextPng({{"Creation Time", "2024-06-02T07:05:09"},
                                         {"Software", "test"}}),
                  0, [] {
                      TFileTags tags;
                      // The text names no zone, so TakenZone must stay unset instead of being
                      // filled with the local one.
                      tags.Taken = TWallTime{2024, 6, 2, 7, 5, 9};
                      tags.Width = 5;
                      tags.Height = 3;
                      return tags;
                  }()},
        TReadCase{"PNG creation time that is no date", "bad.png",
                  test_support::TextPng({{"Creation Time", "yesterday"}}), 0, [] {
                      TFileTags tags;
                      // A date that cannot be parsed costs only the date: the size is still given
                      // and the error is zero.
                      tags.Width = 5;
                      tags.Height = 3;
                      return tags;
                  }()},
        TReadCase{"damaged photo", "damaged.jpg", TruncatedExif(), TagsDamagedError, TFileTags{}},
        TReadCase{"empty file", "empty.jpg", "", 0, TFileTags{}},
        TReadCase{"text", "notes.txt", "not a photo\n", 0, TFileTags{}},
        TReadCase{"song", "03 ace.mp3", TaggedMp3(SongProperties()), 0, SongTags(104, 128)},
        TReadCase{"song without tags", "plain.mp3", TaggedMp3({}), 0, Mp3Stream()},
        TReadCase{"ID3v1 holds what ID3v2 lacks", "v1.mp3",
                  TaggedMp3({{"TITLE", "Ace of Spades"}},
                            {{"ARTIST", "Motorhead"}, {"TITLE", "Ace (v1)"}}),
                  0,
                  [] {
                      TFileTags tags = Mp3Stream();
                      // Both tag versions hold a title and the ID3v2 one wins.
                      tags.Title = "Ace of Spades";
                      // Found only in ID3v1, which fills the gap field by field; a title in the
                      // newer tag does not shut out the older tag's artist.
                      tags.Artist = "Motorhead";
                      return tags;
                  }()},
        TReadCase{"FLAC's album artist with a blank, totals of their own, several artists",
                  "queen.flac",
                  test_support::TaggedFlac({{"ARTIST", "Queen\nDavid Bowie"},
                                            {"ALBUM ARTIST", "Various"},
                                            {"COMPOSER", "Mercury"},
                                            {"TRACKNUMBER", "3"},
                                            {"TRACKTOTAL", "12"},
                                            {"DISCNUMBER", "1"},
                                            {"DISCTOTAL", "2"}}),
                  0, [] {
                      TFileTags tags;
                      // The two artists are separate values, divided by a line break in the
                      // property, and are joined with a comma and a blank.
                      tags.Artist = "Queen, David Bowie";
                      tags.AlbumArtist = "Various";
                      tags.Composer = "Mercury";
                      tags.Track = 3;
                      // Here the total comes from TRACKTOTAL, as TRACKNUMBER is a bare 3 without a
                      // slash.
                      tags.Tracks = 12;
                      tags.Disc = 1;
                      tags.Discs = 2;
                      return tags;
                  }()},
        // One second of 16-bit mono at 44.1 kHz: 706 kbit/s.
        TReadCase{"WAV", "take.wav",
                  test_support::TaggedWav({{"ARTIST", "Motörhead"}, {"TITLE", "Ace of Spades"}}),
                  0, [] {
                      TFileTags tags;
                      tags.Artist = "Motörhead";
                      tags.Title = "Ace of Spades";
                      tags.DurationMs = 1000;
                      // 44,100 samples of 16 bits are 705,600 bits a second, and 705.6 kbit/s
                      // rounds up to 706.
                      tags.Bitrate = 706;
                      return tags;
                  }()},
        TReadCase{"AIFF", "take.aiff",
                  test_support::TaggedAiff({{"ARTIST", "Motörhead"}, {"TRACKNUMBER", "3/12"}}), 0,
                  [] {
                      TFileTags tags;
                      tags.Artist = "Motörhead";
                      tags.Track = 3;
                      // The total after the slash in "3/12" must be split off in this format too.
                      tags.Tracks = 12;
                      tags.DurationMs = 1000;
                      tags.Bitrate = 706;
                      return tags;
                  }()},
        TReadCase{"ID3v2.3", "v23.mp3", TaggedMp3(SongProperties(), {}, TagLib::ID3v2::v3), 0,
                  SongTags(104, 128)},
        TReadCase{"M4A", "03 ace.m4a", test_support::TaggedM4a(SongProperties()), 0,
                  SongTags(std::nullopt, std::nullopt)},
        TReadCase{"MP3 of several artists", "pressure.mp3",
                  TaggedMp3({{"ARTIST", "Queen\nDavid Bowie"}}), 0,
                  With(Mp3Stream(), [](TFileTags& edit) { edit.Artist = "Queen, David Bowie"; })},
        // A stream info block that counts no samples: no length.
        TReadCase{"FLAC", "03 ace.flac", test_support::TaggedFlac(SongProperties()), 0,
                  SongTags(std::nullopt, std::nullopt)},
        // 4,096 samples at 44.1 kHz; 960 at 48 kHz after the pre-skip.
        TReadCase{"Ogg Vorbis", "03 ace.ogg",
                  test_support::TaggedOgg(test_support::TOggKind::Vorbis, SongProperties()), 0,
                  SongTags(93, 10)},
        TReadCase{"Opus", "03 ace.opus",
                  test_support::TaggedOgg(test_support::TOggKind::Opus, SongProperties()), 0,
                  SongTags(20, 35)},
        // QuickTime keeps the time in UTC; it is shown in local time.
        TReadCase{"MP4", "clip.mp4", test_support::QuickTimeMovie("isom", MovieMade), 0,
                  MovieTaken(MovieMade)},
        TReadCase{"MOV", "clip.mov", test_support::QuickTimeMovie("qt  ", MovieMade), 0,
                  MovieTaken(MovieMade)},
        TReadCase{"MP3 without an extension", "03 ace", TaggedMp3(SongProperties()), 0,
                  SongTags(104, 128)},
        TReadCase{"tag header that claims 256 MB", "huge.mp3",
                  std::string("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10) + std::string(64, 'x'), 0,
                  TFileTags{}}));

// Birth times where the file system keeps them: the scratch folder's does, a FUSE driver that
// tells only what stat tells does not.
TEST(TagReader, CreatedIsTheBirthTimeWhereThereIsOne)
{
    TTempFolder dir;
    // Taken before the file is written, so it is a lower bound for the birth time.
    const std::time_t before = std::time(nullptr);
    dir.Write("new.txt", "x");
    const TLibraryTagReader reader;
    const TTagRead read = ReadInFolder(reader, dir.Path(), "new.txt");
    ASSERT_EQ(read.Error, 0);
    struct statx status
    {};
    // The file system is asked directly, so the test knows which answer to expect of the reader.
    ASSERT_EQ(::statx(AT_FDCWD, (dir / "new.txt").c_str(), 0, STATX_BTIME, &status), 0);
    // statx can succeed without a birth time. Only this bit in the returned mask tells whether
    // stx_btime was filled in.
    if ((status.stx_mask & STATX_BTIME) == 0) {
        EXPECT_FALSE(read.Tags.Created);
    } else {
        ASSERT_TRUE(read.Tags.Created);
        // A second of slack on each side covers the rounding to whole seconds and file times that
        // lag slightly behind the clock.
        EXPECT_GE(*read.Tags.Created, LocalWallTime(before - 1));
        EXPECT_LE(*read.Tags.Created, LocalWallTime(std::time(nullptr) + 1));
    }
    EXPECT_TRUE(read.Tags.Accessed);

    const test_support::TScratchMount mount(test_support::TMountKind::mkBindfs, dir.Path());
    // Skipping here does not undo the checks above, which have already run on the plain scratch
    // folder.
    if (!mount.Mounted())
        GTEST_SKIP() << "bindfs cannot mount here: " << mount.Reason();
    // The mount shows the scratch folder's "source" directory, so this file appears there as
    // new.txt.
    dir.Write("source/new.txt", "x");
    struct statx through
    {};
    ASSERT_EQ(::statx(AT_FDCWD, (mount.Path() + "/new.txt").c_str(), 0, STATX_BTIME, &through), 0);
    // With a birth time passed through there is no case left to test, so the rest is skipped and
    // not failed.
    if ((through.stx_mask & STATX_BTIME) != 0)
        GTEST_SKIP() << "this bindfs tells birth times";
    const TTagRead fused = ReadInFolder(reader, mount.Path(), "new.txt");
    // A missing birth time is no error: the read succeeds and the other times are still given.
    EXPECT_EQ(fused.Error, 0);
    EXPECT_FALSE(fused.Tags.Created);
    EXPECT_TRUE(fused.Tags.Modified);
}

// Checks that Keyed follows the order of the names asked for, and that a name without a value is
// left out instead of being paired with empty text.
TEST(TagReader, TagsAreReadByTheirNames)
{
    using TKeyed = std::vector<std::pair<std::string, std::string>>;
    TTempFolder dir;
    dir.Write("a.jpg", TaggedJpeg({{"Exif.Photo.LensModel", "RF24-105mm"},
                                   {"Exif.Photo.FNumber", "28/10"},
                                   {"Xmp.dc.title", "Sunset"}}));
    dir.Write("b.flac", test_support::TaggedFlac({{"MOOD", "calm"}, {"COMPOSER", "Satie"}}));
    const TLibraryTagReader reader;
    // Names the library does not know, and tags the file lacks, give nothing.
    const TTagWants photo{true,
                          {"Xmp.dc.title", "Exif.Photo.LensModel", "Exif.Photo.FNumber",
                           "Exif.Nonsense.Key", "Xmp.nosuchspace.x", "Iptc.Application2.City",
                           "Exif.Image.Artist", "MOOD"}};
    // Three of the eight names come back. The title leads because it was asked for first, and the
    // f-number is given in readable form, 28/10 as F2.8.
    EXPECT_EQ(ReadInFolder(reader, dir.Path(), "a.jpg", photo).Tags.Keyed,
              (TKeyed{{"Xmp.dc.title", "Sunset"},
                      {"Exif.Photo.LensModel", "RF24-105mm"},
                      {"Exif.Photo.FNumber", "F2.8"}}));
    // Property names are upper case, whatever case the template writes.
    const TTagWants song{true, {"mood", "COMPOSER", "Xmp.dc.title"}};
    // The value is found under MOOD, but the key comes back as "mood", spelled as it was asked
    // for. The XMP name means nothing to a song and is dropped.
    EXPECT_EQ(ReadInFolder(reader, dir.Path(), "b.flac", song).Tags.Keyed,
              (TKeyed{{"mood", "calm"}, {"COMPOSER", "Satie"}}));
}

// The folder opens but the file in it does not exist, so the failure must come from opening the
// file by name.
TEST(TagReader, AFileThatCannotBeOpenedGivesTheSystemsReason)
{
    TTempFolder dir;
    const TFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TTagRead read = TLibraryTagReader().Read(folder.Get(), "gone.jpg", {true, {}});
    // The read counts as done although it failed; callers have to look at Error to tell the two
    // apart.
    EXPECT_TRUE(read.Done);
    EXPECT_EQ(read.Error, ENOENT);
    EXPECT_FALSE(read.Tags.Modified);
}

TEST(TagReader, APhotoIsReadOnlyAsFarAsItsTags)
{
    // A photo of 4 MB whose tags, with a maker note of 30 KB, fit the first window.
    std::string photo = TaggedJpeg(PhotoValues, 30 * 1024);
    // The filler goes in before the last two bytes, the end-of-image marker, so the file still
    // ends as a JPEG does. The byte 0x55 cannot be mistaken for a marker, since those begin with
    // 0xff.
    photo.insert(photo.size() - 2, std::string(4 * 1024 * 1024, '\x55'));
    TTempFolder dir;
    dir.Write("big.jpg", photo);
    const TFd fd(::open((dir / "big.jpg").c_str(), O_RDONLY | O_CLOEXEC));
    TFileWindow window(fd.Get(), photo.size());
    TFileTags tags;
    // Called below the reader, so no file times are filled in and the result can be compared whole
    // without clearing fields first.
    ASSERT_TRUE(ReadImageTags(window, "big.jpg", {}, tags));
    EXPECT_EQ(tags, PhotoTags());
    // Checked after the read, as the window counts what was fetched. Going on into the filler
    // after the tags would break this limit.
    EXPECT_LE(window.BytesRead(), TFileWindow::WindowSize);
}

TEST(TagReader, AMovieIsReadOnlyAsFarAsItsHeader)
{
    // 16 MB of media, then the movie's header at the end.
    const std::string movie = test_support::QuickTimeMovie("mp42", MovieMade, 16 * 1024 * 1024);
    TTempFolder dir;
    dir.Write("clip.mp4", movie);
    const TFd fd(::open((dir / "clip.mp4").c_str(), O_RDONLY | O_CLOEXEC));
    TFileWindow window(fd.Get(), movie.size());
    TFileTags tags;
    // With the header behind the media, the tags can only be found by getting past the media
    // first.
    ASSERT_TRUE(ReadFileTags(window, "clip.mp4", {}, tags));
    EXPECT_EQ(tags, MovieTaken(MovieMade));
    // Two windows leave room for one at the start of the file and one at the header; reading
    // through the media between them would exceed that.
    EXPECT_LE(window.BytesRead(), 2 * TFileWindow::WindowSize);
}

// Four threads share one reader and one folder descriptor and read 100 times each, mixing photos
// and songs so that both kinds of parsing overlap.
TEST(TagReader, ThreadsReadAtOnce)
{
    TTempFolder dir;
    dir.Write("a.jpg", TaggedJpeg(PhotoValues, 4096));
    dir.Write("b.mp3", TaggedMp3({{"ARTIST", "Motörhead"}}));
    const TFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TLibraryTagReader reader;
    std::vector<std::thread> threads;
    // One counter for each thread. No two threads write to the same element, so no lock is needed.
    std::vector<int> wrong(4, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        // The index is captured by value because the loop changes it while the thread runs. The
        // rest is captured by reference, which holds since the threads are joined before those
        // objects go away.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                // Adding the thread's index shifts the pattern: at step 0 threads 0 and 2 read the
                // photo while 1 and 3 read the song.
                const bool photo = (i + static_cast<int>(t)) % 2 == 0;
                const TTagRead read =
                    reader.Read(folder.Get(), photo ? "a.jpg" : "b.mp3", {true, {}});
                const bool right =
                    photo ? read.Tags.Camera == "EOS R5" : read.Tags.Artist == "Motörhead";
                // A failed read leaves the field empty and so counts as wrong too. Mistakes are
                // counted here and judged once, after the threads have ended.
                wrong[t] += right ? 0 : 1;
            }
        });
    }
    // The counters may only be read after the joins, which make the threads' writes visible here.
    for (std::thread& thread : threads)
        thread.join();
    // Comparing the whole vector shows which thread went wrong and how often.
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

// libheif crops a picture of odd size out of a padded one; exiv2 read such files as nothing at all
// and gave the padded size.
TEST(TagReader, HeicGivesItsPicturesSizeAndExif)
{
    const test_support::TTagValues exif{{"Exif.Photo.DateTimeOriginal", "2024:06:02 07:05:09"},
                                        {"Exif.Image.Model", "GridCam"},
                                        {"Exif.Photo.LensModel", "GridLens 4mm"},
                                        {"Exif.Photo.ISOSpeedRatings", "64"}};
    struct TSize
    {
        int Width;
        int Height;
    };
    TTempFolder dir;
    const TFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TLibraryTagReader reader;
    // The first size has an odd width and the second an odd height, so a padded size given by
    // mistake shows up in either direction. The other two are even.
    for (const TSize size : {TSize{1001, 750}, TSize{100, 75}, TSize{64, 48}, TSize{96, 64}}) {
        const std::string name = std::to_string(size.Width) + "x" + std::to_string(size.Height);
        // Set by TaggedHeic to the offset where the coded picture begins. The picture runs from
        // there to the end of the file, so the size less this offset is its length.
        std::size_t pictureStart = 0;
        const std::string heic =
            test_support::TaggedHeic(size.Width, size.Height, exif, pictureStart);
        // A file cut short after its metadata still gives every tag.
        for (const std::size_t cut : {std::size_t{0}, (heic.size() - pictureStart) / 2}) {
            // A cut of zero writes the whole file; the second pass drops the last half of the
            // coded picture. With 1,000 coded bytes, 500 go and the metadata before pictureStart
            // stays whole. Both passes use the same name, so the second file replaces the first.
            dir.Write(name + ".heic", heic.substr(0, heic.size() - cut));
            const TTagRead read = reader.Read(folder.Get(), name + ".heic", {true, {}});
            // Names the size and the cut in failures, as the checks below are the same for each of
            // the eight reads.
            SCOPED_TRACE(name + (cut > 0 ? " cut short" : ""));
            EXPECT_EQ(read.Error, 0);
            EXPECT_EQ(read.Tags.Taken, (TWallTime{2024, 6, 2, 7, 5, 9}));
            EXPECT_EQ(read.Tags.Camera, "GridCam");
            EXPECT_EQ(read.Tags.Lens, "GridLens 4mm");
            EXPECT_EQ(read.Tags.Iso, 64);
            EXPECT_EQ(read.Tags.Width, size.Width);
            EXPECT_EQ(read.Tags.Height, size.Height);
        }
    }
}

TEST(TagReader, AHeicIsReadWithoutItsCodedPicture)
{
    std::size_t pictureStart = 0;
    const std::string heic =
        test_support::TaggedHeic(640, 480, {{"Exif.Image.Model", "GridCam"}}, pictureStart, true);
    // Guards the test itself: unless the coded picture is larger than four windows, staying within
    // two would not show that it was passed over.
    ASSERT_GT(heic.size() - pictureStart, 4 * TFileWindow::WindowSize);
    TTempFolder dir;
    dir.Write("big.heic", heic);
    const TFd fd(::open((dir / "big.heic").c_str(), O_RDONLY | O_CLOEXEC));
    TFileWindow window(fd.Get(), heic.size());
    TFileTags tags;
    ASSERT_TRUE(ReadFileTags(window, "big.heic", {}, tags));
    EXPECT_EQ(tags.Camera, "GridCam");
    // The size must be known without fetching the coded picture.
    EXPECT_EQ(tags.Width, 640);
    // Covers the whole call, size and EXIF together.
    EXPECT_LE(window.BytesRead(), 2 * TFileWindow::WindowSize);
}

// Reads as large as the coded picture's are passed over; a metadata block of that size is read
// all the same.
TEST(TagReader, AHeicsLargeXmpPacketIsRead)
{
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.title"] = "Sunset";
    // Padding that makes the packet three windows long before any markup is added, large enough to
    // look like picture data by its size alone.
    xmp["Xmp.dc.description"] = std::string(3 * TFileWindow::WindowSize, 'd');
    std::string packet;
    // Exiv2 returns zero when the packet was written.
    ASSERT_EQ(Exiv2::XmpParser::encode(packet, xmp), 0);
    ASSERT_GT(packet.size(), 2 * TFileWindow::WindowSize);
    std::size_t pictureStart = 0;
    // The picture is the large one here as well, so the reader has to tell two big blocks apart by
    // what they are and not by their length.
    const std::string heic = test_support::TaggedHeic(640, 480, {{"Exif.Image.Model", "GridCam"}},
                                                      pictureStart, true, packet);
    TTempFolder dir;
    dir.Write("xmp.heic", heic);
    // The title sits in the same packet as the long description, so getting it shows that the
    // packet was read.
    const TTagRead read =
        ReadInFolder(TLibraryTagReader(), dir.Path(), "xmp.heic", {true, {"Xmp.dc.title"}});
    EXPECT_EQ(read.Error, 0);
    // The EXIF block must survive beside the large packet.
    EXPECT_EQ(read.Tags.Camera, "GridCam");
    EXPECT_EQ(read.Tags.Keyed,
              (std::vector<std::pair<std::string, std::string>>{{"Xmp.dc.title", "Sunset"}}));
}

// A text and the wall time it must parse to; nullopt means that the text is refused.
struct TDateCase
{
    std::string Text;
    std::optional<TWallTime> Expected;
};

// Date parts may be joined by colons or dashes, and the time may follow a blank or a T. Seconds or
// the whole time may be missing and count as zero, but an hour without minutes is refused. A
// fraction or zone at the end leaves the wall time unchanged. The day is checked against its
// month: 2000 is a leap year because 400 divides it, while 2100 is not.
TEST(TagReader, DatesAreReadAsWritten)
{
    const std::vector<TDateCase> cases{
        {"2024:06:02 07:05:09", TWallTime{2024, 6, 2, 7, 5, 9}},
        {"2024-06-02T07:05:09.123+02:00", TWallTime{2024, 6, 2, 7, 5, 9}},
        {"2024-06-02T07:05", TWallTime{2024, 6, 2, 7, 5, 0}},
        {"2024-06-02", TWallTime{2024, 6, 2, 0, 0, 0}},
        {"0000:00:00 00:00:00", std::nullopt},
        {"2024:13:02 07:05:09", std::nullopt},
        {"2024:02:30 10:00:00", std::nullopt},
        {"2023:02:29 10:00:00", std::nullopt},
        {"2024:02:29 10:00:00", TWallTime{2024, 2, 29, 10, 0, 0}},
        {"2100:02:29", std::nullopt},
        {"2000:02:29", TWallTime{2000, 2, 29, 0, 0, 0}},
        {"2024:04:31 10:00:00", std::nullopt},
        {"2024:06:02 24:00:00", std::nullopt},
        {"2024:06:02 07", std::nullopt},
        {"    :  :     :  :  ", std::nullopt},
        {"", std::nullopt},
    };
    // The text is added to the message because the two compared values alone do not tell which
    // case failed.
    for (const TDateCase& c : cases)
        EXPECT_EQ(ParseTagDate(c.Text), c.Expected) << c.Text;
}

} // namespace
} // namespace quavine
