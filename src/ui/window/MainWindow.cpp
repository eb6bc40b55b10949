#include "ui/window/MainWindow.h"

#include "engine/names/FileExt.h"
#include "engine/outcome/RunReport.h"
#include "engine/run/Executor.h"
#include "engine/run/Plan.h"
#include "engine/tags/ConfinedTagReader.h"
#include "settings/SettingsStore.h"
#include "ui/base/ApplicationTitle.h"
#include "ui/base/Constants.h"
#include "ui/base/DesignScale.h"
#include "ui/base/ErrorBox.h"
#include "ui/base/Pictures.h"
#include "ui/changes/ChangeRunner.h"
#include "ui/help/About.h"
#include "ui/help/HelpWindow.h"
#include "ui/history/UndoController.h"
#include "ui/order/ListOrder.h"
#include "ui/preview/PlanController.h"
#include "ui/preview/PreviewWindow.h"
#include "ui/run/RunDisplay.h"
#include "ui/run/RunSession.h"
#include "ui/tags/TagController.h"
#include "ui/widgets/BlankMarks.h"
#include "ui/widgets/FileListModel.h"
#include "ui/widgets/FilePanel.h"
#include "ui/widgets/FocusMark.h"
#include "ui/widgets/NamePartChoice.h"
#include "ui/widgets/ParameterFields.h"
#include "ui/widgets/TagFieldsMenu.h"
#include "ui/window/AccessKeys.h"
#include "ui/window/StatusPanels.h"
#include "ui/window/ToolBarNames.h"
#include "ui_MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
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
    m_panels = new TStatusPanels(*m_ui->StatusBar, *m_ui->StatusPanel0, *m_ui->StatusPanel1,
                                 *m_ui->StatusPanel2);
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

    // A blank at either end of these texts goes into every new name, yet cannot be seen.
    for (QLineEdit* field : {m_ui->InsertString, m_ui->ChangeString, m_ui->RenameName,
                             m_ui->RenameSeparator, m_ui->ReplaceFind, m_ui->ReplaceWith})
        new TBlankMarks(*field);

    // The Remove page.
    connect(m_ui->RemoveStartFrom, &TRadioGroup::Clicked, this, &TMainForm::RemoveStartFromClick);

    // The toolbar; Alt with an access key is each button's own mnemonic.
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
    connect(m_ui->Files, &TFileListView::Changed, m_panels,
            [this] { m_panels->ShowSelected(m_ui->Files->SelectedCount()); });
    const auto total = [this] {
        m_panels->ShowTotal(static_cast<std::size_t>(m_ui->Files->Count()));
    };
    connect(m_ui->Files, &TFileListView::FolderRead, m_panels, total);
    connect(m_ui->Directory, &TFolderList::Changed, m_panels, total);
    connect(m_ui->Files, &TFileListView::ReadingProgress, m_panels, &TStatusPanels::ShowTotal);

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
    connect(m_ui->Files, &TFileListView::FolderRead, m_tags,
            [this] { m_tags->FolderChanged(m_ui->Files->Folder(), m_ui->Files->SharedNames()); });
    // After the controller hears of a reading and before Execute does of its end, so that a
    // waiting run numbers the files in the order they are then shown in.
    m_order = new TListOrder(*m_ui->Files, *m_tags, this);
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
    // The first panel follows the reading of the files; the plan comes once they are in.
    connect(m_tags, &TTagController::Progress, m_plans, &TPlanController::Changed);
    connect(m_tags, &TTagController::Ready, m_plans, &TPlanController::Changed);
    // What the user just did is told in front of the plan until the selection changes again.
    connect(m_ui->Files, &TFileListView::Changed, m_panels, &TStatusPanels::DropNotice);
    connect(m_plans, &TPlanController::PlanShown, this, [this] {
        // During a run the panel shows its progress.
        if (m_run == nullptr || !m_run->Running())
            m_panels->ShowLine(m_plans->Summary());
    });

    m_preview = new TPreviewWindow(*m_plans, this);
    // The status bar is where a run tells its progress and its report.
    m_preview->KeepClear({m_ui->ToolBar, m_ui->Notebook, m_ui->StatusBar});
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
}

void TMainForm::ConnectRun()
{
    m_run = new TChangeRunner(m_undo->Journal(), this);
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
    m_session = new TRunSession(
        {*this, *m_ui->Files, m_fileSystem, *m_tags, *m_order, *m_run, *m_runDisplay, *m_undo},
        [this](QString& waiting) { return ReadRunInput(waiting); });
    connect(m_session, &TRunSession::RunStarting, m_plans, &TPlanController::DropPlanInMaking);
    connect(
        m_session, &TRunSession::ReportReady, m_plans,
        [this](const std::shared_ptr<TPlan>& report) { m_plans->ShowReport(std::move(*report)); });
    connect(m_session, &TRunSession::ReadFailed, this, &TMainForm::ShowReadError);
    connect(m_session, &TRunSession::Executed, this,
            [this](const TRunInput& input) { Q_EMIT Executed(input.Operation, input.Parameters); });
    connect(m_ui->ExecuteBtn, &QToolButton::clicked, m_session, &TRunSession::Execute);
    connect(m_ui->Notebook, &QStackedWidget::currentChanged, m_session,
            &TRunSession::GiveUpWaiting);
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
    m_session->Close();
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
