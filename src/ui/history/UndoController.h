#pragma once

#include "engine/history/Journal.h"
#include "engine/history/Trash.h"
#include "engine/history/Undo.h"
#include "engine/run/Plan.h"
#include "ui/base/BusyCursor.h"
#include "ui/jobs/Jobs.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QWidget;

namespace quavine {

class TChangeRunner;

/// The run the Undo command offers, and how many of its changes an undo would try now.
struct TUndoOffer
{
    TJournalRecord Record;
    std::size_t Count = 0;
};

/// The history of runs as the window uses it: each run recorded ahead, the runs cut short found
/// at the start, and the Undo command.
class TUndoController final : public QObject
{
    Q_OBJECT

public:
    explicit TUndoController(QWidget& window, std::string journalFolder = TJournal::DefaultFolder(),
                             std::unique_ptr<TTrash> trash = nullptr);
    ~TUndoController() override;

    const TJournal& Journal() const { return m_journal; }

    /// Marks the runs cut short since the last start; the records that could not be read,
    /// set aside, as the text of an error box (empty when there were none).
    QString Recover();

    /// Where the history's folder cannot be trusted (another user owns it or a folder above it,
    /// or others may write in one), keeps no records for this session and gives the question
    /// whether to go on without Undo; empty when the folder can be trusted.
    QString CheckFolder();

    /// Why a run did not start: its record could not be written (`error`).
    QString NotRecordedText(int error) const;

    /// Undos go as runs do, on `runner`'s thread with its progress and Stop; without one the
    /// Undo command does nothing.
    void SetRunner(TChangeRunner& runner);

    /// The Undo command: the most recent run not undone, after a question; nothing while `busy`
    /// says a run goes on, or when there is nothing to undo. The history is read off the window's
    /// thread first, so the question comes after this returns; the undo goes on after it, and its
    /// end is told by Undone.
    void UndoLatest();

    /// The run the Undo command would undo now, read from the ends of the records alone; none
    /// when there is nothing to undo. What can be undone is decided here and nowhere else.
    std::optional<TUndoOffer> Undoable() const;
    /// Reads the history anew and tells the Undo button what it offers (Offer), before this
    /// returns: the window's start.
    void Refresh();
    /// The same off the window's thread: Offer comes once the history is read. A newer reading
    /// makes an older one's end stale.
    void RefreshInBackground();
    /// The Undo button's tip for `offer`, or for no run at all.
    static QString ToolTip(const std::optional<TUndoOffer>& offer);
    void SetBusy(std::function<bool()> busy) { m_busy = std::move(busy); }

    /// The question asked before `offer`'s run is undone.
    static QString Question(const TUndoOffer& offer, const QDateTime& now);
    /// What the last undo did, row by row, for the Preview; the report starts anew.
    TPlan TakeReport();

    /// Asks the question (a Yes/No box unless replaced); true to go on.
    std::function<bool(const QString&)> Ask;
    /// Tells what went wrong or what was kept (the error box unless replaced).
    std::function<void(const QString&)> Tell;
    /// Makes the file-system layer that an undo goes through, on the undo's thread (the POSIX
    /// layer unless replaced): the window's goes on listing folders meanwhile.
    std::function<std::unique_ptr<TFileSystem>()> MakeLayer;

Q_SIGNALS:
    /// An undo has begun on the runner's thread.
    void Started();
    /// Whether there is a run to undo, and the tip that names it.
    void Offer(bool undoable, const QString& toolTip);
    /// An undo has ended, or was refused as a whole; the folder it changed and the history should
    /// be read again and its report shown.
    void Undone();

private:
    struct TJob;

    QString BlockText(const TUndoResult& result, const TJournalRecord& record) const;
    void Offered(const std::optional<TUndoOffer>& offer);
    /// Asks the question of `offer`, and starts the undo on a yes.
    void AskAndUndo(TUndoOffer offer);
    void Finish();

    QWidget& m_window;
    std::function<bool()> m_busy;
    TJournal m_journal;
    // Shared with the undo under way, which may outlast this controller by a moment as the
    // window is taken down.
    std::shared_ptr<TTrash> m_trash;
    TChangeRunner* m_runner = nullptr;
    std::shared_ptr<TJob> m_job;
    TPlan m_report;
    // The readings of the history; only the newest one's end counts.
    TJobs m_readings{1};
    // The Undo command waits for the reading under way to ask its question.
    bool m_asking = false;
    std::optional<TBusyCursor> m_reading;
};

} // namespace quavine
