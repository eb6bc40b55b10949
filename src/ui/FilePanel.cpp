/*
 * Wires three widgets by signals: the drive selector asks the folder list for a folder, and a
 * folder taken there goes on to the file list and back to the drive selector.
 */
#include "FilePanel.h"

#include "DriveSelector.h"
#include "FileListView.h"
#include "FolderList.h"

namespace quavine {

void ChainFilePanel(TDriveSelector& drive, TFolderList& folders, TFileListView& files,
                    TReadFailure onFailure)
{
    QObject::connect(&drive, &TDriveSelector::FolderRequested, &folders,
                     [&drive, &folders, onFailure](const std::string& folder) {
                         if (const int error = folders.SetFolder(folder); error != 0) {
                             // The folder list still stands at its former folder, so the selector
                             // goes back there.
                             drive.SetFolder(folders.Folder());
                             onFailure(folder, error);
                         }
                     });
    // The selector is neither sender nor receiver of this connection, so it must outlive it.
    QObject::connect(&folders, &TFolderList::FolderTaken, &files,
                     [&drive, &files, onFailure](const std::string& folder) {
                         drive.SetFolder(folder);
                         if (const int error = files.SetFolder(folder); error != 0)
                             onFailure(folder, error);
                     });
    QObject::connect(&folders, &TFolderList::OpenFailed, &folders, onFailure);
}

} // namespace quavine
