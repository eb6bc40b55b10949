/*
 * Rebuilds a flat list widget as a staircase of rows around one folder. SetFolder, Reread and Open
 * all lead to Show, which replaces the rows only once the folder has been read, then emits
 * FolderTaken and Changed. Each row carries its path and depth as item data; the delegate turns
 * the depth into an indent through IndentOf at every paint, so a new width needs no rebuild.
 */
#include "ui/widgets/FolderList.h"

#include "engine/fs/FolderListing.h"
#include "ui/base/DesignScale.h"
#include "ui/base/VisibleText.h"
#include "ui/widgets/ListRows.h"
#include "ui/widgets/NaturalOrder.h"
#include "ui/widgets/PanelIcons.h"

#include <QByteArray>
#include <QKeyEvent>
#include <QResizeEvent>
#include <algorithm>

namespace quavine {
namespace {

// Draws each folder indented by its depth, like a tree that is open along one path.
class TIndentedRows final : public TListRows
{
public:
    TIndentedRows(int rowHeight, TFolderList& list) : TListRows(rowHeight, &list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented(option);
        indented.rect.setLeft(indented.rect.left() +
                              m_list.IndentOf(index.data(TFolderList::DepthRole).toInt()));
        TListRows::paint(painter, indented, index);
    }

private:
    const TFolderList& m_list;
};

QString LastPart(const std::string& path)
{
    // The text after the root's only slash would be empty. In "/srv/data" the last slash is at 4,
    // which gives "data".
    if (path == "/")
        return QStringLiteral("/");
    return VisibleName(std::string_view(path).substr(path.rfind('/') + 1));
}

} // namespace

TFolderList::TFolderList(QWidget* parent)
    : QListWidget(parent), m_closedIcon(ClosedFolderIcon()), m_openIcon(OpenFolderIcon()),
      m_indentStep(Scaled(DesignIndentStep, DesignScale(font())))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setItemDelegate(new TIndentedRows(ItemHeight(font()), *this));
    // Names that do not fit end in "…"; the whole path is the row's tooltip.
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QListWidget::itemDoubleClicked, this, &TFolderList::Open);
}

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
    // Read before anything is cleared: on failure the rows and m_folder stay as they were and no
    // signal goes out.
    TExpected<TListing> read = ListSubfolders(folder);
    if (!read)
        return read.Error();
    TListing& listing = *read;
    SortNaturally(listing.Names);

    clear();
    int depth = 0;
    const std::vector<std::string> chain = FolderChain(folder);
    for (const std::string& path : chain) {
        auto* entry = new QListWidgetItem(m_openIcon, LastPart(path), this);
        entry->setData(PathRole, QByteArray::fromStdString(path));
        // For "/srv/data" the chain gets depths 0, 1 and 2, and the subfolders below all get 3.
        entry->setData(DepthRole, depth++);
        entry->setToolTip(VisibleName(path));
    }
    // Taken before the subfolders are added, while the last row is still the folder itself.
    QListWidgetItem* const current = item(count() - 1);
    const std::string prefix = folder == "/" ? folder : folder + '/';
    for (const std::string& name : listing.Names) {
        const std::string path = prefix + name;
        auto* entry = new QListWidgetItem(m_closedIcon, VisibleName(name), this);
        entry->setData(PathRole, QByteArray::fromStdString(path));
        entry->setData(DepthRole, depth);
        entry->setToolTip(VisibleName(path));
    }
    m_deepest = listing.Names.empty() ? depth - 1 : depth;
    setCurrentItem(current);
    scrollToItem(current, QAbstractItemView::PositionAtCenter);
    // Set before the signals, so that a slot asking Folder() gets the new one. From Reread this is
    // a harmless self-assignment.
    m_folder = folder;

    Q_EMIT FolderTaken(m_folder);
    Q_EMIT Changed();
    return 0;
}

int TFolderList::IndentOf(int depth) const
{
    // Every name keeps room for its picture, the row's margins and a few characters; where the
    // folders stand too deep for the usual step, the steps shrink alike, so that the rows still
    // read as a staircase.
    const int room =
        viewport()->width() - iconSize().width() - 2 * m_indentStep -
        fontMetrics().horizontalAdvance(QString(MinVisibleCharacters, QLatin1Char('n')));
    // At least 1, since it divides below; a root without subfolders has a deepest level of 0.
    const int deepest = std::max(m_deepest, 1);
    const int level = std::clamp(depth, 0, deepest);
    // With a step of 8, a deepest level of 10 and 40 pixels of room, level 5 gets min(40, 20) = 20
    // and level 10 gets min(80, 40) = 40. With 200 pixels of room, level 5 keeps its full 40.
    return std::min(level * m_indentStep, std::max(room, 0) * level / deepest);
}

void TFolderList::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    // The list is first laid out when it is shown, after its folder was taken.
    if (QListWidgetItem* current = currentItem())
        scrollToItem(current, QAbstractItemView::PositionAtCenter);
}

void TFolderList::Open(const QListWidgetItem* item)
{
    if (item == nullptr)
        return;
    // A copy, because a successful reading clears the list and deletes the item.
    const std::string folder = item->data(PathRole).toByteArray().toStdString();
    if (const int error = SetFolder(folder); error != 0)
        Q_EMIT OpenFailed(folder, error);
}

void TFolderList::keyPressEvent(QKeyEvent* event)
{
    Q_EMIT KeyDown(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Open(currentItem());
    // After an Enter that opened another folder, the base class already sees the rebuilt list,
    // with that folder as the current row.
    QListWidget::keyPressEvent(event);
}

} // namespace quavine
