// Reading 2,000 movies of 2 s to 10 minutes, half with the movie's header before the media and
// half after it, against a bare walk of the boxes the reader must read (the top-level headers,
// the movie's and its tracks' header boxes; the sample tables passed over), on the same warm
// files in one run. The media are holes of sparse files, so the files cost no disk.
//
//   MovieBench [--files N] [--rounds R]

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "engine/fs/FileDescriptor.h"
#include "engine/tags/LibraryTagReader.h"
#include "tests/engine/fixtures/MovieFixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quavine;
using quavine::bench::MsSince;
using quavine::bench::TClock;
using quavine::bench::TLimit;
using quavine::bench::TScratch;

namespace {

// MakeMovie writes the files, then two closures in main time the same list of names: one opens
// each file and runs BareWalk, the other calls the tag reader. Each runs once untimed, and then
// every round runs the walk followed by the reader and keeps the ratio of that pair. Medians are
// held to the two limits. The byte and movie counts are reset by each pass, so the printed ones
// describe the last pass.
constexpr const char* Bench = "MovieBench";
// MakeMovie adds the movie's index to this, so no two movie headers carry the same value.
constexpr std::int64_t Made = 1683356889;
/// At most a millisecond a movie, and five times the bare walk of the same boxes.
constexpr TLimit PerMovieLimit{1, "ms"};
constexpr TLimit RatioLimit{5, ""};

/// A track whose sample table sizes `frames` samples, as a muxer writes it.
std::string TrackWithSamples(const char* handler, std::uint32_t width, std::uint32_t height,
                             std::uint32_t frames)
{
    using namespace test_support;
    // A common sample size of 0 says that a table follows with four bytes for each sample. A 600 s
    // video track has 18,000 frames and so a table of 72,000 bytes, which makes reading the whole
    // moov box costly.
    const std::string sizes = Box("stsz", std::string(4, '\0') + Big32(0) + Big32(frames) +
                                              std::string(4 * frames, '\x01'));
    return Track(handler, width, height, Box("stbl", sizes));
}

/// Writes movie `i` of `count`: its length spread from 2 s to 10 minutes at 1 MB a second.
std::string MakeMovie(const std::string& folder, std::size_t i, std::size_t count)
{
    using namespace test_support;
    // The first movie gets 2 s and the last 600 s; of 2,000 movies, number 1000 gets 2 + 299 = 301
    // s. The max avoids a division by zero when there is only one movie.
    const std::uint32_t seconds =
        2 + static_cast<std::uint32_t>((598ULL * i) / std::max<std::size_t>(1, count - 1));
    const std::uint64_t media = 1000000ULL * seconds;
    const std::string moov = Box("moov", MovieHeader(Made + static_cast<std::int64_t>(i), seconds) +
                                             TrackWithSamples("vide", 1920, 1080, seconds * 30) +
                                             TrackWithSamples("soun", 0, 0, seconds * 43));
    // A 32-bit size of 1 says that the real size follows the type as 64 bits. The header is then
    // 16 bytes long, and the size counts it along with the media.
    const std::string mdat = Big32(1) + "mdat" + Big64(16 + media);
    const bool headerFirst = i % 2 == 0;
    char name[32];
    std::snprintf(name, sizeof name, "MOV_%05zu.MP4", i);
    const TFd fd(::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644));
    const std::string head = FileType("isom") + (headerFirst ? moov : "") + mdat;
    bool written = ::write(fd.Get(), head.data(), head.size()) == static_cast<ssize_t>(head.size());
    const auto end = static_cast<off_t>(head.size() + media);
    // Neither branch writes the media. With the header first, ftruncate stretches the file to its
    // end; otherwise moov is written beyond the current end, and the gap before it becomes the
    // hole.
    if (headerFirst)
        written = written && ::ftruncate(fd.Get(), end) == 0;
    else
        written = written && ::pwrite(fd.Get(), moov.data(), moov.size(), end) ==
                                 static_cast<ssize_t>(moov.size());
    if (!written)
        std::abort();
    return name;
}

