// The library reader on files the tests make: what each kind of file gives, damaged and empty
// files, a name the libraries would take for standard input, and reading from several threads.

#include "engine/fs/FileDescriptor.h"
#include "engine/tags/LibraryTagReader.h"
#include "engine/tags/LibraryTags.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/TagFixtures.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace quavine {
namespace {

using test_support::TaggedJpeg;
using test_support::TaggedMp3;
using test_support::TTempFolder;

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

TFileTags PhotoTags()
{
    TFileTags tags;
    tags.Taken = TWallTime{2024, 6, 2, 7, 5, 9};
    tags.SubSec = "042";
    tags.Camera = "EOS R5";
    tags.Make = "Canon";
    tags.Lens = "RF24-105mm";
    tags.Width = 6000;
    tags.Height = 4000;
    tags.Iso = 400;
    return tags;
}

TFileTags EightByEight(std::optional<TWallTime> taken = std::nullopt)
{
    TFileTags tags;
    tags.Taken = taken;
    tags.Width = 8;
    tags.Height = 8;
    return tags;
}

TFileTags SongTags()
{
    TFileTags tags;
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

test_support::TTagValues SongProperties()
{
    return {{"ARTIST", "Motörhead"}, {"ALBUMARTIST", "Various"},
            {"ALBUM", "Live"},       {"TITLE", "Ace of Spades"},
            {"GENRE", "Rock"},       {"TRACKNUMBER", "3/12"},
            {"DISCNUMBER", "2/2"},   {"DATE", "1980"}};
}

// 2023-05-06 07:08:09 UTC.
constexpr std::int64_t MovieMade = 1683356889;

TFileTags Taken(TWallTime taken)
{
    TFileTags tags;
    tags.Taken = taken;
    return tags;
}

/// SOI, then an EXIF segment that claims more bytes than the file holds.
std::string TruncatedExif()
{
    return std::string("\xff\xd8\xff\xe1\x40\x00"
                       "Exif\0\0"
                       "II*\0\x08\0\0\0\x40\x00",
                       22);
}

struct TReadCase
{
    const char* Title;
    std::string Name;
    std::string Content;
    int Error;
    TFileTags Tags;
};

void PrintTo(const TReadCase& c, std::ostream* os)
{
    *os << c.Title;
}

class TagReaderRead : public testing::TestWithParam<TReadCase>
{};

TEST_P(TagReaderRead, GivesWhatTheFileHolds)
{
    const TReadCase& c = GetParam();
    TTempFolder dir;
    dir.Write(c.Name, c.Content);
    const TFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TLibraryTagReader reader;
    TTagRead read = reader.Read(folder.Get(), c.Name, true);
    EXPECT_TRUE(read.Done);
    EXPECT_EQ(read.Error, c.Error);
    EXPECT_EQ(read.Size, c.Content.size());
    ASSERT_TRUE(read.Tags.Modified);
    read.Tags.Modified.reset();
    EXPECT_EQ(read.Tags, c.Tags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagReaderRead,
    testing::Values(
        TReadCase{"photo", "IMG_0001.JPG", TaggedJpeg(PhotoValues), 0, PhotoTags()},
        TReadCase{"a name that means standard input to the library", "-", TaggedJpeg(PhotoValues),
                  0, PhotoTags()},
        TReadCase{"date digitized when no original", "digitized.jpg",
                  TaggedJpeg({{"Exif.Photo.DateTimeDigitized", "2019:12:31 23:59:59"}}), 0,
                  EightByEight(TWallTime{2019, 12, 31, 23, 59, 59})},
        TReadCase{"XMP creation date, its zone left out", "xmp.jpeg",
                  TaggedJpeg({{"Xmp.xmp.CreateDate", "2021-07-04T10:20:30+02:00"}}), 0,
                  EightByEight(TWallTime{2021, 7, 4, 10, 20, 30})},
        TReadCase{"zeros for a date", "zeros.jpg",
                  TaggedJpeg({{"Exif.Photo.DateTimeOriginal", "0000:00:00 00:00:00"}}), 0,
                  EightByEight()},
        TReadCase{"photo without tags", "bare.jpg", test_support::BareJpeg(), 0, EightByEight()},
        TReadCase{"damaged photo", "damaged.jpg", TruncatedExif(), TagsDamagedError, TFileTags{}},
        TReadCase{"empty file", "empty.jpg", "", 0, TFileTags{}},
        TReadCase{"text", "notes.txt", "not a photo\n", 0, TFileTags{}},
        TReadCase{"song", "03 ace.mp3", TaggedMp3(SongProperties()), 0, SongTags()},
        TReadCase{"song without tags", "plain.mp3", TaggedMp3({}), 0, TFileTags{}},
        TReadCase{"FLAC", "03 ace.flac", test_support::TaggedFlac(SongProperties()), 0, SongTags()},
        TReadCase{"Ogg Vorbis", "03 ace.ogg",
                  test_support::TaggedOgg(test_support::TOggKind::Vorbis, SongProperties()), 0,
                  SongTags()},
        TReadCase{"Opus", "03 ace.opus",
                  test_support::TaggedOgg(test_support::TOggKind::Opus, SongProperties()), 0,
                  SongTags()},
        // QuickTime keeps the time in UTC; it is shown in local time.
        TReadCase{"MP4", "clip.mp4", test_support::QuickTimeMovie("isom", MovieMade), 0,
                  Taken(LocalWallTime(MovieMade))},
        TReadCase{"MOV", "clip.mov", test_support::QuickTimeMovie("qt  ", MovieMade), 0,
                  Taken(LocalWallTime(MovieMade))},
        TReadCase{"tag header that claims 256 MB", "huge.mp3",
                  std::string("ID3\x04\x00\x00\x7f\x7f\x7f\x7f", 10) + std::string(64, 'x'), 0,
                  TFileTags{}}));

TEST(TagReader, AFileThatCannotBeOpenedGivesTheSystemsReason)
{
    TTempFolder dir;
    const TFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TTagRead read = TLibraryTagReader().Read(folder.Get(), "gone.jpg", true);
    EXPECT_TRUE(read.Done);
    EXPECT_EQ(read.Error, ENOENT);
    EXPECT_FALSE(read.Tags.Modified);
}

TEST(TagReader, APhotoIsReadOnlyAsFarAsItsTags)
{
    // A photo of 4 MB whose tags, with a maker note of 30 KB, fit the first window.
    std::string photo = TaggedJpeg(PhotoValues, 30 * 1024);
    photo.insert(photo.size() - 2, std::string(4 * 1024 * 1024, '\x55'));
    TTempFolder dir;
    dir.Write("big.jpg", photo);
    const TFd fd(::open((dir / "big.jpg").c_str(), O_RDONLY | O_CLOEXEC));
    TFileWindow window(fd.Get(), photo.size());
    TFileTags tags;
    ASSERT_TRUE(ReadImageTags(window, "big.jpg", tags));
    EXPECT_EQ(tags, PhotoTags());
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
    ASSERT_TRUE(ReadFileTags(window, "clip.mp4", tags));
    EXPECT_EQ(tags.Taken, LocalWallTime(MovieMade));
    EXPECT_LE(window.BytesRead(), 2 * TFileWindow::WindowSize);
}

TEST(TagReader, ThreadsReadAtOnce)
{
    TTempFolder dir;
    dir.Write("a.jpg", TaggedJpeg(PhotoValues, 4096));
    dir.Write("b.mp3", TaggedMp3({{"ARTIST", "Motörhead"}}));
    const TFd folder(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TLibraryTagReader reader;
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (std::size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                const bool photo = (i + static_cast<int>(t)) % 2 == 0;
                const TTagRead read = reader.Read(folder.Get(), photo ? "a.jpg" : "b.mp3", true);
                const bool right =
                    photo ? read.Tags.Camera == "EOS R5" : read.Tags.Artist == "Motörhead";
                wrong[t] += right ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

struct TDateCase
{
    std::string Text;
    std::optional<TWallTime> Expected;
};

TEST(TagReader, DatesAreReadAsWritten)
{
    const std::vector<TDateCase> cases{
        {"2024:06:02 07:05:09", TWallTime{2024, 6, 2, 7, 5, 9}},
        {"2024-06-02T07:05:09.123+02:00", TWallTime{2024, 6, 2, 7, 5, 9}},
        {"2024-06-02T07:05", TWallTime{2024, 6, 2, 7, 5, 0}},
        {"2024-06-02", TWallTime{2024, 6, 2, 0, 0, 0}},
        {"0000:00:00 00:00:00", std::nullopt},
        {"2024:13:02 07:05:09", std::nullopt},
        {"2024:06:02 07", std::nullopt},
        {"    :  :     :  :  ", std::nullopt},
        {"", std::nullopt},
    };
    for (const TDateCase& c : cases)
        EXPECT_EQ(ParseTagDate(c.Text), c.Expected) << c.Text;
}

} // namespace
} // namespace quavine
