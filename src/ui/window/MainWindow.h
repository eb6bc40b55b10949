#pragma once

#include "engine/fs/PosixFileSystem.h"
#include "engine/fs/StartPaths.h"
#include "engine/names/Parameters.h"
#include "engine/run/Executor.h"
#include "engine/run/RunInput.h"

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class QCloseEvent;
class QKeyEvent;
class QSessionManager;

namespace Ui {
class TMainForm;
}

namespace quavine {

class THelpWindow;
class TPlanController;
class TPreviewWindow;
class TUndoController;
class TChangeRunner;
class TRunDisplay;
class TRunSession;
class TStatusPanels;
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
    void ConnectUndo();
    void ConnectRun();
    /// The keys of the desktop beside the design's own, files dropped on the window, and the
    /// main window's keys in the Preview.
    void ConnectDesktopKeys();
    void FilesKeyDown(QKeyEvent* event);
    void DirectoryKeyDown(QKeyEvent* event);
    void ShowReadError(const std::string& folder, int error);
    /// What a plan or a run works on, as the window shows it now; `waiting` says why the files
    /// are not ready for it yet, and stays empty when they are.
    TRunInput ReadRunInput(QString& waiting) const;
    void About();
    void HelpBtnClick();
    void Exit();

    std::unique_ptr<Ui::TMainForm> m_ui;
    THelpWindow* m_help = nullptr;
    TPlanController* m_plans = nullptr;
    TPreviewWindow* m_preview = nullptr;
    std::shared_ptr<const TTagReader> m_tagReader;
    TTagController* m_tags = nullptr;
    TListOrder* m_order = nullptr;
    TUndoController* m_undo = nullptr;
    QString m_helpFile;
    TPosixFileSystem m_fileSystem;
    TChangeRunner* m_run = nullptr;
    TRunDisplay* m_runDisplay = nullptr;
    TRunSession* m_session = nullptr;
    TStatusPanels* m_panels = nullptr;
    TStartPaths m_start;
    bool m_ended = false;
    // The settings file could not be read at the start: it is kept as it is.
    bool m_settingsKept = false;
    // The session manager asked for the settings: the session is ending.
    bool m_sessionEnding = false;
    bool m_saveFailureTold = false;
};

} // namespace quavine
