#include "settings/SettingsStore.h"
#include "tests/settings/fixtures/SettingsTestFolder.h"

#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace quavine;

namespace {

const QByteArray OldFile = "[General]\nActivePage=1\nFolder=/old\n";

// A tmpfs on the settings folder, for the cases that need a real file system to refuse.
class TTmpfs
{
public:
    TTmpfs(const QString& folder, const QByteArray& options) : m_folder(folder.toLocal8Bit())
    {
        QDir().mkpath(folder);
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~TTmpfs()
    {
        if (m_mounted)
            ::umount(m_folder.constData());
    }
    TTmpfs(const TTmpfs&) = delete;
    TTmpfs& operator=(const TTmpfs&) = delete;

    bool Mounted() const { return m_mounted; }
    bool MakeReadOnly() const
    {
        return ::mount(nullptr, m_folder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) ==
               0;
    }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

QString ErrorOf(TSettingsStore& store)
{
    try {
        store.Commit();
    } catch (const TSettingsError& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("(saved)");
}

} // namespace

class SettingsSaveTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TSettingsTestFolder> m_folder;

    void VerifyOldFileWhole() const
    {
        QCOMPARE(m_folder->ReadRaw(), OldFile);
        QCOMPARE(m_folder->FolderEntries(), QStringList{QStringLiteral("Quavine.conf")});
    }

private Q_SLOTS:
    void init() { m_folder = std::make_unique<test::TSettingsTestFolder>(); }
    void cleanup() { m_folder.reset(); }

    void firstSaveCreatesTheFolder()
    {
        {
            TSettingsStore store;
            QCOMPARE(store.ReadText("", "Folder", "/def"), std::string("/def"));
            store.WriteText("", "Folder", "/new");
            store.Commit();
        }
        QCOMPARE(m_folder->ReadRaw(), QByteArray("[General]\nFolder=/new\n"));
        QCOMPARE(QDir(m_folder->Home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("Belvarn")});
    }

    void folderThatCannotBeMade()
    {
        QFile blocker(m_folder->Folder()); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The folder is named as the user knows it, the home folder as "~".
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(m_folder->Home()));
        TSettingsStore store;
        store.WriteNumber("", "ActivePage", 3);
        const QString error = ErrorOf(store);
        qputenv("HOME", home);
        QCOMPARE(error, QStringLiteral("Failed to create key Software\\Belvarn\\Quavine\n"
                                       "~/Belvarn: ") +
                            QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    }

    void unwritableFolder()
    {
        m_folder->WriteRaw(OldFile);
        std::unique_ptr<TTmpfs> readOnly;
        if (::geteuid() == 0) { // the owner's write permission does not stop root
            readOnly = std::make_unique<TTmpfs>(m_folder->Folder(), "size=1m");
            QVERIFY(readOnly->Mounted());
            m_folder->WriteRaw(OldFile);
            QVERIFY(readOnly->MakeReadOnly());
        } else {
            QVERIFY(QFile::setPermissions(m_folder->Folder(),
                                          QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        {
            TSettingsStore store;
            QCOMPARE(store.ReadText("", "Folder", ""), std::string("/old"));
            store.WriteText("", "Folder", "/new");
            store.WriteNumber("", "ActivePage", 4);
            QCOMPARE(ErrorOf(store),
                     QStringLiteral("Failed to set data for 'Folder'\n") + m_folder->Folder() +
                         QStringLiteral(": ") +
                         QString::fromLocal8Bit(std::strerror(readOnly ? EROFS : EACCES)));
            VerifyOldFileWhole();
        } // the release tries once more, and fails without a word
        VerifyOldFileWhole();
        if (!readOnly)
            QFile::setPermissions(m_folder->Folder(), QFileDevice::ReadOwner |
                                                          QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner);
    }

    // A short write is caught however the file system reports it: a full tmpfs (root only),
    // and a file size limit that any user can set.
    void fullDisk_data()
    {
        QTest::addColumn<bool>("tmpfs");
        QTest::addColumn<int>("valueSize");
        QTest::newRow("full tmpfs, buffered") << true << 12 * 1024;
        QTest::newRow("full tmpfs, direct") << true << 256 * 1024;
        QTest::newRow("file size limit, buffered") << false << 12 * 1024;
        QTest::newRow("file size limit, direct") << false << 256 * 1024;
    }

    void fullDisk()
    {
        QFETCH(bool, tmpfs);
        QFETCH(int, valueSize);
        if (tmpfs && ::geteuid() != 0)
            QSKIP("mounting a tmpfs needs root");
        std::unique_ptr<TTmpfs> disk;
        if (tmpfs) {
            disk = std::make_unique<TTmpfs>(m_folder->Folder(), "size=1m");
            QVERIFY(disk->Mounted());
        }
        m_folder->WriteRaw(OldFile);
        if (tmpfs) {
            QFile fill(m_folder->Folder() + QStringLiteral("/filler"));
            QVERIFY(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray page(4096, 'f');
            while (fill.write(page) == page.size()) {
            }
            // Room for the lock file and the first page of the new file, so that the save
            // fails in the middle of its data.
            QVERIFY(fill.resize(fill.size() - 2 * page.size()));
        }
        // A value larger than the file's buffer meets the refusal in the write itself, a smaller
        // one only when the buffer is flushed.
        const std::string big(std::size_t(valueSize), 'v');
        TSettingsStore store;
        store.WriteText("Insert", "Text", big);
        QString error;
        {
            rlimit old{};
            ::getrlimit(RLIMIT_FSIZE, &old);
            const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
            if (!tmpfs) {
                rlimit limited = old;
                limited.rlim_cur = 8192;
                QVERIFY(::setrlimit(RLIMIT_FSIZE, &limited) == 0);
            }
            error = ErrorOf(store);
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
        }
        QCOMPARE(error, QStringLiteral("Failed to set data for 'Text'\n") + m_folder->FilePath() +
                            QStringLiteral(": ") +
                            QString::fromLocal8Bit(std::strerror(tmpfs ? ENOSPC : EFBIG)) +
                            QStringLiteral(" (section [Insert])"));
        QCOMPARE(m_folder->ReadRaw(), OldFile);
        QStringList expected{QStringLiteral("Quavine.conf")};
        if (tmpfs)
            expected.prepend(QStringLiteral("filler"));
        QCOMPARE(m_folder->FolderEntries(), expected);

        // The writes stay pending: with room again the same store saves them.
        if (tmpfs)
            QVERIFY(QFile::remove(m_folder->Folder() + QStringLiteral("/filler")));
        store.Commit();
        QCOMPARE(TSettingsStore().ReadText("Insert", "Text", ""), big);
        QCOMPARE(TSettingsStore().ReadText("", "Folder", ""), std::string("/old"));
    }
};

QTEST_GUILESS_MAIN(SettingsSaveTest)
#include "SettingsSaveTest.moc"
