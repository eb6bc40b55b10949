/*
 * Fills a combo box with the roots of the mounted file systems and ties folders to them. A folder
 * shown elsewhere arrives through SetFolder, which picks the mount by longest matching root and
 * records the folder under it in m_lastShown. A pick by the user runs through Choose, which reads
 * that record back and emits FolderRequested. The items' RootRole bytes, not their text, are what
 * every lookup compares.
 */
#include "ui/widgets/DriveSelector.h"

#include "engine/fs/FolderListing.h"
#include "ui/widgets/PanelIcons.h"

#include <QByteArray>
#include <QFile>
#include <QStorageInfo>
#include <QStyle>
#include <algorithm>
#include <array>
#include <string_view>

namespace quavine {
namespace {

bool IsInside(std::string_view root, std::string_view folder)
{
    // The root needs its own case: for "/home" the character after "/" is "h", so the whole-name
    // test below would refuse it.
    if (root == "/")
        return !folder.empty() && folder.front() == '/';
    // Whole names only: "/mnt/a" holds "/mnt/a/b" but not "/mnt/ab". A folder shorter than the
    // root already fails the first comparison, so the index stays in range.
    return folder.substr(0, root.size()) == root &&
           (folder.size() == root.size() || folder[root.size()] == '/');
}

// Mounts that hold the system's own state rather than anybody's files.
bool IsSystemMount(const QStorageInfo& storage, std::string_view root)
{
    static constexpr std::array<std::string_view, 5> SystemTrees{"/proc", "/sys", "/dev", "/run",
                                                                 "/snap"};
    if (std::any_of(SystemTrees.begin(), SystemTrees.end(),
                    [&](std::string_view tree) { return IsInside(tree, root); }))
        return true;
    const QByteArray type = storage.fileSystemType();
    return type == "squashfs" || type == "devtmpfs" || type == "cgroup" || type == "cgroup2" ||
           type == "proc" || type == "sysfs" || type == "autofs";
}

} // namespace

TDriveSelector::TDriveSelector(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // QComboBox emits activated only for a choice by the user, so the setCurrentIndex calls in
    // RefreshMounts and SetFolder never reach Choose.
    connect(this, &QComboBox::activated, this, &TDriveSelector::Choose);
    RefreshMounts();
}

void TDriveSelector::RefreshMounts()
{
    // Read before clear() drops the items and their data.
    const QByteArray chosen = currentData(RootRole).toByteArray();
    // Listed whatever the system reports, so the list is never empty. It sorts before every other
    // absolute path, which makes index 0 below the root directory.
    std::vector<std::string> roots{"/"};
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        if (!storage.isValid() || !storage.isReady())
            continue;
        const std::string root = QFile::encodeName(storage.rootPath()).toStdString();
        if (!root.empty() && root.front() == '/' && !IsSystemMount(storage, root))
            roots.push_back(root);
    }
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());

    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    clear();
    for (const std::string& root : roots)
        addItem(icon, QString::fromUtf8(root.data(), static_cast<qsizetype>(root.size())),
                QByteArray::fromStdString(root));
    const int index = findData(chosen, RootRole);
    setCurrentIndex(index >= 0 ? index : 0);
}

void TDriveSelector::SetFolder(const std::string& folder)
{
    const std::string root = MountRootOf(Roots(), folder);
    if (root.empty())
        return;
    m_lastShown[root] = folder;
    setCurrentIndex(findData(QByteArray::fromStdString(root), RootRole));
}

void TDriveSelector::ForgetFolder(const std::string& folder)
{
    std::erase_if(m_lastShown, [&](const auto& entry) { return entry.second == folder; });
}

std::vector<std::string> TDriveSelector::Roots() const
{
    std::vector<std::string> roots;
    roots.reserve(static_cast<std::size_t>(count()));
    for (int i = 0; i < count(); ++i)
        roots.push_back(itemData(i, RootRole).toByteArray().toStdString());
    return roots;
}

std::string TDriveSelector::MountRootOf(const std::vector<std::string>& roots,
                                        const std::string& folder)
{
    std::string best;
    // With "/", "/mnt" and "/mnt/a" listed, "/mnt/a/b" ends at "/mnt/a".
    for (const std::string& root : roots)
        if (root.size() >= best.size() && IsInside(root, folder))
            best = root;
    return best;
}

void TDriveSelector::showPopup()
{
    RefreshMounts();
    QComboBox::showPopup();
}

void TDriveSelector::Choose(int index)
{
    const std::string root = itemData(index, RootRole).toByteArray().toStdString();
    if (root.empty())
        return;
    // The recorded folder may have been removed since it was shown; the mount's root then takes
    // its place.
    const auto last = m_lastShown.find(root);
    const bool lastUsable = last != m_lastShown.end() && FolderExists(last->second);
    // A copy, since showing the folder records it anew.
    const std::string folder = lastUsable ? last->second : root;
    Q_EMIT FolderRequested(folder);
}

} // namespace quavine
