/*
 * Turns a folder's raw listing into rows a Qt view can draw. The static List does the slow part,
 * reading and sorting, and Take swaps its result into the model inside a reset; Read runs both in
 * one call. Names and inodes share one row order, so whatever replaces or reorders one does so to
 * both. Kinds are cached by row number and worked out when data is first asked for a row's icon,
 * which is why Take and Reorder empty that cache.
 */
#include "ui/widgets/FileListModel.h"

#include "engine/fs/FileSystem.h"
#include "engine/fs/FolderListing.h"
#include "ui/base/VisibleText.h"
#include "ui/widgets/NaturalOrder.h"
#include "ui/widgets/PanelIcons.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

namespace quavine {
namespace {

// Asking for a row not yet kept while 4096 are empties the map, which then holds that row alone;
// the rest are looked up again when next drawn.
constexpr std::size_t KindsKept = 4096;

// 4294967295 still fits and 4294967296 does not; a single inode too big keeps the whole listing at
// 64 bits.
bool FitsNarrow(std::uint64_t inode)
{
    return inode <= std::numeric_limits<std::uint32_t>::max();
}

} // namespace

TFileListModel::TFileListModel(QObject* parent)
    : QAbstractListModel(parent), m_names(std::make_shared<const std::vector<std::string>>()),
      m_plainIcon(PlainFileIcon()), m_executableIcon(ExecutableFileIcon())
{}

void TFileListModel::SetFileSystem(TFileSystem& fileSystem)
{
    m_fileSystem = &fileSystem;
}

int TFileListModel::Read(const std::string& folder)
{
    if (m_fileSystem == nullptr)
        return EINVAL;
    TFileRows listing = List(*m_fileSystem, folder);
    if (listing.Error != 0)
        return listing.Error;
    Take(folder, std::move(listing));
    return 0;
}

TFileRows TFileListModel::List(TFileSystem& fileSystem, const std::string& folder)
{
    TListingProgress progress;
    return List(fileSystem, folder, progress);
}

TFileRows TFileListModel::List(TFileSystem& fileSystem, const std::string& folder,
                               TListingProgress& progress)
{
    TExpected<TCompactListing> read = fileSystem.ListFolderCompact(folder, progress);
    TFileRows listing;
    listing.Error = read.Error();
    // A failed reading keeps its own errno, even when a stop was asked for too. This is the last
    // look at the stop: one requested during the sort below no longer has an effect here.
    if (listing.Error == 0 && progress.Stop.stop_requested())
        listing.Error = ECANCELED;
    if (listing.Error != 0)
        return listing;
    TCompactListing& compact = *read;
    const std::size_t count = compact.Names.Size();
    // One inode per name is needed, as the sorted order indexes both; a listing with any other
    // number gets zeros throughout.
    if (compact.Inodes.size() != count)
        compact.Inodes.assign(count, 0);
    // Narrowed before the sort, whose keys are the most this reading holds at once.
    std::vector<std::uint32_t> narrow;
    if (std::all_of(compact.Inodes.begin(), compact.Inodes.end(), FitsNarrow)) {
        narrow.reserve(count);
        for (const std::uint64_t inode : compact.Inodes)
            narrow.push_back(static_cast<std::uint32_t>(inode));
        // Swapping with a temporary frees the memory at once, which clear would not. The emptied
        // vector also tells the branch below that the narrow copy is the one to gather from.
        std::vector<std::uint64_t>().swap(compact.Inodes);
    }
    // Sorted while the names are compact; the strings the rest of the window uses are made
    // after, as the compact names are let go.
    std::vector<std::uint32_t> from = NaturalOrder(compact.Names);
    // Gathered rather than put in order in place, which is slower; before the strings, while the
    // list takes least memory.
    if (compact.Inodes.empty()) {
        listing.NarrowInodes.reserve(count);
        // Row i takes the entry read at from[i]: inodes 10, 20, 30 with from 2, 0, 1 come out as
        // 30, 10, 20.
        for (const std::uint32_t index : from)
            listing.NarrowInodes.push_back(narrow[index]);
        std::vector<std::uint32_t>().swap(narrow);
    } else {
        listing.Inodes.reserve(count);
        for (const std::uint32_t index : from)
            listing.Inodes.push_back(compact.Inodes[index]);
        std::vector<std::uint64_t>().swap(compact.Inodes);
    }
    listing.Names = compact.Names.TakeStrings();
    // The order is given away here, so the inodes must have been gathered before.
    PutInOrder(listing.Names, std::move(from));
    return listing;
}

void TFileListModel::Take(const std::string& folder, TFileRows listing)
{
    beginResetModel();
    m_folder = folder;
    m_names = std::make_shared<const std::vector<std::string>>(std::move(listing.Names));
    // Rows without any names come this way too, leaving both inode vectors empty.
    if (listing.Inodes.empty()) {
        m_narrowInodes = std::move(listing.NarrowInodes);
        std::vector<std::uint64_t>().swap(m_inodes);
    } else {
        SetInodes(std::move(listing.Inodes));
    }
    m_kinds.clear();
    endResetModel();
}

void TFileListModel::Reorder(std::span<const std::uint32_t> order)
{
    const std::size_t count = m_names->size();
    // Only the length is checked. Each entry indexes the names directly, so the caller must pass
    // every row number below count exactly once.
    if (order.size() != count)
        return;
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(count);
    const std::vector<std::uint64_t> shown = Inodes();
    std::vector<std::uint64_t> inodes(count);
    for (std::size_t row = 0; row < count; ++row) {
        names->push_back((*m_names)[order[row]]);
        inodes[row] = shown[order[row]];
    }
    beginResetModel();
    m_names = std::move(names);
    SetInodes(std::move(inodes));
    // Kept by row, so they are looked up again for the rows drawn.
    m_kinds.clear();
    endResetModel();
}

std::vector<std::uint64_t> TFileListModel::Inodes() const
{
    if (!m_inodes.empty())
        return m_inodes;
    return {m_narrowInodes.begin(), m_narrowInodes.end()};
}

void TFileListModel::SetInodes(std::vector<std::uint64_t> inodes)
{
    // Both are emptied before one is filled, since Inodes takes a non-empty wide vector as the one
    // in use.
    std::vector<std::uint32_t>().swap(m_narrowInodes);
    std::vector<std::uint64_t>().swap(m_inodes);
    if (!std::all_of(inodes.begin(), inodes.end(), FitsNarrow)) {
        m_inodes = std::move(inodes);
        return;
    }
    m_narrowInodes.reserve(inodes.size());
    for (const std::uint64_t inode : inodes)
        m_narrowInodes.push_back(static_cast<std::uint32_t>(inode));
}

bool TFileListModel::IsExecutableName(std::string_view name)
{
    static constexpr std::array<std::string_view, 4> Extensions{".exe", ".com", ".bat", ".pif"};
    if (name.size() < 4)
        return false;
    const std::string_view tail = name.substr(name.size() - 4);
    for (const std::string_view extension : Extensions) {
        bool same = true;
        for (std::size_t i = 0; i < 4 && same; ++i) {
            char c = tail[i];
            // Folds ASCII letters alone, whatever the locale, so SETUP.EXE matches through its
            // tail .EXE and bytes of other scripts stay as they are.
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            same = c == extension[i];
        }
        if (same)
            return true;
    }
    return false;
}

TFileListModel::TKind TFileListModel::KindOf(std::size_t row) const
{
    if (const auto known = m_kinds.find(row); known != m_kinds.end())
        return known->second;
    // Far more rows than a screen holds have been drawn: start over rather than grow for ever.
    if (m_kinds.size() >= KindsKept)
        m_kinds.clear();
    const std::string& name = (*m_names)[row];
    // The name is tested first, so the permission is looked up only for names without one of the
    // four extensions.
    const TKind kind = IsExecutableName(name) || HasExecutePermission(m_folder, name)
                           ? TKind::Executable
                           : TKind::Plain;
    m_kinds.emplace(row, kind);
    return kind;
}

int TFileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_names->size());
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 ||
        static_cast<std::size_t>(index.row()) >= m_names->size())
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    const std::string& name = (*m_names)[row];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return VisibleName(name);
    case Qt::DecorationRole:
        return KindOf(row) == TKind::Executable ? m_executableIcon : m_plainIcon;
    case NameBytesRole:
        // The bytes are copied, so the value stays good after the model's names are replaced.
        return QByteArray(name.data(), static_cast<qsizetype>(name.size()));
    default:
        return {};
    }
}

} // namespace quavine
