// The window's job runner: each end told once, on the window's thread, however it is waited for.

#include "ui/jobs/Jobs.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

using quavine::TJobs;
using quavine::TProgress;

// Starts small jobs on a TJobs and checks where, when and how often the function given for their
// end is called. The work runs on another thread; its result reaches the end on the application's
// thread, either by the time Finish or AwaitEnd returns or later through the event loop. The
// generation that Start returns names the job in the later calls. The ends are noted in plain
// locals, so the order of waits and loop passes decides what each check may expect.
class JobsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachEndIsToldOnceOnTheWindowsThread()
    {
        TJobs jobs(2);
        std::vector<std::pair<std::uint64_t, int>> ends;
        // Written by the jobs' threads without a lock: the first is waited for before the second
        // starts, and Finish has told the second's result before the list is read.
        std::vector<QThread*> workedOn;
        const auto end = [&](std::uint64_t generation, int result) {
            QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
            ends.emplace_back(generation, result);
        };
        const auto work = [&](int result) {
            return [&workedOn, result](std::stop_token, TProgress&) {
                workedOn.push_back(QThread::currentThread());
                return result;
            };
        };
        const std::uint64_t first = jobs.Start<int>(work(1), end);
        jobs.WaitForThreads();
        const std::uint64_t second = jobs.Start<int>(work(2), end);
        QVERIFY(second > first);
        QCOMPARE(jobs.Generation(), second);
        // Finish tells the end in place; the loop, which holds the first end and then the
        // second's as well, tells the first only.
        jobs.Finish(second);
        QCOMPARE(ends, (std::vector<std::pair<std::uint64_t, int>>{{second, 2}}));
        QTRY_VERIFY(!jobs.Busy());
        // One more pass of the loop, so that a second telling of either end would show in the
        // list.
        QTest::qWait(0);
        QCOMPARE(ends, (std::vector<std::pair<std::uint64_t, int>>{{second, 2}, {first, 1}}));
        for (QThread* thread : workedOn)
            QVERIFY(thread != QCoreApplication::instance()->thread());
    }

    void aStoppedJobEndsAsItsWorkDecidesAndAnAbandonedOneIsNotTold()
    {
        TJobs jobs(1);
        int told = 0;
        std::promise<void> started;
        const std::uint64_t held = jobs.Start<bool>(
            [&started](std::stop_token stop, TProgress& progress) {
                started.set_value();
                // Stop asks and does not break in: the work leaves this loop by itself, and its
                // result is still told.
                while (!stop.stop_requested())
                    progress.Done.fetch_add(1);
                return true;
            },
            [&told](std::uint64_t, bool) { ++told; });
        started.get_future().wait();
        QVERIFY(jobs.Progress(held) != nullptr);
        // Not worth waiting for: given up at once, with the job still going.
        QVERIFY(!jobs.AwaitEnd(held, std::chrono::seconds(30), [] { return false; }));
        QVERIFY(jobs.Busy(held));
        jobs.Stop(held);
        QVERIFY(jobs.StopAsked(held));
        QVERIFY(jobs.AwaitEnd(held, std::chrono::seconds(30)));
        QCOMPARE(told, 1);
        QVERIFY(jobs.Progress(held) == nullptr);

        const std::uint64_t dropped =
            jobs.Start<bool>([](std::stop_token, TProgress&) { return true; },
                             [&told](std::uint64_t, bool) { ++told; });
        // The work may be done or not by now; told stays at 1 either way.
        jobs.Abandon();
        QVERIFY(!jobs.Busy(dropped));
        QTest::qWait(0);
        QCOMPARE(told, 1);
    }
};

QTEST_MAIN(JobsTest)
#include "JobsTest.moc"
