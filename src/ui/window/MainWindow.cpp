#include "ui/window/MainWindow.h"

#include "engine/names/FileExt.h"
#include "engine/outcome/RunReport.h"
#include "engine/run/Executor.h"
#include "engine/run/Plan.h"
#include "engine/tags/ConfinedTagReader.h"
#include "settings/SettingsStore.h"
#include "ui/app/About.h"
#include "ui/app/ApplicationTitle.h"
#include "ui/app/Constants.h"
#include "ui/app/ErrorBox.h"
#include "ui/app/HelpWindow.h"
#include "ui/history/UndoController.h"
#include "ui/preview/CompanionKeys.h"
#include "ui/preview/PlanController.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/preview/TagController.h"
#include "ui/run/RunController.h"
#include "ui/run/RunDisplay.h"
#include "ui/widgets/FileListModel.h"
#include "ui/widgets/FilePanel.h"
#include "ui/widgets/FocusMark.h"
#include "ui/widgets/ListOrder.h"
#include "ui/widgets/NamePartChoice.h"
#include "ui/widgets/ParameterFields.h"
#include "ui/widgets/PatternSelection.h"
#include "ui/widgets/TagFieldsMenu.h"
#include "ui/window/AccessKeys.h"
#include "ui/window/DesignScale.h"
#include "ui/window/DrawingLock.h"
#include "ui/window/FileDrop.h"
#include "ui/window/Pictures.h"
#include "ui/window/ToolBarNames.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quavine {
namespace {

// A node's page is its image index, kept with the node, never its position in the tree.
constexpr int ImageIndexRole = Qt::UserRole;

constexpr int DesignWidth = 445;
constexpr int DesignHeight = 409;

/// A status panel's width for its text, a blank and the widest seven-digit count.
int CountPanelWidth(const QLabel& panel, const QString& text)
{
    const QFontMetrics metrics = panel.fontMetrics();
    int digit = 0;
    for (char16_t c = u'0'; c <= u'9'; ++c)
        digit = std::max(digit, metrics.horizontalAdvance(QChar(c)));
    const int padding = 2 * panel.frameWidth() + metrics.averageCharWidth();
    return metrics.horizontalAdvance(text + QLatin1Char(' ')) + 7 * digit + padding;
}

} // namespace

TMainForm::TMainForm(QWidget* parent, TStartPaths start)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_ui(std::make_unique<Ui::TMainForm>()), m_start(std::move(start))
{
    m_ui->setupUi(this);
    setWindowIcon(ProgramIcon());

    // Where the design at the font's scale would not fit the screen, smaller, fonts and all.
    const double scale = FitDesignToScreen(*this, DesignScale(font()), {DesignWidth, DesignHeight});
    ScaleDesign(*this, scale);
    setFixedSize(Scaled(DesignWidth, scale), Scaled(DesignHeight, scale));
    BuildToolBar(scale);
    BuildStatusBar();
    BuildTree(scale);

    m_ui->RemoveStartFrom->CollectItems();
    m_ui->CaseMode->CollectItems();
    FillNamePartChoice(*m_ui->ReplaceExtension);
    FillNamePartChoice(*m_ui->CaseExtension);
    ApplyNumberRanges(*this);
    m_help = new THelpWindow(this);
    m_help->resize(Scaled(560, scale), Scaled(480, scale));

    Connect();
    ConnectFilePanel();
    ConnectPreview();
    ConnectUndo();
    ConnectRun();
    ConnectDesktopKeys();
    CentreOnScreen();
    ConnectRunEnd();
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The list may still be reading through the layer that goes with this window.
    m_ui->Files->AbandonReading();
}

