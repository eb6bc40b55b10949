#include "ui/preview/PreviewWindow.h"

#include "settings/SettingsStore.h"
#include "ui/base/WindowPlace.h"
#include "ui/preview/PlanController.h"
#include "ui/preview/PreviewModel.h"

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <string_view>

namespace quavine {
namespace {

constexpr std::string_view Section = "Preview";
constexpr int NameWidth = 200;
constexpr int OutcomeWidth = 160;
constexpr int MinColumnWidth = 80;
constexpr int DefaultHeight = 400;
constexpr int MinHeight = 200;
// Read in place of a value the section does not hold.
constexpr std::int32_t Unset = std::numeric_limits<std::int32_t>::min();

/// A reason is read from its start: what is cut off is its least telling end.
class TElideAtEnd final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
    }
};

/// The widest of the texts of `column` over the first rows, the header's included, with the
/// margins the style gives an item's text. Measuring every row of a million would hold up the
/// window at every keystroke; the first screenfuls tell what the names are like.
int ContentWidth(const QTreeView& list, int column)
{
    constexpr int MeasuredRows = 100;
    const QAbstractItemModel& model = *list.model();
    const QFontMetrics plain(list.font());
    QFont boldFont = list.font();
    boldFont.setBold(true);
    const QFontMetrics bold(boldFont);
    int widest = list.header()->fontMetrics().horizontalAdvance(
                     model.headerData(column, Qt::Horizontal).toString()) +
                 2 * list.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list.header());
    const int rows = std::min(model.rowCount(), MeasuredRows);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model.index(row, column);
        const QString text = index.data().toString();
        // Refused rows tell what happens in bold.
        const bool isBold =
            column == TPreviewModel::cOutcome && index.data(TPreviewModel::RefusedRole).toBool();
        widest = std::max(widest, (isBold ? bold : plain).horizontalAdvance(text));
    }
    const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    return widest + 2 * margin + 2;
}

std::int32_t ReadValue(const TSettingsStore& store, std::string_view name, std::int32_t fallback,
                       QStringList& errors)
{
    try {
        return store.ReadNumber(Section, name, fallback);
    } catch (const TSettingsError& error) {
        errors.append(QString::fromUtf8(error.what()));
        return fallback;
    }
}

} // namespace

TPreviewWindow::TPreviewWindow(TPlanController& plans, QWidget* parent)
    : QWidget(parent, Qt::Window), m_plans(plans), m_model(new TPreviewModel(this)),
      m_list(new QTreeView(this)),
      m_refusedOnly(new QCheckBox(QStringLiteral("&Refused only"), this)),
      m_counts(new QLabel(this))
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Preview"));
    m_list->setObjectName(QStringLiteral("PreviewList"));
    m_list->setAccessibleName(QStringLiteral("Renames and copies of the run"));
    m_list->setModel(m_model);
    // A hundred thousand rows lay out in no time only when no row is measured.
    m_list->setUniformRowHeights(true);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setAlternatingRowColors(false);
    // A name keeps both ends, its extension included; a reason its start.
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setItemDelegateForColumn(TPreviewModel::cOutcome, new TElideAtEnd(m_list));
    m_list->header()->setStretchLastSection(true);
    m_refusedOnly->setObjectName(QStringLiteral("PreviewRefusedOnly"));
    m_refusedOnly->setAccessibleName(QStringLiteral("Refused only"));
    m_counts->setObjectName(QStringLiteral("PreviewCounts"));
    m_counts->setAccessibleName(QStringLiteral("Counts"));

    // A message longer than the window is wide (a pattern's fault) wraps: whole, and never
    // widening the window past its screen.
    m_counts->setWordWrap(true);
    m_counts->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_refusedOnly);
    bottom->addWidget(m_counts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);

    // Wide enough for two names and a reason, where the screen has the room.
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    const int room = screen != nullptr ? screen->availableGeometry().width() * 9 / 10
                                       : std::numeric_limits<int>::max();
    resize(std::min(Chrome() + 2 * NameWidth + OutcomeWidth, room), DefaultHeight);
    // A window manager gives the frame only once the window is shown; until it has, the place
    // is checked again as the frame arrives.
    m_settling.setSingleShot(true);
    m_settling.setInterval(500);
    connect(&m_settling, &QTimer::timeout, this, &TPreviewWindow::KeepOnScreen);
    connect(m_list->header(), &QHeaderView::sectionResized, this, [this](int section) {
        if (!m_fitting && section != TPreviewModel::cOutcome)
            m_userColumns = true;
    });

    connect(m_refusedOnly, &QCheckBox::toggled, m_model, &TPreviewModel::SetRefusedOnly);
    connect(&m_plans, &TPlanController::PlanShown, this, &TPreviewWindow::Update);
    if (parent != nullptr)
        parent->installEventFilter(this);
    Update();
}

TPreviewWindow::~TPreviewWindow() = default;

void TPreviewWindow::Open()
{
    show();
    raise();
    activateWindow();
}

void TPreviewWindow::Toggle()
{
    if (isVisible() && !isMinimized()) {
        close();
        if (QWidget* owner = parentWidget())
            owner->activateWindow();
    } else {
        if (isMinimized())
            showNormal();
        Open();
    }
}

int TPreviewWindow::Chrome() const
{
    const QMargins margins = layout()->contentsMargins();
    return margins.left() + margins.right() + 2 * m_list->frameWidth() +
           style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list);
}

