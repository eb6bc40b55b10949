// The main window's keys beside the design's own, files dropped on it, and the keys of the file
// panel's lists.

#include "ui/changes/ChangeRunner.h"
#include "ui/history/UndoController.h"
#include "ui/preview/CompanionKeys.h"
#include "ui/preview/PlanController.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/widgets/PatternSelection.h"
#include "ui/window/DrawingLock.h"
#include "ui/window/FileDrop.h"
#include "ui/window/MainWindow.h"
#include "ui/window/StatusPanels.h"
#include "ui_MainWindow.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <string>
#include <vector>

namespace quavine {

// Needs m_panels and m_preview to exist already: the first is handed to connect as the receiver,
// the second is dereferenced for the companion keys. m_run and m_undo are read inside lambdas,
// when a key or a drop arrives.
void TMainForm::ConnectDesktopKeys()
{
    // Asked anew at each call and copied into both helpers, so a run or a folder reading that
    // starts later counts too.
    const auto busy = [this] { return m_run->Running() || m_ui->Files->Reading(); };
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, &TMainForm::HelpBtnClick);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &TMainForm::Exit);

    auto* patterns = new TPatternSelection(*m_ui->Files, *this);
    patterns->Busy = busy;
    connect(patterns, &TPatternSelection::Applied, m_panels, &TStatusPanels::Tell);
    auto* select = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(select, &QShortcut::activated, patterns, [patterns] { patterns->Ask(true); });

    auto* drop = new TFileDrop(*this);
    drop->Busy = busy;
    drop->Open = [this](const std::string& folder, const std::vector<std::string>& selected) {
        return OpenFolder(folder, selected);
    };

    // The Preview takes the main window's keys while it has the focus.
    auto* keys = new TCompanionKeys(*m_preview, *this);
    keys->SetToggleKey(QKeySequence(Qt::Key_F9));
    for (QToolButton* button : {m_ui->ExecuteBtn, m_ui->PreviewBtn, m_ui->UndoBtn, m_ui->AboutBtn,
                                m_ui->HelpBtn, m_ui->ExitBtn})
        keys->AddButton(*button);
    // These keys repeat the window's own shortcuts and call the same methods, so a shortcut
    // changed above has to be changed here as well.
    keys->AddKey(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { m_undo->UndoLatest(); });
    keys->AddKey(QKeySequence(Qt::Key_F1), [this] { HelpBtnClick(); });
    keys->AddKey(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { Exit(); });
    keys->AddKey(QKeySequence(Qt::CTRL | Qt::Key_S), [patterns] { patterns->Ask(true); });
    // Returns true only if a run was going on and Escape was passed to the window.
    keys->Stop = [this] {
        if (!m_run->Running())
            return false;
        // Escape stops a run from wherever the main window's focus is: given to the window.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers before it returns and takes no ownership, so the event can live on
        // the stack; postEvent would need one from the heap.
        QCoreApplication::sendEvent(this, &escape);
        return true;
    };
}

void TMainForm::FilesKeyDown(QKeyEvent* event)
{
    int error = 0;
    {
        // The inner block ends the lock before an error is shown, so it is not held while
        // ShowReadError runs.
        TDrawingLock lock(*this);
        error = m_ui->Files->RunKeyCommand(*event);
    }
    if (error != 0)
        ShowReadError(m_ui->Files->Folder(), error);
}

void TMainForm::DirectoryKeyDown(QKeyEvent* event)
{
    // Keys other than F5 are left alone here.
    if (event->key() != Qt::Key_F5)
        return;
    int error = 0;
    {
        TDrawingLock lock(*this);
        error = m_ui->Directory->Reread();
    }
    // Told even when the reread failed, and before the error is shown, so the plans do not wait on
    // that call.
    m_plans->FolderChanged();
    if (error != 0)
        ShowReadError(m_ui->Directory->Folder(), error);
}

} // namespace quavine
