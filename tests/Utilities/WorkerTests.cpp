/*
 * Checks SerialWorker. Posted jobs run one at a time, in order, on a single thread of the worker's
 * own. An exception from a job is absorbed, so later jobs still run. Shutdown waits for the job in
 * progress but drops queued and later posts. With a ManualClock, a timed job waits for its
 * deadline while posted jobs run first; scheduling again replaces it and cancelling removes it.
 */
#include "Utilities/SerialWorker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/ManualClock.h"

using namespace pylonix;
using namespace std::chrono_literals;

TEST(SerialWorkerTest, RunsJobsOneAtATimeInPostingOrderOnOneThread) {
    SerialWorker worker;
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> running = 0, maxRunning = 0;
    std::promise<void> done;
    for (int i = 0; i < 50; ++i)
        worker.post([&, i] {
            const int now = ++running;
            // Tracks the highest number of jobs seen running together; one means none overlapped.
            maxRunning = std::max(maxRunning.load(), now);
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
            }
            --running;
            // Job 49 is posted last, so once it signals, the order and thread sets are complete.
            if (i == 49) done.set_value();
        });
    ASSERT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    EXPECT_EQ(maxRunning, 1);
}

TEST(SerialWorkerTest, AThrowingJobDoesNotEndTheProcessOrTheWorker) {
    SerialWorker worker;
    std::promise<void> next;
    worker.post([] { throw std::runtime_error("reader failed"); });
    // One standard exception and one non-standard one; the third job running shows the worker
    // outlived both.
    worker.post([] { throw 42; });
    worker.post([&] { next.set_value(); });
    EXPECT_EQ(next.get_future().wait_for(10s), std::future_status::ready);
}

TEST(SerialWorkerTest, ShutdownWaitsForTheRunningJobAndDropsTheRest) {
    SerialWorker worker;
    std::promise<void> started;
    std::atomic<bool> release = false, finished = false;
    std::atomic<int> laterRan = 0;
    worker.post([&] {
        started.set_value();
        while (!release) std::this_thread::yield();
        finished = true;
    });
    worker.post([&] { ++laterRan; });
    started.get_future().wait();
    // Releases the job from another thread, so shutdown must block until the job finishes; the
    // jthread joins at scope end.
    std::jthread releaser([&] {
        std::this_thread::sleep_for(20ms);
        release = true;
    });
    worker.shutdown();
    EXPECT_TRUE(finished);
    // The job posted before shutdown was still queued, so it never ran.
    EXPECT_EQ(laterRan, 0);
    worker.post([&] { ++laterRan; });  // dropped after shutdown
    worker.shutdown();                 // idempotent
    EXPECT_EQ(laterRan, 0);
}

// The timed job: due at its deadline on the clock, after the jobs posted by
// then; a job posted while the worker sleeps towards the deadline runs at once;
// a new schedule replaces the one before, and a cancelled one never runs.
TEST(SerialWorkerTest, TimedJobRunsAtItsDeadlineBesidePostedJobs) {
    ManualClock clock;
    SerialWorker worker(clock);
    std::mutex mutex;
    std::vector<std::string> ran;
    const auto job = [&](std::string name) {
        return [&, name] {
            std::lock_guard lock(mutex);
            ran.push_back(name);
        };
    };
    const auto ranNow = [&] {
        std::lock_guard lock(mutex);
        return ran;
    };
    const auto waitFor = [&](std::size_t count) {
        for (int i = 0; i < 5000 && ranNow().size() < count; ++i) std::this_thread::sleep_for(1ms);
        return ranNow().size() == count;
    };

    worker.schedule(clock.continuousNow() + 2s, job("replaced"));
    worker.schedule(clock.continuousNow() + 1s, job("timed"));
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    // The sleeper seen may still be the one towards the replaced deadline,
    // about to wake for the new one.
    for (int i = 0; i < 5000 && clock.nextDeadline() != clock.continuousNow() + 1s; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(clock.nextDeadline(), clock.continuousNow() + 1s);
    worker.post(job("posted"));  // wakes the sleep
    ASSERT_TRUE(waitFor(1));
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));  // back asleep towards the same deadline
    // Reaching the deadline on the manual clock is what releases the timed job; the posted one
    // already ran.
    clock.advanceSeconds(1);
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(ranNow(), (std::vector<std::string>{"posted", "timed"}));

    worker.schedule(clock.continuousNow() + 1s, job("cancelled"));
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    worker.cancelScheduled();
    // After cancelling, the worker has no deadline left and stops sleeping on the clock.
    for (int i = 0; i < 5000 && clock.sleeperCount() != 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(clock.sleeperCount(), 0u);  // nothing left to sleep for
    clock.advanceSeconds(5);
    // Moving past the cancelled deadline, then posting, shows the cancelled job never joined the
    // list.
    worker.post(job("last"));
    ASSERT_TRUE(waitFor(3));
    EXPECT_EQ(ranNow(), (std::vector<std::string>{"posted", "timed", "last"}));
}