std::uint32_t Big32At(const unsigned char* p)
{
    // Most significant byte first: 00 00 00 1C gives 28. Each byte is widened to unsigned before
    // the shift, so a high bit never lands in a signed int.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

/// The bare walk: each box header read once with pread, the containers on the way to the
/// headers entered, the header boxes read whole. The bytes read.
std::uint64_t BareWalk(int fd, std::uint64_t offset, std::uint64_t end, int depth)
{
    // Handles the boxes lying side by side between offset and end, and calls itself for the inside
    // of a container. Nested ranges shrink by at least a header each time, so the recursion ends.
    std::uint64_t bytes = 0;
    while (offset + 8 <= end) {
        unsigned char header[16];
        // Sixteen bytes cover both header forms in one call. A small last box may yield only 8,
        // which is enough; an error or less than that ends this level.
        if (::pread(fd, header, 16, static_cast<off_t>(offset)) < 8)
            break;
        bytes += 16;
        std::uint64_t size = Big32At(header);
        std::uint64_t headerSize = 8;
        if (size == 1) {
            size = (std::uint64_t{Big32At(header + 8)} << 32) | Big32At(header + 12);
            headerSize = 16;
        }
        // A size below the header's, such as 0, could leave the loop standing still, and one past
        // end would leave the parent box. The subtraction cannot wrap, because the loop condition
        // keeps offset below end.
        if (size < headerSize || size > end - offset)
            break;
        const char* type = reinterpret_cast<const char*>(header + 4);
        // The type is four bytes with no terminator, so it is compared by length.
        const auto is = [type](const char* wanted) { return std::memcmp(type, wanted, 4) == 0; };
        if (is("moov") || is("trak") || is("mdia") || is("minf")) {
            bytes += BareWalk(fd, offset + headerSize, offset + size, depth + 1);
        } else if (is("mvhd") || is("tkhd") || is("hdlr")) {
            unsigned char payload[256];
            const std::size_t length = std::min<std::uint64_t>(size - headerSize, sizeof payload);
            const ssize_t got =
                ::pread(fd, payload, length, static_cast<off_t>(offset + headerSize));
            bytes += got > 0 ? static_cast<std::uint64_t>(got) : 0;
        }
        // Skipping needs no read: the media of a 600 s movie are passed by adding 600,000,016 to
        // the offset.
        offset += size;
    }
    return bytes;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Sorts its own copy and needs at least one value. An even number of values gives the upper
    // middle one: 1, 2, 3, 4 gives 3.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t count = 2000;
    int rounds = 3;
    // Options come in pairs; a last one without a value is ignored, as is an unknown pair.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--files")
            count = std::strtoul(argv[i + 1], nullptr, 10);
        else if (option == "--rounds")
            rounds = std::atoi(argv[i + 1]);
    }
    TScratch scratch;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i)
        names.push_back(MakeMovie(scratch.Path(), i, count));
    const TFd folder(::open(scratch.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TLibraryTagReader reader;
    std::uint64_t bareBytes = 0;
    std::size_t dated = 0;
    std::size_t timed = 0;
    const auto bare = [&] {
        const auto start = TClock::now();
        bareBytes = 0;
        for (const std::string& name : names) {
            const TFd fd(::openat(folder.Get(), name.c_str(), O_RDONLY | O_CLOEXEC));
            struct stat status
            {};
            ::fstat(fd.Get(), &status);
            bareBytes += BareWalk(fd.Get(), 0, static_cast<std::uint64_t>(status.st_size), 0);
        }
        return MsSince(start);
    };
    const auto read = [&] {
        const auto start = TClock::now();
        // Without the reset the counts would add up over the passes and no longer match the number
        // of movies.
        dated = 0;
        timed = 0;
        for (const std::string& name : names) {
            const TTagRead got = reader.Read(folder.Get(), name, {true, {}});
            // Only the video track is 1920 wide, so this also checks that the size came from the
            // right track.
            dated += got.Tags.Taken && got.Tags.Width == 1920 ? 1 : 0;
            timed += got.Tags.DurationMs ? 1 : 0;
        }
        return MsSince(start);
    };
    // The results are dropped: these passes bring the file data into the cache before timing
    // starts.
    bare();
    read();
    std::vector<double> bareMs;
    std::vector<double> readMs;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        bareMs.push_back(bare());
        readMs.push_back(read());
        // Both times come from the same round, so a busy spell of the machine tends to weigh on
        // both sides.
        ratios.push_back(readMs.back() / bareMs.back());
    }
    std::printf("%zu movies of 2 s to 10 min, header first and last, one thread, %d rounds "
                "(medians)\n",
                count, rounds);
    std::printf("  bare walk of the boxes  %8.1f ms  (%llu bytes read)\n", Median(bareMs),
                static_cast<unsigned long long>(bareBytes));
    std::printf("  movie reader            %8.1f ms  (%.3f ms a movie; %zu dated and sized, %zu "
                "with a length)\n",
                Median(readMs), Median(readMs) / static_cast<double>(count), dated, timed);
    std::printf("  ratio                   %8.2fx  (median of the rounds' own ratios; target %s)\n",
                Median(ratios), RatioLimit.Text().c_str());
    std::printf("  load                    %s\n", quavine::bench::LoadAverage().c_str());
    // For 2,000 movies, a median pass of 1,500 ms gives 0.75 ms a movie.
    const double perMovie = Median(readMs) / static_cast<double>(count);
    quavine::bench::TimeResult(Bench, std::to_string(count) + " movies, a movie", perMovie,
                               PerMovieLimit);
    // RatioResult would divide the two medians; the ratio held to the limit here is the median of
    // the rounds' ratios.
    quavine::bench::Result(Bench, std::to_string(count) + " movies against the bare walk",
                           quavine::bench::Duration(Median(readMs)),
                           quavine::bench::Duration(Median(bareMs)) + " bare walk", Median(ratios),
                           RatioLimit.Text(), RatioLimit.Met(Median(ratios)));
    // Every movie was written with a date, a size and a length, so a lower count means the reader
    // missed some and its time is not a fair figure.
    if (dated != count || timed != count)
        std::fprintf(stderr, "check failed: %zu of %zu movies dated and sized, %zu timed\n", dated,
                     count, timed);
    return 0;
}
