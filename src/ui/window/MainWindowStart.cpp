#include "engine/fs/FolderListing.h"
#include "ui/base/ErrorBox.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"
#include "ui/window/MainWindow.h"
#include "ui_MainWindow.h"

namespace quavine {

int TMainForm::OpenFolder(const std::string& folder, std::span<const std::string> selected)
{
    // The files first: a big folder's reading then goes on while the folder list looks for its
    // subfolders, which takes a pass over every entry as well.
    // A failure is the folder list's to tell.
    const std::string shownFiles = m_ui->Files->Folder();
    (void)m_ui->Files->SetFolder(NormalFolderPath(folder));
    if (const int error = m_ui->Directory->SetFolder(folder); error != 0) {
        // The panel stays as it was.
        if (!shownFiles.empty())
            (void)m_ui->Files->SetFolder(shownFiles);
        return error;
    }
    // The file list may have refused the folder the folder list took; it said so itself. A big
    // folder is still being read: its names are selected once they are in.
    if (m_ui->Files->Folder() == m_ui->Directory->Folder())
        m_ui->Files->SelectNamesOnceRead({selected.begin(), selected.end()});
    return 0;
}

bool TMainForm::ShowStartFolder(QStringList& errors)
{
    if (m_start.Folder.empty())
        return false;
    if (const int error = OpenFolder(m_start.Folder, m_start.Selected); error != 0) {
        errors.append(FolderErrorText(m_start.Folder, error));
        return false;
    }
    return true;
}

} // namespace quavine
