#include "ui/widgets/FileListView.h"

#include "ui/widgets/FileListModel.h"
#include "ui/widgets/ListRows.h"
#include "ui/widgets/ListSelection.h"
#include "ui/window/DesignScale.h"

#include <QFutureWatcher>
#include <QKeyEvent>
#include <QScrollBar>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace quavine {
namespace {

// Keeps the flag set for the length of a command, on every way out.
class TCommandScope final
{
public:
    explicit TCommandScope(bool& flag) : m_flag(flag), m_previous(std::exchange(flag, true)) {}
    ~TCommandScope() { m_flag = m_previous; }
    Q_DISABLE_COPY_MOVE(TCommandScope)

private:
    bool& m_flag;
    bool m_previous;
};

// Keeps the first item in view where it is while the selection changes.
class TScrollKeeper final
{
public:
    explicit TScrollKeeper(QAbstractScrollArea& area)
        : m_area(area), m_vertical(area.verticalScrollBar()->value()),
          m_horizontal(area.horizontalScrollBar()->value())
    {}
    ~TScrollKeeper()
    {
        m_area.verticalScrollBar()->setValue(m_vertical);
        m_area.horizontalScrollBar()->setValue(m_horizontal);
    }
    Q_DISABLE_COPY_MOVE(TScrollKeeper)

private:
    QAbstractScrollArea& m_area;
    int m_vertical;
    int m_horizontal;
};

} // namespace

TFileListView::TFileListView(QWidget* parent)
    : QListView(parent), m_model(new TFileListModel(this)), m_selection(nullptr)
{
    m_readingPool.setMaxThreadCount(1);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without uniform sizes the view would measure every item of a big folder.
    setUniformItemSizes(true);
    setItemDelegate(new TListRows(ItemHeight(font()), this));
    // A long name keeps its end in sight: the extension is what a renamer's user checks first.
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setModel(m_model);
    QItemSelectionModel* qtSelection = selectionModel();
    m_selection = new TListSelection(m_model, this);
    setSelectionModel(m_selection);
    delete qtSelection;
    connect(m_selection, &TListSelection::Altered, this, &TFileListView::EmitSelectionChange);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            &TFileListView::ShowRowsToSelection);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &TFileListView::ShowRowsToSelection);
}

TFileListView::~TFileListView()
{
    AbandonReading();
}

void TFileListView::SetFileSystem(TFileSystem& fileSystem)
{
    m_model->SetFileSystem(fileSystem);
}

int TFileListView::SetFolder(const std::string& folder)
{
    return folder == m_model->Folder() ? 0 : Read(folder);
}

int TFileListView::Reread()
{
    // A copy: the model replaces its folder while it reads.
    return m_model->Folder().empty() ? 0 : Read(std::string(m_model->Folder()));
}

int TFileListView::Read(const std::string& folder)
{
    FinishReading();
    TFileSystem* fileSystem = m_model->FileSystem();
    if (fileSystem == nullptr)
        return m_model->Read(folder);
    return Show(folder, TFileListModel::List(*fileSystem, folder));
}

int TFileListView::Show(const std::string& folder, TListing listing)
{
    if (listing.Error != 0)
        return listing.Error;
    {
        const TCommandScope scope(m_commandRunning);
        m_model->Take(folder, std::move(listing));
    }
    Q_EMIT FolderRead();
    Q_EMIT Changed();
    return 0;
}

void TFileListView::RereadInBackground()
{
    FinishReading();
    TFileSystem* fileSystem = m_model->FileSystem();
    if (m_model->Folder().empty() || fileSystem == nullptr) {
        Q_EMIT RereadDone(Reread());
        return;
    }
    m_readingFolder = m_model->Folder();
    m_reading = QtConcurrent::run(&m_readingPool, [fileSystem, folder = m_readingFolder] {
        return TFileListModel::List(*fileSystem, folder);
    });
    m_readingUnderWay = true;
    const std::uint64_t number = ++m_readingNumber;
    auto* watcher = new QFutureWatcher<TListing>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, number] {
        watcher->deleteLater();
        // Not when a reading asked for meanwhile took it in already, or it was dropped.
        if (m_readingUnderWay && number == m_readingNumber)
            TakeBackgroundListing();
    });
    watcher->setFuture(m_reading);
}

void TFileListView::FinishReading()
{
    if (Reading())
        TakeBackgroundListing();
}

void TFileListView::AbandonReading()
{
    if (!Reading())
        return;
    m_reading.waitForFinished();
    m_readingUnderWay = false;
}

void TFileListView::TakeBackgroundListing()
{
    m_reading.waitForFinished();
    TListing listing = m_reading.takeResult();
    m_readingUnderWay = false;
    Q_EMIT RereadDone(Show(m_readingFolder, std::move(listing)));
}

