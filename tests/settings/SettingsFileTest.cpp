/*
 * Checks what opening, reading and saving the settings do to the file on disk when it is a link, a
 * special file, unreadable, marked with a byte-order mark or already up to date. A test puts the
 * file in place inside a fresh folder first, because the store takes no path and looks for its
 * file when it is constructed. It then reads, writes and commits through the store, and judges the
 * outcome from outside: by inode and mode, by raw bytes, or by Qt's own INI reader. Inner blocks
 * end a store's life before the file is examined, so that its release is covered too.
 */
#include "settings/SettingsStore.h"
#include "tests/settings/fixtures/FileAccess.h"
#include "tests/settings/fixtures/SettingsTestFolder.h"

#include <QSettings>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace quavine;

namespace {

// Digits is 7 here while the reads pass 3 as the fallback, so the result tells a value from the
// file from a default.
const QByteArray OldFile = "[General]\nActivePage=1\n[Copy]\nDigits=7\n";

// The wording of strerror depends on the C library and locale, so the expected text is taken from
// the same call instead of being spelled out.
QString Reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString OpenFailureOf(const TSettingsStore& store)
{
    return store.OpenFailure() ? QString::fromUtf8(store.OpenFailure()->what()) : QString();
}

// Success gives a marker of its own, so it cannot be mistaken for an error with an empty text.
// Exceptions of other types pass through and fail the test.
QString ErrorOf(TSettingsStore& store)
{
    try {
        store.Commit();
    } catch (const TSettingsError& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(saved)");
}

// Describes the link itself, where Info follows it to the target. The result of the call is not
// checked: a path that cannot be resolved leaves the zeros set here.
struct stat LinkInfo(const QString& path)
{
    struct stat info = {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

struct stat Info(const QString& path)
{
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info;
}

} // namespace

class SettingsFileTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TSettingsTestFolder> m_folder;

    // The folder has to exist before a link can be made in it, and the settings path must still be
    // free, as QFile::link does not overwrite. The target may be missing.
    void Link(const QString& target) const
    {
        QDir().mkpath(m_folder->Folder());
        QVERIFY(QFile::link(target, m_folder->FilePath()));
    }

    // The first line says what failed, the second which file and why. The path is that of the
    // settings file itself, even where a link leads elsewhere.
    QString OpenFailure(const QString& reason) const
    {
        return QStringLiteral("Failed to create key Software\\Belvarn\\Quavine\n") +
               m_folder->FilePath() + QStringLiteral(": ") + reason;
    }

private Q_SLOTS:
    // Runs before each data row as well, so no row sees the files of another.
    void init() { m_folder = std::make_unique<test::TSettingsTestFolder>(); }
    void cleanup() { m_folder.reset(); }

    // Dotfile collections link the file from elsewhere: the values are read through the link,
    // and the save replaces the file the link leads to, in its own folder, keeping the link.
    void linkToARegularFile_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("absolute link") << false << true;
        QTest::newRow("relative link") << true << true;
        // The target's folder exists but the file does not: opening must succeed with defaults,
        // and the save creates the file where the link points.
        QTest::newRow("link to a file not made yet") << false << false;
    }

    void linkToARegularFile()
    {
        QFETCH(bool, relative);
        QFETCH(bool, targetExists);
        const QString dotfiles = m_folder->Home() + QStringLiteral("/dotfiles");
        const QString target = dotfiles + QStringLiteral("/quavine.conf");
        QVERIFY(QDir().mkpath(dotfiles));
        if (targetExists) {
            // The file closes at the end of this block, which flushes the contents before the
            // store reads them.
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(OldFile);
        }
        // A relative target is resolved from the folder that holds the link, so this works while
        // the settings folder lies directly below Home.
        Link(relative ? QStringLiteral("../dotfiles/quavine.conf") : target);
        {
            TSettingsStore store;
            QVERIFY(!store.OpenFailure());
            QCOMPARE(store.ReadNumber("Copy", "Digits", 3), targetExists ? 7 : 3);
            // Writes a key the old file lacks, so that Copy/Digits can show below that the save
            // kept what was there.
            store.WriteNumber("Rename", "Digits", 9);
            store.Commit();
        }
        // A rename onto the link's own path would have left a regular file here.
        QVERIFY(S_ISLNK(LinkInfo(m_folder->FilePath()).st_mode));
        QCOMPARE(QFileInfo(m_folder->FilePath()).symLinkTarget(), target);
        QCOMPARE(m_folder->FolderEntries(), QStringList{QStringLiteral("Quavine.conf")});
        // Hidden entries are listed too, so a temporary file left behind by the save would show
        // up.
        QCOMPARE(QDir(dotfiles).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("quavine.conf")});
        const QSettings qt(target, QSettings::IniFormat);
        QCOMPARE(qt.value(QStringLiteral("Rename/Digits")).toString(), QStringLiteral("9"));
        // With no old file the key must be absent: the fallback 3 was returned to the caller but
        // must not end up in the file.
        QCOMPARE(qt.value(QStringLiteral("Copy/Digits")).toString(),
                 targetExists ? QStringLiteral("7") : QString());
    }

