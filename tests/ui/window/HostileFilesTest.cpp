// A folder of files that fight back, shown on the Tags page and in date order: files on which
// the tag helper crashes or loops, a damaged photo, a sparse movie of 4 GiB whose media claim an
// exabyte, a pipe and a device named as photos. Every file gets its answer, each refused one
// with its reason, the rest are read and ordered, and the window goes on.

#include "tests/engine/fixtures/MovieFixtures.h"
#include "tests/engine/fixtures/TagFixtures.h"
#include "tests/settings/fixtures/SettingsTestFolder.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "tests/ui/fixtures/PreviewRows.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using quavine::TFileListView;
using quavine::TMainForm;
using quavine::test_support::TPanelFolder;
namespace fixtures = quavine::test_support;

namespace {

// Noon on 1 January of the year, in local time. The tm fields count years from 1900 and months
// from 0, so 2022 is stored as 122; tm_isdst of -1 lets mktime find out whether summer time
// applies.
std::time_t LocalNoon(int year)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = 0;
    parts.tm_mday = 1;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

// Sets access and modification time alike. It works by path without opening the file, so it does
// not block on a pipe that has no writer. A failed QCOMPARE returns from this helper only, and the
// calling test runs on, marked as failed.
void SetModified(const std::string& path, std::time_t modified)
{
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void WriteFile(const std::string& path, const std::string& content, int modifiedYear)
{
    // The temporary stream is closed at the end of this statement. Were it still open, its late
    // flush would overwrite the time set next.
    std::ofstream(path, std::ios::binary) << content;
    SetModified(path, LocalNoon(modifiedYear));
}

} // namespace

// Each test gets a new settings folder and main window from init(), while the wrapped tag helper
// is put in place once for the whole run. The helper methods reach into the window by control name
// and so work only between init() and cleanup().
class HostileFilesTest : public QObject
{
    Q_OBJECT

private:
    std::optional<quavine::test::TSettingsTestFolder> m_settings;
    // Holds the wrapper script, so it has to last as long as windows may start the helper.
    std::optional<TPanelFolder> m_helperFolder;
    std::unique_ptr<TMainForm> m_form;
    // The helper's path as found in the environment, kept so that cleanupTestCase() can put it
    // back.
    QByteArray m_helper;

    template <typename T>
    T* Control(const char* name) const
    {
        return quavine::test::Control<T>(*m_form, name);
    }

    TFileListView* Files() const { return Control<TFileListView>("Files"); }

    // The names in the order the list holds them at this moment, which is what a sort changes.
    QStringList Shown() const
    {
        QStringList texts;
        for (const std::string& name : Files()->Names())
            texts << QString::fromStdString(name);
        return texts;
    }

    void SortBy(const QString& text)
    {
        QWidget* viewport = Files()->viewport();
        // A keyboard context menu event needs no mouse position on a row. The code relies on
        // sendEvent() returning while the menu is still open, since it then picks the menu up as
        // the active popup.
        QContextMenuEvent key(QContextMenuEvent::Keyboard, viewport->rect().center());
        QCoreApplication::sendEvent(viewport, &key);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu != nullptr);
        QAction* found = nullptr;
        for (QAction* item : menu->actions())
            if (item->menu() != nullptr && item->text() == QLatin1String("Sort by"))
                for (QAction* order : item->menu()->actions())
                    if (order->text() == text)
                        found = order;
        // The popup is closed before the checks, so a missing entry does not leave it open. The
        // action is triggered without going back to the event loop, where a menu that deletes
        // itself on closing would disappear.
        menu->close();
        QVERIFY(found != nullptr);
        found->trigger();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The build's helper in its test-only mode, in which files named *.crash and *.loop
        // make it crash and loop.
        m_helper = qgetenv("QUAVINE_TAG_READER");
        QVERIFY(!m_helper.isEmpty());
        m_helperFolder.emplace();
        const std::string script = *m_helperFolder / "misbehaving-helper";
        // exec puts the helper in the shell's place, so a crash or a kill hits the helper process
        // itself. "$@" passes the caller's arguments on unchanged, with --misbehave added last.
        std::ofstream(script) << "#!/bin/sh\nexec '" << m_helper.toStdString()
                              << "' \"$@\" --misbehave\n";
        QCOMPARE(::chmod(script.c_str(), 0755), 0);
        // Must come before init() builds the first window, so that the windows find the wrapper
        // and not the plain helper.
        qputenv("QUAVINE_TAG_READER", QByteArray::fromStdString(script));
    }

    void cleanupTestCase() { qputenv("QUAVINE_TAG_READER", m_helper); }

