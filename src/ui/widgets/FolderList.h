#pragma once

#include <QListWidget>
#include <string>

class QKeyEvent;
class QResizeEvent;

namespace quavine {

/// The folder list: the folders above the folder shown (the root first), the folder itself, then
/// the folders inside it in natural order. A double-click or Enter opens a folder.
class TFolderList final : public QListWidget
{
    Q_OBJECT

public:
    /// Each item's folder as a full path of raw bytes (QByteArray).
    static constexpr int PathRole = Qt::UserRole;
    /// How deep each item stands: the root 0, its folders 1, and so on.
    static constexpr int DepthRole = Qt::UserRole + 1;

    explicit TFolderList(QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TFolderList)

    /// Shows `folder`. A folder written exactly as the one shown does nothing. Otherwise the
    /// folder, made absolute and written the one way, is read; on success FolderTaken and
    /// Changed follow and 0 is returned, else the errno and the list keeps what it showed.
    int SetFolder(const std::string& folder);
    /// Rebuilds the list for the same folder; FolderTaken (with the unchanged folder) and
    /// Changed follow. 0 or the errno.
    int Reread();

    /// The folder shown; empty before the first one.
    const std::string& Folder() const { return m_folder; }

    /// How far a row of that depth is indented, in pixels: a fixed step per level, smaller for
    /// all levels alike where the deepest row would otherwise leave its name too little room.
    int IndentOf(int depth) const;

Q_SIGNALS:
    /// The folder just taken or re-read, handed on before Changed.
    void FolderTaken(const std::string& folder);
    /// After a new folder was taken, and after every re-read.
    void Changed();
    /// A folder the user opened (double-click or Enter) could not be read.
    void OpenFailed(const std::string& folder, int error);
    /// Every key press, before the list handles the key as usual.
    void KeyDown(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int Show(const std::string& folder);
    void Open(const QListWidgetItem* item);

    /// The indentation of one level in the design.
    static constexpr int DesignIndentStep = 8;
    /// Average characters of every name that stay in sight, however deep it stands.
    static constexpr int MinVisibleCharacters = 12;

    std::string m_folder;
    QIcon m_closedIcon;
    QIcon m_openIcon;
    int m_indentStep;
    int m_deepest = 0;
};

} // namespace quavine
