/*
 * Wires a drive selector, a folder list and a file list together by signals, with the folder list
 * in the middle. A mount chosen goes through ShowFolderOrAbove to the folder list, whose
 * FolderTaken then updates the drive selector and the file list. Failed readings end in onFailure.
 */
#include "ui/widgets/FilePanel.h"

#include "engine/fs/FolderListing.h"
#include "ui/widgets/DriveSelector.h"
#include "ui/widgets/FileListView.h"
#include "ui/widgets/FolderList.h"

#include <iterator>
#include <vector>

namespace quavine {

int ShowFolderOrAbove(TFolderList& folders, const std::string& folder, const std::string& top)
{
    const int error = folders.SetFolder(folder);
    if (error == 0)
        return 0;
    // The chain ends with the folder itself, already tried, so the search starts one entry before
    // it.
    const std::vector<std::string> chain = FolderChain(NormalFolderPath(folder));
    for (auto above = std::next(chain.rbegin()); above != chain.rend(); ++above) {
        // Comparing lengths is enough, as each entry is a prefix of the next. For "/mnt/disk/a"
        // with top "/mnt/disk", "/mnt/disk" is tried and "/mnt" ends the loop.
        if (above->size() < top.size() || folders.SetFolder(*above) == 0)
            break;
    }
    return error;
}

void ChainFilePanel(TDriveSelector& drive, TFolderList& folders, TFileListView& files,
                    TReadFailure onFailure)
{
    QObject::connect(&drive, &TDriveSelector::FolderRequested, &folders,
                     [&drive, &folders, onFailure](const std::string& requested) {
                         // A copy: what is shown next changes the drive's own record of it.
                         const std::string folder = requested;
                         // Copied, because Folder() returns a reference to the string that a
                         // successful SetFolder overwrites.
                         const std::string shown = folders.Folder();
                         const std::string root =
                             TDriveSelector::MountRootOf(drive.Roots(), folder);
                         const int error = ShowFolderOrAbove(folders, folder, root);
                         if (error == 0)
                             return;
                         // Chosen again, the mount shows its root rather than fail once more.
                         drive.ForgetFolder(folder);
                         // Nothing new was taken, so no FolderTaken has moved the selector back.
                         if (folders.Folder() == shown)
                             drive.SetFolder(shown);
                         onFailure(folder, error);
                     });
    QObject::connect(&folders, &TFolderList::FolderTaken, &files,
                     [&drive, &files, onFailure](const std::string& folder) {
                         drive.SetFolder(folder);
                         if (const int error = files.SetFolder(folder); error != 0)
                             onFailure(folder, error);
                     });
    QObject::connect(&folders, &TFolderList::OpenFailed, &folders, onFailure);
    QObject::connect(&files, &TFileListView::FolderFailed, &files, onFailure);
}

} // namespace quavine