    void init()
    {
        m_settings.emplace();
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    void cleanup()
    {
        // The window goes first, while the settings folder it was built on still exists.
        m_form.reset();
        m_settings.reset();
    }

    void everyFileIsAnsweredAndOrdered()
    {
        TPanelFolder folder;
        // The modification times contradict the tags on purpose: a.jpg was taken in 2019 but
        // modified in 2022, b.jpg taken in 2024 but modified in 2015. A sort that ignored the tags
        // would give a different order.
        WriteFile(folder / "a.jpg",
                  fixtures::TaggedJpeg({{"Exif.Photo.DateTimeOriginal", "2019:05:01 10:00:00"}}),
                  2022);
        WriteFile(folder / "b.jpg",
                  fixtures::TaggedJpeg({{"Exif.Photo.DateTimeOriginal", "2024:06:02 07:05:09"}}),
                  2015);
        // Made on 2021-03-04 05:06:07 UTC.
        const std::time_t made = 1614834367;
        WriteFile(folder / "clip.mp4", fixtures::MuxedMovie("isom", made), 2015);
        WriteFile(folder / "song.crash", "x", 2018);
        WriteFile(folder / "spin.loop", "x", 2020);
        // The length, 6 + 6 + 10 bytes, is given because the zeros inside would otherwise end the
        // string early. The literal is split before "Exif" so that its E is not read as part of
        // the hex escape.
        WriteFile(folder / "damaged.jpg",
                  std::string("\xff\xd8\xff\xe1\x40\x00"
                              "Exif\0\0"
                              "II*\0\x08\0\0\0\x40\x00",
                              22),
                  2023);
        {
            std::ofstream(folder / "huge.mov", std::ios::binary)
                << fixtures::FileType("qt  ") + fixtures::LyingBox("mdat", 1ULL << 60, "");
            // Stretches the few bytes written to 4 GiB without storing them. This changes the
            // modification time, so SetModified() has to follow.
            QCOMPARE(::truncate((folder / "huge.mov").c_str(), 4LL << 30), 0);
            SetModified(folder / "huge.mov", LocalNoon(2025));
        }
        QCOMPARE(::mkfifo((folder / "pipe.jpg").c_str(), 0644), 0);
        SetModified(folder / "pipe.jpg", LocalNoon(2017));
        // Making a device node usually takes special rights. Without them the test goes on with no
        // zero.jpg, and both expected lists leave it out.
        const bool device =
            ::mknod((folder / "zero.jpg").c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
        if (device)
            SetModified(folder / "zero.jpg", LocalNoon(2016));

        QCOMPARE(Control<quavine::TFolderList>("Directory")->SetFolder(folder.Path()), 0);
        // Lets the file list take up the new folder before its files are selected.
        QCoreApplication::processEvents();
        Files()->selectAll();
        auto* tree = Control<QTreeWidget>("TreeView");
        tree->setCurrentItem(tree->findItems(QStringLiteral("Tags"), Qt::MatchExactly).first());
        auto* edit = Control<QLineEdit>("TagsTemplate");
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("{taken:%Y%m%d} {name}"));

        // The template writes the local day, which depends on the time zone: eight hours behind
        // UTC, the clip was made at 21:06:07 on 3 March and gets 20210303.
        std::tm local{};
        ::localtime_r(&made, &local);
        char clipDay[16];
        std::strftime(clipDay, sizeof clipDay, "%Y%m%d", &local);
        const QString noDate = QStringLiteral(" |  | refused: the file holds no date taken");
        // The rows stand in name order, so zero.jpg can simply be appended at the end.
        QStringList expected{
            QStringLiteral("a.jpg | 20190501 a.jpg | will be renamed"),
            QStringLiteral("b.jpg | 20240602 b.jpg | will be renamed"),
            QStringLiteral("clip.mp4 | %1 clip.mp4 | will be renamed").arg(QLatin1String(clipDay)),
            QStringLiteral("damaged.jpg |  | refused: the file's tags cannot be read"),
            QStringLiteral("huge.mov |  | refused: the file's tags cannot be read"),
            QStringLiteral("pipe.jpg") + noDate,
            QStringLiteral("song.crash |  | refused: the file's tags could not be read: the "
                           "reader stopped on it"),
            QStringLiteral("spin.loop |  | refused: the file's tags could not be read: the "
                           "reading took too long")};
        if (device)
            expected << QStringLiteral("zero.jpg") + noDate;
        // The loop costs its two seconds of the helper's time, besides the reading.
        QTRY_COMPARE_WITH_TIMEOUT(quavine::test::PreviewRows(*m_form), expected, 20000);

        // In date order, a refused file goes by its modification time, as one without a date.
        SortBy(QStringLiteral("Date taken"));
        // Years used for sorting: zero 2016, pipe 2017, song 2018, a 2019, spin 2020, clip 2021,
        // damaged 2023, b 2024, huge 2025. Tagged files go by their tag and the refused ones by
        // modification time, mixed in one sequence.
        QStringList order;
        if (device)
            order << QStringLiteral("zero.jpg");
        order << QStringLiteral("pipe.jpg") << QStringLiteral("song.crash")
              << QStringLiteral("a.jpg") << QStringLiteral("spin.loop")
              << QStringLiteral("clip.mp4") << QStringLiteral("damaged.jpg")
              << QStringLiteral("b.jpg") << QStringLiteral("huge.mov");
        QTRY_COMPARE_WITH_TIMEOUT(Shown(), order, 20000);
        if (!device)
            QSKIP("no device node could be made here: the rest was checked without one");
    }
};

QTEST_MAIN(HostileFilesTest)
#include "HostileFilesTest.moc"
