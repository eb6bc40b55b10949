// Mutations of every kind of file the readers know, made here from seeded random numbers, read
// through the confined helpers: every file is answered within its deadline, and this process
// neither falls nor grows nor keeps a descriptor.

#include "engine/fs/FileDescriptor.h"
#include "engine/tags/ConfinedTagReader.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/HeicFixtures.h"
#include "tests/engine/fixtures/MovieFixtures.h"
#include "tests/engine/fixtures/TagFixtures.h"

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <thread>

namespace quavine {
namespace {

using namespace test_support;

constexpr int MutationsPerSeed = 400;

Exiv2::ExifData PhotoExif()
{
    Exiv2::ExifData exif;
    exif["Exif.Image.ImageWidth"] = std::uint32_t{8};
    exif["Exif.Image.ImageLength"] = std::uint32_t{8};
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "EOS R5";
    exif["Exif.Photo.DateTimeOriginal"] = "2024:06:02 07:05:09";
    return exif;
}

/// The photo's EXIF as a TIFF file of its own: a header and its directories.
std::string Tiff()
{
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, PhotoExif());
    return std::string(blob.begin(), blob.end());
}

/// A blank PNG made by exiv2 and given the photo's tags.
std::string Png()
{
    Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::create(Exiv2::ImageType::png, io);
    image->setExifData(PhotoExif());
    image->xmpData()["Xmp.xmp.CreateDate"] = "2024-06-02T07:05:09";
    image->writeMetadata();
    Exiv2::BasicIo& written = image->io();
    written.open();
    const Exiv2::DataBuf bytes = written.read(static_cast<long>(written.size()));
    return std::string(reinterpret_cast<const char*>(bytes.pData_),
                       static_cast<std::size_t>(bytes.size_));
}

/// A HEIC picture of libheif's own making, its date taken in its Exif block, which lies before
/// the coded picture as phones write it.
std::string Heic()
{
    std::size_t pictureStart = 0;
    return TaggedHeic(16, 12, {{"Exif.Photo.DateTimeOriginal", "2021:03:04 05:06:07"}},
                      pictureStart);
}

struct TSeed
{
    const char* Extension;
    std::string Bytes;
};

std::vector<TSeed> Seeds()
{
    const TTagValues song{{"ARTIST", "Motörhead"}, {"TITLE", "Ace of Spades"}, {"DATE", "1980"}};
    return {
        {"jpg", TaggedJpeg({{"Exif.Photo.DateTimeOriginal", "2024:06:02 07:05:09"},
                            {"Exif.Image.Model", "EOS R5"},
                            {"Xmp.xmp.CreateDate", "2024-06-02T07:05:09"}},
                           2048)},
        {"tif", Tiff()},
        {"png", Png()},
        {"heic", Heic()},
        {"mp4", MuxedMovie("isom", 1614834367)},
        {"mov", MuxedMovie("qt  ", 1614834367)},
        {"mp3", TaggedMp3(song)},
        {"flac", TaggedFlac(song)},
        {"ogg", TaggedOgg(TOggKind::Vorbis, song)},
    };
}

/// xorshift64*: the same mutations on every run and machine.
class TRandom
{
public:
    explicit TRandom(std::uint64_t seed) : m_State(seed * 0x9e3779b97f4a7c15ULL + 1) {}
    std::uint64_t Next()
    {
        m_State ^= m_State >> 12;
        m_State ^= m_State << 25;
        m_State ^= m_State >> 27;
        return m_State * 0x2545f4914f6cdd1dULL;
    }
    std::size_t Below(std::size_t bound) { return bound == 0 ? 0 : Next() % bound; }

private:
    std::uint64_t m_State;
};

/// One mutation of `bytes`: a percent of its bits flipped (as zzuf -r 0.01 does), words turned
/// into sizes that lie, a cut, or a slice repeated; most mutations mix two of these.
std::string Mutate(std::string bytes, TRandom& random)
{
    const std::uint64_t kinds = random.Next();
    if ((kinds & 1) != 0 || (kinds & 15) == 0) {
        const std::size_t flips = std::max<std::size_t>(1, bytes.size() * 8 / 100);
        for (std::size_t i = 0; i < flips; ++i)
            bytes[random.Below(bytes.size())] ^= static_cast<char>(1 << random.Below(8));
    }
    if ((kinds & 2) != 0 && bytes.size() >= 4) {
        static constexpr std::uint32_t Lies[] = {0xffffffffu, 0, 1, 0x7fffffffu, 0x10000u, 8};
        for (std::size_t i = 0, n = 1 + random.Below(4); i < n; ++i) {
            const std::string word = Big32(Lies[random.Below(std::size(Lies))]);
            bytes.replace(random.Below(bytes.size() - 3), 4, word);
        }
    }
    if ((kinds & 4) != 0)
        bytes.resize(random.Below(bytes.size() + 1));
    if ((kinds & 8) != 0 && !bytes.empty()) {
        const std::size_t from = random.Below(bytes.size());
        const std::size_t length = random.Below(std::min<std::size_t>(4096, bytes.size() - from));
        bytes.insert(random.Below(bytes.size()), bytes.substr(from, length));
    }
    return bytes;
}

std::size_t OpenDescriptors()
{
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
    }
    return count;
}

