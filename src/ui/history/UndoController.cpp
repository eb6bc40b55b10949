/*
 * Finds the latest run that can be undone, offers it, asks the user and has it undone on the
 * change runner's thread. UndoLatest starts a background reading of the journal; its result goes
 * out as an Offer and, if a question is due, on to AskAndUndo. That hands the runner a job whose
 * results are shared through TJob, and Finish picks them up when the runner reports the end.
 * SetRunner must have been called before an undo can start. The remaining methods word the
 * journal's state and refusals for the user.
 */
#include "ui/history/UndoController.h"

#include "engine/fs/PosixFileSystem.h"
#include "engine/history/DesktopTrash.h"
#include "engine/history/UndoRows.h"
#include "ui/base/ApplicationTitle.h"
#include "ui/base/BusyCursor.h"
#include "ui/base/ErrorBox.h"
#include "ui/base/VisibleText.h"
#include "ui/changes/ChangeRunner.h"

#include <QAbstractSpinBox>
#include <QFile>
#include <QKeySequence>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace quavine {

/// An undo under way: what its thread fills in, read by the window's once it has ended.
struct TUndoController::TJob
{
    // Filled before the job starts; the thread reads only its Id, and Finish uses it to word a
    // refusal.
    TJournalRecord Record;
    // Grows by one outcome at a time as the undo goes on, and becomes the report in Finish.
    TUndoRows Rows;
    TUndoResult Result;
};

namespace {

// Counts and month names stay English like the sentences around them, whatever the system's
// locale: 1234 reads "1,234".
QLocale English()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// A spin box is tested for itself, since the line edit inside it passes the focus on to it. A null
// widget, when nothing has the focus, gives false.
bool IsTextField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QTextEdit*>(widget) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(widget) != nullptr;
}

} // namespace

// A null `trash` selects the desktop's own.
TUndoController::TUndoController(QWidget& window, std::string journalFolder,
                                 std::unique_ptr<TTrash> trash)
    : QObject(&window), m_window(window), m_journal(std::move(journalFolder)),
      m_trash(trash ? std::move(trash) : std::make_unique<TDesktopTrash>())
{
    // Yes is the default button; every answer other than Yes, closing the box included, counts as
    // a refusal.
    Ask = [this](const QString& question) {
        return QMessageBox::question(&m_window, ApplicationTitle(), question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes) == QMessageBox::Yes;
    };
    Tell = [this](const QString& message) { ShowErrorBox(&m_window, message); };
    MakeLayer = [] { return std::make_unique<TPosixFileSystem>(); };

    // Ctrl+Z belongs to a text field while one has the focus.
    auto* key = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z), &m_window);
    connect(key, &QShortcut::activated, this, [this] {
        if (!IsTextField(m_window.focusWidget()))
            UndoLatest();
    });
}

TUndoController::~TUndoController() = default;

// Gives the message to show, or an empty text when no record was damaged: one line on the folder,
// then one for each entry the journal reports.
QString TUndoController::Recover()
{
    const std::vector<std::string> damaged = m_journal.Recover();
    if (damaged.empty())
        return {};
    QStringList lines{QStringLiteral("Some records of the run history in %1 cannot be read and "
                                     "were set aside; the others can still be undone:")
                          .arg(VisibleName(m_journal.Folder()))};
    for (const std::string& line : damaged)
        lines << VisibleName(line);
    return lines.join(u'\n');
}

// An empty text means that the folder can be used. Otherwise the journal has already been told to
// keep no records when the question is returned, so the answer decides only whether to go on
// without Undo.
QString TUndoController::CheckFolder()
{
    const TFolderTrust trust = m_journal.Trust();
    if (trust.Distrust == TDistrust::dtNone)
        return {};
    // Its records could have been written by whoever can write there, and an undo would do
    // what they say to the user's files.
    m_journal.KeepNoRecords();
    const QString folder = VisibleName(trust.Path);
    const QString why =
        trust.Distrust == TDistrust::dtOwner
            ? QStringLiteral("%1 belongs to another user (%2)").arg(folder).arg(trust.Owner)
            : QStringLiteral("other users may write in %1").arg(folder);
    return QStringLiteral("Quavine does not use its run history in %1: %2.\n\nGo on without Undo "
                          "for this session?")
        .arg(VisibleName(m_journal.Folder()), why);
}

QString TUndoController::NotRecordedText(int error) const
{
    return QStringLiteral("The run was not started: it cannot be recorded for Undo in %1: %2")
        .arg(VisibleName(m_journal.Folder()), ErrorWords(error));
}

