/*
 * Turns the outcome of an undo into English text, for one row or for the whole report. A kept
 * row's text is built from its reason, and the two failure reasons also draw on the error number,
 * trying this file's own wording before the general ErrorWords. Nothing here keeps state between
 * calls except a constant locale.
 */
#include "ui/history/UndoTexts.h"

#include "ui/base/VisibleText.h"

#include <QLocale>
#include <cerrno>
#include <cstring>

namespace quavine {
namespace {

const QString Dot = QStringLiteral(" \u00b7 ");

QString Count(std::size_t n)
{
    // Fixed to US English so that the digits are grouped to match the English text whatever the
    // user's locale: 1000 gives "1,000".
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(static_cast<qulonglong>(n));
}

} // namespace

QString RefusalWords(int error)
{
    switch (error) {
    case EACCES:
        return QStringLiteral("you may not write in this folder");
    case EPERM:
        return QStringLiteral("another user's file, which only its owner may rename in this "
                              "folder");
    case EROFS:
        return QStringLiteral("the file system is read-only");
    default:
        return {};
    }
}

QString UndoReasonText(TUndoReason reason, int error)
{
    // Empty for an error without wording of its own; the failure cases below then fall back to
    // ErrorWords.
    const QString words = RefusalWords(error);
    switch (reason) {
    case TUndoReason::urNone:
        return {};
    case TUndoReason::urMissing:
        return QStringLiteral("no file has the name the run gave any more");
    case TUndoReason::urReplaced:
        return QStringLiteral("another file now has the name the run gave");
    case TUndoReason::urChanged:
        return QStringLiteral("the copy was changed after the run");
    case TUndoReason::urOccupied:
        return QStringLiteral("another file has the name it would go back to");
    case TUndoReason::urInTrash:
        return QStringLiteral("it is in the trash; restore it from there");
    case TUndoReason::urFailed:
        return words.isEmpty() ? ErrorWords(error) : words;
    case TUndoReason::urTrashFailed:
        // The trash's answer where it found no trash folder it could trust with the copy.
        if (error == ENOTSUP)
            return QStringLiteral("no trash of yours on this drive");
        return QStringLiteral("it cannot be moved to the trash: %1")
            .arg(words.isEmpty() ? ErrorWords(error) : words);
    case TUndoReason::urUnproven:
        return QStringLiteral("cannot tell whether this is the file the run made");
    }
    // Reached only by a value outside the cases above.
    return {};
}

QString UndoSummaryText(const TPlan& report)
{
    if (report.RefusedAsWhole)
        return QStringLiteral("Nothing undone");
    const std::size_t done = report.Renamed + report.Copied;
    // A stopped undo leaves out the total: 40 done and 3 refused give "Undone 40 · 3 kept ·
    // stopped".
    QString text = QStringLiteral("Undone ") + Count(done) +
                   (report.Stopped ? QString() : QStringLiteral(" of ") + Count(report.Total())) +
                   Dot + Count(report.Refused) + QStringLiteral(" kept");
    if (report.Stopped)
        text += Dot + QStringLiteral("stopped");
    return text;
}

QString UndoOutcomeText(const TPlanRow& row)
{
    // Tested before the action, since a kept row may still carry paTrash and would otherwise read
    // as moved to the trash.
    if (row.Kept != TUndoReason::urNone)
        return QStringLiteral("kept: ") + UndoReasonText(row.Kept, row.Error);
    return row.Action == TPlanAction::paTrash ? QStringLiteral("moved to the trash")
                                              : QStringLiteral("put back");
}

} // namespace quavine
