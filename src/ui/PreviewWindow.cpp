/*
 * Shows the plan controller's current plan as a list with a line of counts below it. Each
 * PlanShown signal leads to Update, which hands the plan to the model and rewrites the counts,
 * while the check box filters inside the model alone. An event filter on the parent ties the
 * window's opening and closing to the main window. LoadSettings has to run before the parent first
 * shows, or the remembered open state misses that show.
 */
#include "PreviewWindow.h"

#include "PlanController.h"
#include "PlanTexts.h"
#include "PreviewModel.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>
#include <string_view>

namespace quavine {
namespace {

constexpr std::string_view Section = "Preview";
constexpr int DefaultWidth = 620;
constexpr int DefaultHeight = 400;

// A value that cannot be read costs only itself: its message is collected, the fallback stands in,
// and the remaining values are still read.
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
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->header()->setStretchLastSection(true);
    // The header has sections only once the model is set, so these widths must come after
    // setModel.
    m_list->header()->resizeSection(TPreviewModel::cOldName, 200);
    m_list->header()->resizeSection(TPreviewModel::cNewName, 200);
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
    resize(DefaultWidth, DefaultHeight);

    connect(m_refusedOnly, &QCheckBox::toggled, m_model, &TPreviewModel::SetRefusedOnly);
    connect(&m_plans, &TPlanController::PlanShown, this, &TPreviewWindow::Update);
    if (parent != nullptr)
        parent->installEventFilter(this);
    // Fills the list without waiting for a signal. Update dereferences the current plan, so the
    // controller must already hold one when the window is made.
    Update();
}

TPreviewWindow::~TPreviewWindow() = default;

void TPreviewWindow::Open()
{
    show();
    raise();
    activateWindow();
}

void TPreviewWindow::Update()
{
    m_model->SetPlan(m_plans.Current());
    m_counts->setText(CountsText(*m_plans.Current(), m_plans.Copies()));
}

bool TPreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Opened with the main window the first time it shows, when it was open at the last end.
    if (watched == parentWidget() && event->type() == QEvent::Show && m_openWithParent) {
        // Cleared on first use, so that a later show of the parent does not reopen a window the
        // user has closed.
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
    // The present geometry serves as fallback, so a missing value leaves that part as it is.
    const QRect place(ReadValue(store, "Left", x(), errors), ReadValue(store, "Top", y(), errors),
                      ReadValue(store, "Width", width(), errors),
                      ReadValue(store, "Height", height(), errors));
    m_openWithParent = ReadValue(store, "Open", 0, errors) != 0;
    // The lower bound is applied first, then the upper: a stored width of 0 grows to the minimum
    // hint, one of 100000 shrinks to 16384.
    const QSize size = place.size().expandedTo(minimumSizeHint()).boundedTo({16384, 16384});
    resize(size);
    // A place off every screen (one since taken away) is not kept.
    const QRect corner(place.topLeft(), QSize(40, 40));
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->virtualGeometry().intersects(corner)) {
            move(place.topLeft());
            break;
        }
    }
}

void TPreviewWindow::SaveSettings(TSettingsStore& store) const
{
    // x() and y() count the window frame as move() does, width() and height() leave it out as
    // resize() does, so a saved place comes back without drifting.
    store.WriteNumber(Section, "Left", x());
    store.WriteNumber(Section, "Top", y());
    store.WriteNumber(Section, "Width", width());
    store.WriteNumber(Section, "Height", height());
    // Hiding the parent hides this window too, so saving must happen before the main window is
    // hidden; afterwards 0 would be stored.
    store.WriteNumber(Section, "Open", isVisible() ? 1 : 0);
}

} // namespace quavine
