// Shows the main window, each of its pages, a long run under way, the about box and the help
// window under the real window system and saves what the screen shows of each to PNG files in the
// folder given. Given two folders more, it opens them as a user would: the first (deep down, with
// long names) with the tooltips of its rows, the second listed as a million files, all selected.

#include "engine/fs/PosixFileSystem.h"
#include "engine/names/Operation.h"
#include "ui/base/Pictures.h"
#include "ui/help/About.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <cerrno>
#include <cstdio>
#include <iterator>

namespace {

bool SaveImage(const QPixmap& shot, const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = shot.save(path);
    std::printf("%s %s (%dx%d)\n", saved ? "saved" : "FAILED", qPrintable(path), shot.width(),
                shot.height());
    return saved;
}

void Settle()
{
    QApplication::processEvents();
    QTest::qWait(150);
}

bool Save(QWidget& window, const QString& folder, const QString& name)
{
    Settle();
    return SaveImage(window.screen()->grabWindow(window.winId()), folder, name);
}

/// What the screen shows of `area`, with whatever lies over it (a second window, a tooltip).
bool SaveScreen(const QWidget& window, const QRect& area, const QString& folder,
                const QString& name)
{
    Settle();
    return SaveImage(
        window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()), folder,
        name);
}

/// Selects the tree node that leads to the page. The Numbering page has none: it is shown
/// directly, with no node selected.
void ShowPage(QWidget& form, int page)
{
    auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("TreeView"));
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->data(0, Qt::UserRole).toInt() == page) {
            tree->setCurrentItem(tree->topLevelItem(i));
            return;
        }
    }
    tree->setCurrentItem(nullptr);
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

/// Types into a page's field as a user would, over what it holds.
void TypeInto(QWidget& form, const char* field, const QString& text)
{
    auto* control = form.findChild<QWidget*>(QString::fromLatin1(field));
    control->setFocus();
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(control, Qt::Key_Backspace);
    QTest::keyClicks(control, text);
}

