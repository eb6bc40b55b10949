/*
 * Puts a plan, or the report of a run or an undo, into the English sentences the window shows. The
 * count lines build on one another: CountLine gives the bare counts, SummaryText adds a note on
 * names the pattern was too costly for, and CountsText adds how many rows are listed when the plan
 * was cut short. OutcomeText words a single row and asks ReasonText only when that row is refused.
 * Undo reports branch off to the undo texts before any plan wording is chosen. The two error texts
 * turn an offset in a typed text into a position the user can count to.
 */
#include "ui/preview/PlanTexts.h"

#include "engine/fs/FolderRules.h"
#include "engine/names/Template.h"
#include "engine/names/Utf8.h"
#include "ui/base/VisibleText.h"
#include "ui/history/UndoTexts.h"

#include <QLocale>
#include <cerrno>
#include <cstring>

namespace quavine {
namespace {

const QString Dot = QStringLiteral(" \u00b7 ");

// With atLeast a plus sign marks the number as a lower bound: 1000 gives "1,000", or "1,000+" when
// the plan was cut short.
QString Count(std::size_t n, bool atLeast = false)
{
    // Grouped as the program's English texts are, whatever the system's language.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(static_cast<qulonglong>(n)) +
           (atLeast ? QStringLiteral("+") : QString());
}

/// Why a new name cannot be given, told by what it holds, where the refusal says only that it is
/// not allowed: a transliteration may write "/" ("½" gives " 1/2").
QString NotAllowedText(const std::string& name)
{
    if (name.empty())
        return QStringLiteral("the new name is empty");
    if (name.find('/') != std::string::npos)
        return QStringLiteral("a name cannot hold \"/\"");
    return QStringLiteral("the name is not allowed");
}

// Reasons the plan itself finds have their words in the switch; prNone and prSystem leave it and
// are told by the row's error number instead.
QString ReasonText(const TPlanRow& row)
{
    // A real run gives the system's EINVAL for a name the plan finds not allowed.
    if (row.Reason == TPlanReason::prSystem && row.Error == EINVAL &&
        (row.NewName.empty() || row.NewName.find('/') != std::string::npos))
        return NotAllowedText(row.NewName);
    // There is no default, so a compiler that checks enum switches can point at a reason added
    // without words; until then it would be worded by its error number.
    switch (row.Reason) {
    case TPlanReason::prFileExists:
        return QStringLiteral("a file of that name exists");
    case TPlanReason::prFolderExists:
        return QStringLiteral("a folder of that name exists");
    case TPlanReason::prTakenByRun:
        return QStringLiteral("an earlier file of this run takes that name");
    case TPlanReason::prNotAllowed:
        return NotAllowedText(row.NewName);
    case TPlanReason::prTooLong:
        return QStringLiteral("the name is too long for this file system");
    case TPlanReason::prOtherCase:
        return QStringLiteral("a file of that name exists in another letter case");
    // The character is looked up in the new name at the row's own position, so both must come from
    // the same row.
    case TPlanReason::prCharacter:
        return QStringLiteral("the file system of this folder does not allow '%1' in names")
            .arg(VisibleName(RefusedCharacter(row.NewName, row.At)));
    case TPlanReason::prNotUtf8:
        return QStringLiteral("the file system of this folder does not take names that are not "
                              "UTF-8");
    case TPlanReason::prTrailing:
        return QStringLiteral("the file system of this folder does not take a name that ends in "
                              "a dot or a blank");
    case TPlanReason::prReserved:
        return QStringLiteral("the file system of this folder keeps that name for a device");
    // Worded through the error number the system gives for the same refusal, as are prNoWrite and
    // prNotYours below; row.Error plays no part in these three.
    case TPlanReason::prReadOnly:
        return RefusalWords(EROFS);
    case TPlanReason::prNotRegular:
        return QStringLiteral("not a regular file");
    case TPlanReason::prGone:
        return QStringLiteral("the file is gone");
    case TPlanReason::prTooCostly:
        return QStringLiteral("the pattern is too costly for this name");
    case TPlanReason::prReplaced:
        return QStringLiteral("another file took its name since the folder was read");
    case TPlanReason::prNoWrite:
        return RefusalWords(EACCES);
    case TPlanReason::prNotYours:
        return RefusalWords(EPERM);
    case TPlanReason::prNone:
    case TPlanReason::prSystem:
        break;
    }
    // Tag refusals share the error field with system errors, so they are tried first; an empty
    // answer passes the number on to the general words.
    if (const std::string tags = TagRefusalText(row.Error); !tags.empty())
        return QString::fromStdString(tags);
    return ErrorWords(row.Error);
}

} // namespace

static QString CountLine(const TPlan& plan)
{
    if (plan.Kind == TPlanKind::pkUndoReport)
        return UndoSummaryText(plan);
    const bool copies = plan.Copies;
    // With 7 renamed, 2 unchanged and 1 refused this reads "Renamed 7 of 8 · 2 unchanged · 1
    // refused"; stopped at the same counts, it reads "Renamed 7 · 2 unchanged · 1 refused ·
    // stopped".
    if (plan.Kind == TPlanKind::pkRunReport) {
        if (plan.RefusedAsWhole)
            return copies ? QStringLiteral("Nothing copied: one name for several files")
                          : QStringLiteral("Nothing renamed");
        // A file given its own name again was not renamed: it is counted apart, as in the plan.
        const std::size_t done = plan.Renamed + plan.Copied;
        // A stopped run never told the files it did not reach, so it has no "of" to give.
        QString text =
            (copies ? QStringLiteral("Copied ") : QStringLiteral("Renamed ")) + Count(done) +
            (plan.Stopped ? QString() : QStringLiteral(" of ") + Count(done + plan.Refused));
        if (plan.Unchanged > 0)
            text += Dot + Count(plan.Unchanged) + QStringLiteral(" unchanged");
        text += Dot + Count(plan.Refused) + QStringLiteral(" refused");
        if (plan.Stopped)
            text += Dot + QStringLiteral("stopped");
        return text;
    }
    if (plan.RefusedAsWhole)
        return QStringLiteral("Refused: one name for several files");
    // A truncated plan gives its counts as lower bounds, zero included: "1,000+ to rename · 0+
    // refused".
    const bool more = plan.Truncated;
    QString text;
    if (copies) {
        // The singular needs an exact 1: a truncated count of 1 reads "1+ copies".
        text = Count(plan.Copied, more) +
               (plan.Copied == 1 && !more ? QStringLiteral(" copy") : QStringLiteral(" copies"));
    } else {
        text = Count(plan.Renamed, more) + QStringLiteral(" to rename");
        // Unchanged files are mentioned only when there are some, while the refused count is given
        // even at 0.
        if (plan.Unchanged > 0)
            text += Dot + Count(plan.Unchanged, more) + QStringLiteral(" unchanged");
    }
    return text + Dot + Count(plan.Refused, more) + QStringLiteral(" refused");
}

QString SummaryText(const TPlan& plan)
{
    QString text = CountLine(plan);
    // Said in so many words, or the user would look for the fault in the names.
    if (plan.TooCostly > 0 && plan.Kind != TPlanKind::pkUndoReport)
        text += Dot + QStringLiteral("the pattern is too costly for ") + Count(plan.TooCostly) +
                (plan.TooCostly == 1 ? QStringLiteral(" name") : QStringLiteral(" names"));
    return text;
}

// The number is that of the rows the plan holds, whether or not the Preview is filtered to the
// refused ones.
QString CountsText(const TPlan& plan)
{
    QString text = SummaryText(plan);
    if (plan.Truncated)
        text += Dot + QStringLiteral("the first %1 shown").arg(Count(plan.Rows.size()));
    return text;
}

QString OutcomeText(const TPlan& plan, const TPlanRow& row)
{
    if (plan.Kind == TPlanKind::pkUndoReport)
        return UndoOutcomeText(row);
    if (row.IsRefused())
        return QStringLiteral("refused: ") + ReasonText(row);
    // Refused rows have left by now, so a refusal is told even where the new name equals the old.
    // Only a rename can be "unchanged"; a copy goes on to the copy wording whatever its name.
    const bool copy = row.Action == TPlanAction::paCopy;
    if (!copy && row.NewName == plan.OldName(row))
        return QStringLiteral("unchanged");
    // The same row is told in the past tense once the plan is a report of work done, and in the
    // future before.
    if (plan.Done())
        return copy ? QStringLiteral("copied") : QStringLiteral("renamed");
    return copy ? QStringLiteral("will be copied") : QStringLiteral("will be renamed");
}

// The text must be the template the error was found in, since its length decides the wording.
// Offsets count characters from 0: in a text of 5 characters, offset 4 reads "at character 5" and
// offset 5 "at the end".
QString TemplateErrorText(const TTemplateError& error, std::string_view text)
{
    const QString where = error.Offset >= CharCount(text)
                              ? QStringLiteral("at the end")
                              : QStringLiteral("at character %1").arg(Count(error.Offset + 1));
    return QStringLiteral("New name: ") + QString::fromUtf8(error.Message) + u' ' + where;
}

QString ReplaceErrorText(const TReplaceError& error, const TParameters& parameters)
{
    // The field picks both the label and the text the offset is measured against; taking the other
    // text could turn a position inside the field into "at the end".
    const bool find = error.Field == TReplaceError::TField::Find;
    const std::string_view text = find ? parameters.ReplaceFind : parameters.ReplaceWith;
    // Counted from 1, as every position the pages take; past the last character is its end.
    const QString where = error.Offset >= CharCount(text)
                              ? QStringLiteral("at the end")
                              : QStringLiteral("at character %1").arg(Count(error.Offset + 1));
    return (find ? QStringLiteral("Find: ") : QStringLiteral("Replace with: ")) +
           QString::fromUtf8(error.Message) + u' ' + where;
}

} // namespace quavine
