#pragma once

// Real folders for the panel tests: QTemporaryDir for the place, plain system calls to put raw
// byte names in it and to change it behind the lists' backs as another program would.

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quavine::test_support {

class TPanelFolder
{
public:
    TPanelFolder() { QVERIFY(m_dir.isValid()); }
    // QTemporaryDir removes through QString names and so leaves names that are not UTF-8.
    ~TPanelFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(Path(), error);
    }
    TPanelFolder(const TPanelFolder&) = delete;
    TPanelFolder& operator=(const TPanelFolder&) = delete;

    std::string Path() const { return m_dir.path().toStdString(); }
    std::string operator/(const std::string& name) const { return Path() + "/" + name; }

    /// Makes an empty file of the raw byte name `name`.
    void Touch(const std::string& name, mode_t mode = 0644) const
    {
        const int fd = ::open((*this / name).c_str(), O_CREAT | O_WRONLY | O_EXCL, mode);
        QVERIFY2(fd >= 0, name.c_str());
        ::fchmod(fd, mode);
        ::close(fd);
    }

    void MakeFolder(const std::string& name) const
    {
        QVERIFY2(::mkdir((*this / name).c_str(), 0755) == 0, name.c_str());
    }

private:
    QTemporaryDir m_dir;
};

/// The names of the files of `folder` as they are on disk, sub-folders left out, sorted bytewise.
inline std::vector<std::string> FilesOnDisk(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (!entry.is_directory())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace quavine::test_support
