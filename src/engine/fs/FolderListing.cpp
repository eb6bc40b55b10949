/*
 * Answers read-only questions about folders given by path, keeping no state between calls. Listing
 * hands an open descriptor to ReadEntries, while the existence and permission checks ask stat and
 * so follow links. Normalising edits the path as text, and its result is the form FolderChain
 * expects, since that cuts at each slash without checking.
 */
#include "engine/fs/FolderListing.h"

#include "engine/fs/FolderEntries.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace quavine {
TExpected<TListing> ListSubfolders(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Failed(errno);
    // ReadEntries owns the descriptor from here and closes it even when the reading fails; closing
    // it here too would close it twice.
    return ReadEntries(fd, TEntryKind::ekFolder);
}

std::string NormalFolderPath(const std::string& folder)
{
    std::string path = folder;
    if (path.empty() || path.front() != '/') {
        std::string current(4096, '\0');
        while (getcwd(current.data(), current.size()) == nullptr && errno == ERANGE)
            current.resize(current.size() * 2);
        current.resize(current.find('\0'));
        path = current + '/' + path;
    }
    // The parts are views into `path`, which must stay unchanged until `normal` is built.
    std::vector<std::string_view> parts;
    const std::string_view text = path;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view part = text.substr(start, end - start);
        // Resolved by text, not by links, and ignored at the root: "/a/./b//../c/" keeps a, drops
        // b and gives "/a/c".
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string normal;
    for (const std::string_view part : parts) {
        normal += '/';
        normal += part;
    }
    return normal.empty() ? std::string("/") : normal;
}

std::vector<std::string> FolderChain(const std::string& folder)
{
    std::vector<std::string> chain{"/"};
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        chain.push_back(folder.substr(0, slash));
    // "/a/b" gives "/", "/a", "/a/b"; the root is already in the chain and must not appear twice.
    if (folder != "/")
        chain.push_back(folder);
    return chain;
}

bool FolderExists(const std::string& folder)
{
    struct stat info
    {};
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool HasExecutePermission(const std::string& folder, const std::string& name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    struct stat info
    {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

} // namespace quavine
