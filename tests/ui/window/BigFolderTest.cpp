// The window on a folder too big to read in a moment: it comes up at once, the reading goes on
// behind it, and the list, its count and the files named at the start follow once it is in.

#include "engine/fs/StartPaths.h"
#include "tests/settings/fixtures/SettingsTestFolder.h"
#include "tests/ui/fixtures/ExecuteFixture.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "ui/history/UndoController.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using quavine::TFileListView;
using quavine::TMainForm;
using quavine::TStartPaths;
using quavine::test::TSettingsTestFolder;
using quavine::test_support::TPanelFolder;

class BigFolderTest : public QObject
{
    Q_OBJECT

    // More than the list reads before it lets the window go on.
    static constexpr int Count = 60'000;

private Q_SLOTS:
    void theWindowComesUpBeforeABigFolderIsReadAndSelectsTheStartFilesOnceItIs()
    {
        const TSettingsTestFolder settings;
        TPanelFolder folder;
        for (int i = 0; i < Count; ++i)
            folder.Touch("f" + std::to_string(i) + ".txt");
        TStartPaths start;
        start.Folder = folder.Path();
        start.Selected = {"f59999.txt", "f7.txt"};

        const auto form = std::make_unique<TMainForm>(nullptr, start);
        auto* files = quavine::test::Control<TFileListView>(*form, "Files");
        auto* total = quavine::test::Control<QLabel>(*form, "StatusPanel2");
        auto* selected = quavine::test::Control<QLabel>(*form, "StatusPanel1");
        // The constructor has not waited for the whole folder: the list reads on.
        QVERIFY(files->Reading());
        QCOMPARE(files->Folder(), folder.Path());
        QVERIFY(files->Count() < Count);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));

        QTRY_VERIFY_WITH_TIMEOUT(!files->Reading(), 20000);
        QCOMPARE(files->Count(), Count);
        QCOMPARE(total->text(), QStringLiteral("Total: 60000"));
        QCOMPARE(selected->text(), QStringLiteral("Selected: 2"));
        std::set<std::string> names;
        const std::vector<std::uint8_t> flags = files->SelectedFlags();
        for (std::size_t row = 0; row < flags.size(); ++row)
            if (flags[row] != 0)
                names.insert(files->Names()[row]);
        QCOMPARE(names, (std::set<std::string>{"f59999.txt", "f7.txt"}));
        // The natural order: f7 before f10, f59999 last.
        QCOMPARE(files->Names()[7], std::string("f7.txt"));
        QCOMPARE(files->Names().back(), std::string("f59999.txt"));

        // The re-read after an undo goes on behind the window too, and its report follows it.
        auto* tree = quavine::test::Control<QTreeWidget>(*form, "TreeView");
        tree->setCurrentItem(
            tree->findItems(QStringLiteral("Insert / Add"), Qt::MatchExactly).first());
        quavine::test::Control<QLineEdit>(*form, "InsertString")->setText(QStringLiteral("x"));
        files->setFocus();
        QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
        QVERIFY(quavine::test::ClickExecuteAndWait(*form));
        QTRY_VERIFY_WITH_TIMEOUT(!files->Reading(), 20000);
        QCOMPARE(files->Names().front(), std::string("xf0.txt"));
        auto* undo = form->findChild<quavine::TUndoController*>();
        undo->Ask = [](const QString&) { return true; };
        QStringList told;
        undo->Tell = [&told](const QString& message) { told << message; };
        auto* summary = quavine::test::Control<QLabel>(*form, "StatusPanel0");
        // The undo itself runs on the run's thread; its end starts the re-read, which the window
        // connected first, so this slot sees whether the re-read went on behind the window.
        std::optional<bool> readingAfterUndo;
        QObject::connect(undo, &quavine::TUndoController::Undone, files,
                         [&] { readingAfterUndo = files->Reading(); });
        QTest::keyClick(files, Qt::Key_Z, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(readingAfterUndo.has_value(), 20000);
        QVERIFY(*readingAfterUndo);
        QTRY_VERIFY_WITH_TIMEOUT(!files->Reading(), 20000);
        QCOMPARE(summary->text(), QStringLiteral("Undone 60,000 of 60,000 \u00b7 0 kept"));
        QCOMPARE(files->Names().front(), std::string("f0.txt"));
        QCOMPARE(files->Count(), Count);
        QCOMPARE(told, QStringList());
    }
};

QTEST_MAIN(BigFolderTest)
#include "BigFolderTest.moc"
