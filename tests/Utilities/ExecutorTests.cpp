/*
 * Tests for QueueExecutor: posted work runs only when the owning thread drains the queue, in
 * posting order, and work posted while draining waits for the next drain. Work posted from other
 * threads still runs on the draining thread, runUntilForTesting drains until a condition holds or
 * a timeout passes, and run() serves the queue until its stop token is triggered.
 */
#include "Utilities/Executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace pylonix;
using namespace std::chrono_literals;

TEST(QueueExecutorTest, RunPendingRunsOnlyWhatWasQueuedInOrder) {
    QueueExecutor executor;
    std::vector<int> ran;
    executor.post([&] {
        ran.push_back(1);
        executor.post([&] { ran.push_back(3); });  // waits for the next round
    });
    executor.post([&] { ran.push_back(2); });
    // Returns the count of tasks run; only the two queued before the call run, not the one posted
    // during it.
    EXPECT_EQ(executor.runPendingForTesting(), 2u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(executor.runPendingForTesting(), 1u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(executor.runPendingForTesting(), 0u);
}

TEST(QueueExecutorTest, WorkPostedFromOtherThreadsRunsOnTheOwningThread) {
    QueueExecutor executor;
    const auto owner = std::this_thread::get_id();
    std::atomic<int> wrongThread = 0;
    int ran = 0;
    std::vector<std::jthread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                executor.post([&] {
                    if (std::this_thread::get_id() != owner) ++wrongThread;
                    // A plain int is enough because every task runs on the owning thread.
                    ++ran;
                });
        });
    EXPECT_TRUE(executor.runUntilForTesting([&] { return ran == 400; }, 10s));
    EXPECT_EQ(wrongThread, 0);
}

TEST(QueueExecutorTest, RunUntilGivesUpAfterTheTimeout) {
    QueueExecutor executor;
    EXPECT_FALSE(executor.runUntilForTesting([] { return false; }, 10ms));
    // The condition is checked before waiting, so a true condition succeeds even with a zero
    // timeout.
    EXPECT_TRUE(executor.runUntilForTesting([] { return true; }, 0ms));
}

TEST(QueueExecutorTest, RunServesUntilStopped) {
    QueueExecutor executor;
    std::stop_source stop;
    int ran = 0;
    std::jthread producer([&] {
        for (int i = 0; i < 10; ++i) executor.post([&] { ++ran; });
        // The stop is itself posted, so it runs after the ten increments queued before it and
        // run() returns with ran at 10.
        executor.post([&] { stop.request_stop(); });
    });
    executor.run(stop.get_token());
    EXPECT_EQ(ran, 10);
}
