#pragma once

#include "engine/fs/FileSystem.h"

#include <QAbstractListModel>
#include <QIcon>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quavine {

class TFileSystem;

/// A folder's listing as the file list takes it in. The inodes of most file systems fit 32
/// bits: they are kept at that width when every one does, which halves what a big folder's
/// inodes cost while it is sorted and shown, and at full width otherwise.
struct TFileRows
{
    std::vector<std::string> Names;
    std::vector<std::uint32_t> NarrowInodes; ///< parallel to Names when every inode fits
    std::vector<std::uint64_t> Inodes;       ///< parallel to Names otherwise
    int Error = 0;
};

/// The files of one folder as the file list shows them: raw byte names in natural order, each
/// shown decoded with a picture of its kind.
class TFileListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    /// The raw bytes of a name, for whoever needs it through the model.
    static constexpr int NameBytesRole = Qt::UserRole;

    explicit TFileListModel(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TFileListModel)

    /// The layer every reading goes through; it must outlive the model.
    void SetFileSystem(TFileSystem& fileSystem);

    /// Lists `folder` anew and resets the model; 0, or the errno of a failed reading, in which
    /// case the model keeps what it showed. EINVAL when no file system was given.
    int Read(const std::string& folder);

    /// The layer readings go through; null before one was given.
    TFileSystem* FileSystem() const { return m_fileSystem; }
    /// `folder` listed through `fileSystem` in the order the list shows; touches nothing of a
    /// model, so it may run on any thread while no other uses that layer.
    static TFileRows List(TFileSystem& fileSystem, const std::string& folder);
    /// List, counting the names in `progress` as they are read; a reading stopped there ends
    /// with ECANCELED and is not sorted.
    static TFileRows List(TFileSystem& fileSystem, const std::string& folder,
                          TListingProgress& progress);
    /// Shows a listing of `folder` that List made without error.
    void Take(const std::string& folder, TFileRows listing);
    /// Shows the same names in another order: row i shows what row order[i] showed. The names
    /// are a new list, so whoever holds the old one keeps it as it was. Nothing happens unless
    /// `order` has one entry for each row.
    void Reorder(std::span<const std::uint32_t> order);

    /// The folder last read; empty before the first reading.
    const std::string& Folder() const { return m_folder; }
    std::span<const std::string> Names() const { return *m_names; }
    /// The names, to be kept beyond the next reading without a copy.
    std::shared_ptr<const std::vector<std::string>> SharedNames() const { return m_names; }
    /// The inode of each name as the listing gave it, in the order of Names; a copy, made for
    /// whoever needs them all at once (a run).
    std::vector<std::uint64_t> Inodes() const;

    /// A name ending in .exe, .com, .bat or .pif, letter case aside.
    static bool IsExecutableName(std::string_view name);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    enum class TKind : std::uint8_t
    {
        Plain,
        Executable
    };

    TKind KindOf(std::size_t row) const;
    void SetInodes(std::vector<std::uint64_t> inodes);

    TFileSystem* m_fileSystem = nullptr;
    std::string m_folder;
    std::shared_ptr<const std::vector<std::string>> m_names;
    // As TFileRows holds them: one of the two is empty.
    std::vector<std::uint32_t> m_narrowInodes;
    std::vector<std::uint64_t> m_inodes;
    // The execute permission is looked up only for the rows drawn, so a big folder reads fast;
    // kept for those rows alone, so that a million rows cost nothing here.
    mutable std::unordered_map<std::size_t, TKind> m_kinds;
    QIcon m_plainIcon;
    QIcon m_executableIcon;
};

} // namespace quavine
