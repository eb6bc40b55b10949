#include "ui/widgets/FileListView.h"

#include "ui/base/DesignScale.h"
#include "ui/widgets/FileListModel.h"
#include "ui/widgets/ListRows.h"
#include "ui/widgets/ListSelection.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <stop_token>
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

// How long a reading may hold the window before it goes on behind the list, and how many names
// that is at most: a folder of a few thousand names shows at once, as if read on this thread,
// and one of a million never holds up the window's start.
constexpr std::chrono::milliseconds BriefWait{250};
constexpr std::size_t BriefNames = 50'000;
constexpr std::size_t TrimAfterNames = 100'000;

} // namespace

struct TFileListView::TReading
{
    std::string Folder;
    std::uint64_t Number = 0; ///< the job's generation
    /// Shared with the reading's thread, which counts into it.
    std::shared_ptr<TListingProgress> Progress = std::make_shared<TListingProgress>();
    bool TellsDone = false;
    bool OwnErrors = false;
    bool Done = false;
    TFileRows Listing; ///< once Done
};

TFileListView::TFileListView(QWidget* parent)
    : QListView(parent), m_model(new TFileListModel(this)), m_selection(nullptr)
{
    connect(&m_jobs, &TJobs::Tick, this, [this] {
        if (m_reading)
            Q_EMIT ReadingProgress(m_reading->Progress->Counted.load(std::memory_order_relaxed));
    });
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
    FinishReading();
    if (m_model->Folder().empty())
        return 0;
    // A copy: the model replaces its folder while it reads.
    const std::string folder = m_model->Folder();
    TFileSystem* fileSystem = m_model->FileSystem();
    if (fileSystem == nullptr)
        return m_model->Read(folder);
    return Show(folder, TFileListModel::List(*fileSystem, folder));
}

int TFileListView::Read(const std::string& folder)
{
    if (m_model->FileSystem() == nullptr) {
        FinishReading();
        return m_model->Read(folder);
    }
    const std::shared_ptr<TReading> reading = StartReading(folder, false, true);
    if (AwaitBriefly(*reading))
        return TakeReading(false);
    // The old folder's names would pass for the new one's; the count moves while it is read.
    if (folder != m_model->Folder())
        Show(folder, TFileRows{});
    return 0;
}

int TFileListView::Show(const std::string& folder, TFileRows listing)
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

std::shared_ptr<TFileListView::TReading> TFileListView::StartReading(const std::string& folder,
                                                                     bool tellsDone, bool ownErrors)
{
    auto reading = std::make_shared<TReading>();
    reading->Folder = folder;
    reading->TellsDone = tellsDone;
    reading->OwnErrors = ownErrors;
    if (m_reading) {
        // Whoever waits for the end of the reading given up hears of this one's instead.
        m_jobs.Stop(m_reading->Number);
        reading->TellsDone = reading->TellsDone || m_reading->TellsDone;
        if (m_reading->Folder != folder)
            m_selectOnceRead.clear();
    }
    m_reading = reading;
    TFileSystem* fileSystem = m_model->FileSystem();
    reading->Number = m_jobs.Start<TFileRows>(
        [fileSystem, folder, progress = reading->Progress](std::stop_token stop, TProgress&) {
            progress->Stop = std::move(stop);
            return TFileListModel::List(*fileSystem, folder, *progress);
        },
        [this](std::uint64_t number, TFileRows listing) {
            if (!m_reading || m_reading->Number != number)
                return; // given up for a newer reading
            m_reading->Listing = std::move(listing);
            m_reading->Done = true;
            if (!m_awaiting)
                TakeReading(true);
        });
    return reading;
}

bool TFileListView::AwaitBriefly(TReading& reading)
{
    const TCommandScope awaiting(m_awaiting);
    const std::shared_ptr<TListingProgress> progress = reading.Progress;
    m_jobs.AwaitEnd(reading.Number, BriefWait, [&progress] {
        return progress->Counted.load(std::memory_order_relaxed) < BriefNames;
    });
    return reading.Done;
}

int TFileListView::TakeReading(bool late)
{
    if (!m_reading->Done) {
        const TCommandScope awaiting(m_awaiting);
        m_jobs.Finish(m_reading->Number);
    }
    const std::shared_ptr<TReading> reading = std::exchange(m_reading, nullptr);
    TFileRows listing = std::move(reading->Listing);
    const std::size_t before = m_model->Names().size();
    const int error = Show(reading->Folder, std::move(listing));
    // The sort's keys and the list shown before were freed in pieces the allocator keeps for
    // itself; a big folder's would stay in the program's memory for good.
    if (std::max(before, m_model->Names().size()) >= TrimAfterNames)
        ::malloc_trim(0);
    if (error == 0 && !m_selectOnceRead.empty())
        SelectNames(std::exchange(m_selectOnceRead, {}));
    m_selectOnceRead.clear();
    if (reading->TellsDone)
        Q_EMIT RereadDone(reading->OwnErrors ? 0 : error);
    if (error != 0 && late && reading->OwnErrors)
        Q_EMIT FolderFailed(reading->Folder, error);
    return error;
}

void TFileListView::RereadInBackground()
{
    if (m_model->Folder().empty() || m_model->FileSystem() == nullptr) {
        Q_EMIT RereadDone(Reread());
        return;
    }
    StartReading(m_model->Folder(), true, false);
}

void TFileListView::Refresh()
{
    RereadInBackground();
    // A reading that ends within a moment shows at once, as if made on this thread.
    if (m_reading && AwaitBriefly(*m_reading))
        TakeReading(false);
}

void TFileListView::FinishReading()
{
    if (Reading())
        TakeReading(true);
}

void TFileListView::AbandonReading()
{
    m_reading.reset();
    m_selectOnceRead.clear();
    m_jobs.Abandon();
}

void TFileListView::SelectNamesOnceRead(std::vector<std::string> names)
{
    if (Reading() && m_reading->Folder == m_model->Folder())
        m_selectOnceRead = std::move(names);
    else
        SelectNames(names);
}

int TFileListView::RunKeyCommand(const QKeyEvent& event)
{
    const int key = event.key();
    if (key == Qt::Key_A && event.modifiers().testFlag(Qt::ControlModifier))
        SelectAll();
    else if (key == Qt::Key_Asterisk && event.modifiers().testFlag(Qt::KeypadModifier))
        InvertSelection();
    else if (key == Qt::Key_F5)
        Refresh();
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

void TFileListView::doItemsLayout()
{
    QListView::doItemsLayout();
    // The layout keeps a position for every row in arrays it grows as it goes; the pieces it
    // outgrew would stay in the program's memory for good.
    if (model() != nullptr && static_cast<std::size_t>(model()->rowCount()) >= TrimAfterNames)
        ::malloc_trim(0);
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