    // What is not a regular file is never opened in a way that can block and never replaced;
    // the null device means "keep no settings" and is no failure.
    void otherFilesAreNeverReplaced_data()
    {
        // An empty reason means that the opening reports no failure.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link to /dev/null") << "null" << QString();
        QTest::newRow("link to a character device") << "device"
                                                    << "Not a regular file";
        QTest::newRow("FIFO") << "fifo"
                              << "Not a regular file";
        QTest::newRow("link to a FIFO") << "fifo link"
                                        << "Not a regular file";
        QTest::newRow("folder") << "folder" << Reason(EISDIR);
        QTest::newRow("link loop") << "loop" << Reason(ELOOP);
    }

    void otherFilesAreNeverReplaced()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QDir().mkpath(m_folder->Folder());
        const QByteArray path = QFile::encodeName(m_folder->FilePath());
        const QString special = m_folder->Home() + QStringLiteral("/special");
        const QByteArray specialName = QFile::encodeName(special);
        if (kind == QLatin1String("null")) {
            Link(QStringLiteral("/dev/null"));
        } else if (kind == QLatin1String("device")) {
            // The numbers of /dev/zero: read, it would never end.
            if (::mknod(specialName.constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
                QSKIP(qPrintable(QStringLiteral("mknod is not permitted here: ") + Reason(errno)));
            Link(special);
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(path.constData(), 0666), 0);
        } else if (kind == QLatin1String("fifo link")) {
            QCOMPARE(::mkfifo(specialName.constData(), 0666), 0);
            Link(special);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(m_folder->FilePath()));
        } else {
            // The link points to itself, so following it ends in ELOOP.
            Link(m_folder->FilePath());
        }
        // A file replaced by a rename would show a new inode. For the link loop the second call
        // fails both before and after, so its zeros compare equal and the link's own inode
        // decides.
        const struct stat before = LinkInfo(m_folder->FilePath());
        const struct stat targetBefore = Info(m_folder->FilePath());