void TMainForm::BuildToolBar(double scale)
{
    // The buttons keep the places of the layout; the toolbar only draws behind them.
    for (QToolButton* button : {m_ui->ExecuteBtn, m_ui->PreviewBtn, m_ui->UndoBtn, m_ui->AboutBtn,
                                m_ui->HelpBtn, m_ui->ExitBtn}) {
        const QSize icon = button->iconSize();
        button->setIconSize({Scaled(icon.width(), scale), Scaled(icon.height(), scale)});
    }
    NameTextlessToolBarButtons(*m_ui->ToolBar);
    // Undo's tip names the run it would undo, and is set with its state.
    const std::pair<QToolButton*, const char*> tips[] = {
        {m_ui->ExecuteBtn, "Execute (Alt+E)"}, {m_ui->PreviewBtn, "Preview (F9)"},
        {m_ui->AboutBtn, "About (Alt+A)"},     {m_ui->HelpBtn, "Help (F1)"},
        {m_ui->ExitBtn, "Exit (Ctrl+Q)"},
    };
    for (const auto& [button, tip] : tips)
        button->setToolTip(QString::fromLatin1(tip));
}

void TMainForm::BuildStatusBar()
{
    // The count panels keep their design widths unless the font needs more for a seven-digit
    // count (a folder of a million files); the first panel takes what they leave.
    const std::pair<QLabel*, TProgramText> counts[] = {
        {m_ui->StatusPanel1, TProgramText::SSelected},
        {m_ui->StatusPanel2, TProgramText::STotal},
    };
    m_ui->StatusPanel0->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_ui->StatusBar->addWidget(m_ui->StatusPanel0, 1);
    for (const auto& [panel, text] : counts) {
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setFixedWidth(std::max(panel->width(), CountPanelWidth(*panel, LoadStr(text))));
        m_ui->StatusBar->addWidget(panel);
    }
}

void TMainForm::BuildTree(double scale)
{
    QTreeWidget& tree = *m_ui->TreeView;
    tree.setIconSize({Scaled(16, scale), Scaled(16, scale)});
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        tree.topLevelItem(i)->setData(0, ImageIndexRole, i);
    // The selected node stays highlighted while the tree does not have the focus.
    QPalette palette = tree.palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    tree.setPalette(palette);
    // With the selection's colour kept, the focus needs a mark of its own to be seen.
    tree.setItemDelegate(new TFocusMarkedRows(&tree));
}

void TMainForm::Connect()
{
    // The operation tree: a change of the current node shows its page; the selection is never
    // cleared by the user.
    connect(m_ui->TreeView, &QTreeWidget::currentItemChanged, this, &TMainForm::TreeViewChange);
    connect(m_ui->TreeView, &QTreeWidget::itemSelectionChanged, this, [this] {
        QTreeWidgetItem* current = m_ui->TreeView->currentItem();
        if (current != nullptr && m_ui->TreeView->selectedItems().isEmpty())
            current->setSelected(true);
    });

    // The Remove page.
    connect(m_ui->RemoveStartFrom, &TRadioGroup::Clicked, this, &TMainForm::RemoveStartFromClick);

    // The toolbar; Alt with an access key is each button's own mnemonic.
    connect(m_ui->ExecuteBtn, &QToolButton::clicked, this, &TMainForm::Execute);
    connect(m_ui->AboutBtn, &QToolButton::clicked, this, &TMainForm::About);
    connect(m_ui->HelpBtn, &QToolButton::clicked, this, &TMainForm::HelpBtnClick);
    connect(m_ui->ExitBtn, &QToolButton::clicked, this, &TMainForm::Exit);
    auto* accessKeys = new TAccessKeys(this);
    for (QToolButton* button : {m_ui->ExecuteBtn, m_ui->PreviewBtn, m_ui->UndoBtn, m_ui->AboutBtn,
                                m_ui->HelpBtn, m_ui->ExitBtn})
        accessKeys->AddButton(*button);
    for (QWidget* control : {static_cast<QWidget*>(m_ui->RemoveStartFromBegin),
                             static_cast<QWidget*>(m_ui->RemoveStartFromEnd),
                             static_cast<QWidget*>(m_ui->RemoveStartFromPosition),
                             static_cast<QWidget*>(m_ui->CopyNameUnused)})
        accessKeys->AddControl(*control);
    for (QWidget* control :
         {static_cast<QWidget*>(m_ui->ReplaceRegularExpression),
          static_cast<QWidget*>(m_ui->ReplaceMatchCase), static_cast<QWidget*>(m_ui->ReplaceAll),
          static_cast<QWidget*>(m_ui->CaseStripAccents), static_cast<QWidget*>(m_ui->CaseLatin)})
        accessKeys->AddControl(*control);
    for (int i = 0; i < m_ui->CaseMode->ItemCount(); ++i)
        accessKeys->AddControl(*m_ui->CaseMode->Item(i));
}