void TPreviewWindow::FitColumns()
{
    if (m_userColumns)
        return;
    const int room = std::max(3 * MinColumnWidth, width() - Chrome());
    const int wantOld = ContentWidth(*m_list, TPreviewModel::cOldName);
    const int wantNew = ContentWidth(*m_list, TPreviewModel::cNewName);
    const int wantOutcome = ContentWidth(*m_list, TPreviewModel::cOutcome);
    // The names come first: what happens is read at a glance, and its full text is in the tip.
    // Each name gets what it needs up to half of what the outcome's least leaves, and what one
    // name does not need goes to the other.
    const int forNames = room - std::min(wantOutcome, MinColumnWidth);
    int oldWidth = std::min(wantOld, std::max(MinColumnWidth, forNames / 2));
    int newWidth = std::min(wantNew, std::max(MinColumnWidth, forNames - oldWidth));
    oldWidth = std::min(wantOld, std::max(oldWidth, forNames - newWidth));
    // What the names leave over beyond the outcome's text is shared between them.
    const int spare = room - oldWidth - newWidth - wantOutcome;
    if (spare > 0) {
        oldWidth += spare / 2;
        newWidth += spare - spare / 2;
    }
    m_fitting = true;
    m_list->header()->resizeSection(TPreviewModel::cOldName, std::max(MinColumnWidth, oldWidth));
    m_list->header()->resizeSection(TPreviewModel::cNewName, std::max(MinColumnWidth, newWidth));
    m_fitting = false;
}

void TPreviewWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitColumns();
    if (m_settling.isActive())
        KeepOnScreen();
}

void TPreviewWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_settling.isActive())
        KeepOnScreen();
}

QSize TPreviewWindow::Least() const
{
    // Three columns at their least, and a few rows.
    return {Chrome() + 3 * MinColumnWidth, MinHeight};
}

QRect TPreviewWindow::KeptOnScreen() const
{
    // The screen the window lies most on; a place on none was given up when it was read.
    const QRect place = geometry();
    const QScreen* best = nullptr;
    qint64 bestArea = -1;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(frameGeometry());
        const qint64 area = common.isEmpty() ? 0 : qint64{common.width()} * common.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    if (best == nullptr)
        return place;
    return KeptWithin(place, FrameMargins(*this, parentWidget()), best->availableGeometry(),
                      Least());
}

void TPreviewWindow::KeepOnScreen()
{
    if (const QRect kept = KeptOnScreen(); kept != geometry())
        setGeometry(kept);
}

void TPreviewWindow::showEvent(QShowEvent* event)
{
    // With no place of its own, by the main window: left to itself, a system with no window
    // manager puts a new window in the screen's corner, over whatever is there. A place kept
    // from a larger screen, or at another scale, that the screen no longer holds is given up
    // the same way, keeping the size the screen allows: moved only onto the screen's edge, it
    // would land on whatever lies there, the main window's status bar included.
    const QWidget* owner = parentWidget();
    if (!event->spontaneous() && owner != nullptr && owner->isVisible()) {
        const QRect kept = KeptOnScreen();
        if (!m_placed || kept != geometry()) {
            QRect keepClear;
            for (const QWidget* control : std::as_const(m_keepClear))
                keepClear |= QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
            setGeometry(PlaceClearOf(*owner, m_placed ? kept.size() : size(), Least(), keepClear));
            m_placed = true;
        }
    }
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_settling.start();
}

void TPreviewWindow::Update()
{
    m_model->SetPlan(m_plans.Current());
    m_counts->setText(m_plans.Counts());
    FitColumns();
    // A screen reader names the list by what it holds now.
    m_list->setAccessibleName(m_plans.Current()->Kind == TPlanKind::pkUndoReport
                                  ? QStringLiteral("Changes of the undo")
                                  : QStringLiteral("Renames and copies of the run"));
}

bool TPreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Opened with the main window the first time it shows, when it was open at the last end.
    if (watched == parentWidget() && event->type() == QEvent::Show && m_openWithParent) {
        m_openWithParent = false;
        show();
    }
    // A window of its own is not hidden with its parent; left open it would keep the program
    // running after the main window ended. Minimising is no end.
    if (watched == parentWidget() && event->type() == QEvent::Hide && !event->spontaneous())
        hide();
    return QWidget::eventFilter(watched, event);
}

void TPreviewWindow::LoadSettings(const TSettingsStore& store, QStringList& errors)
{
    const std::int32_t left = ReadValue(store, "Left", Unset, errors);
    const std::int32_t top = ReadValue(store, "Top", Unset, errors);
    const QSize stored(ReadValue(store, "Width", width(), errors),
                       ReadValue(store, "Height", height(), errors));
    m_openWithParent = ReadValue(store, "Open", 0, errors) != 0;
    resize(stored.expandedTo(minimumSizeHint()).boundedTo({16384, 16384}));
    // A place off every screen (one since taken away) is not kept: the window opens as the
    // first time.
    m_placed = false;
    if (left == Unset || top == Unset)
        return;
    const QRect corner(QPoint(left, top), QSize(40, 40));
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().intersects(corner)) {
            move(corner.topLeft());
            m_placed = true;
            break;
        }
    }
}

void TPreviewWindow::SaveSettings(TSettingsStore& store) const
{
    // A window never placed has no place worth keeping.
    if (m_placed) {
        store.WriteNumber(Section, "Left", x());
        store.WriteNumber(Section, "Top", y());
    }
    store.WriteNumber(Section, "Width", width());
    store.WriteNumber(Section, "Height", height());
    store.WriteNumber(Section, "Open", isVisible() ? 1 : 0);
}

} // namespace quavine