        // A FIFO opened for reading would wait for a writer for good: the opening must return.
        auto opened = std::async(std::launch::async, [] {
            auto store = std::make_unique<TSettingsStore>();
            return store;
        });
        // The future of std::async waits for its thread when destroyed, so merely leaving the test
        // would hang as well; the reader must be released first.
        if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the blocked reader go, so that the test can end, and fail.
            const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody is reading, so
            // there may be nothing to close.
            if (writer >= 0)
                ::close(writer);
            QFAIL("opening the settings blocked");
        }
        const std::unique_ptr<TSettingsStore> store = opened.get();
        QCOMPARE(OpenFailureOf(*store), reason.isEmpty() ? QString() : OpenFailure(reason));
        QCOMPARE(store->ReadNumber("Copy", "Digits", 3), 3);
        store->WriteNumber("Copy", "Digits", 5);
        // The commit raises no error although nothing reaches the disk; the failure was already
        // reported at the opening.
        QCOMPARE(ErrorOf(*store), QStringLiteral("(saved)"));
        QCOMPARE(store->ReadNumber("Copy", "Digits", 3), 5); // the store's own writes still read

        const struct stat after = LinkInfo(m_folder->FilePath());
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
        const struct stat targetAfter = Info(m_folder->FilePath());
        QCOMPARE(targetAfter.st_ino, targetBefore.st_ino);
        QCOMPARE(targetAfter.st_mode, targetBefore.st_mode);
        QCOMPARE(m_folder->FolderEntries(), QStringList{QStringLiteral("Quavine.conf")});
        // A process running as root could really replace the device, so it is checked by its type
        // too.
        if (kind == QLatin1String("null"))
            QVERIFY(S_ISCHR(Info(QStringLiteral("/dev/null")).st_mode));
    }

    // A file that cannot be read is reported at the opening, naming it and the reason, and is
    // never replaced: its values are not lost to the defaults.
    void unreadableFileIsKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("too large") << "large";
        QTest::newRow("no permission") << "permission";
    }

    void unreadableFileIsKept()
    {
        QFETCH(QString, kind);
        QByteArray contents = OldFile;
        // Root would read the file whatever its mode. This has to be in force before the file is
        // probed and stay so while the store works, on this same thread.
        test::TPermissionsApply permissions;
        QString reason;
        if (kind == QLatin1String("large")) {
            // Pads the file to 16777217 bytes, one more than 2^24. The padding is a comment line
            // in INI terms, so the size is what stands in the way.
            contents += QByteArray((1 << 24) + 1 - contents.size(), ';');
            reason = Reason(EFBIG);
            m_folder->WriteRaw(contents);
        } else {
            m_folder->WriteRaw(contents);
            // Writing stays permitted, so the file's mode alone would not stop a store from
            // overwriting it.
            QVERIFY(QFile::setPermissions(m_folder->FilePath(), QFileDevice::WriteOwner));
            QFile probe(m_folder->FilePath());
            // The capabilities may not have been dropped, so the test asks the system whether
            // reading is refused instead of assuming it.
            if (probe.open(QIODevice::ReadOnly))
                QSKIP("this process reads files without a read permission");
            reason = Reason(EACCES);
        }
        {
            TSettingsStore store;
            QCOMPARE(OpenFailureOf(store), OpenFailure(reason));
            // Message() is the first line alone, while what() adds the file and the reason.
            QCOMPARE(QString::fromStdString(store.OpenFailure()->Message()),
                     QStringLiteral("Failed to create key Software\\Belvarn\\Quavine"));
            QCOMPARE(store.ReadNumber("Copy", "Digits", 3), 3);
            store.WriteNumber("Copy", "Digits", 5);
            QCOMPARE(ErrorOf(store), QStringLiteral("(saved)"));
        } // nor by the release
        // Reading has to be allowed again before the contents can be compared.
        QFile::setPermissions(m_folder->FilePath(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(m_folder->ReadRaw(), contents);
        QCOMPARE(m_folder->FolderEntries(), QStringList{QStringLiteral("Quavine.conf")});
    }

    // A byte-order mark before the first section: the values stay in their sections, for the
    // store as for Qt, and the save keeps them there.
    void byteOrderMark()
    {
        m_folder->WriteRaw("\xEF\xBB\xBF[Copy]\nDigits=7\n[General]\nActivePage=3\n");
        {
            TSettingsStore store;
            QCOMPARE(store.ReadNumber("Copy", "Digits", 3), 7);
            // If the mark hid the section header, Digits would land outside any section; the
            // fallback -1 shows that it did not.
            QCOMPARE(store.ReadNumber("", "Digits", -1), -1);
            QCOMPARE(store.ReadNumber("", "ActivePage", 0), 3);
            // A new value makes the commit rewrite the file, so the check by Qt below sees the
            // store's output and not the input.
            store.WriteText("", "Folder", "/new");
            store.Commit();
        }
        const QSettings qt(m_folder->FilePath(), QSettings::IniFormat);
        QStringList keys = qt.allKeys();
        keys.sort();
        // Keys of [General] carry no prefix in Qt. Comparing the whole list also catches a key
        // with the mark stuck to its name.
        QCOMPARE(keys, (QStringList{QStringLiteral("ActivePage"), QStringLiteral("Copy/Digits"),
                                    QStringLiteral("Folder")}));
        QCOMPARE(qt.value(QStringLiteral("Copy/Digits")).toString(), QStringLiteral("7"));
    }

    // Saving the values the file holds already leaves the file alone.
    void theSameValuesAreNotWrittenAgain()
    {
        {
            TSettingsStore store;
            store.WriteNumber("Copy", "Digits", 7);
            store.Commit();
        }
        // The inode serves as the sign of a save, since a save puts a new file in place of the old
        // one.
        const struct stat first = Info(m_folder->FilePath());
        {
            TSettingsStore store;
            store.WriteNumber("Copy", "Digits", 7);
            store.Commit();
        }
        QCOMPARE(Info(m_folder->FilePath()).st_ino, first.st_ino);
        TSettingsStore store;
        store.WriteNumber("Copy", "Digits", 8);
        store.Commit();
        // The counterpart: a changed value does give a new inode, without which the equality above
        // would prove nothing.
        QVERIFY(Info(m_folder->FilePath()).st_ino != first.st_ino);
    }

    // The second line names the value's section where the same name is in several.
    void invalidDataTypeNamesTheFileAndTheSection()
    {
        // An unquoted comma makes a list and @Size a size, so neither value is a plain text.
        m_folder->WriteRaw("[General]\nFolder=a, b\n[Rename]\nDigits=@Size(1 2)\n");
        const TSettingsStore store;
        // A read that does not throw gives an empty string, which fails the comparisons below.
        const auto messageOf = [&](std::string_view section, std::string_view name) {
            try {
                store.ReadNumber(section, name, 0);
            } catch (const TSettingsError& error) {
                return QString::fromUtf8(error.what());
            }
            return QString();
        };
        // A value outside a named section gets no section note, while the one in [Rename] does.
        QCOMPARE(messageOf("", "Folder"), QStringLiteral("Invalid data type for 'Folder'\n") +
                                              m_folder->FilePath() +
                                              QStringLiteral(": not a text"));
        QCOMPARE(messageOf("Rename", "Digits"),
                 QStringLiteral("Invalid data type for 'Digits'\n") + m_folder->FilePath() +
                     QStringLiteral(": not a text (section [Rename])"));
    }
};

QTEST_GUILESS_MAIN(SettingsFileTest)
#include "SettingsFileTest.moc"
