/*
 * Sorts the paths given at start into one folder to show, names to select in it, paths that failed
 * and paths left out. A single pass in the order given does it: the first usable path fixes the
 * folder and whether files are being collected, and later paths are judged against that.
 */
#include "engine/fs/StartPaths.h"

#include "engine/fs/FolderListing.h"

#include <cerrno>
#include <sys/stat.h>
#include <unordered_set>

namespace quavine {
namespace {

enum class TPathKind
{
    pkMissing,
    pkFile,
    pkFolder,
};

// Links are followed, so a link to a folder is a folder; whatever else exists counts as a file.
// The error matters only with pkMissing: a dangling link leaves ENOENT in it.
TPathKind KindOf(const std::string& path, int& error)
{
    struct stat info
    {};
    if (stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? TPathKind::pkFolder : TPathKind::pkFile;
    error = errno;
    // A link whose target is gone is still an entry of its folder.
    if (error == ENOENT && lstat(path.c_str(), &info) == 0)
        return TPathKind::pkFile;
    return TPathKind::pkMissing;
}

// The folder part of a file's path, "." for a bare name.
std::string FolderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/a" gives "/", since cutting at the slash would leave nothing; "/a/b" gives "/a".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NamePart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TStartPaths ResolveStartPaths(std::span<const std::string> paths)
{
    TStartPaths start;
    bool filesGiven = false;
    // A file manager may hand over thousands of names at once.
    std::unordered_set<std::string> taken;
    for (const std::string& path : paths) {
        int error = 0;
        const TPathKind kind = KindOf(path, error);
        if (kind == TPathKind::pkMissing) {
            start.Missing.push_back({path, error});
        } else if (start.Folder.empty()) {
            filesGiven = kind == TPathKind::pkFile;
            start.Folder = NormalFolderPath(filesGiven ? FolderPart(path) : path);
            if (filesGiven) {
                start.Selected.push_back(NamePart(path));
                taken.insert(start.Selected.back());
            }
        } else if (filesGiven && kind == TPathKind::pkFile &&
                   NormalFolderPath(FolderPart(path)) == start.Folder) {
            // A repeat, such as "./a.txt" after "a.txt", is dropped without being listed in
            // LeftOut.
            if (std::string name = NamePart(path); taken.insert(name).second)
                start.Selected.push_back(std::move(name));
        } else {
            start.LeftOut.push_back(path);
        }
    }
    return start;
}

} // namespace quavine