void TMainForm::ConnectFilePanel()
{
    m_ui->Files->SetFileSystem(m_fileSystem);
    ChainFilePanel(*m_ui->Drive, *m_ui->Directory, *m_ui->Files,
                   [this](const std::string& folder, int error) { ShowReadError(folder, error); });

    // The counts are written at every change they count, so they are never out of date.
    connect(m_ui->Files, &TFileListView::Changed, this, &TMainForm::FilesChange);
    connect(m_ui->Files, &TFileListView::FolderRead, this, &TMainForm::DirectoryChange);
    connect(m_ui->Directory, &TFolderList::Changed, this, &TMainForm::DirectoryChange);
    connect(m_ui->Files, &TFileListView::ReadingProgress, this, &TMainForm::ShowTotal);

    connect(m_ui->Files, &TFileListView::KeyDown, this, &TMainForm::FilesKeyDown);
    connect(m_ui->Directory, &TFolderList::KeyDown, this, &TMainForm::DirectoryKeyDown);
}

void TMainForm::ConnectTags()
{
    // The tag libraries never run in the window's process: a crafted file costs its own reading.
    THelperSettings helpers;
    helpers.Path = TagHelperPath();
    m_tagReader = std::make_shared<const TConfinedTagReader>(std::move(helpers));
    m_tags = new TTagController(m_tagReader, this);
    // Before the plans hear of a new reading, so that they never see the old folder's tags.
    connect(m_ui->Files, &TFileListView::FolderRead, m_tags, [this] {
        SetExecuteWaiting(false);
        m_tags->FolderChanged(m_ui->Files->Folder(), m_ui->Files->SharedNames());
    });
    connect(m_ui->Notebook, &QStackedWidget::currentChanged, this,
            [this] { SetExecuteWaiting(false); });
    // After the controller hears of a reading and before Execute does of its end, so that a
    // waiting run numbers the files in the order they are then shown in.
    m_order = new TListOrder(*m_ui->Files, *m_tags, this);
    connect(m_tags, &TTagController::Ready, this, [this] {
        if (m_executeWaiting) {
            SetExecuteWaiting(false);
            Execute();
        }
    });
    // Only while Execute waits: at any other time Escape is the run's or the controls' own.
    m_giveUpWaiting = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_giveUpWaiting->setEnabled(false);
    // The reading goes on for the Preview; only the run is given up.
    connect(m_giveUpWaiting, &QShortcut::activated, this, [this] { SetExecuteWaiting(false); });
    m_ui->TagsFields->setMenu(new TTagFieldsMenu(
        *m_ui->TagsTemplate,
        [this]() -> std::optional<TFieldsMenuFile> {
            const auto names = m_ui->Files->SharedNames();
            const int row = m_ui->Files->currentIndex().row();
            if (!names || row < 0 || static_cast<std::size_t>(row) >= names->size())
                return std::nullopt;
            const std::size_t index = static_cast<std::size_t>(row);
            TFieldsMenuFile file{(*names)[index], {}};
            if (const auto readings = m_tags->Readings({true, {}});
                readings && index < readings->size())
                file.Read = (*readings)[index];
            else
                file.Read = ReadInFolder(*m_tagReader, m_ui->Files->Folder(), file.Name);
            return file;
        },
        this));
}

void TMainForm::SetExecuteWaiting(bool waiting)
{
    m_executeWaiting = waiting;
    m_giveUpWaiting->setEnabled(waiting);
}