int TFileListView::RunKeyCommand(const QKeyEvent& event)
{
    const int key = event.key();
    if (key == Qt::Key_A && event.modifiers().testFlag(Qt::ControlModifier))
        SelectAll();
    else if (key == Qt::Key_Asterisk && event.modifiers().testFlag(Qt::KeypadModifier))
        InvertSelection();
    else if (key == Qt::Key_F5)
        return Reread();
    return 0;
}

void TFileListView::SelectAll()
{
    {
        const TCommandScope scope(m_commandRunning);
        const TScrollKeeper keeper(*this);
        m_selection->SelectAll();
    }
    Q_EMIT Changed();
}

void TFileListView::InvertSelection()
{
    {
        const TCommandScope scope(m_commandRunning);
        const TScrollKeeper keeper(*this);
        m_selection->Invert();
    }
    Q_EMIT Changed();
}

int TFileListView::SelectNames(std::span<const std::string> names)
{
    const std::unordered_set<std::string_view> wanted(names.begin(), names.end());
    const std::span<const std::string> shown = m_model->Names();
    std::vector<std::uint8_t> rows(shown.size(), 0);
    int selected = 0;
    int first = -1;
    for (std::size_t row = 0; row < shown.size(); ++row) {
        if (!wanted.contains(shown[row]))
            continue;
        rows[row] = 1;
        ++selected;
        if (first < 0)
            first = static_cast<int>(row);
    }
    {
        const TCommandScope scope(m_commandRunning);
        {
            const TScrollKeeper keeper(*this);
            m_selection->SelectExactly(rows);
        }
        if (first >= 0) {
            const QModelIndex index = m_model->index(first);
            m_selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            scrollTo(index);
        }
    }
    Q_EMIT Changed();
    return selected;
}

void TFileListView::ShowInOrder(std::span<const std::uint32_t> order)
{
    if (order.size() != static_cast<std::size_t>(Count()))
        return;
    const std::vector<std::uint8_t> selected = SelectedFlags();
    const int current = currentIndex().row();
    std::vector<std::uint8_t> rows(order.size(), 0);
    int newCurrent = -1;
    for (std::size_t row = 0; row < order.size(); ++row) {
        rows[row] = selected[order[row]];
        if (static_cast<int>(order[row]) == current)
            newCurrent = static_cast<int>(row);
    }
    {
        const TCommandScope scope(m_commandRunning);
        const TScrollKeeper keeper(*this);
        m_model->Reorder(order);
        m_selection->SelectExactly(rows);
        if (newCurrent >= 0)
            m_selection->setCurrentIndex(m_model->index(newCurrent), QItemSelectionModel::NoUpdate);
    }
    Q_EMIT Changed();
}

void TFileListView::SelectRows(std::span<const std::uint8_t> rows, bool select)
{
    m_selection->SelectRows(rows, select);
}

const std::string& TFileListView::Folder() const
{
    return m_model->Folder();
}

int TFileListView::Count() const
{
    return m_model->rowCount();
}

std::int64_t TFileListView::SelectedCount() const
{
    return m_selection->Count();
}

std::span<const std::string> TFileListView::Names() const
{
    return m_model->Names();
}

std::shared_ptr<const std::vector<std::string>> TFileListView::SharedNames() const
{
    return m_model->SharedNames();
}

std::vector<std::uint8_t> TFileListView::SelectedFlags() const
{
    const std::span<const std::uint8_t> flags = m_selection->Flags();
    return {flags.begin(), flags.end()};
}

void TFileListView::EmitSelectionChange()
{
    if (!m_commandRunning)
        Q_EMIT Changed();
}

void TFileListView::ShowRowsToSelection()
{
    const int count = Count();
    if (count == 0)
        return;
    // Rows that a view not laid out yet cannot place are taken from the top, a screenful of them:
    // never the whole folder.
    const int rowHeight = std::max(1, sizeHintForRow(0));
    const int screenful = viewport()->height() / rowHeight + 1;
    const QModelIndex top = indexAt(QPoint(1, 1));
    const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 2));
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : std::min(count - 1, first + screenful);
    m_selection->ShowRows(first, std::min(last, first + screenful));
}

void TFileListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    ShowRowsToSelection();
}

void TFileListView::paintEvent(QPaintEvent* event)
{
    // The rows drawn read Qt's ranges: they are made to cover them first.
    ShowRowsToSelection();
    QListView::paintEvent(event);
}

void TFileListView::keyPressEvent(QKeyEvent* event)
{
    Q_EMIT KeyDown(event);
    // The list's own handling of the keypad's "*" is type-to-find, and a name here may begin
    // with "*": the list would then select that one file alone and scroll to it, undoing the
    // inverted selection the key has just made.
    if (event->key() == Qt::Key_Asterisk && event->modifiers().testFlag(Qt::KeypadModifier)) {
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace quavine