/// The peak of this process's resident memory, in kB.
long PeakKilobytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

TEST(TagFuzz, EveryMutatedFileIsAnsweredAndThisProcessIsUntouched)
{
    const std::vector<TSeed> seeds = Seeds();
    TTempFolder dir;
    std::vector<std::string> names;
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        const TSeed& seed = seeds[s];
        const std::string name = std::string("seed.") + seed.Extension;
        dir.Write(name, seed.Bytes);
        names.push_back(name);
        TRandom random(s + 1);
        for (int i = 0; i < MutationsPerSeed; ++i) {
            char mutant[32];
            std::snprintf(mutant, sizeof mutant, "f%03d.%s", i, seed.Extension);
            dir.Write(mutant, Mutate(seed.Bytes, random));
            names.emplace_back(mutant);
        }
    }
    const TFd folder(OpenTagFolder(dir.Path()));
    const std::size_t descriptors = OpenDescriptors();
    const long peak = PeakKilobytes();
    THelperSettings settings;
    settings.Path = QUAVINE_TAG_READER_PROGRAM;
    settings.Helpers = 2;
    auto reader = std::make_unique<const TConfinedTagReader>(settings);

    std::vector<TTagRead> reads(names.size());
    std::vector<std::chrono::steady_clock::duration> took(names.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        const std::size_t atOnce = reader->FilesAtOnce();
        for (std::size_t first = next.fetch_add(atOnce); first < names.size();
             first = next.fetch_add(atOnce)) {
            const std::size_t count = std::min(atOnce, names.size() - first);
            auto since = std::chrono::steady_clock::now();
            reader->ReadMany(folder.Get(), std::span(names).subspan(first, count),
                             TTagWants{true, {}}, {}, [&](std::size_t i, TTagRead&& read) {
                                 const auto now = std::chrono::steady_clock::now();
                                 took[first + i] = now - since;
                                 since = now;
                                 reads[first + i] = std::move(read);
                             });
        }
    };
    std::thread other(work);
    work();
    other.join();
    // The helpers end with their reader, waited for.
    reader.reset();
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);

    std::map<int, int> outcomes;
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(reads[i].Done);
        ++outcomes[reads[i].Error];
        // The deadline is the helper's processor time; the wall clock is allowed a margin.
        EXPECT_LT(took[i], std::chrono::seconds(4));
    }
    // The seeds themselves are read whole, so the mutations start from files that mean something.
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        const TTagRead& read = reads[s * (MutationsPerSeed + 1)];
        SCOPED_TRACE(names[s * (MutationsPerSeed + 1)]);
        EXPECT_EQ(read.Error, 0);
        EXPECT_TRUE(read.Tags.Taken || !read.Tags.Artist.empty());
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // The readers' memory is the helpers'; this process holds the readings alone.
    const long grown = PeakKilobytes() - peak;
    EXPECT_LT(grown, 64 * 1024);
    std::printf("%zu files; this process's peak memory grew by %ld kB\n", names.size(), grown);
    for (const auto& [error, count] : outcomes)
        std::printf("error %d: %d files\n", error, count);
}

} // namespace
} // namespace quavine
