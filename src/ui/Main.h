#pragma once

#include "engine/Parameters.h"
#include "engine/PosixFileSystem.h"

#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

class QKeyEvent;

namespace Ui {
class TMainForm;
}

namespace quavine {

class THelpWindow;

/// The main window: toolbar, operation tree, the six parameter pages, the file panel and the
/// status bar.
class TMainForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMainForm)

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

Q_SIGNALS:
    /// A run of Execute has ended, with the page and the parameters it read.
    void Executed(std::int32_t operation, const quavine::TParameters& parameters);

private:
    void BuildToolBar(double scale);
    void BuildStatusBar();
    void BuildTree(double scale);
    void Connect();
    void CentreOnScreen();

    void FormCreate();
    void LoadFirstRunValues();
    void LoadTexts();
    /// Shows the page (one outside 0..5 leaves the page showing) and selects the node at the
    /// position of the page showing.
    void SelectPage(std::int32_t page);

    void TreeViewChange();
    void RemoveStartFromClick();
    void ConnectFilePanel();
    void FilesChange();
    void DirectoryChange();
    void FilesKeyDown(QKeyEvent* event);
    void DirectoryKeyDown(QKeyEvent* event);
    void ShowReadError(const std::string& folder, int error);
    void Execute();
    void About();
    void HelpBtnClick();
    void Exit();

    std::unique_ptr<Ui::TMainForm> m_ui;
    THelpWindow* m_help = nullptr;
    QString m_helpFile;
    TPosixFileSystem m_fileSystem;
};

} // namespace quavine