// `now` is passed in, so the wording depends on nothing but the arguments.
QString TUndoController::Question(const TUndoOffer& offer, const QDateTime& now)
{
    const TJournalRecord& record = offer.Record;
    const QLocale english = English();
    const QDateTime made = QDateTime::fromSecsSinceEpoch(record.Header.Time);
    const QString time = made.toString(QStringLiteral("HH:mm"));
    QString when;
    // Calendar days are compared, not hours: a run made at 23:50 is "yesterday" at 00:05, fifteen
    // minutes later. A date ahead of `now`, as after the clock was set back, falls through to the
    // full date.
    if (made.date() == now.date())
        when = QStringLiteral("today at %1").arg(time);
    else if (made.date() == now.date().addDays(-1))
        when = QStringLiteral("yesterday at %1").arg(time);
    else
        when = QStringLiteral("on %1 at %2")
                   .arg(english.toString(made.date(), QStringLiteral("d MMMM yyyy")), time);
    const bool cutShort = record.State != TRecordState::rsClosed;
    const std::size_t count = offer.Count;
    // All the texts go in with one call of arg, so that a "%1" within a folder's name is not taken
    // for a place to fill.
    QString question = QStringLiteral("Undo %1 of %2 %3 in %4%5, made %6?")
                           .arg(QString::fromLatin1(OperationName(record.Header.Operation)),
                                english.toString(static_cast<qulonglong>(count)),
                                count == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                                VisibleName(record.Header.Folder),
                                cutShort ? QStringLiteral(", cut short") : QString(), when);
    if (cutShort)
        question += QStringLiteral("\n\nThe run was cut short; what it did beyond its record is "
                                   "found by looking at the folder.");
    return question;
}

// Leaves an empty plan behind, so a report is handed out once; a second call before the next undo
// gets nothing.
TPlan TUndoController::TakeReport()
{
    return std::exchange(m_report, TPlan());
}

QString TUndoController::BlockText(const TUndoResult& result, const TJournalRecord& record) const
{
    const QString folder = VisibleName(record.Header.Folder);
    // There is no default label, so a compiler that checks switches over enumerations can point
    // out a reason added without its text.
    switch (BlockOf(result)) {
    case TUndoBlock::ubNone:
        return {};
    case TUndoBlock::ubGone:
        return QStringLiteral("The record of that run can no longer be read.");
    case TUndoBlock::ubDamaged:
        return QStringLiteral("Nothing was undone: the record of that run is damaged (%1) and "
                              "was set aside in %2.")
            .arg(VisibleName(result.Reason().Problem), VisibleName(m_journal.Folder()));
    case TUndoBlock::ubBusy:
        return QStringLiteral("That run is still going.");
    case TUndoBlock::ubUndone:
        return QStringLiteral("That run has already been undone.");
    case TUndoBlock::ubFolderGone:
        return QStringLiteral("Cannot undo: the folder %1 cannot be reached: %2")
            .arg(folder, ErrorWords(result.Error()));
    case TUndoBlock::ubFolderChanged:
        return QStringLiteral("Cannot undo: %1 is no longer the folder that the run changed.")
            .arg(folder);
    case TUndoBlock::ubFolderBusy:
        return QStringLiteral("Nothing was undone: another Quavine window is running on %1. "
                              "Undo again once it has ended.")
            .arg(folder);
    case TUndoBlock::ubRemounted:
        return QStringLiteral("Cannot undo: %1 was mounted again, and the files the run left "
                              "there are no longer as it left them.")
            .arg(folder);
    case TUndoBlock::ubJournal:
        return QStringLiteral("Nothing was undone: the undo cannot be recorded in %1: %2")
            .arg(VisibleName(m_journal.Folder()), ErrorWords(result.Error()));
    }
    return {};
}

namespace {

// Uses nothing of the controller, so that a background reading can call it on its own copy of the
// journal.
std::optional<TUndoOffer> OfferOf(const TJournal& journal)
{
    // The history reads a closed record by its head and its last line, however long it is, and
    // what earlier undos of the run left is told by theirs.
    const std::vector<TJournalRecord> history = journal.History();
    std::optional<TJournalRecord> record = LatestUndoable(history);
    if (!record)
        return std::nullopt;
    // Counted before the record is moved: within the braces, which are evaluated left to right,
    // the count would read a record already moved from.
    const std::size_t count = LeftToUndo(*record, history);
    return TUndoOffer{std::move(*record), count};
}

} // namespace

// Reads the history on the calling thread, which waits for it, as Refresh does too;
// RefreshInBackground is the way that does not wait.
std::optional<TUndoOffer> TUndoController::Undoable() const
{
    return OfferOf(m_journal);
}

// Without an offer the text is "Undo (Ctrl+Z)". With one it names the operation, count and folder
// as the question does, but not the time, since "today" could become wrong while the tip stands.
QString TUndoController::ToolTip(const std::optional<TUndoOffer>& offer)
{
    const QString key = QStringLiteral(" (Ctrl+Z)");
    if (!offer)
        return QStringLiteral("Undo") + key;
    const TJournalRecord& record = offer->Record;
    const std::size_t count = offer->Count;
    return QStringLiteral("Undo %1 of %2 %3 in %4%5")
               .arg(QString::fromLatin1(OperationName(record.Header.Operation)),
                    English().toString(static_cast<qulonglong>(count)),
                    count == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                    VisibleName(record.Header.Folder),
                    record.State != TRecordState::rsClosed ? QStringLiteral(", cut short")
                                                           : QString()) +
           key;
}

void TUndoController::Refresh()
{
    Offered(Undoable());
}

