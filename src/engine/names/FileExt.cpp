/*
 * Cuts paths into folder, base name and extension by looking for the last delimiter, and finds
 * files beside the running program. Base name and extension share one cut, so joined together they
 * give back the last part of the path. The delimiter set comes from the caller, so the same code
 * handles POSIX and Windows paths.
 */
#include "engine/names/FileExt.h"

#include <array>
#include <unistd.h>

namespace quavine {
namespace {

std::size_t LastFolderDelimiter(std::string_view text, const TPathDelimiters& delimiters)
{
    // find_last_of asks memchr about every character of the name; every run pays for it three
    // times a file (its count, its record's plan and the run itself).
    if (delimiters.Folder.size() == 1)
        return text.rfind(delimiters.Folder.front());
    return text.find_last_of(delimiters.Folder);
}

// The last "." or folder delimiter: both pieces are cut there, so that they always agree.
std::size_t LastDelimiter(std::string_view name, const TPathDelimiters& delimiters)
{
    const std::size_t dot = name.rfind('.');
    const std::size_t folder = LastFolderDelimiter(name, delimiters);
    // npos is the largest value of its type, so a missing delimiter would win the comparison below
    // if it were not sorted out first.
    if (dot == std::string_view::npos)
        return folder;
    if (folder == std::string_view::npos)
        return dot;
    return dot > folder ? dot : folder;
}

} // namespace

std::string ExtractBaseName(std::string_view name, const TPathDelimiters& delimiters)
{
    const std::size_t at = LastDelimiter(name, delimiters);
    if (at == std::string_view::npos)
        return std::string(name);
    // The last delimiter is a folder's, so the last part has no dot: "a.b/c" gives "c", and the
    // dot in the folder name is ignored.
    if (name[at] != '.')
        return std::string(name.substr(at + 1));
    // Only the last dot cuts: "dir/x.tar.gz" gives "x.tar", and ".profile" gives an empty base
    // name with ".profile" as extension.
    const std::size_t folder = LastFolderDelimiter(name.substr(0, at), delimiters);
    const std::size_t begin = folder == std::string_view::npos ? 0 : folder + 1;
    return std::string(name.substr(begin, at - begin));
}

std::string ExtractExtension(std::string_view name, const TPathDelimiters& delimiters)
{
    const std::size_t at = LastDelimiter(name, delimiters);
    if (at == std::string_view::npos || name[at] != '.')
        return std::string();
    return std::string(name.substr(at));
}

std::string AddBackslash(std::string_view path, const TPathDelimiters& delimiters)
{
    std::string result(path);
    // Any folder delimiter at the end will do, not just Separator: with the Windows set "C:" stays
    // "C:".
    if (result.empty() || delimiters.Folder.find(result.back()) == std::string_view::npos)
        result.push_back(delimiters.Separator);
    return result;
}

std::string ProgramFolderFile(std::string_view fileName, std::string_view programPath,
                              const TPathDelimiters& delimiters)
{
    const std::size_t folderEnd = LastFolderDelimiter(programPath, delimiters);
    // The delimiter is kept with the folder, so "/usr/bin/app" gives "/usr/bin/" and AddBackslash
    // adds nothing.
    const std::string_view folder = folderEnd == std::string_view::npos
                                        ? std::string_view()
                                        : programPath.substr(0, folderEnd + 1);
    return AddBackslash(folder, delimiters).append(fileName);
}

std::string ProgramFolderFile(std::string_view fileName)
{
    return ProgramFolderFile(fileName, ProgramPath());
}

std::string ProgramPath()
{
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path without an error and adds no terminating zero. A full buffer may
    // therefore hold a cut path and is refused; the longest accepted is 4095 bytes.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size())
        return std::string();
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

} // namespace quavine
