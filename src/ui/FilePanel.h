#pragma once

#include <functional>
#include <string>

namespace quavine {

class TDriveSelector;
class TFileListView;
class TFolderList;

/// Called with the folder and the errno of a reading that failed.
using TReadFailure = std::function<void(const std::string& folder, int error)>;

/// Chains the panel: a mount chosen opens its folder in the folder list, every folder the folder
/// list takes goes to the file list and moves the drive selector to its mount. A failed reading
/// leaves each list as it was, puts the drive selector back and goes to `onFailure`.
/// Connect the lists' Changed signals for the counts; FolderTaken comes before Changed.
void ChainFilePanel(TDriveSelector& drive, TFolderList& folders, TFileListView& files,
                    TReadFailure onFailure);

} // namespace quavine
