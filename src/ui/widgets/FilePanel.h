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
/// goes to `onFailure` and leaves each list as it was, but for a mount's last folder that can no
/// longer be read: the drive forgets it, and the nearest folder above it on that mount that
/// can be read is shown. The drive selector is put back when nothing new is shown.
/// Connect the lists' Changed signals for the counts; FolderTaken comes before Changed.
void ChainFilePanel(TDriveSelector& drive, TFolderList& folders, TFileListView& files,
                    TReadFailure onFailure);

/// Shows `folder` in the folder list, or when it cannot be read the nearest folder above it that
/// can, going no higher than `top`. The errno of `folder` itself, 0 when it was shown.
int ShowFolderOrAbove(TFolderList& folders, const std::string& folder, const std::string& top);

} // namespace quavine
