// The plan controller on its own: which of the plans and reports that reach it shows.

#include "ui/preview/PlanController.h"

#include "engine/names/Parameters.h"
#include "tests/ui/fixtures/PanelFixtures.h"
#include "ui/jobs/Jobs.h"

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

using quavine::TJobs;
using quavine::TPlan;
using quavine::TPlanController;
using quavine::TPlanInput;
using quavine::TPlanKind;
using quavine::test_support::TPanelFolder;

class PlanControllerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A plan asked for before a run ends just before the run's report shows: its end, told
    // after the report, must not take the report's place.
    void aPlanEndingBeforeAReportNeverReplacesIt()
    {
        const TPanelFolder folder;
        const auto names =
            std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"a", "b"});
        for (const std::string& name : *names)
            folder.Touch(name);
        int reads = 0;
        TPlanController plans([&] {
            ++reads;
            TPlanInput input;
            input.Folder = folder.Path();
            input.Names = names;
            input.Selected.assign(names->size(), 1);
            input.Operation = quavine::opInsert;
            input.Parameters = quavine::FirstRunParameters();
            input.Parameters.InsertString.assign(1, 'x');
            return input;
        });
        auto& jobs = *plans.findChild<TJobs*>();

        plans.Changed();
        // The change is planned on the next pass of the loop; the plan is then made off it.
        QTRY_COMPARE(reads, 1);
        jobs.WaitForThreads();
        QVERIFY(jobs.Busy()); // made, and its end still waits in the loop

        TPlan report = TPlan::Of(TPlanKind::pkRunReport, quavine::opInsert);
        report.Renamed = 2;
        plans.ShowReport(std::move(report));
        QCoreApplication::processEvents();
        QVERIFY(!jobs.Busy()); // the plan's end has been told
        QCOMPARE(plans.Current()->Kind, TPlanKind::pkRunReport);
        QCOMPARE(plans.Current()->Renamed, std::size_t{2});
        QCOMPARE(plans.Summary(), QStringLiteral("Renamed 2 of 2 \u00b7 0 refused"));
    }
};

QTEST_MAIN(PlanControllerTest)
#include "PlanControllerTest.moc"