void TMainForm::ConnectPreview()
{
    ConnectTags();
    m_plans = new TPlanController(
        [this] {
            TPlanInput input;
            static_cast<TRunInput&>(input) = ReadRunInput(input.Waiting);
            return input;
        },
        this);
    m_plans->WatchParameterFields(*this);
    connect(m_ui->Notebook, &QStackedWidget::currentChanged, m_plans, &TPlanController::Changed);
    connect(m_ui->Files, &TFileListView::Changed, m_plans, &TPlanController::Changed);
    connect(m_ui->Files, &TFileListView::FolderRead, m_plans, &TPlanController::FolderChanged);
    // The plan's names are the list's, in the list's order.
    connect(m_order, &TListOrder::Reordered, m_plans, &TPlanController::FolderChanged);
    // Queued: after every other hearer of the reading's end, the list's order and the plan it
    // asks for included.
    connect(
        m_tags, &TTagController::Ready, this,
        [this] {
            if (const auto show = std::exchange(m_reportAfterReading, {}))
                show();
        },
        Qt::QueuedConnection);
    connect(m_ui->Files, &TFileListView::FolderRead, this, [this] { m_reportAfterReading = {}; });
    // The first panel follows the reading of the files; the plan comes once they are in.
    connect(m_tags, &TTagController::Progress, m_plans, &TPlanController::Changed);
    connect(m_tags, &TTagController::Ready, m_plans, &TPlanController::Changed);
    connect(m_plans, &TPlanController::PlanShown, this, [this] {
        // During a run the panel shows its progress.
        if (m_run == nullptr || !m_run->Running()) {
            // A pattern's fault can be longer than the panel is wide.
            m_ui->StatusPanel0->setText(m_plans->Summary());
            m_ui->StatusPanel0->setToolTip(m_plans->Summary());
        }
    });

    m_preview = new TPreviewWindow(*m_plans, this);
    m_preview->KeepClear({m_ui->ToolBar, m_ui->Notebook});
    connect(m_ui->PreviewBtn, &QToolButton::clicked, m_preview, &TPreviewWindow::Open);
    auto* f9 = new QShortcut(QKeySequence(Qt::Key_F9), this);
    connect(f9, &QShortcut::activated, m_preview, &TPreviewWindow::Toggle);
}

void TMainForm::ConnectUndo()
{
    m_undo = new TUndoController(*this);
    connect(m_ui->UndoBtn, &QToolButton::clicked, m_undo, &TUndoController::UndoLatest);
    connect(m_undo, &TUndoController::Offer, this, [this](bool undoable, const QString& tip) {
        m_ui->UndoBtn->setEnabled(undoable);
        m_ui->UndoBtn->setToolTip(tip);
    });
    connect(m_undo, &TUndoController::Undone, this, [this] {
        // The window is given back before the report takes the first panel.
        m_runDisplay->RunOver();
        m_runDisplay->End();
        m_undoEnding = true;
        m_ui->Files->Refresh();
    });
    // The re-reads of F5 and of an undo end here; a run's own ends in RunReread.
    connect(m_ui->Files, &TFileListView::RereadDone, this, [this](int error) {
        if (m_runEnding)
            return;
        // After the re-read, which asks for a new plan that the report replaces.
        if (std::exchange(m_undoEnding, false))
            ShowReportOnceRead(m_undo->TakeReport());
        if (error != 0)
            ShowReadError(m_ui->Files->Folder(), error);
    });
}

