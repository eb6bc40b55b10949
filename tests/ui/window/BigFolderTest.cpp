// The window on a folder too big to read in a moment: it comes up at once, the reading goes on
// behind it, and the list, its count and the files named at the start follow once it is in.

#include "engine/fs/StartPaths.h"
#include "tests/settings/fixtures/SettingsTestFolder.h"
#include "tests/ui/fixtures/FormControls.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QLabel>
#include <QTest>
#include <memory>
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
    }
};

QTEST_MAIN(BigFolderTest)
#include "BigFolderTest.moc"
