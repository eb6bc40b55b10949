// Shows the main window, each of its pages, a long run under way, the about box and the help
// window under the real window system and saves what the screen shows of each to PNG files in the
// folder given.

#include "engine/Operation.h"
#include "ui/About.h"
#include "ui/FileListView.h"
#include "ui/FolderList.h"
#include "ui/Main.h"
#include "ui/Pictures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>
#include <iterator>

namespace {

bool Save(QWidget& window, const QString& folder, const QString& name)
{
    QApplication::processEvents();
    QTest::qWait(150);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = shot.save(path);
    std::printf("%s %s (%dx%d)\n", saved ? "saved" : "FAILED", qPrintable(path), shot.width(),
                shot.height());
    return saved;
}

/// Selects the tree node that leads to the page; the Numbering page has none and is shown
/// directly.
void ShowPage(QWidget& form, int page)
{
    auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("TreeView"));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == page) {
            tree->setCurrentItem(tree->topLevelItem(i));
            return;
        }
    }
    form.findChild<QStackedWidget*>(QStringLiteral("Notebook"))->setCurrentIndex(page);
}

/// A copy of a big sparse file under way, shown once the window shows the run; then stopped.
bool SaveRun(quavine::TMainForm& form, const QString& folder)
{
    // Sparse: only what the copy writes before it is stopped takes room.
    QTemporaryDir files;
    QFile big(files.filePath(QStringLiteral("big.bin")));
    if (!big.open(QIODevice::WriteOnly) || !big.resize(4'000'000'000LL))
        return false;
    big.close();
    form.findChild<quavine::TFolderList*>(QStringLiteral("Directory"))
        ->SetFolder(QFile::encodeName(files.path()).toStdString());
    ShowPage(form, quavine::opCopy);
    form.findChild<quavine::TFileListView*>(QStringLiteral("Files"))->SelectAll();
    form.findChild<QToolButton*>(QStringLiteral("ExecuteBtn"))->click();
    QTest::qWait(1200);
    const bool saved = Save(form, folder, QStringLiteral("run-copy"));
    QSignalSpy ended(&form, &quavine::TMainForm::Executed);
    form.findChild<QToolButton*>(QStringLiteral("StopBtn"))->click();
    return ended.wait(20000) && saved;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(quavine::ProgramIcon());
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(folder);
    std::printf("font %s %g pt\n", qPrintable(QApplication::font().family()),
                QApplication::font().pointSizeF());

    quavine::TMainForm form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    bool ok = true;
    const char* pages[] = {"insert",    "change", "remove",  "rename",
                           "numbering", "copy",   "replace", "case"};
    for (int page = 0; page < static_cast<int>(std::size(pages)); ++page) {
        ShowPage(form, page);
        ok = Save(form, folder,
                  QStringLiteral("page%1-%2").arg(page).arg(QLatin1String(pages[page]))) &&
             ok;
    }
    // The Remove page once more with its position field showing.
    ShowPage(form, 2);
    if (auto* position =
            form.findChild<QAbstractButton*>(QStringLiteral("RemoveStartFromPosition")))
        position->click();
    ok = Save(form, folder, QStringLiteral("page2-remove-position")) && ok;

    ok = SaveRun(form, folder) && ok;

    quavine::TAboutForm about(&form);
    about.show();
    if (!QTest::qWaitForWindowExposed(&about))
        return 1;
    ok = Save(about, folder, QStringLiteral("about")) && ok;
    about.hide();

    form.findChild<QToolButton*>(QStringLiteral("HelpBtn"))->click();
    if (auto* help = form.findChild<QWidget*>(QStringLiteral("HelpWindow"));
        help != nullptr && QTest::qWaitForWindowExposed(help))
        ok = Save(*help, folder, QStringLiteral("help")) && ok;
    return ok ? 0 : 1;
}