void TMainForm::ConnectRun()
{
    m_run = new TRunController(m_undo->Journal(), this);
    m_runDisplay = new TRunDisplay(*this, *m_ui->ExecuteBtn, *m_ui->StatusPanel0, *m_run);
    for (QWidget* control :
         {static_cast<QWidget*>(m_ui->TreeView), static_cast<QWidget*>(m_ui->Notebook),
          static_cast<QWidget*>(m_ui->Drive), static_cast<QWidget*>(m_ui->Directory),
          static_cast<QWidget*>(m_ui->Files), static_cast<QWidget*>(m_ui->UndoBtn)})
        m_runDisplay->AddControl(*control);
    // A run is over once the list shows what it left.
    m_undo->SetBusy([this] { return m_run->Running() || m_ui->Files->Reading(); });
    // An undo shows as a run does: progress, Stop and Escape, the window painting.
    m_undo->SetRunner(*m_run);
    connect(m_undo, &TUndoController::Started, m_runDisplay, &TRunDisplay::Begin);
    connect(m_run, &TRunController::Finished, this, &TMainForm::RunFinished);
    connect(m_ui->Files, &TFileListView::RereadDone, this, &TMainForm::RunReread);
}

void TMainForm::ConnectDesktopKeys()
{
    const auto busy = [this] { return m_run->Running() || m_ui->Files->Reading(); };
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(f1, &QShortcut::activated, this, &TMainForm::HelpBtnClick);
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &TMainForm::Exit);

    auto* patterns = new TPatternSelection(*m_ui->Files, *this);
    patterns->Busy = busy;
    auto* select = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(select, &QShortcut::activated, patterns, [patterns] { patterns->Ask(true); });

    auto* drop = new TFileDrop(*this);
    drop->Busy = busy;
    drop->Open = [this](const std::string& folder, const std::vector<std::string>& selected) {
        return OpenFolder(folder, selected);
    };

    // The Preview takes the main window's keys while it has the focus.
    auto* keys = new TCompanionKeys(*m_preview, *this);
    keys->SetToggleKey(QKeySequence(Qt::Key_F9));
    for (QToolButton* button : {m_ui->ExecuteBtn, m_ui->PreviewBtn, m_ui->UndoBtn, m_ui->AboutBtn,
                                m_ui->HelpBtn, m_ui->ExitBtn})
        keys->AddButton(*button);
    keys->AddKey(QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { m_undo->UndoLatest(); });
    keys->AddKey(QKeySequence(Qt::Key_F1), [this] { HelpBtnClick(); });
    keys->AddKey(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { Exit(); });
    keys->AddKey(QKeySequence(Qt::CTRL | Qt::Key_S), [patterns] { patterns->Ask(true); });
    keys->Stop = [this] {
        if (!m_run->Running())
            return false;
        // Escape stops a run from wherever the main window's focus is: given to the window.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(this, &escape);
        return true;
    };
}

void TMainForm::CentreOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame({0, 0}, size());
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void TMainForm::FormCreate()
{
    // A value that cannot be read costs only itself, so every step runs; what went wrong is
    // said in one box before the window shows.
    QStringList errors = LoadSettings();
    // Asked once the window shows, which then closes on No; until then nothing is read from the
    // folder or written to it.
    if (const QString question = m_undo->CheckFolder(); !question.isEmpty())
        QTimer::singleShot(0, this, [this, question] {
            if (!m_undo->Ask(question))
                close();
        });
    if (const QString damaged = m_undo->Recover(); !damaged.isEmpty())
        errors << damaged;
    m_undo->Refresh();
    LoadTexts();
    m_ui->TreeView->expandAll();
    // The Numbering page stays, but no node leads to it.
    delete m_ui->TreeView->takeTopLevelItem(opNumbering);
    if (!errors.isEmpty())
        ShowErrorBox(this, errors.join(u'\n'));
}

void TMainForm::ConnectRunEnd()
{
    // Closing the main window ends the run (closeEvent); SIGTERM and SIGHUP end the loop by
    // exit() (TQuitSignals), which announces it first. All controls still exist at both.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &TMainForm::FormDestroy);
    // The session manager may end the process without a return to the loop, so the settings
    // are saved when it asks; the end of the run, if it comes, finds them saved.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TMainForm::CommitData);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    FormDestroy();
}

