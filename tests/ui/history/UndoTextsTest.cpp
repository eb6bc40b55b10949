/*
 * Checks the words that UndoWhatText makes of a run's header: the page's name for a single
 * operation, the count and names for steps.
 */
#include "ui/history/UndoTexts.h"

#include <QTest>

using namespace quavine;

class UndoTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesTheRunsPageOrItsSteps()
    {
        TJournalHeader single;
        single.Operation = opReplace;
        QCOMPARE(UndoWhatText(single), QStringLiteral("Replace of"));

        TJournalHeader steps;
        steps.Operation = opSteps;
        steps.Steps = {TRecordStep{opReplace, {}}, TRecordStep{opCase, {}},
                       TRecordStep{opInsert, {}}};
        QCOMPARE(UndoWhatText(steps), QStringLiteral("3 steps (Replace, Case, Insert / Add) on"));
        // Cutting the list to its first step brings out the singular.
        steps.Steps.resize(1);
        QCOMPARE(UndoWhatText(steps), QStringLiteral("1 step (Replace) on"));
    }
};

QTEST_GUILESS_MAIN(UndoTextsTest)
#include "UndoTextsTest.moc"
