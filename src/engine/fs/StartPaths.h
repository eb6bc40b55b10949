#pragma once

#include <span>
#include <string>
#include <vector>

namespace quavine {

/// A path of the command line that could not be looked at, with the errno of the look.
struct TPathError
{
    std::string Path;
    int Error = 0;
};

/// What the paths of the command line ask the window to show: one folder, and in it the files
/// given, if files were given.
struct TStartPaths
{
    /// A normal folder path; empty when no path given could be used.
    std::string Folder;
    /// Bare names of the files to select in `Folder`, each once, in the order given.
    std::vector<std::string> Selected;
    /// Paths that do not exist or cannot be looked at.
    std::vector<TPathError> Missing;
    /// Paths that exist but lie outside what is shown: anything after a folder, and whatever is
    /// not a file of the first file's folder.
    std::vector<std::string> LeftOut;
};

/// The first path that exists decides: a folder is shown as it is, a file is shown in its
/// folder with every file given of that same folder selected. Relative paths are taken from the
/// process's current folder. A dangling link counts as a file, as the file list shows it.
TStartPaths ResolveStartPaths(std::span<const std::string> paths);

} // namespace quavine