void TMainForm::FormDestroy()
{
    // A run still going ends after the file in hand, and its end is handled, before anything
    // else.
    m_closing = true;
    m_run->StopAndWait();
    if (m_ended)
        return;
    m_ended = true;
    // Saved before the window hides: hiding takes the focus away, and a number field brings a
    // value typed beyond its range within it when it loses the focus.
    QString failure;
    try {
        SaveSettings();
    } catch (const TSettingsError& error) {
        failure = QString::fromUtf8(error.what());
    }
    hide();
    // Once the session manager has asked, this is the end of the session: a box would hold
    // up the logout until someone closes it.
    if (!failure.isEmpty())
        ReportOnce(this, failure, !m_sessionEnding, m_saveFailureTold);
}

void TMainForm::CommitData(QSessionManager& manager)
{
    // The session may end the process without a return to the loop.
    m_run->StopAndWait();
    m_sessionEnding = true;
    if (m_ended)
        return; // saved at the end of the run already
    try {
        // A second request, or the end of the run after it, finds the file holding these
        // values and leaves it be.
        SaveSettings();
    } catch (const TSettingsError& error) {
        const bool box = manager.allowsInteraction();
        ReportOnce(this, QString::fromUtf8(error.what()), box, m_saveFailureTold);
        if (box)
            manager.release();
    }
}

void TMainForm::LoadTexts()
{
    const std::pair<int, TProgramText> nodeTexts[] = {
        {0, TProgramText::SInsertAdd}, {1, TProgramText::SChange}, {2, TProgramText::SRemove},
        {3, TProgramText::SRename},    {5, TProgramText::SCopy},
    };
    for (const auto& [position, text] : nodeTexts) {
        if (QTreeWidgetItem* node = m_ui->TreeView->topLevelItem(position))
            node->setText(0, LoadStr(text));
    }
    const std::string helpFile =
        ProgramFolderFile(QFile::encodeName(LoadStr(TProgramText::SHelpFile)).toStdString());
    m_helpFile = QFile::decodeName(QByteArray::fromStdString(helpFile));
}

void TMainForm::SelectPage(std::int32_t page)
{
    if (page >= 0 && page < m_ui->Notebook->count())
        m_ui->Notebook->setCurrentIndex(page);
    if (QTreeWidgetItem* node = m_ui->TreeView->topLevelItem(m_ui->Notebook->currentIndex()))
        m_ui->TreeView->setCurrentItem(node);
}

void TMainForm::TreeViewChange()
{
    const QTreeWidgetItem* node = m_ui->TreeView->currentItem();
    if (node == nullptr)
        return;
    const int page = node->data(0, ImageIndexRole).toInt();
    if (page >= 0 && page < m_ui->Notebook->count())
        m_ui->Notebook->setCurrentIndex(page);
    setWindowTitle(LoadStr(TProgramText::STitle) + QStringLiteral(" - ") + node->text(0));
    SetApplicationTitle(windowTitle());
}

void TMainForm::RemoveStartFromClick()
{
    const bool shown = m_ui->RemoveStartFrom->ItemIndex() == rsPosition;
    m_ui->RemoveFromLabel->setVisible(shown);
    m_ui->RemoveFromPosition->setVisible(shown);
}

void TMainForm::FilesChange()
{
    m_ui->StatusPanel1->setText(LoadStr(TProgramText::SSelected) + QLatin1Char(' ') +
                                QString::number(m_ui->Files->SelectedCount()));
}

void TMainForm::DirectoryChange()
{
    ShowTotal(static_cast<std::size_t>(m_ui->Files->Count()));
}

void TMainForm::ShowTotal(std::size_t count)
{
    m_ui->StatusPanel2->setText(LoadStr(TProgramText::STotal) + QLatin1Char(' ') +
                                QString::number(count));
}

void TMainForm::FilesKeyDown(QKeyEvent* event)
{
    int error = 0;
    {
        TDrawingLock lock(*this);
        error = m_ui->Files->RunKeyCommand(*event);
    }
    if (error != 0)
        ShowReadError(m_ui->Files->Folder(), error);
}

