#include "ui/preview/PreviewWindow.h"

#include "settings/SettingsStore.h"
#include "ui/base/WindowPlace.h"
#include "ui/preview/PlanController.h"
#include "ui/preview/PlanTexts.h"
#include "ui/preview/PreviewModel.h"

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <string_view>

namespace quavine {
namespace {

constexpr std::string_view Section = "Preview";
constexpr int NameWidth = 200;
constexpr int MinNameWidth = 100;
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

/// The widest of the refusals the plan knows, in the bold that refused rows are shown in, with
/// the margins the style gives an item's text.
int WidestOutcome(const QWidget& list)
{
    QFont bold = list.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const TPlan plan;
    int widest = 0;
    for (const TPlanReason reason :
         {TPlanReason::prFileExists, TPlanReason::prFolderExists, TPlanReason::prTakenByRun,
          TPlanReason::prNotAllowed, TPlanReason::prTooLong, TPlanReason::prNotRegular,
          TPlanReason::prGone, TPlanReason::prOtherCase, TPlanReason::prNotUtf8,
          TPlanReason::prTrailing, TPlanReason::prReserved, TPlanReason::prReadOnly,
          TPlanReason::prTooCostly, TPlanReason::prReplaced, TPlanReason::prNoWrite,
          TPlanReason::prNotYours}) {
        TPlanRow row;
        row.Reason = reason;
        row.Error = EEXIST;
        widest = std::max(widest, metrics.horizontalAdvance(OutcomeText(plan, row)));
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

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_refusedOnly);
    bottom->addStretch(1);
    bottom->addWidget(m_counts);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(bottom);

    // Wide enough for two names and the longest reason, where the screen has the room.
    m_outcomeWidth = WidestOutcome(*m_list);
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    const int room = screen != nullptr ? screen->availableGeometry().width() * 9 / 10
                                       : std::numeric_limits<int>::max();
    resize(std::min(Chrome() + 2 * NameWidth + m_outcomeWidth, room), DefaultHeight);
    FitColumns();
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
    const int name = std::max(MinNameWidth, (width() - Chrome() - m_outcomeWidth) / 2);
    m_fitting = true;
    m_list->header()->resizeSection(TPreviewModel::cOldName, name);
    m_list->header()->resizeSection(TPreviewModel::cNewName, name);
    m_fitting = false;
}

void TPreviewWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitColumns();
}

void TPreviewWindow::showEvent(QShowEvent* event)
{
    // With no place of its own, by the main window: left to itself, a system with no window
    // manager puts a new window in the screen's corner, over whatever is there.
    const QWidget* owner = parentWidget();
    if (!event->spontaneous() && !m_placed && owner != nullptr && owner->isVisible()) {
        QRect keepClear;
        for (const QWidget* control : std::as_const(m_keepClear))
            keepClear |= QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
        // Two names at their least and the widest reason, and a few rows.
        const QSize least(Chrome() + 2 * MinNameWidth + m_outcomeWidth, MinHeight);
        setGeometry(PlaceClearOf(*owner, size(), least, keepClear));
        m_placed = true;
    }
    QWidget::showEvent(event);
}

void TPreviewWindow::Update()
{
    m_model->SetPlan(m_plans.Current());
    m_counts->setText(m_plans.Counts());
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
