#include "ui/widgets/FileListView.h"

#include "ui/widgets/FileListModel.h"
#include "ui/widgets/ListRows.h"
#include "ui/window/DesignScale.h"

#include <QFutureWatcher>
#include <QItemSelection>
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

TFileListView::TFileListView(QWidget* parent) : QListView(parent), m_model(new TFileListModel(this))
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
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFileListView::EmitSelectionChange);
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
        const int count = Count();
        if (count > 0)
            SelectSilently(QItemSelection(m_model->index(0), m_model->index(count - 1)));
    }
    Q_EMIT Changed();
}

void TFileListView::InvertSelection()
{
    {
        const TCommandScope scope(m_commandRunning);
        // The complement is built from the sorted ranges: a toggle over one range would make Qt
        // split every existing range against every other, which grows with their square.
        std::vector<std::pair<int, int>> selected;
        for (const QItemSelectionRange& range : selectionModel()->selection())
            selected.emplace_back(range.top(), range.bottom());
        std::sort(selected.begin(), selected.end());
        QItemSelection inverted;
        int next = 0;
        for (const auto& [top, bottom] : selected) {
            if (top > next)
                inverted.select(m_model->index(next), m_model->index(top - 1));
            next = std::max(next, bottom + 1);
        }
        if (next < Count())
            inverted.select(m_model->index(next), m_model->index(Count() - 1));
        SelectSilently(inverted);
    }
    Q_EMIT Changed();
}

int TFileListView::SelectNames(std::span<const std::string> names)
{
    const std::unordered_set<std::string_view> wanted(names.begin(), names.end());
    const std::span<const std::string> shown = m_model->Names();
    const auto wantedAt = [&](int row) { return wanted.contains(shown[row]); };
    QItemSelection selection;
    int selected = 0;
    {
        const TCommandScope scope(m_commandRunning);
        for (int row = 0; row < Count();) {
            if (!wantedAt(row)) {
                ++row;
                continue;
            }
            const int top = row;
            while (row < Count() && wantedAt(row))
                ++row;
            selection.select(m_model->index(top), m_model->index(row - 1));
            selected += row - top;
        }
        SelectSilently(selection);
        if (!selection.isEmpty()) {
            const QModelIndex first = m_model->index(selection.first().top());
            selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
            scrollTo(first);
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
    {
        const TCommandScope scope(m_commandRunning);
        m_model->Reorder(order);
        QItemSelection selection;
        int newCurrent = -1;
        for (int row = 0; row < Count();) {
            if (static_cast<int>(order[row]) == current)
                newCurrent = row;
            if (selected[order[row]] == 0) {
                ++row;
                continue;
            }
            const int top = row;
            while (row < Count() && selected[order[row]] != 0) {
                if (static_cast<int>(order[row]) == current)
                    newCurrent = row;
                ++row;
            }
            selection.select(m_model->index(top), m_model->index(row - 1));
        }
        SelectSilently(selection);
        if (newCurrent >= 0)
            selectionModel()->setCurrentIndex(m_model->index(newCurrent),
                                              QItemSelectionModel::NoUpdate);
    }
    Q_EMIT Changed();
}

void TFileListView::SelectSilently(const QItemSelection& selection)
{
    const TScrollKeeper keeper(*this);
    // Clearing first spares Qt's comparison of the old and new ranges, which also grows with
    // their square.
    selectionModel()->clearSelection();
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::Select);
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
    std::int64_t count = 0;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        count += range.height();
    return count;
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
    std::vector<std::uint8_t> flags(m_model->Names().size(), 0);
    for (const QItemSelectionRange& range : selectionModel()->selection())
        std::fill(flags.begin() + range.top(), flags.begin() + range.bottom() + 1, std::uint8_t{1});
    return flags;
}

void TFileListView::EmitSelectionChange()
{
    if (!m_commandRunning)
        Q_EMIT Changed();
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
