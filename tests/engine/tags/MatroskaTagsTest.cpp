// The Matroska reader on files the tests put together: the information before the media and
// after it, WebM, a segment of a size not known, and files that lie, each read without its media.

#include "engine/tags/MatroskaTags.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/tags/LibraryTagReader.h"
#include "engine/tags/TagReader.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/MatroskaFixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <unistd.h>

namespace quavine {
namespace {

using namespace test_support;

// 2024-06-02 05:05:09 UTC.
constexpr std::int64_t Made = 1717304709;

// Keeps the two answers apart from the tags, so a test can check that a refused file also left no
// date behind, and at what cost in bytes read.
struct TRead
{
    bool Known = false;
    bool Readable = false;
    TFileTags Tags;
    std::uint64_t BytesRead = 0;
};

// Recognition and reading share one window over a real file, so BytesRead is the cost of both
// together.
TRead ReadFile(const std::string& bytes)
{
    TTempFolder dir;
    dir.Write("clip.mkv", bytes);
    // Declared before the window and so destroyed after it: the descriptor stays open for as long
    // as the window may read from it.
    const TFd fd(::open((dir / "clip.mkv").c_str(), O_RDONLY | O_CLOEXEC));
    TFileWindow window(fd.Get(), bytes.size());
    TRead read;
    read.Known = IsMatroska(window);
    // Called whatever IsMatroska answered, so the two results do not depend on each other here.
    read.Readable = ReadMatroskaTags(window, read.Tags);
    read.BytesRead = window.BytesRead();
    return read;
}

struct TShapeCase
{
    const char* Title;
    // A case varies the layout alone: the test overwrites the date, length, picture size and media
    // size in its own copy.
    TMatroskaShape Shape;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TShapeCase; without it a failing case is shown as raw bytes.
void PrintTo(const TShapeCase& c, std::ostream* os)
{
    *os << c.Title;
}

class MatroskaShapes : public testing::TestWithParam<TShapeCase>
{};

TEST_P(MatroskaShapes, GiveTheirDateLengthSizeAndTitle)
{
    TMatroskaShape shape = GetParam().Shape;
    shape.UnixSeconds = Made;
    // Two minutes and 5.5 seconds: a length cut to whole seconds would give 125000 and fail.
    shape.DurationMs = 125500;
    shape.Width = 1920;
    shape.Height = 1080;
    shape.MediaBytes = 4 * 1024 * 1024;
    const TRead read = ReadFile(MatroskaMovie(shape));
    EXPECT_TRUE(read.Known);
    EXPECT_TRUE(read.Readable);
    // Kept in UTC: shown in local time.
    EXPECT_EQ(read.Tags.Taken, LocalWallTime(Made));
    // The expected time and zone are worked out from the same instant, so the test holds in
    // whatever zone the machine is set to.
    EXPECT_EQ(read.Tags.TakenZone, LocalZoneAt(Made));
    EXPECT_EQ(read.Tags.DurationMs, 125500);
    EXPECT_EQ(read.Tags.Width, 1920);
    EXPECT_EQ(read.Tags.Height, 1080);
    // Not set above: the title comes from the fixture itself.
    EXPECT_EQ(read.Tags.Title, "Holiday");
    // The media are passed over, not read.
    EXPECT_LE(read.BytesRead, 2 * TFileWindow::WindowSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, MatroskaShapes,
                         testing::Values(TShapeCase{"information first", {}},
                                         TShapeCase{"information after the media",
                                                    [] {
                                                        TMatroskaShape shape;
                                                        shape.InfoAfterMedia = true;
                                                        return shape;
                                                    }()},
                                         TShapeCase{"WebM",
                                                    [] {
                                                        TMatroskaShape shape;
                                                        shape.DocType = "webm";
                                                        return shape;
                                                    }()},
                                         TShapeCase{"a segment of a size not known", [] {
                                                        TMatroskaShape shape;
                                                        shape.UnknownSegmentSize = true;
                                                        return shape;
                                                    }()}));

TEST(MatroskaTags, AFileWithoutADateOrLengthGivesNone)
{
    const TRead read = ReadFile(MatroskaMovie({}));
    // A missing date, length or size is no failure: the file still counts as read.
    EXPECT_TRUE(read.Readable);
    EXPECT_FALSE(read.Tags.Taken);
    EXPECT_FALSE(read.Tags.DurationMs);
    EXPECT_FALSE(read.Tags.Width);
}

TEST(MatroskaTags, FilesThatLieAreRefusedAfterAFewReads)
{
    TMatroskaShape shape;
    shape.UnixSeconds = Made;
    const std::string good = MatroskaMovie(shape);
    // The segment's size, eight bytes after its identifier, claiming more than the file.
    std::string longSegment = good;
    const std::size_t segment = good.find("\x18\x53\x80\x67");
    // Skips the four identifier bytes and the first size byte, which marks the width, and
    // overwrites the seven value bytes with 2^56 - 256. The last byte is zero because all ones
    // would mean a size not known, which is allowed. The explicit length 7 keeps that zero, so
    // nothing after it shifts.
    longSegment.replace(segment + 5, 7, std::string("\xff\xff\xff\xff\xff\xff\x00", 7));
    // The information's size claiming more than its segment.
    std::string longInfo = good;
    const std::size_t info = good.find("\x15\x49\xa9\x66");
    // The same seven value bytes, now 2^52 - 1, while the segment around them keeps its true size.
    longInfo.replace(info + 5, 7, std::string("\x0f\xff\xff\xff\xff\xff\xff", 7));
    // The last three start with the intact header, so what follows it decides. An identifier's
    // leading zero bits give its width: 0x08 is 00001000, four zeros and so five bytes, where
    // Matroska allows four; a zero byte has no marker bit at all.
    for (const auto& [title, bytes] : std::vector<std::pair<const char*, std::string>>{
             {"a segment longer than the file", longSegment},
             {"information longer than its segment", longInfo},
             {"the header alone", good.substr(0, segment)},
             {"an identifier of five bytes", good.substr(0, segment) + std::string(8, '\x08')},
             {"nothing but zeros after the header",
              good.substr(0, segment) + std::string(64, 0)}}) {
        const TRead read = ReadFile(bytes);
        EXPECT_FALSE(read.Readable) << title;
        // Both patched copies still hold the date, so this fails if the reader takes it despite
        // the false size.
        EXPECT_FALSE(read.Tags.Taken) << title;
        EXPECT_LE(read.BytesRead, TFileWindow::WindowSize) << title;
    }
}

TEST(MatroskaTags, TheLibraryReaderKnowsMatroskaByItsContent)
{
    TMatroskaShape shape;
    shape.UnixSeconds = Made;
    shape.Width = 640;
    shape.Height = 360;
    TTempFolder dir;
    dir.Write("clip.webm", MatroskaMovie(shape));
    // The same bytes under a name whose last extension is not Matroska's, so the name's ending
    // cannot be what identifies them.
    dir.Write("clip.mkv.part", MatroskaMovie(shape));
    const TLibraryTagReader reader;
    for (const char* name : {"clip.webm", "clip.mkv.part"}) {
        const TTagRead read = ReadInFolder(reader, dir.Path(), name);
        EXPECT_EQ(read.Error, 0) << name;
        EXPECT_EQ(read.Tags.Taken, LocalWallTime(Made)) << name;
        EXPECT_EQ(read.Tags.Width, 640) << name;
    }
}

} // namespace
} // namespace quavine
