// The movie box reader on movies put together by the tests: what a muxer's movie gives, and
// trees that lie about their sizes, nest without end or hold boxes by the hundred thousand, each
// answered after a few reads.

#include "engine/tags/MovieTags.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/tags/TagReader.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/MovieFixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <unistd.h>

namespace quavine {
namespace {

using namespace test_support;

// 2023-05-06 07:08:09 UTC.
constexpr std::int64_t Made = 1683356889;

struct TRead
{
    bool Readable = false;
    TFileTags Tags;
    std::uint64_t BytesRead = 0;
};

TRead ReadMovie(const std::string& bytes, const std::string& name = "clip.mp4")
{
    TTempFolder dir;
    dir.Write(name, bytes);
    const TFd fd(::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
    TFileWindow window(fd.Get(), bytes.size());
    TRead read;
    EXPECT_TRUE(IsIsoMovie(window, name));
    read.Readable = ReadMovieTags(window, read.Tags);
    read.BytesRead = window.BytesRead();
    return read;
}

TEST(MovieTags, AMuxedMovieGivesItsDateSizeAndTexts)
{
    for (const char* brand : {"isom", "mp42", "qt  ", "M4V ", "3gp4"}) {
        SCOPED_TRACE(brand);
        const TRead read = ReadMovie(MuxedMovie(brand, Made));
        EXPECT_TRUE(read.Readable);
        EXPECT_EQ(read.Tags.Taken, LocalWallTime(Made));
        EXPECT_EQ(read.Tags.TakenZone, LocalZoneAt(Made));
        EXPECT_EQ(read.Tags.DurationMs, 10000);
        // The picture track's size, not the sound track's zeros before it.
        EXPECT_EQ(read.Tags.Width, 64);
        EXPECT_EQ(read.Tags.Height, 48);
        EXPECT_EQ(read.Tags.Title, "Clip");
        EXPECT_EQ(read.Tags.Artist, "Me");
    }
}

// A phone writes its local time with its zone beside the header's UTC: the videos must sort
// with the photos taken with them, which keep the camera's own clock.
TEST(MovieTags, APhoneMovieGivesItsLocalDateMakeModelAndPlace)
{
    // 2024-06-02 05:05:09 UTC, 07:05:09 in the zone the phone was in.
    const TRead read = ReadMovie(PhoneMovie(1717304709, "2024-06-02T07:05:09+0200"), "IMG_1.MOV");
    EXPECT_TRUE(read.Readable);
    EXPECT_EQ(read.Tags.Taken, (TWallTime{2024, 6, 2, 7, 5, 9}));
    EXPECT_EQ(read.Tags.TakenZone, 120);
    EXPECT_EQ(read.Tags.Make, "Apple");
    EXPECT_EQ(read.Tags.Camera, "iPhone 15");
    EXPECT_EQ(read.Tags.Latitude, 48.8583);
    EXPECT_EQ(read.Tags.Longitude, -2.2945);
    EXPECT_EQ(read.Tags.Altitude, 35.5);
    EXPECT_EQ(read.Tags.Width, 1920);
    EXPECT_EQ(read.Tags.DurationMs, 10000);
    // A local date that is no date leaves the header's.
    const TRead bad = ReadMovie(PhoneMovie(1717304709, "2024-02-30T07:05:09+0200"), "IMG_2.MOV");
    EXPECT_EQ(bad.Tags.Taken, LocalWallTime(1717304709));
    EXPECT_EQ(bad.Tags.TakenZone, LocalZoneAt(1717304709));
}

TEST(MovieTags, LengthsCountTheHeadersTimeScale)
{
    struct TCase
    {
        std::uint32_t Scale;
        std::uint32_t Length;
        std::optional<std::int64_t> Ms;
    };
    for (const TCase c :
         {TCase{1000, 125500, 125500}, TCase{600, 1, 1}, TCase{90000, 90000 * 3, 3000},
          TCase{0, 5000, std::nullopt}, TCase{1000, 0xffffffffu, std::nullopt}}) {
        std::string header = MovieHeader(Made);
        // The time scale and the length stand after the version, the flags and two times.
        header.replace(8 + 12, 8, Big32(c.Scale) + Big32(c.Length));
        const TRead read = ReadMovie(FileType("isom") + Box("moov", header));
        EXPECT_EQ(read.Tags.DurationMs, c.Ms) << c.Scale << " " << c.Length;
    }
}

TEST(MovieTags, WithoutAClockTheUserDataDayIsTheDate)
{
    // A camera without a clock writes zero for the movie header's time.
    const TRead read =
        ReadMovie(FileType("qt  ") + Box("moov", MovieHeader(-2082844800) +
                                                     Box("udta", TextItem("\xa9"
                                                                          "day",
                                                                          "2019-08-07T06:05:04"))),
                  "old.mov");
    EXPECT_TRUE(read.Readable);
    EXPECT_EQ(read.Tags.Taken, (TWallTime{2019, 8, 7, 6, 5, 4}));
}

TEST(MovieTags, APhonesCreationDateIsItsOwnWallClock)
{
    // QuickTime's metadata: keys name the items by number; the date keeps the phone's zone.
    const std::string keys =
        Box("keys", Big32(0) + Big32(2) + Box("mdta", "com.apple.quicktime.make") +
                        Box("mdta", "com.apple.quicktime.creationdate"));
    const std::string items =
        Box("ilst", Box(std::string(Big32(1)).c_str(), Box("data", Big32(1) + Big32(0) + "Apple")) +
                        Box(std::string(Big32(2)).c_str(),
                            Box("data", Big32(1) + Big32(0) + "2022-07-08T21:10:11+0200")));
    const std::string meta = Box(
        "meta", Box("hdlr", std::string(8, '\0') + "mdta" + std::string(13, '\0')) + keys + items);
    const TRead read =
        ReadMovie(FileType("qt  ") + Box("moov", MovieHeader(Made) + meta), "IMG_0001.MOV");
    EXPECT_TRUE(read.Readable);
    EXPECT_EQ(read.Tags.Taken, (TWallTime{2022, 7, 8, 21, 10, 11}));
}

TEST(MovieTags, PicturesOfTheSameFamilyAreNotMovies)
{
    TTempFolder dir;
    for (const char* brand : {"heic", "avif", "mif1"}) {
        dir.Write("p.heic", FileType(brand) + Box("meta", std::string(4, '\0')));
        const TFd fd(::open((dir / "p.heic").c_str(), O_RDONLY | O_CLOEXEC));
        TFileWindow window(fd.Get(), 40);
        EXPECT_FALSE(IsIsoMovie(window, "p.heic")) << brand;
    }
}

struct TLieCase
{
    const char* Title;
    std::string Bytes;
    bool Readable;
};

void PrintTo(const TLieCase& c, std::ostream* os)
{
    *os << c.Title;
}

std::string Nested(int depth)
{
    std::string inner = MovieHeader(Made);
    for (int i = 0; i < depth; ++i)
        inner = Box("moov", inner);
    return inner;
}

class MovieTagsLies : public testing::TestWithParam<TLieCase>
{};

TEST_P(MovieTagsLies, AreAnsweredAfterAFewReads)
{
    const TLieCase& c = GetParam();
    const TRead read = ReadMovie(c.Bytes);
    EXPECT_EQ(read.Readable, c.Readable);
    EXPECT_LE(read.BytesRead, 4 * TFileWindow::WindowSize);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MovieTagsLies,
    testing::Values(
        TLieCase{"media claiming an exabyte", FileType("isom") + LyingBox("mdat", 1ULL << 60, ""),
                 false},
        TLieCase{"a size smaller than the header", FileType("isom") + Big32(3) + "moov", false},
        TLieCase{"a movie header cut short",
                 FileType("isom") + Box("moov", Box("mvhd", std::string(6, '\0'))), false},
        TLieCase{"a child larger than its parent",
                 FileType("isom") + Box("moov", LyingBox("trak", 1ULL << 40, "")), false},
        TLieCase{"the header read before a later lie keeps the date",
                 FileType("isom") + Box("moov", MovieHeader(Made) + Big32(999999) + "trak"), true},
        TLieCase{"boxes nested past the depth bound", FileType("isom") + Nested(200), false},
        TLieCase{"a hundred thousand empty boxes",
                 [] {
                     std::string many = FileType("isom");
                     for (int i = 0; i < 100000; ++i)
                         many += Box("free", "");
                     return many + Box("moov", MovieHeader(Made));
                 }(),
                 false},
        TLieCase{"a box to the end of the file", FileType("isom") + Big32(0) + "mdat" + "media",
                 true}));

TEST(MovieTags, ASparseFourGigabyteMovieIsReadFromItsHeadersAlone)
{
    // The media claim all but the last kilobytes of 4 GiB that hold nothing on disk; the movie
    // header lies at the end, as a camera writes it.
    TTempFolder dir;
    const std::uint64_t size = 4ULL << 30;
    const std::string head = FileType("mp42");
    const std::string moov = Box("moov", MovieHeader(Made) + Track("vide", 1920, 1080));
    const std::uint64_t media = size - head.size() - moov.size();
    {
        const TFd fd(::open((dir / "big.mp4").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        const std::string mdat = Big32(1) + "mdat" + Big64(media);
        ASSERT_EQ(::pwrite(fd.Get(), (head + mdat).data(), head.size() + mdat.size(), 0),
                  static_cast<ssize_t>(head.size() + mdat.size()));
        ASSERT_EQ(
            ::pwrite(fd.Get(), moov.data(), moov.size(), static_cast<off_t>(size - moov.size())),
            static_cast<ssize_t>(moov.size()));
    }
    const TFd fd(::open((dir / "big.mp4").c_str(), O_RDONLY | O_CLOEXEC));
    TFileWindow window(fd.Get(), size);
    TFileTags tags;
    ASSERT_TRUE(IsIsoMovie(window, "big.mp4"));
    EXPECT_TRUE(ReadMovieTags(window, tags));
    EXPECT_EQ(tags.Taken, LocalWallTime(Made));
    EXPECT_EQ(tags.Width, 1920);
    EXPECT_LE(window.BytesRead(), 3 * TFileWindow::WindowSize);
}

} // namespace
} // namespace quavine