void TUndoController::RefreshInBackground()
{
    // The reading works on a copy of the journal and touches no member; the function after it
    // receives the offer together with the generation of its reading.
    m_readings.Start<std::optional<TUndoOffer>>(
        [journal = m_journal](std::stop_token, TProgress&) { return OfferOf(journal); },
        [this](std::uint64_t generation, std::optional<TUndoOffer> offer) {
            // When two readings overlap, only the later one counts. Returning here leaves m_asking
            // set, so a question that is due is still asked when the newer result comes.
            if (generation != m_readings.Generation())
                return; // a newer reading is on its way
            Offered(offer);
            // Ended before the question is asked, so that it does not last while the box is open.
            m_reading.reset();
            // Whether anything was undone meanwhile by another instance, the question is asked
            // of what the history holds now, and the button says the same.
            if (std::exchange(m_asking, false) && offer && !(m_busy && m_busy()))
                AskAndUndo(std::move(*offer));
        });
}

// Both kinds of reading end here, so the enabled state and the tool tip always come from the same
// offer.
void TUndoController::Offered(const std::optional<TUndoOffer>& offer)
{
    Q_EMIT Offer(offer.has_value(), ToolTip(offer));
}

void TUndoController::UndoLatest()
{
    // An unset m_busy counts as not busy. While m_asking is set, a further Ctrl+Z is ignored
    // rather than starting a second reading.
    if ((m_busy && m_busy()) || m_asking)
        return;
    // Tells the end of the reading that the user asked for an undo; a plain refresh leaves it
    // unset and so only updates the offer. It is cleared there even if nothing can be undone.
    m_asking = true;
    m_reading.emplace();
    RefreshInBackground();
}

// The offer is taken by value because its record moves into the job once the question has been
// worded from it.
void TUndoController::AskAndUndo(TUndoOffer offer)
{
    if (!Ask(Question(offer, QDateTime::currentDateTime())))
        return;

    // Held by both the thread and m_job. The thread writes Rows and Result, and the window's side
    // reads them only in Finish, so they need no lock.
    auto job = std::make_shared<TJob>();
    job->Record = std::move(offer.Record);
    // Journal, trash and layer maker are copied in; the work must not reach for members of the
    // controller, which belong to the window's thread.
    const auto undo = [job, journal = m_journal, trash = m_trash,
                       makeLayer = MakeLayer](std::stop_token stop, TProgress& progress) {
        // Made on the working thread for this one undo, and gone with it.
        const std::unique_ptr<TFileSystem> layer = makeLayer();
        std::uint64_t total = 0;
        std::uint64_t ended = 0;
        bool planned = false;
        // The hooks refer to locals of this call and are valid only while Undo runs.
        TUndoHooks hooks;
        hooks.Planned = [&](std::size_t steps) {
            planned = true;
            total = steps;
            progress.Total.store(total, std::memory_order_relaxed);
        };
        // If planning keeps two files and then announces five steps, the two become rows only, and
        // the five outcomes that follow take Done from 1 to 5.
        hooks.Outcome = [&](const TUndoOutcome& outcome) {
            job->Rows.Add(outcome);
            // What the planning kept comes first and is not part of the count.
            if (planned)
                progress.Done.store(++ended, std::memory_order_relaxed);
        };
        hooks.Stop = std::move(stop);
        // Only std::bad_alloc is turned into a result; any other exception leaves this function.
        try {
            job->Result = Undo(journal, job->Record.Id, *layer, *trash, hooks);
        } catch (const std::bad_alloc&) {
            // Out of memory: what was done so far is in the undo's record, left open to be found
            // interrupted; the box says why the rest was not.
            job->Result = Failed(ENOMEM, TUndoRefusal{TUndoBlock::ubJournal, {}});
        }
    };
    // With no runner, or one that refuses, the job is dropped and Started is not sent.
    if (m_runner == nullptr || !m_runner->StartUndo(undo))
        return;
    // Finish must come after this line: with m_job still null it would pass over the end of this
    // undo.
    m_job = std::move(job);
    Q_EMIT Started();
}

// The runner is kept by address and not owned, so it must live as long as undos can be started.
void TUndoController::SetRunner(TChangeRunner& runner)
{
    m_runner = &runner;
    connect(&runner, &TChangeRunner::JobFinished, this, &TUndoController::Finish);
}

void TUndoController::Finish()
{
    // Taking the job out makes a repeated signal harmless; a null one means that no undo started
    // here is waiting to be finished.
    const std::shared_ptr<TJob> job = std::exchange(m_job, nullptr);
    if (job == nullptr)
        return;
    const TUndoResult& result = job->Result;
    // Stored before Undone is sent, so that a receiver can call TakeReport at once. The local
    // `job` keeps the result and record alive for the message, even if a receiver starts another
    // undo.
    m_report = job->Rows.Take(result);
    Q_EMIT Undone();
    // What was kept is listed in the Preview with its reason and counted in the status bar; a
    // box is for an undo that did not happen at all.
    if (!result)
        Tell(BlockText(result, job->Record));
}

} // namespace quavine
