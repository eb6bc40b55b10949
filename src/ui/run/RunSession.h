#pragma once

#include "engine/outcome/Plan.h"
#include "engine/outcome/RunReport.h"
#include "engine/run/Executor.h"
#include "engine/run/RunInput.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QShortcut;
class QWidget;

namespace quavine {

class TFileListView;
class TListOrder;
class TPosixFileSystem;
class TChangeRunner;
class TRunDisplay;
class TTagController;
class TUndoController;

/// Where a run or an undo stands, from Execute (or the undo's question) to its report.
enum class TRunStage
{
    Idle,
    /// Execute was pressed while the files were still being read: the run starts once they are
    /// in, unless Escape, taken only then, gives it up.
    WaitingForTags,
    /// The run's or the undo's thread goes on.
    Running,
    /// The list reads the folder anew, to show what the run or the undo left; after a run, the
    /// history is read for what Undo offers now as well, before the window is given back.
    Rereading,
    /// The report waits for the reading of the files' tags that the re-read asked for: the plan
    /// made once they are in would replace it.
    Reporting,
};

/// A run's and an undo's way from start to report: it waits for the files to be read, starts the
/// run, gives the window back once the list shows what the run left, and hands the report over
/// once nothing would replace it. The window only builds it and shows what it hands over.
class TRunSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRunSession)

public:
    /// The parts of the window a run goes through; each must outlive the session.
    struct TParts
    {
        QWidget& Window;
        TFileListView& Files;
        const TPosixFileSystem& FileSystem;
        TTagController& Tags;
        TListOrder& Order;
        TChangeRunner& Runner;
        TRunDisplay& Display;
        TUndoController& Undo;
    };

    /// `read` gives what a run works on as the window shows it now, and why the files are not
    /// ready for it yet (empty when they are).
    TRunSession(TParts parts, std::function<TRunInput(QString& waiting)> read);
    ~TRunSession() override;

    TRunStage Stage() const { return m_stage; }
    /// Execute: starts a run of what the window shows, now or once the files are read.
    void Execute();
    /// A run waiting for the files to be read no longer does: the page it was for went.
    void GiveUpWaiting();
    /// The window closes: a run still going ends after the file in hand, and its end, the re-read
    /// and the report included, is taken in before this returns.
    void Close();

Q_SIGNALS:
    /// A run is about to start: a plan still in the making would only take its processor time.
    void RunStarting();
    /// What a run or an undo did, to be shown until the next change.
    void ReportReady(const std::shared_ptr<quavine::TPlan>& report);
    /// A run has ended and its report is handed over, with the input it read.
    void Executed(const quavine::TRunInput& input);
    /// A re-read after a run, an undo or F5 could not read the folder.
    void ReadFailed(const std::string& folder, int error);

private:
    void SetStage(TRunStage stage);
    void RunFinished(const TRunSummary& summary);
    void UndoStarted();
    void Undone();
    void StartRereading();
    void Reread(int error);
    /// Both readings after a run or an undo are in.
    void ReadingsIn();
    /// Hands `report` over now, or once the reading of the files' tags is in.
    void Report(TPlan report);
    void HandOver();

    TParts m_parts;
    std::function<TRunInput(QString&)> m_read;
    TRunStage m_stage = TRunStage::Idle;
    // Whether what goes on, or last went on, is an undo rather than a run.
    bool m_undoing = false;
    bool m_closing = false;
    // Of the readings after a run or an undo: which are in, and the list's errno.
    bool m_listIn = false;
    bool m_offerIn = false;
    int m_listError = 0;
    QShortcut* m_giveUpWaiting = nullptr;
    // What the run going on reports, fed on the run's thread.
    std::shared_ptr<TRunReport> m_report;
    TRunSummary m_summary;
    // The report held back while Reporting.
    std::shared_ptr<TPlan> m_held;
};

} // namespace quavine
