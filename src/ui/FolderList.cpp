/*
 * Shows one folder as a list: the chain of folders leading to it, then its subfolders in natural
 * order, indented by depth. Setting a folder, rereading it and opening a row all end in Show,
 * which rebuilds the rows and then signals. A failed reading returns its error and leaves rows and
 * m_folder alone; Open passes it on as a signal.
 */
#include "FolderList.h"

#include "NaturalOrder.h"
#include "PanelIcons.h"
#include "engine/FolderListing.h"

#include <QByteArray>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <algorithm>

namespace quavine {
namespace {

constexpr int IndentPerDepth = 8;
// Deeper than this the indentation stops growing, so deep folders keep room for their names.
constexpr int DeepestIndent = 12;

// Depth 3 gives 24 pixels; depth 20 is held at 12 and gives 96.
int IndentOf(const QModelIndex& index)
{
    return std::min(index.data(TFolderList::DepthRole).toInt(), DeepestIndent) * IndentPerDepth;
}

// Draws each folder indented by its depth, like a tree that is open along one path.
class TIndentDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented(option);
        // Only the left edge moves, so the row gets narrower and still ends at the view's edge.
        indented.rect.setLeft(indented.rect.left() + IndentOf(index));
        QStyledItemDelegate::paint(painter, indented, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        return {size.width() + IndentOf(index), size.height()};
    }
};

QString Decoded(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QString LastPart(const std::string& path)
{
    // The rule below would give the root an empty name; "/home/ann" gives "ann".
    if (path == "/")
        return QStringLiteral("/");
    return Decoded(std::string_view(path).substr(path.rfind('/') + 1));
}

} // namespace

TFolderList::TFolderList(QWidget* parent)
    : QListWidget(parent), m_closedIcon(ClosedFolderIcon()), m_openIcon(OpenFolderIcon())
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new TIndentDelegate(this));
    connect(this, &QListWidget::itemDoubleClicked, this, &TFolderList::Open);
}

// The folder already shown is not read again and sends no signals; Reread is for that.
int TFolderList::SetFolder(const std::string& folder)
{
    if (folder == m_folder)
        return 0;
    return Show(NormalFolderPath(folder));
}

int TFolderList::Reread()
{
    if (m_folder.empty())
        return 0;
    return Show(m_folder);
}

int TFolderList::Show(const std::string& folder)
{
    // Read before clear(), so that a failure leaves the old rows standing.
    TListing listing = ListSubfolders(folder);
    if (listing.Error != 0)
        return listing.Error;
    SortNaturally(listing.Names);

    clear();
    int depth = 0;
    const std::vector<std::string> chain = FolderChain(folder);
    for (const std::string& path : chain) {
        auto* entry = new QListWidgetItem(m_openIcon, LastPart(path), this);
        // The bytes themselves are kept, since decoding for display can lose those that are not
        // UTF-8.
        entry->setData(PathRole, QByteArray::fromStdString(path));
        entry->setData(DepthRole, depth++);
        entry->setToolTip(Decoded(path));
    }
    // Taken before the subfolders are added, while the last row is still the folder itself.
    QListWidgetItem* const current = item(count() - 1);
    // The root already ends in a slash: "usr" in it becomes "/usr", not "//usr".
    const std::string prefix = folder == "/" ? folder : folder + '/';
    for (const std::string& name : listing.Names) {
        auto* entry = new QListWidgetItem(m_closedIcon, Decoded(name), this);
        entry->setData(PathRole, QByteArray::fromStdString(prefix + name));
        entry->setData(DepthRole, depth);
    }
    setCurrentItem(current);
    // Set before the signals, so a slot that calls SetFolder with this folder returns at once.
    m_folder = folder;

    Q_EMIT FolderTaken(m_folder);
    Q_EMIT Changed();
    return 0;
}

void TFolderList::Open(const QListWidgetItem* item)
{
    if (item == nullptr)
        return;
    // Copied out first, because a successful SetFolder deletes the item along with the other rows.
    const std::string folder = item->data(PathRole).toByteArray().toStdString();
    if (const int error = SetFolder(folder); error != 0)
        Q_EMIT OpenFailed(folder, error);
}

void TFolderList::keyPressEvent(QKeyEvent* event)
{
    // Listeners get the key before the list changes its folder or its current row.
    Q_EMIT KeyDown(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Open(currentItem());
    QListWidget::keyPressEvent(event);
}

} // namespace quavine
