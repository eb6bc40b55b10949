// One way to show a name: bytes that are not UTF-8 show as "\xHH" wherever a name appears, so the
// file list, the Preview and a box give one name the same text.

#include "ui/base/VisibleText.h"

#include "engine/history/JournalRecord.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "tests/ui/fixtures/PreviewRows.h"
#include "ui/base/ErrorBox.h"
#include "ui/history/UndoController.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QDateTime>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <string>

using quavine::VisibleName;
using quavine::test::Control;
using quavine::test_support::TPanelFolder;

// Checks VisibleName first on its own, against a table of byte strings, and then through the
// window. For the second part a real folder and file with such names are made on disk and opened
// in the main form, and the text is read back from the lists, the Preview, the undo question and
// the error box. initTestCase runs before both and points the settings and state folders at
// temporary ones, so the form built later works with those and not with the user's own.
class VisibleTextTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;
    QTemporaryDir m_state;

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the other tests, so the form is not built on an empty
        // path.
        QVERIFY(m_config.isValid() && m_state.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    }

    void bytesThatAreNotUtf8ShowAsTheirValue_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ASCII") << QByteArray("plain.txt") << QStringLiteral("plain.txt");
        QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9 \xF0\x9F\x98\x80")
                               << QStringLiteral("caf\u00e9 \U0001F600");
        // E9 would open a three-byte sequence, but "." cannot continue one. One byte is escaped
        // and the "." is kept.
        QTest::newRow("a Latin-1 byte")
            << QByteArray("caf\xE9.txt") << QStringLiteral("caf\\xE9.txt");
        // The E9 must not swallow the C3 after it, which begins a valid character.
        QTest::newRow("next to UTF-8")
            << QByteArray("\xC3\xA9\xE9\xC3\xA9") << QStringLiteral("\u00e9\\xE9\u00e9");
        // E2 82 begins a three-byte character whose last byte is missing. Both bytes are shown,
        // not one mark for the pair.
        QTest::newRow("a sequence cut short")
            << QByteArray("a\xE2\x82") << QStringLiteral("a\\xE2\\x82");
        // A lax decoder would read C0 AF as 2F, the "/".
        QTest::newRow("an overlong slash")
            << QByteArray("\xC0\xAF") << QStringLiteral("\\xC0\\xAF");
        // These bytes would decode to U+D800, which UTF-8 does not allow.
        QTest::newRow("a surrogate")
            << QByteArray("\xED\xA0\x80") << QStringLiteral("\\xED\\xA0\\x80");
        QTest::newRow("the last bytes") << QByteArray("\xFE\xFF") << QStringLiteral("\\xFE\\xFF");
    }

    void bytesThatAreNotUtf8ShowAsTheirValue()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(VisibleName(bytes.toStdString()), shown);
    }

    // A folder and a file whose names are not UTF-8: the folder list, the file list, the Preview,
    // the Undo question and the folder's error box all give the same text.
    void theSameNameShowsTheSameEverywhere()
    {
        TPanelFolder place;
        const std::string folderName = "d\xE9j\xC3\xA0";
        const QString folderShown = QStringLiteral("d\\xE9j\u00e0");
        const std::string fileName = "caf\xE9 \xC3\xA9t\xC3\xA9";
        const QString fileShown = QStringLiteral("caf\\xE9 \u00e9t\u00e9");
        place.MakeFolder(folderName);
        const std::string folder = place / folderName;
        // Made with the raw bytes, as a path held in a QString could not carry the lone E9 to the
        // disk.
        const int fd = ::open((folder + "/" + fileName).c_str(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);

        quavine::TMainForm form;
        form.show();
        QCOMPARE(form.OpenFolder(folder, {}), 0);
        auto* files = Control<quavine::TFileListView>(form, "Files");
        // With exactly one row, index (0, 0) below must be the file just made.
        QCOMPARE(files->model()->rowCount(), 1);
        QCOMPARE(files->model()->index(0, 0).data().toString(), fileShown);
        auto* folders = Control<quavine::TFolderList>(form, "Directory");
        QCOMPARE(folders->findItems(folderShown, Qt::MatchExactly).size(), 1);

        Control<QLineEdit>(form, "InsertString")->setText(QStringLiteral("x"));
        files->setFocus();
        QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
        // The Preview may fill after the key press has returned, so its rows are waited for.
        QTRY_VERIFY(!quavine::test::PreviewRows(form).isEmpty());
        const QString row = quavine::test::PreviewRows(form).first();
        QVERIFY2(row.startsWith(fileShown + QStringLiteral(" | ")), qPrintable(row));
        // The new name is the inserted "x" directly before the same shown text, so the row holds
        // "xcaf\xE9" and the rest.
        QVERIFY2(row.contains(QStringLiteral("x") + fileShown), qPrintable(row));

        const QString path = QString::fromStdString(place.Path()) + u'/' + folderShown;
        quavine::TJournalRecord record;
        record.Header.Folder = folder;
        record.Header.Time = QDateTime::currentSecsSinceEpoch();
        const QString question =
            quavine::TUndoController::Question({record, 0}, QDateTime::currentDateTime());
        QVERIFY2(question.contains(path), qPrintable(question));
        // The folder does exist; ENOENT is just an error number to build the text from.
        const QString box = quavine::FolderErrorText(folder, ENOENT);
        QVERIFY2(box.contains(path), qPrintable(box));
    }
};

QTEST_MAIN(VisibleTextTest)
#include "VisibleTextTest.moc"
