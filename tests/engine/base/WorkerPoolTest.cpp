// The engine's worker pool: parts of one piece of work that wait for each other.

#include "engine/base/WorkerPool.h"

#include <atomic>
#include <barrier>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace quavine {
namespace {

TEST(WorkerPoolTest, PartsThatWaitForEachOtherEachGetAThread)
{
    // Every part waits for all the others: a pool that queued one behind another would hang.
    constexpr int Parts = 6;
    TWorkerPool pool;
    std::barrier meet(Parts + 1);
    std::vector<TTask> tasks;
    for (int i = 0; i < Parts; ++i)
        tasks.push_back(pool.Run([&meet] { meet.arrive_and_wait(); }));
    meet.arrive_and_wait();
    for (TTask& task : tasks)
        task.Wait();
    EXPECT_EQ(pool.Threads(), static_cast<std::size_t>(Parts));
}

TEST(WorkerPoolTest, ThreadsAreKeptForTheNextWork)
{
    TWorkerPool pool;
    std::atomic<int> ran{0};
    for (int round = 0; round < 20; ++round) {
        TTask a = pool.Run([&ran] { ++ran; });
        TTask b = pool.Run([&ran] { ++ran; });
        a.Wait();
        b.Wait();
    }
    EXPECT_EQ(ran.load(), 40);
    EXPECT_LE(pool.Threads(), 2U);
}

TEST(WorkerPoolTest, WhatAPartThrowsComesOutOfItsWait)
{
    TWorkerPool pool;
    TTask task = pool.Run([] { throw std::runtime_error("part failed"); });
    EXPECT_THROW(task.Wait(), std::runtime_error);
    // Heard once; the pool goes on.
    EXPECT_NO_THROW(task.Wait());
    bool ran = false;
    pool.Run([&ran] { ran = true; }).Wait();
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace quavine