void TMainForm::DirectoryKeyDown(QKeyEvent* event)
{
    if (event->key() != Qt::Key_F5)
        return;
    int error = 0;
    {
        TDrawingLock lock(*this);
        error = m_ui->Directory->Reread();
    }
    m_plans->FolderChanged();
    if (error != 0)
        ShowReadError(m_ui->Directory->Folder(), error);
}

void TMainForm::ShowReadError(const std::string& folder, int error)
{
    ShowErrorBox(this, FolderErrorText(folder, error));
}

TRunInput TMainForm::ReadRunInput(QString& waiting) const
{
    TRunInput input;
    input.Folder = m_ui->Files->Folder();
    input.Names = m_ui->Files->SharedNames();
    input.Selected = m_ui->Files->SelectedFlags();
    input.Operation = m_ui->Notebook->currentIndex();
    input.Parameters = ReadParameters(*this);
    if (input.Operation == opTags)
        input.Tags =
            m_tags->ForTemplate(input.Parameters.TagsTemplate, input.Names, waiting, input.TagsIn);
    return input;
}

void TMainForm::Execute()
{
    // An access key may come in the run's first moments, before the window shows the run.
    if (m_run->Running() || m_ui->Files->Reading())
        return;
    TRunRequest request;
    QString waiting;
    request.Input = ReadRunInput(waiting);
    if (!waiting.isEmpty() || m_order->Pending()) {
        // The run starts once the files are read; Escape gives it up.
        SetExecuteWaiting(true);
        return;
    }
    request.Inodes = m_ui->Files->Model().Inodes();
    auto report = std::make_shared<TRunReport>(request.Input.Operation, request.Input.Names);
    request.Done = [report](TFileOutcome&& outcome) { report->Add(std::move(outcome)); };
    m_report = std::move(report);
    m_plans->DropPlanInMaking();
    m_runDisplay->Begin();
    m_run->Start(std::move(request), m_fileSystem);
}

void TMainForm::RunFinished(const TRunSummary& summary)
{
    if (const int error = m_run->JournalError(); error != 0) {
        // A run that Undo could not put back did not start: the window is given back as it
        // was, and says why.
        m_report.reset();
        m_runDisplay->RunOver();
        m_runDisplay->End();
        if (!m_closing)
            ShowErrorBox(this, m_undo->NotRecordedText(error));
        return;
    }
    m_summary = summary;
    m_runDisplay->RunOver();
    m_runEnding = true;
    // Whatever the run did, the list shows the folder as it is now. A big folder is read off the
    // event loop; the window stays as during the run until the list is back.
    m_ui->Files->RereadInBackground();
    if (m_closing)
        m_ui->Files->FinishReading();
}

void TMainForm::RunReread(int error)
{
    if (!std::exchange(m_runEnding, false))
        return;
    m_runDisplay->End();
    // The controls are given back as they were before the run: Undo now has this run.
    m_undo->Refresh();
    // After the re-read, which asks for a new plan that the report replaces.
    if (m_report)
        ShowReportOnceRead(m_report->Take(m_summary));
    m_report.reset();
    if (error != 0)
        ShowReadError(m_ui->Files->Folder(), error);
    const TRunInput& input = m_run->Request().Input;
    Q_EMIT Executed(input.Operation, input.Parameters);
}

void TMainForm::ShowReportOnceRead(TPlan report)
{
    // A reading of the files' tags still under way (the Tags page, or an order by date) ends in
    // a plan that would replace the report: it waits for that end.
    auto held = std::make_shared<TPlan>(std::move(report));
    m_reportAfterReading = [this, held] { m_plans->ShowReport(std::move(*held)); };
    if (!m_tags->Reading())
        std::exchange(m_reportAfterReading, {})();
}

void TMainForm::About()
{
    TAboutForm box(this);
    box.exec();
}

void TMainForm::HelpBtnClick()
{
    m_help->OpenFile(m_helpFile);
    m_help->show();
    m_help->raise();
    m_help->activateWindow();
}

void TMainForm::Exit()
{
    close();
}

} // namespace quavine
