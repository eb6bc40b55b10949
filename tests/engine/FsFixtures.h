#pragma once

// Real temporary folders for the file-system and executor tests. The fixtures themselves use
// plain system calls to set the scene and to look at it afterwards.

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quavine::test_support {

/// A folder under /tmp, removed with everything in it (mounts included) when it goes.
class TTempFolder
{
public:
    TTempFolder()
    {
        std::string pattern = "/tmp/quavine-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_Path = pattern;
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    ~TTempFolder()
    {
        for (auto it = m_Mounts.rbegin(); it != m_Mounts.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_Path, error))
            if (entry.is_directory(error))
                ::chmod(entry.path().c_str(), 0755);
        ::chmod(m_Path.c_str(), 0755);
        std::filesystem::remove_all(m_Path, error);
    }

    const std::string& Path() const { return m_Path; }
    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

    void Write(const std::string& name, const std::string& content) const
    {
        std::ofstream out(*this / name, std::ios::binary);
        out << content;
        if (!out.flush())
            throw std::runtime_error("cannot write " + name);
    }

    std::optional<std::string> Read(const std::string& name) const
    {
        std::ifstream in(*this / name, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /// Every entry of the folder (or of its sub-folder `sub`), sorted bytewise.
    std::vector<std::string> Entries(const std::string& sub = {}) const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Under(sub)))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    /// Name and content of every regular file of the folder (or of its sub-folder `sub`).
    std::map<std::string, std::string> Contents(const std::string& sub = {}) const
    {
        std::map<std::string, std::string> contents;
        for (const auto& entry : std::filesystem::directory_iterator(Under(sub))) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            contents[entry.path().filename().string()] = text.str();
        }
        return contents;
    }

    /// Mounts a tmpfs on the sub-folder `name` (created here); false when not allowed (not
    /// root).
    bool MountTmpfs(const std::string& name, const std::string& options)
    {
        const std::string path = *this / name;
        ::mkdir(path.c_str(), 0755);
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        m_Mounts.push_back(path);
        return true;
    }

    /// A sub-folder holding `files` that refuses every change: a tmpfs remounted read-only
    /// when root (who passes every permission check), else a folder without write permission.
    std::optional<std::string> ReadOnlyFolder(const std::string& name,
                                              const std::map<std::string, std::string>& files)
    {
        const std::string path = *this / name;
        const bool mounted = ::geteuid() == 0 && MountTmpfs(name, "size=1m");
        if (!mounted && ::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
            return std::nullopt;
        for (const auto& [file, content] : files)
            Write(name + "/" + file, content);
        const bool readOnly =
            mounted ? ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0
                    : ::chmod(path.c_str(), 0555) == 0;
        if (!readOnly || (!mounted && ::access(path.c_str(), W_OK) == 0))
            return std::nullopt; // not root and yet not refused: nothing to show
        return path;
    }

private:
    std::string Under(const std::string& sub) const { return sub.empty() ? m_Path : *this / sub; }

    std::string m_Path;
    std::vector<std::string> m_Mounts;
};

} // namespace quavine::test_support
