// The tag controller and the plan while a folder's tags are being read: what is read shows at
// once, the rest follows, and nothing runs until all are in.

#include "ui/tags/TagController.h"

#include "engine/tags/TagReader.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "ui/preview/PlanController.h"

#include <QTest>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using quavine::TPlanController;
using quavine::TPlanInput;
using quavine::TTagController;
using quavine::TTagRead;
using quavine::test_support::TPanelFolder;

namespace {

using TNames = std::vector<std::string>;

// Gives every file its own name as its artist, and each tag asked for by name the name too,
// holding one file back until released.
class THeldReader final : public quavine::TTagReader
{
public:
    explicit THeldReader(std::string held) : m_held(std::move(held)) {}

    TTagRead Read(int, const std::string& name, const quavine::TTagWants& wants) const override
    {
        ++m_reads;
        if (name == m_held) {
            std::unique_lock lock(m_mutex);
            m_released.wait(lock, [this] { return m_free; });
        }
        TTagRead read;
        read.Done = true;
        read.Tags.Modified = quavine::TWallTime{};
        read.Tags.Artist = "by " + name;
        for (const std::string& key : wants.Keys)
            read.Tags.Keyed.emplace_back(key, key + " of " + name);
        return read;
    }

    int Reads() const { return m_reads; }

    void Release() const
    {
        {
            const std::lock_guard lock(m_mutex);
            m_free = true;
        }
        m_released.notify_all();
    }

private:
    std::string m_held;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_released;
    mutable bool m_free = false;
    mutable std::atomic<int> m_reads{0};
};

std::size_t DoneCount(const std::vector<TTagRead>& reads)
{
    std::size_t done = 0;
    for (const TTagRead& read : reads)
        done += read.Done ? 1 : 0;
    return done;
}

} // namespace

class TagControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatIsReadShowsWhileTheRestIsRead()
    {
        const TPanelFolder folder;
        const auto names = std::make_shared<const TNames>(TNames{"a", "b", "held", "c", "d"});
        for (const std::string& name : *names)
            folder.Touch(name);
        auto reader = std::make_shared<THeldReader>("held");
        TTagController tags(reader);
        // A failed check leaves the test before the release; the controller waits for its
        // threads as it goes.
        const std::unique_ptr<const THeldReader, void (*)(const THeldReader*)> releaseAtEnd(
            reader.get(), [](const THeldReader* held) { held->Release(); });
        tags.FolderChanged(folder.Path(), names);

        QString waiting;
        std::size_t in = 0;
        std::shared_ptr<const std::vector<TTagRead>> readings;
        // Asking starts the reading. c and d are read too, but only the files before the one
        // held back are handed out.
        QVERIFY(tags.ForTemplate("{artist}", names, waiting, in));
        QTRY_COMPARE(tags.Done(), std::size_t{4});
        readings = tags.ForTemplate("{artist}", names, waiting, in);
        QVERIFY(readings);
        QCOMPARE(in, std::size_t{2});
        QCOMPARE(waiting, QStringLiteral("Reading tags 4 of 5"));
        QCOMPARE((*readings)[1].Tags.Artist, std::string("by b"));
        // Only a complete reading counts as the folder's.
        QVERIFY(!tags.Readings({true, {}}));

        reader->Release();
        QTRY_VERIFY(!tags.Reading());
        readings = tags.ForTemplate("{artist}", names, waiting, in);
        QVERIFY(readings);
        QCOMPARE(in, std::size_t{5});
        QCOMPARE(DoneCount(*readings), std::size_t{5});
        QCOMPARE((*readings)[4].Tags.Artist, std::string("by d"));
        QVERIFY(waiting.isEmpty());
    }

    void tagsByNameAreReadWhenATemplateNamesThem()
    {
        const TPanelFolder folder;
        const auto names = std::make_shared<const TNames>(TNames{"a", "b"});
        for (const std::string& name : *names)
            folder.Touch(name);
        auto reader = std::make_shared<THeldReader>("");
        TTagController tags(reader);
        tags.FolderChanged(folder.Path(), names);
        QString waiting;
        std::size_t in = 0;
        tags.ForTemplate("{artist}", names, waiting, in);
        QTRY_VERIFY(!tags.Reading());
        QVERIFY(tags.ForTemplate("{artist}", names, waiting, in));
        QCOMPARE(reader->Reads(), 2);

        // The readings in hand lack the key: the folder is read again, with it.
        tags.ForTemplate("{tag:Xmp.dc.title}", names, waiting, in);
        QVERIFY(tags.Reading());
        QTRY_VERIFY(!tags.Reading());
        const auto keyed = tags.ForTemplate("{tag:Xmp.dc.title}", names, waiting, in);
        QVERIFY(keyed);
        QCOMPARE(in, std::size_t{2});
        QCOMPARE((*keyed)[1].Tags.Keyed, (std::vector<std::pair<std::string, std::string>>{
                                             {"Xmp.dc.title", "Xmp.dc.title of b"}}));
        QCOMPARE(reader->Reads(), 4);
        // Those readings serve the templates that ask for less.
        QVERIFY(tags.ForTemplate("{artist} {tag:Xmp.dc.title}", names, waiting, in));
        QVERIFY(tags.ForTemplate("{artist}", names, waiting, in));
        QVERIFY(!tags.Reading());
        QCOMPARE(reader->Reads(), 4);
    }

    void aPlanIsMadeOfTheFilesReadSoFar()
    {
        const TPanelFolder folder;
        for (const char* name : {"a.mp3", "b.mp3"})
            folder.Touch(name);
        TPlanInput input;
        input.Folder = folder.Path();
        input.Names = std::make_shared<const TNames>(TNames{"a.mp3", "b.mp3"});
        input.Selected = {1, 1};
        input.Operation = quavine::opTags;
        input.Parameters.TagsTemplate = "{artist}";
        // The second file is still being read: its entry must not be looked at.
        std::vector<TTagRead> reads(2);
        reads[0].Done = true;
        reads[0].Tags.Artist = "Nina";
        reads[1].Done = true;
        reads[1].Tags.Artist = "being written";
        input.Tags = std::make_shared<const std::vector<TTagRead>>(std::move(reads));
        input.TagsIn = 1;
        input.Waiting = QStringLiteral("Reading tags 1 of 2");

        TPlanController plans([&input] { return input; });
        plans.Changed();
        QTRY_COMPARE(plans.Current()->Rows.size(), std::size_t{2});
        const auto& rows = plans.Current()->Rows;
        QCOMPARE(rows[0].NewName, std::string("Nina.mp3"));
        QCOMPARE(rows[0].Error, 0);
        QCOMPARE(rows[1].Error, quavine::TagsUnreadError);
        // The first panel tells the reading, not counts that are about to change.
        QCOMPARE(plans.Summary(), QStringLiteral("Reading tags 1 of 2"));
    }
};

QTEST_MAIN(TagControllerTest)
#include "TagControllerTest.moc"
