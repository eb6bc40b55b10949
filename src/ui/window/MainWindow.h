#pragma once

#include "engine/fs/PosixFileSystem.h"
#include "engine/fs/StartPaths.h"
#include "engine/names/Parameters.h"
#include "engine/run/Executor.h"
#include "engine/run/RunInput.h"

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

class QCloseEvent;
class QKeyEvent;
class QShortcut;
class QSessionManager;

namespace Ui {
class TMainForm;
}

namespace quavine {

class THelpWindow;
class TRunReport;
struct TPlan;
class TPlanController;
class TPanelText;
class TPreviewWindow;
class TUndoController;
class TRunController;
class TRunDisplay;
class TTagController;
class TListOrder;
class TTagReader;

/// The main window: toolbar, operation tree, the parameter pages, the file panel and the
/// status bar.
class TMainForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMainForm)

public:
    /// `start` names a folder to show instead of the stored one, and files of it to select.
    explicit TMainForm(QWidget* parent = nullptr, TStartPaths start = {});
    ~TMainForm() override;

    /// Shows `folder` with exactly the files named in `selected` selected, passing over names
    /// not listed. 0, or the errno of a folder that could not be read, which leaves the panel
    /// as it was.
    int OpenFolder(const std::string& folder, std::span<const std::string> selected);

Q_SIGNALS:
    /// A run of Execute has ended, with the page and the parameters it read.
    void Executed(std::int32_t operation, const quavine::TParameters& parameters);

protected:
    /// Closing the main window ends the run.
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildToolBar(double scale);
    void BuildStatusBar();
    void BuildTree(double scale);
    void Connect();
    void CentreOnScreen();

    void FormCreate();
    /// Saves the settings once, at the end of the run, and hides the window; a failed save is
    /// shown in the error box after that.
    void FormDestroy();
    void ConnectRunEnd();
    void CommitData(QSessionManager& manager);
    /// Reads every stored value into its field. A value that cannot be read takes its default
    /// and costs no other value; the messages of such values are returned for one error box.
    QStringList LoadSettings();
    /// Shows the folder of the command line, if one was given and can be read; whether it did.
    bool ShowStartFolder(QStringList& errors);
    /// Writes every stored value from its field and saves the file; throws TSettingsError. Saves
    /// nothing when the file could not be read at the start.
    void SaveSettings();
    void LoadTexts();
    /// Shows the page (one outside 0..5 leaves the page showing) and selects the node at the
    /// position of the page showing.
    void SelectPage(std::int32_t page);

    void TreeViewChange();
    void RemoveStartFromClick();
    void ConnectFilePanel();
    void ConnectPreview();
    void ConnectTags();
    /// Execute waits for the files to be read, or no longer does.
    void SetExecuteWaiting(bool waiting);
    void ConnectUndo();
    void ConnectRun();
    /// The keys of the desktop beside the design's own, files dropped on the window, and the
    /// main window's keys in the Preview.
    void ConnectDesktopKeys();
    void FilesChange();
    void DirectoryChange();
    /// "Total:" with `count`, also while a big folder is still being read.
    void ShowTotal(std::size_t count);
    void FilesKeyDown(QKeyEvent* event);
    void DirectoryKeyDown(QKeyEvent* event);
    void ShowReadError(const std::string& folder, int error);
    /// What a plan or a run works on, as the window shows it now; `waiting` says why the files
    /// are not ready for it yet, and stays empty when they are.
    TRunInput ReadRunInput(QString& waiting) const;
    void Execute();
    void RunFinished(const quavine::TRunSummary& summary);
    /// The end of a run once the list shows the folder as the run left it.
    void RunReread(int error);
    /// Shows what a run or an undo did once the files read anew after it are in.
    void ShowReportOnceRead(TPlan report);
    void About();
    void HelpBtnClick();
    void Exit();

    std::unique_ptr<Ui::TMainForm> m_ui;
    THelpWindow* m_help = nullptr;
    TPlanController* m_plans = nullptr;
    TPreviewWindow* m_preview = nullptr;
    TPanelText* m_firstPanel = nullptr;
    std::shared_ptr<const TTagReader> m_tagReader;
    TTagController* m_tags = nullptr;
    TListOrder* m_order = nullptr;
    // A run's report held back while the files, read anew after the run, are read for their
    // order or their tags: the plan made once they are in would replace it.
    std::function<void()> m_reportAfterReading;
    // Execute was pressed while the files were still being read: it runs when they are in,
    // unless Escape, which is taken only then, gives it up.
    bool m_executeWaiting = false;
    QShortcut* m_giveUpWaiting = nullptr;
    TUndoController* m_undo = nullptr;
    QString m_helpFile;
    TPosixFileSystem m_fileSystem;
    TRunController* m_run = nullptr;
    TRunDisplay* m_runDisplay = nullptr;
    // What the run going on reports, fed on the run's thread.
    std::shared_ptr<TRunReport> m_report;
    TRunSummary m_summary;
    // A run's thread has ended and the list is being read anew for it.
    bool m_runEnding = false;
    // An undo has ended and the list is being read anew for it.
    bool m_undoEnding = false;
    // The window is closing: what ends a run then happens before the close goes on.
    bool m_closing = false;
    TStartPaths m_start;
    bool m_ended = false;
    // The settings file could not be read at the start: it is kept as it is.
    bool m_settingsKept = false;
    // The session manager asked for the settings: the session is ending.
    bool m_sessionEnding = false;
    bool m_saveFailureTold = false;
};

} // namespace quavine
