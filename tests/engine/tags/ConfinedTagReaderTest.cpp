// The confined reader: the helper gives what the libraries give in this process, its confinement
// holds (opening is refused, any other call kills, memory and time are bounded), a helper that
// falls costs one file, and what is not a regular file never reaches anything.

#include "engine/tags/ConfinedTagReader.h"

#include "engine/fs/FileDescriptor.h"
#include "engine/tags/LibraryTagReader.h"
#include "tests/engine/fixtures/FsFixtures.h"
#include "tests/engine/fixtures/HeicFixtures.h"
#include "tests/engine/fixtures/MatroskaFixtures.h"
#include "tests/engine/fixtures/MovieFixtures.h"
#include "tests/engine/fixtures/TagFixtures.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quavine {
namespace {

using namespace test_support;

THelperSettings Helpers(bool misbehave = false)
{
    THelperSettings settings;
    settings.Path = QUAVINE_TAG_READER_PROGRAM;
    settings.Misbehave = misbehave;
    // Short, so that the files that loop cost the test little.
    settings.FileCpu = std::chrono::milliseconds(300);
    settings.MemoryBytes = 512ULL * 1024 * 1024;
    return settings;
}

/// Every file's reading, in the order of `names`, checking that each is handed over once.
/// Tags asked for by name, of a photo and of a song, and some no file has.
const TTagWants Wanted{true, {"Exif.Photo.FNumber", "Xmp.dc.title", "COMPOSER", "Exif.No.Such"}};

std::vector<TTagRead> ReadAll(const TTagReader& reader, int folderFd,
                              const std::vector<std::string>& names)
{
    std::vector<TTagRead> reads(names.size());
    std::vector<int> handed(names.size(), 0);
    reader.ReadMany(folderFd, names, Wanted, {}, [&](std::size_t i, TTagRead&& read) {
        reads.at(i) = std::move(read);
        ++handed.at(i);
    });
    EXPECT_EQ(handed, std::vector<int>(names.size(), 1));
    return reads;
}

const TTagValues PhotoValues{{"Exif.Photo.DateTimeOriginal", "2024:06:02 07:05:09"},
                             {"Exif.Image.Model", "EOS R5"},
                             {"Exif.Image.Make", "Canon"}};

/// One file of each kind the readers know, and some they cannot make sense of.
std::vector<std::pair<std::string, std::string>> KindsOfFiles()
{
    return {
        {"IMG_0001.JPG", TaggedJpeg(PhotoValues, 4096)},
        {"trip.jpg", TaggedJpeg({{"Exif.Photo.DateTimeOriginal", "2024:06:02 07:05:09"},
                                 {"Exif.Photo.OffsetTimeOriginal", "-05:30"},
                                 {"Exif.GPSInfo.GPSLatitude", "48/1 30/1 0/1"},
                                 {"Exif.GPSInfo.GPSLatitudeRef", "S"},
                                 {"Exif.Photo.FNumber", "28/10"},
                                 {"Exif.Photo.ExposureTime", "1/250"},
                                 {"Xmp.dc.title", "Sunset"}})},
        {"odd.heic",
         [] {
             std::size_t pictureStart = 0;
             return TaggedHeic(101, 75, PhotoValues, pictureStart);
         }()},
        {"queen.flac",
         TaggedFlac(
             {{"ARTIST", "Queen\nDavid Bowie"}, {"COMPOSER", "Mercury"}, {"TRACKNUMBER", "3/12"}})},
        {"bare.jpg", BareJpeg()},
        {"damaged.jpg", std::string("\xff\xd8\xff\xe1\x40\x00"
                                    "Exif\0\0"
                                    "II*\0\x08\0\0\0\x40\x00",
                                    22)},
        {"03 ace.mp3", TaggedMp3({{"ARTIST", "Motörhead"}, {"TITLE", "Ace of Spades"}})},
        {"03 ace.flac", TaggedFlac({{"ARTIST", "Motörhead"}, {"TRACKNUMBER", "3"}})},
        {"03 ace.ogg", TaggedOgg(TOggKind::Vorbis, {{"ALBUM", "Live"}})},
        {"clip.mp4", MuxedMovie("isom", 1683356889)},
        {"clip.mov", MuxedMovie("qt  ", 1683356889)},
        {"notes.txt", "not a photo\n"},
        {"empty.jpg", ""},
        {"long title.mp3", TaggedMp3({{"TITLE", std::string(5000, 'a')}})},
        {"clip.mkv",
         [] {
             TMatroskaShape shape;
             shape.UnixSeconds = 1683356889;
             shape.DurationMs = 1500;
             shape.Width = 64;
             shape.Height = 48;
             return MatroskaMovie(shape);
         }()},
    };
}

TEST(ConfinedTagReader, GivesWhatTheLibrariesGiveInProcess)
{
    TTempFolder dir;
    std::vector<std::string> names;
    for (const auto& [name, content] : KindsOfFiles()) {
        dir.Write(name, content);
        names.push_back(name);
    }
    const TFd folder(OpenTagFolder(dir.Path()));
    const TLibraryTagReader library;
    const TConfinedTagReader confined(Helpers());
    const std::vector<TTagRead> reads = ReadAll(confined, folder.Get(), names);
    ASSERT_EQ(reads.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        TTagRead expected = library.Read(folder.Get(), names[i], Wanted);
        // Texts cross in bounded lengths.
        if (expected.Tags.Title.size() > WireMaxText)
            expected.Tags.Title.resize(WireMaxText);
        // Reading a file may move its access time between the two readings.
        expected.Tags.Accessed = reads[i].Tags.Accessed;
        EXPECT_TRUE(reads[i].Done);
        EXPECT_EQ(reads[i].Error, expected.Error);
        EXPECT_EQ(reads[i].Size, expected.Size);
        EXPECT_EQ(reads[i].ModifiedSeconds, expected.ModifiedSeconds);
        EXPECT_EQ(reads[i].Tags, expected.Tags);
    }
    // Not a reading that gives nothing everywhere.
    EXPECT_EQ(reads[0].Tags.Camera, "EOS R5");
    EXPECT_EQ(reads[6].Tags.Artist, "Motörhead");
    EXPECT_EQ(reads[9].Tags.Width, 64);
    EXPECT_EQ(reads[5].Error, TagsDamagedError);
    // The fields added since, through the confinement too: libheif's reading included.
    EXPECT_EQ(reads[1].Tags.TakenZone, -330);
    EXPECT_EQ(reads[1].Tags.Latitude, -48.5);
    EXPECT_EQ(reads[1].Tags.Keyed.size(), 2U);
    EXPECT_EQ(reads[2].Tags.Width, 101);
    EXPECT_EQ(reads[2].Tags.Camera, "EOS R5");
    EXPECT_EQ(reads[3].Tags.Artist, "Queen, David Bowie");
    EXPECT_EQ(reads[3].Tags.Composer, "Mercury");
    EXPECT_EQ(reads.back().Tags.DurationMs, 1500);
    EXPECT_TRUE(reads[0].Tags.Accessed);
    // One file at a time gives the same.
    EXPECT_EQ(confined.Read(folder.Get(), names[0], Wanted).Tags, reads[0].Tags);
}

struct TProvoked
{
    THelperProcess::TOutcome Outcome = THelperProcess::TOutcome::Stopped;
    int Status = 0; ///< the helper's wait status once the window's side stopped waiting for it
    std::string Title;
};

/// A helper in its test-only mode given the file open as `fd` under a name of `extension`.
TProvoked Provoke(const std::string& extension, int fd)
{
    const THelperSettings settings = Helpers(true);
    std::unique_ptr<THelperProcess> helper = THelperProcess::Start(settings);
    TProvoked provoked;
    if (!helper)
        return provoked;
    const int fds[] = {fd};
    const std::string extensions[] = {extension};
    if (!helper->Send(fds, extensions))
        return provoked;
    TWireAnswer answer;
    provoked.Outcome = helper->Next(answer);
    provoked.Title = answer.Tags.Title;
    if (provoked.Outcome == THelperProcess::TOutcome::Answered) {
        // Asked nothing more, it ends of itself when its socket closes.
        helper.reset();
        return provoked;
    }
    provoked.Status = helper->End();
    return provoked;
}

TProvoked Provoke(const std::string& extension)
{
    TTempFolder dir;
    dir.Write("file", "x");
    const TFd fd(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
    return Provoke(extension, fd.Get());
}

TEST(ConfinedTagReader, TheFilterKillsAHelperOnACallItDoesNotList)
{
    const TProvoked provoked = Provoke("socket");
    EXPECT_EQ(provoked.Outcome, THelperProcess::TOutcome::Stopped);
    ASSERT_TRUE(WIFSIGNALED(provoked.Status));
    EXPECT_EQ(WTERMSIG(provoked.Status), SIGSYS);
}

TEST(ConfinedTagReader, AHelperHoldsNoDescriptorButItsSocketAndTheFileInHand)
{
    // One this process leaves open to children, as a careless library would.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    const TProvoked provoked = Provoke("fds");
    ::close(leaked);
    EXPECT_EQ(provoked.Outcome, THelperProcess::TOutcome::Answered);
    // The standard three lead to /dev/null.
    EXPECT_EQ(provoked.Title, "0 1 2 3 4");

    // Started by a program whose own standard descriptors are closed, so that the socket's ends
    // take their numbers.
    const pid_t child = ::fork();
    if (child == 0) {
        for (const int fd : {0, 1, 2})
            ::close(fd);
        ::_exit(Provoke("fds").Title == "0 1 2 3 4" ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ConfinedTagReader, TheConfinementHoldsForAnOrdinaryUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user; run as one, the other tests show it";
    TTempFolder dir;
    dir.Write("file", "x");
    // Opened here, as the window opens the files; the helper could not open them itself.
    const TFd fd(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(100);
        int wrong = 0;
        const TProvoked opened = Provoke("open", fd.Get());
        wrong |= opened.Title == "refused: " + std::to_string(EACCES) ? 0 : 1;
        const TProvoked called = Provoke("socket", fd.Get());
        wrong |= WIFSIGNALED(called.Status) && WTERMSIG(called.Status) == SIGSYS ? 0 : 2;
        const TProvoked allocated = Provoke("alloc", fd.Get());
        wrong |= allocated.Title == "allocation refused" ? 0 : 4;
        ::_exit(wrong);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 1: it could open a file; 2: an unlisted call did not kill it; 4: its memory is unbounded.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ConfinedTagReader, AHelperEndsWithItsParentEvenWhileItLoops)
{
    TTempFolder dir;
    dir.Write("file", "x");
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const pid_t parent = ::fork();
    if (parent == 0) {
        const TFd fd(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
        const THelperSettings settings = Helpers(true);
        std::unique_ptr<THelperProcess> helper = THelperProcess::Start(settings);
        const int fds[] = {fd.Get()};
        const std::string extensions[] = {"loop"};
        if (!helper || !helper->Send(fds, extensions))
            ::_exit(1);
        const pid_t pid = helper->Pid();
        (void)::write(pipe[1], &pid, sizeof pid);
        // Ends without a word to the helper, which is busy and never sees its socket close.
        ::_exit(0);
    }
    ::close(pipe[1]);
    pid_t helper = 0;
    ASSERT_EQ(::read(pipe[0], &helper, sizeof helper), static_cast<ssize_t>(sizeof helper));
    ::close(pipe[0]);
    ASSERT_EQ(::waitpid(parent, nullptr, 0), parent);
    // The helper was this process's grandchild: once it ends, init reaps it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::kill(helper, 0) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(::kill(helper, 0), 0) << "the helper still runs";
}

TEST(ConfinedTagReader, AHelperThatLoopsIsStoppedAtItsDeadline)
{
    const auto started = std::chrono::steady_clock::now();
    const TProvoked provoked = Provoke("loop");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(provoked.Outcome, THelperProcess::TOutcome::TooLong);
    ASSERT_TRUE(WIFSIGNALED(provoked.Status));
    EXPECT_EQ(WTERMSIG(provoked.Status), SIGKILL);
    // The deadline is the helper's processor time, a little of it waited for besides.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(ConfinedTagReader, ACrashedHelperIsSeenEnded)
{
    const TProvoked provoked = Provoke("crash");
    EXPECT_EQ(provoked.Outcome, THelperProcess::TOutcome::Stopped);
    ASSERT_TRUE(WIFSIGNALED(provoked.Status));
    EXPECT_EQ(WTERMSIG(provoked.Status), SIGSEGV);
}

TEST(ConfinedTagReader, AFallenHelperCostsOneFileAndTheRestGoOn)
{
    TTempFolder dir;
    const std::string photo = TaggedJpeg(PhotoValues);
    // Between the photos: a file the helper tries to open another from, one on which it makes a
    // call it may not, one it loops on, one it allocates beyond its bound for, one it crashes on,
    // and three it answers with nonsense or too much.
    const std::vector<std::string> names{"a.jpg",     "x.open",  "b.jpg",   "x.socket", "c.jpg",
                                         "x.loop",    "d.jpg",   "x.alloc", "x.crash",  "e.jpg",
                                         "x.garbage", "x.flood", "f.jpg"};
    for (const std::string& name : names)
        dir.Write(name, name[0] == 'x' ? std::string("x") : photo);
    const TFd folder(OpenTagFolder(dir.Path()));
    const TConfinedTagReader reader(Helpers(true));
    const std::vector<TTagRead> reads = ReadAll(reader, folder.Get(), names);
    ASSERT_EQ(reads.size(), names.size());
    const auto at = [&](const std::string& name) -> const TTagRead& {
        return reads[static_cast<std::size_t>(std::find(names.begin(), names.end(), name) -
                                              names.begin())];
    };
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg"}) {
        EXPECT_EQ(at(name).Error, 0) << name;
        EXPECT_EQ(at(name).Tags.Camera, "EOS R5") << name;
    }
    EXPECT_EQ(at("x.open").Error, 0);
    EXPECT_EQ(at("x.open").Tags.Title, "refused: " + std::to_string(EACCES));
    EXPECT_EQ(at("x.alloc").Tags.Title, "allocation refused");
    EXPECT_EQ(at("x.loop").Error, TagsTooLongError);
    for (const char* name : {"x.socket", "x.crash", "x.garbage", "x.flood"})
        EXPECT_EQ(at(name).Error, TagsReaderStoppedError) << name;
    // A refused file keeps what the window learnt of it.
    EXPECT_EQ(at("x.crash").Size, 1U);
    EXPECT_TRUE(at("x.crash").Tags.Modified);
}

TEST(ConfinedTagReader, AHelperIsReplacedWhenItHasGrownOrReadItsShare)
{
    TTempFolder dir;
    dir.Write("file", "x");
    const TFd fd(::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
    THelperSettings settings = Helpers(true);
    settings.ResidentBytes = 48 * 1024 * 1024;
    settings.FilesPerHelper = 3;
    std::unique_ptr<THelperProcess> helper = THelperProcess::Start(settings);
    ASSERT_NE(helper, nullptr);
    const auto ask = [&](const char* extension) {
        const int fds[] = {fd.Get()};
        const std::string extensions[] = {extension};
        TWireAnswer answer;
        EXPECT_TRUE(helper->Send(fds, extensions));
        EXPECT_EQ(helper->Next(answer), THelperProcess::TOutcome::Answered);
        return answer.Tags.Title;
    };
    EXPECT_EQ(ask("open"), "refused: " + std::to_string(EACCES));
    EXPECT_FALSE(helper->Worn());
    EXPECT_EQ(ask("grow"), "grown");
    EXPECT_TRUE(helper->Worn());

    helper = THelperProcess::Start(settings);
    ASSERT_NE(helper, nullptr);
    ask("open");
    ask("open");
    EXPECT_FALSE(helper->Worn());
    ask("open");
    EXPECT_TRUE(helper->Worn());
}

TEST(ConfinedTagReader, WithoutItsHelperEveryFileIsRefusedSo)
{
    TTempFolder dir;
    dir.Write("a.jpg", TaggedJpeg(PhotoValues));
    const TFd folder(OpenTagFolder(dir.Path()));
    THelperSettings settings = Helpers();
    settings.Path = dir / "no such helper";
    const TConfinedTagReader reader(settings);
    const TTagRead read = reader.Read(folder.Get(), "a.jpg", {true, {}});
    EXPECT_EQ(read.Error, TagsNoReaderError);
    EXPECT_TRUE(read.Tags.Modified);
}

TEST(ConfinedTagReader, WhatIsNotARegularFileIsNeverOpened)
{
    TTempFolder dir;
    dir.Write("photo.jpg", TaggedJpeg(PhotoValues));
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0644), 0);
    const bool device = ::mknod((dir / "zero.jpg").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
    ASSERT_EQ(::symlink("photo.jpg", (dir / "link.jpg").c_str()), 0);
    const TFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(watch.Get(), dir.Path().c_str(), IN_OPEN), 0);
    const TFd folder(OpenTagFolder(dir.Path()));
    const TConfinedTagReader reader(Helpers());
    const std::vector<std::string> names{"pipe.jpg", "zero.jpg", "link.jpg", "photo.jpg"};
    const std::vector<TTagRead> reads = ReadAll(reader, folder.Get(), names);
    std::vector<std::string> opened;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(watch.Get(), events, sizeof events)) > 0;) {
        for (char* p = events; p < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if (event->len > 0)
                opened.emplace_back(event->name);
            p += sizeof(inotify_event) + event->len;
        }
    }
    // The photo is opened, so the watch sees opens; the link's target shows as the photo, since
    // a link is never followed to what it names.
    EXPECT_EQ(opened, std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(reads[3].Tags.Camera, "EOS R5");
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_TRUE(reads[i].Done);
        EXPECT_EQ(reads[i].Error, 0);
        EXPECT_TRUE(reads[i].Tags.Modified);
        EXPECT_FALSE(reads[i].Tags.Camera.size());
    }
    // A link has its target's size and times.
    EXPECT_EQ(reads[2].Size, reads[3].Size);
    if (!device)
        GTEST_SKIP() << "no device node could be made here: only the pipe and the link were seen";
}

TEST(ConfinedTagReader, ThreadsShareTheHelpers)
{
    TTempFolder dir;
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
        names.push_back("p" + std::to_string(i) + ".jpg");
        dir.Write(names.back(), TaggedJpeg(PhotoValues));
    }
    const TFd folder(OpenTagFolder(dir.Path()));
    THelperSettings settings = Helpers();
    settings.Helpers = 2;
    settings.FilesPerHelper = 50; // replaced on the way
    const TConfinedTagReader reader(settings);
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&, t] {
            for (const TTagRead& read : ReadAll(reader, folder.Get(), names))
                wrong[t] += read.Tags.Camera == "EOS R5" ? 0 : 1;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
} // namespace quavine
