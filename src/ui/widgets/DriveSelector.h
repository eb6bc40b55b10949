#pragma once

#include <QComboBox>
#include <map>
#include <string>
#include <vector>

namespace quavine {

/// The drive selector: the machine's mounted file systems that hold files a person works on.
/// The drive of a folder is the mount whose root is the longest leading part of it.
class TDriveSelector final : public QComboBox
{
    Q_OBJECT

public:
    /// Each item's mount root as raw bytes (QByteArray).
    static constexpr int RootRole = Qt::UserRole;

    explicit TDriveSelector(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TDriveSelector)

    /// Lists the mounts anew, keeping the one chosen when it is still there.
    void RefreshMounts();

    /// Chooses the mount of `folder` (a normal absolute path) without any signal, and remembers
    /// `folder` as the one last shown on that mount.
    void SetFolder(const std::string& folder);

    /// Forgets `folder` as the folder last shown on its mount: choosing the mount shows its root.
    void ForgetFolder(const std::string& folder);

    /// The roots listed, in the order shown.
    std::vector<std::string> Roots() const;

    /// The root among `roots` that is the longest leading part of `folder`, whole names only;
    /// empty when none is.
    static std::string MountRootOf(const std::vector<std::string>& roots,
                                   const std::string& folder);

Q_SIGNALS:
    /// The user chose a mount: the folder last shown on it in this run if it still exists,
    /// else its root.
    void FolderRequested(const std::string& folder);

protected:
    /// Mounts come and go (a stick plugged in), so the list is made anew each time it opens.
    void showPopup() override;

private:
    void Choose(int index);

    std::map<std::string, std::string> m_lastShown;
};

} // namespace quavine
