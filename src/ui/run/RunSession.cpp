#include "ui/run/RunSession.h"

#include "engine/fs/PosixFileSystem.h"
#include "ui/base/ErrorBox.h"
#include "ui/changes/ChangeRunner.h"
#include "ui/history/UndoController.h"
#include "ui/order/ListOrder.h"
#include "ui/run/RunDisplay.h"
#include "ui/tags/TagController.h"
#include "ui/widgets/FileListModel.h"
#include "ui/widgets/FileListView.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <utility>

namespace quavine {

TRunSession::TRunSession(TParts parts, std::function<TRunInput(QString&)> read)
    : QObject(&parts.Window), m_parts(parts), m_read(std::move(read))
{
    // Only while Execute waits: at any other time Escape is the run's or the controls' own.
    m_giveUpWaiting = new QShortcut(QKeySequence(Qt::Key_Escape), &m_parts.Window);
    m_giveUpWaiting->setEnabled(false);
    // The reading goes on for the Preview; only the run is given up.
    connect(m_giveUpWaiting, &QShortcut::activated, this, &TRunSession::GiveUpWaiting);

    // A new reading of the folder, whatever asked for it, makes a waiting run and a held report
    // out of date; the re-read of a run or an undo is its own.
    connect(&m_parts.Files, &TFileListView::FolderRead, this, [this] {
        if (m_stage == TRunStage::WaitingForTags || m_stage == TRunStage::Reporting) {
            m_held.reset();
            SetStage(TRunStage::Idle);
        }
    });
    connect(&m_parts.Tags, &TTagController::Ready, this, [this] {
        if (m_stage == TRunStage::WaitingForTags) {
            SetStage(TRunStage::Idle);
            Execute();
        }
    });
    // Queued: after every other hearer of the reading's end, the list's order and the plan it
    // asks for included.
    connect(
        &m_parts.Tags, &TTagController::Ready, this,
        [this] {
            if (m_stage == TRunStage::Reporting)
                HandOver();
        },
        Qt::QueuedConnection);

    connect(&m_parts.Runner, &TChangeRunner::Finished, this, &TRunSession::RunFinished);
    connect(&m_parts.Undo, &TUndoController::Started, this, &TRunSession::UndoStarted);
    connect(&m_parts.Undo, &TUndoController::Undone, this, &TRunSession::Undone);
    connect(&m_parts.Files, &TFileListView::RereadDone, this, &TRunSession::Reread);
    connect(&m_parts.Undo, &TUndoController::Offer, this, [this] {
        m_offerIn = true;
        if (m_stage == TRunStage::Rereading && m_listIn)
            ReadingsIn();
    });
}

TRunSession::~TRunSession() = default;

void TRunSession::SetStage(TRunStage stage)
{
    m_stage = stage;
    m_giveUpWaiting->setEnabled(stage == TRunStage::WaitingForTags);
}

void TRunSession::Execute()
{
    // An access key may come in the run's first moments, before the window shows the run; and
    // a run must never share the folder's layer with the list's reading thread.
    if (m_parts.Runner.Running() || m_parts.Files.Reading())
        return;
    TRunRequest request;
    QString waiting;
    request.Input = m_read(waiting);
    if (!waiting.isEmpty() || m_parts.Order.Pending()) {
        // The run starts once the files are read; Escape gives it up.
        SetStage(TRunStage::WaitingForTags);
        return;
    }
    // A report still held back is the last thing the window shows before the run.
    if (m_stage == TRunStage::Reporting)
        HandOver();
    request.Inodes = m_parts.Files.Model().Inodes();
    auto report = std::make_shared<TRunReport>(request.Input.Operation, request.Input.Names);
    request.Done = [report](TFileOutcome&& outcome) { report->Add(std::move(outcome)); };
    m_report = std::move(report);
    m_undoing = false;
    Q_EMIT RunStarting();
    m_parts.Display.Begin();
    SetStage(TRunStage::Running);
    m_parts.Runner.Start(std::move(request), m_parts.FileSystem);
}

void TRunSession::GiveUpWaiting()
{
    if (m_stage == TRunStage::WaitingForTags)
        SetStage(TRunStage::Idle);
}

void TRunSession::Close()
{
    m_closing = true;
    m_parts.Runner.StopAndWait();
}

void TRunSession::RunFinished(const TRunSummary& summary)
{
    if (const int error = m_parts.Runner.JournalError(); error != 0) {
        // A run that Undo could not put back did not start: the window is given back as it
        // was, and says why.
        m_report.reset();
        m_parts.Display.RunOver();
        m_parts.Display.End();
        SetStage(TRunStage::Idle);
        if (!m_closing)
            ShowErrorBox(&m_parts.Window, m_parts.Undo.NotRecordedText(error));
        return;
    }
    m_summary = summary;
    m_parts.Display.RunOver();
    StartRereading();
    // Whatever the run did, the list shows the folder as it is now. A big folder is read off the
    // event loop; the window stays as during the run until the list is back.
    m_parts.Files.RereadInBackground();
    if (m_closing)
        m_parts.Files.FinishReading();
}

void TRunSession::UndoStarted()
{
    if (m_stage == TRunStage::Reporting)
        HandOver();
    m_undoing = true;
    m_parts.Display.Begin();
    SetStage(TRunStage::Running);
}

void TRunSession::Undone()
{
    // The window is given back before the report takes the first panel.
    m_parts.Display.RunOver();
    m_parts.Display.End();
    StartRereading();
    // The window is back already: a report that waited for the history could come after a
    // change made meanwhile and take the place of its plan. Undo's button follows on its own.
    m_offerIn = true;
    m_parts.Files.Refresh();
}

void TRunSession::StartRereading()
{
    SetStage(TRunStage::Rereading);
    m_listIn = false;
    m_offerIn = false;
    m_listError = 0;
    // The window closing takes in the run's end before it goes on.
    if (m_closing)
        m_parts.Undo.Refresh();
    else
        m_parts.Undo.RefreshInBackground();
}

void TRunSession::Reread(int error)
{
    if (m_stage != TRunStage::Rereading || m_listIn) {
        // F5's own re-read.
        if (error != 0)
            Q_EMIT ReadFailed(m_parts.Files.Folder(), error);
        return;
    }
    m_listIn = true;
    m_listError = error;
    if (m_offerIn)
        ReadingsIn();
}

void TRunSession::ReadingsIn()
{
    SetStage(TRunStage::Idle);
    const int error = m_listError;
    if (m_undoing) {
        // After the re-read, which asks for a new plan that the report replaces.
        Report(m_parts.Undo.TakeReport());
        if (error != 0)
            Q_EMIT ReadFailed(m_parts.Files.Folder(), error);
        return;
    }
    // The controls are given back as they were before the run, and Undo now has this run.
    m_parts.Display.End();
    const TRunInput& input = m_parts.Runner.Request().Input;
    if (const std::shared_ptr<TRunReport> report = std::exchange(m_report, nullptr))
        Report(report->Take(m_summary));
    if (error != 0)
        Q_EMIT ReadFailed(m_parts.Files.Folder(), error);
    Q_EMIT Executed(input);
}

void TRunSession::Report(TPlan report)
{
    // A reading of the files' tags still under way (the Tags page, or an order by date) ends in
    // a plan that would replace the report: it waits for that end.
    m_held = std::make_shared<TPlan>(std::move(report));
    SetStage(TRunStage::Reporting);
    if (!m_parts.Tags.Reading())
        HandOver();
}

void TRunSession::HandOver()
{
    SetStage(TRunStage::Idle);
    if (const std::shared_ptr<TPlan> report = std::exchange(m_held, nullptr))
        Q_EMIT ReportReady(report);
}

} // namespace quavine
