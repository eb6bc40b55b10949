// Reading the dates taken of many photos against a bare read of each photo's first 64 KiB, all
// on the same number of threads over the same warm files, in one run: the libraries in this
// process, and the same libraries in the confined helpers the window reads through (requests of
// as many files as the reader takes at once, helpers kept between them). Two sets: EXIF with a
// maker note, and the same with an XMP packet too; exiftool's time over each set is given for
// information when it is installed.
//
//   TagBench [--files N] [--threads T] [--rounds R]

#include "bench/support/BenchResult.h"
#include "bench/support/BenchScratch.h"
#include "engine/fs/FileDescriptor.h"
#include "engine/tags/ConfinedTagReader.h"
#include "engine/tags/LibraryTagReader.h"
#include "tests/engine/fixtures/TagFixtures.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quavine;
using quavine::bench::MsSince;
using quavine::bench::TClock;
using quavine::bench::TLimit;
using quavine::bench::TScratch;

namespace {

const char* const Bench = "TagBench";

/// The target of the EXIF set: its dates against the bare read of the same files. The set with
/// XMP is shown beside it.
constexpr TLimit ExifLimit{5, ""};
/// The helpers' reading against the same libraries in this process, on both sets.
constexpr TLimit HelperLimit{1.3, ""};

// Writes a set of dated JPEG files, then times two jobs over them on equal thread counts: a bare
// read of the first 64 KiB and TLibraryTagReader's reading of the tags. Measure does this for one
// set: MakePhotos fills a scratch folder, OnThreads shares the files out among the threads, and
// the medians of the rounds are printed. An untimed pass of both jobs has to come first, or the
// first round would also pay for a cold cache. main measures one set without XMP and one with it.
constexpr std::size_t PhotoBytes = 100 * 1000;
constexpr std::size_t MakerNoteBytes = 30 * 1024;
constexpr std::size_t BareBytes = 64 * 1024;

/// `count` photos of about 100 KB, each with a date of its own, written to `folder`.
std::vector<std::string> MakePhotos(const std::string& folder, std::size_t count, bool xmp)
{
    test_support::TTagValues values{{"Exif.Photo.DateTimeOriginal", "2024:06:02 07:05:09"},
                                    {"Exif.Image.Model", "EOS R5"},
                                    {"Exif.Image.Make", "Canon"}};
    if (xmp) {
        values.emplace("Xmp.xmp.CreateDate", "2024-06-02T07:05:09");
        values.emplace("Xmp.dc.description", std::string(2000, 'd'));
    }
    std::string photo = test_support::TaggedJpeg(values, MakerNoteBytes);
    // Padding goes in front of the last two bytes, where a JPEG has its end marker, so the marker
    // stays last and the tags keep their offsets. A photo that is already large enough is left as
    // it is.
    if (photo.size() < PhotoBytes)
        photo.insert(photo.size() - 2, std::string(PhotoBytes - photo.size(), '\x55'));
    const std::size_t date = photo.find("2024:06:02 07:05:09");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        // Overwrites minutes and seconds in place, at offset 14 of "2024:06:02 07:05:09", so the
        // photo is encoded only once. Photo 75 gets "01:15" and reads 07:01:15. The size 6 covers
        // five characters and the terminator, which lands at offset 19, just behind the date.
        std::snprintf(&photo[date + 14], 6, "%02zu:%02zu", (i / 60) % 60, i % 60);
        photo[date + 19] = '\0';
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05zu.JPG", i);
        names.emplace_back(name);
        const TFd fd(::open((folder + "/" + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644));
        if (::write(fd.Get(), photo.data(), photo.size()) != static_cast<ssize_t>(photo.size()))
            std::abort();
    }
    return names;
}

/// Runs `work(i)` for every file on `threads` threads; the time in ms.
/// Runs `work(first, n)` over batches of `batch` files on `threads` threads; the time in ms.
template <typename TWork>
double InBatches(std::size_t count, int threads, std::size_t batch, const TWork& work)
{
    std::atomic<std::size_t> next{0};
    const auto start = TClock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (std::size_t i = next.fetch_add(batch); i < count; i = next.fetch_add(batch))
                work(i, std::min(batch, count - i));
        });
    for (std::thread& thread : pool)
        thread.join();
    return MsSince(start);
}

template <typename TWork>
double OnThreads(std::size_t count, int threads, const TWork& work)
{
    return InBatches(count, threads, 1, [&](std::size_t first, std::size_t) { work(first); });
}