/// The Preview where it opens the first time, by the main window: a plan with every kind of
/// refusal, then a pattern that cannot run, told in the first panel and the counts line.
bool SavePreview(quavine::TMainForm& form, const QString& folder)
{
    QTemporaryDir files;
    for (const char* name : {"beach.jpg", "dinner.jpg", "notes.txt", "photo.jpg"}) {
        QFile file(files.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    QDir(files.path()).mkdir(QStringLiteral("photo.txt"));
    form.findChild<quavine::TFolderList*>(QStringLiteral("Directory"))
        ->SetFolder(QFile::encodeName(files.path()).toStdString());
    ShowPage(form, quavine::opRename);
    TypeInto(form, "RenameName", QStringLiteral("photo"));
    TypeInto(form, "RenameStep", QStringLiteral("0"));
    form.findChild<quavine::TFileListView*>(QStringLiteral("Files"))->SelectAll();
    form.findChild<QToolButton*>(QStringLiteral("PreviewBtn"))->click();
    auto* preview = form.findChild<QWidget*>(QStringLiteral("PreviewWindow"));
    if (preview == nullptr || !QTest::qWaitForWindowExposed(preview))
        return false;
    bool ok = Save(*preview, folder, QStringLiteral("preview"));
    const auto both = [&] { return form.frameGeometry().united(preview->frameGeometry()); };
    ok = SaveScreen(form, both(), folder, QStringLiteral("preview-placement")) && ok;
    // The whole screen: where the Preview stands against the main window's toolbar and page.
    ok =
        SaveScreen(form, form.screen()->geometry(), folder, QStringLiteral("preview-screen")) && ok;
    // Narrower than its default: the reasons lose their ends, not their middles.
    const QSize size = preview->size();
    preview->resize(560, size.height());
    ok = Save(*preview, folder, QStringLiteral("preview-narrow")) && ok;
    preview->resize(size);

    ShowPage(form, quavine::opReplace);
    auto* regex = form.findChild<QCheckBox*>(QStringLiteral("ReplaceRegularExpression"));
    regex->setChecked(true);
    TypeInto(form, "ReplaceFind", QStringLiteral("photo(\\d"));
    ok = SaveScreen(form, both(), folder, QStringLiteral("preview-bad-pattern")) && ok;
    TypeInto(form, "ReplaceFind", QString());
    regex->setChecked(false);
    preview->close();
    ShowPage(form, quavine::opInsert);
    return ok;
}

/// Asks a list for the tooltip of the row, as the mouse resting on it would.
void HoverRow(QAbstractItemView& view, const QModelIndex& row)
{
    const QPoint place = view.visualRect(row).center();
    QHelpEvent hover(QEvent::ToolTip, place, view.viewport()->mapToGlobal(place));
    QApplication::sendEvent(view.viewport(), &hover);
}

/// Lists one folder as a million files without making them, which would take minutes; every
/// other folder as it is.
class TMillionFiles final : public quavine::TFileSystem
{
public:
    explicit TMillionFiles(std::string folder) : m_folder(std::move(folder)) {}

    quavine::TExpected<quavine::TListing> ListFolder(const std::string& folder) override
    {
        if (folder != m_folder)
            return m_real.ListFolder(folder);
        quavine::TListing listing;
        listing.Names.reserve(Count);
        char name[32];
        for (int i = 0; i < Count; ++i) {
            std::snprintf(name, sizeof name, "IMG_%07d.jpg", i);
            listing.Names.emplace_back(name);
        }
        return listing;
    }
    quavine::TChangeResult Rename(const std::string&, const std::string&,
                                  const std::string&) override
    {
        return quavine::Failed(EROFS, quavine::TNameVerdict{});
    }
    quavine::TChangeResult Copy(const std::string&, const std::string&, const std::string&) override
    {
        return quavine::Failed(EROFS, quavine::TNameVerdict{});
    }

private:
    static constexpr int Count = 1000000;
    std::string m_folder;
    quavine::TPosixFileSystem m_real;
};

bool ShowSamples(QWidget& form, const QString& deep, const QString& million,
                 TMillionFiles& fileSystem, const QString& folder)
{
    auto* folders = form.findChild<quavine::TFolderList*>(QStringLiteral("Directory"));
    auto* files = form.findChild<quavine::TFileListView*>(QStringLiteral("Files"));
    // Room for the tooltips, which may reach past the window on either side.
    const QRect around = form.frameGeometry().adjusted(-700, 0, 700, 60);
    bool ok = true;

    if (folders->SetFolder(QFile::encodeName(deep).toStdString()) != 0)
        return false;
    ok = Save(form, folder, QStringLiteral("deep-folder")) && ok;
    HoverRow(*folders, folders->currentIndex());
    ok = SaveScreen(form, around, folder, QStringLiteral("deep-folder-tooltip")) && ok;
    HoverRow(*files, files->model()->index(0, 0));
    ok = SaveScreen(form, around, folder, QStringLiteral("deep-file-tooltip")) && ok;

    QToolTip::hideText();
    files->SetFileSystem(fileSystem);
    ok = folders->SetFolder(QFile::encodeName(million).toStdString()) == 0 && ok;
    // A folder this big is read behind the window; the shot shows it once it is in.
    for (int waited = 0; files->Reading() && waited < 60000; waited += 20)
        QTest::qWait(20);
    files->setFocus();
    QTest::keyClick(files, Qt::Key_A, Qt::ControlModifier);
    ok = Save(form, folder, QStringLiteral("million-files")) && ok;
    return ok;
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

    // Outlives the window, whose file list may be given it.
    TMillionFiles millionFiles(
        argc > 3 ? QFile::encodeName(QString::fromLocal8Bit(argv[3])).toStdString()
                 : std::string());
    quavine::TMainForm form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    bool ok = true;
    const char* pages[] = {"insert", "change",  "remove", "rename", "numbering",
                           "copy",   "replace", "case",   "tags"};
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
        help != nullptr && QTest::qWaitForWindowExposed(help)) {
        ok = Save(*help, folder, QStringLiteral("help")) && ok;
        // Where it opened: beside the main window, or over it where the screen has no room.
        ok = SaveScreen(form, form.frameGeometry().united(help->frameGeometry()), folder,
                        QStringLiteral("help-placement")) &&
             ok;
        help->close();
    }

    ok = SavePreview(form, folder) && ok;

    if (argc > 3)
        ok = ShowSamples(form, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                         millionFiles, folder) &&
             ok;
    return ok ? 0 : 1;
}