double Median(std::vector<double> values)
{
    // Sorts its own copy; for an even count it returns the upper of the two middle values.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Measure(const char* title, const char* what, std::size_t count, int threads, int rounds,
             bool xmp)
{
    TScratch scratch;
    const std::vector<std::string> names = MakePhotos(scratch.Path(), count, xmp);
    const TFd folder(::open(scratch.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const TLibraryTagReader reader;
    std::atomic<std::size_t> dated{0};
    std::atomic<std::uint64_t> bareBytes{0};
    const auto bare = [&](std::size_t i) {
        std::vector<char> buffer(BareBytes);
        const TFd fd(::openat(folder.Get(), names[i].c_str(), O_RDONLY | O_CLOEXEC));
        const ssize_t got = ::pread(fd.Get(), buffer.data(), buffer.size(), 0);
        bareBytes += got > 0 ? static_cast<std::uint64_t>(got) : 0;
    };
    const auto tags = [&](std::size_t i) {
        const TTagRead read = reader.Read(folder.Get(), names[i], {true, {}});
        dated += read.Tags.Taken ? 1 : 0;
    };
    THelperSettings settings;
    settings.Path = QUAVINE_TAG_READER_PROGRAM;
    const TConfinedTagReader confined(settings);
    std::atomic<std::size_t> confinedDated{0};
    const auto helpers = [&](std::size_t first, std::size_t n) {
        confined.ReadMany(
            folder.Get(), std::span(names).subspan(first, n), TTagWants{true, {}}, {},
            [&](std::size_t, TTagRead&& read) { confinedDated += read.Tags.Taken ? 1 : 0; });
    };
    // Warm: every file in the cache, and the libraries' first-use costs paid.
    OnThreads(count, threads, bare);
    OnThreads(std::min<std::size_t>(count, 100), threads, tags);
    InBatches(std::min<std::size_t>(count, 100), threads, confined.FilesAtOnce(), helpers);
    std::vector<double> bareMs;
    std::vector<double> tagMs;
    std::vector<double> helperMs;
    std::vector<double> ratios;
    std::vector<double> helperRatios;
    std::vector<double> helperBareRatios;
    for (int round = 0; round < rounds; ++round) {
        dated = 0;
        confinedDated = 0;
        bareMs.push_back(OnThreads(count, threads, bare));
        tagMs.push_back(OnThreads(count, threads, tags));
        helperMs.push_back(InBatches(count, threads, confined.FilesAtOnce(), helpers));
        ratios.push_back(tagMs.back() / bareMs.back());
        helperRatios.push_back(helperMs.back() / tagMs.back());
        helperBareRatios.push_back(helperMs.back() / bareMs.back());
    }
    std::printf("%s: %zu photos, %d threads, %d rounds (medians)\n", title, count, threads, rounds);
    std::printf("  bare read of 64 KiB   %8.1f ms\n", Median(bareMs));
    std::printf("  dates taken           %8.1f ms  (%zu of %zu dated)\n", Median(tagMs),
                dated.load(), count);
    const std::optional<TLimit> limit = xmp ? std::nullopt : std::optional<TLimit>(ExifLimit);
    std::printf("  ratio                 %8.2fx  (median of the rounds' own ratios; target %s)\n",
                Median(ratios), limit ? limit->Text().c_str() : "none");
    quavine::bench::Result(Bench,
                           std::string(what) + " " + std::to_string(count) + " on " +
                               std::to_string(threads) + " threads",
                           quavine::bench::Duration(Median(tagMs)),
                           quavine::bench::Duration(Median(bareMs)) + " bare read", Median(ratios),
                           limit ? limit->Text() : "",
                           limit ? std::optional<bool>(limit->Met(Median(ratios))) : std::nullopt);
    std::printf("  through the helpers   %8.1f ms  (%zu of %zu dated)\n", Median(helperMs),
                confinedDated.load(), count);
    std::printf("  helpers / in process %8.2fx  (target %s)\n", Median(helperRatios),
                HelperLimit.Text().c_str());
    std::printf("  helpers / bare read  %8.2fx  (target %s)\n", Median(helperBareRatios),
                limit ? limit->Text().c_str() : "none");
    const std::string files =
        " " + std::to_string(count) + " on " + std::to_string(threads) + " threads";
    quavine::bench::Result(Bench, std::string(what) + " through the helpers" + files,
                           quavine::bench::Duration(Median(helperMs)),
                           quavine::bench::Duration(Median(tagMs)) + " in process",
                           Median(helperRatios), HelperLimit.Text(),
                           HelperLimit.Met(Median(helperRatios)));
    quavine::bench::Result(Bench, std::string(what) + " through the helpers, bare" + files,
                           quavine::bench::Duration(Median(helperMs)),
                           quavine::bench::Duration(Median(bareMs)) + " bare read",
                           Median(helperBareRatios), limit ? limit->Text() : "",
                           limit ? std::optional<bool>(limit->Met(Median(helperBareRatios)))
                                 : std::nullopt);
    if (std::system("command -v exiftool >/dev/null 2>&1") == 0) {
        const std::string command =
            "exiftool -q -fast -DateTimeOriginal -ext JPG '" + scratch.Path() + "' >/dev/null";
        const auto start = TClock::now();
        const int status = std::system(command.c_str());
        const double ms = MsSince(start);
        std::printf("  exiftool -fast        %8.1f ms  (one process; %.1fx the bare read)%s\n", ms,
                    ms / Median(bareMs), status == 0 ? "" : "  [exit status not 0]");
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t count = 10000;
    int threads = 2;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--files")
            count = std::strtoul(argv[i + 1], nullptr, 10);
        else if (option == "--threads")
            threads = std::atoi(argv[i + 1]);
        else if (option == "--rounds")
            rounds = std::atoi(argv[i + 1]);
    }
    std::printf("load average at the start: %s\n", quavine::bench::LoadAverage().c_str());
    Measure("EXIF with a 30 KB maker note", "dates taken, EXIF", count, threads, rounds, false);
    Measure("EXIF, maker note and XMP", "dates taken, EXIF and XMP", count, threads, rounds, true);
    std::printf("load average at the end: %s\n", quavine::bench::LoadAverage().c_str());
    return 0;
}
