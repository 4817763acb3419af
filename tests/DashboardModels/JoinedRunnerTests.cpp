// The app's background runner: work off the owner's thread, results back on
// it, and no thread left running once the runner has gone.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "UI/ViewModels/JoinedRunner.h"
#include "Utilities/Executor.h"

namespace pylonix::dashboard {
namespace {

using namespace std::chrono_literals;

// This process's threads, as the kernel lists them.
std::size_t processThreads() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

TEST(JoinedRunner, WorkRunsOffTheOwnersThreadAndItsResultComesBackOnIt) {
    QueueExecutor owner;
    JoinedRunner runner(owner);
    std::thread::id workThread;
    std::thread::id doneThread;
    int result = 0;
    runInBackground<int>(
        runner,
        [&] {
            workThread = std::this_thread::get_id();
            return 42;
        },
        [&](int value) {
            doneThread = std::this_thread::get_id();
            result = value;
        });
    ASSERT_TRUE(owner.runUntilForTesting([&] { return result != 0; }, 30s));
    EXPECT_EQ(result, 42);
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(doneThread, std::this_thread::get_id());
}

// Jobs that come one at a time (the process sampler's passes) run on one
// kept thread, not on a new thread each; a job that blocks still never
// holds up another, and no more than one idle thread stays.
TEST(JoinedRunner, JobsOneAfterAnotherShareOneKeptThread) {
    QueueExecutor owner;
    const std::size_t before = processThreads();
    JoinedRunner runner(owner);
    std::vector<pid_t> threads;
    for (int pass = 0; pass < 4; ++pass) {
        bool delivered = false;
        runner.run([&] { threads.push_back(::gettid()); }, [&] { delivered = true; });
        ASSERT_TRUE(owner.runUntilForTesting([&] { return delivered; }, 30s));
    }
    EXPECT_EQ(threads, std::vector<pid_t>(4, threads.front()));
    EXPECT_EQ(runner.threadCountForTesting(), 1u);

    std::latch release(1);
    std::atomic<bool> blockedEnded = false;
    runner.run(
        [&] {
            release.wait();
            blockedEnded = true;
        },
        {});
    bool other = false;
    runner.run([] {}, [&] { other = true; });
    ASSERT_TRUE(owner.runUntilForTesting([&] { return other; }, 30s));
    EXPECT_FALSE(blockedEnded);
    release.count_down();
    while (!blockedEnded) std::this_thread::sleep_for(1ms);
    // Both threads are idle now: one is kept, the other ends.
    bool last = false;
    runner.run([] {}, [&] { last = true; });
    ASSERT_TRUE(owner.runUntilForTesting([&] { return last; }, 30s));
    for (int i = 0; i < 3000 && processThreads() > before + 1; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(processThreads(), before + 1);
}

// The runner's end waits for the work in flight, so nothing it started runs
// on into what the program tears down next; a result not yet delivered is
// dropped.
TEST(JoinedRunner, ItsEndJoinsTheWorkInFlightAndDropsUndeliveredResults) {
    QueueExecutor owner;
    const std::size_t before = processThreads();
    std::latch started(1);
    std::latch release(1);
    std::atomic<bool> finished = false;
    bool delivered = false;
    auto runner = std::make_unique<JoinedRunner>(owner);
    runner->run(
        [&] {
            started.count_down();
            release.wait();
            std::this_thread::sleep_for(50ms);  // still busy when the runner is let go
            finished = true;
        },
        [&] { delivered = true; });
    started.wait();
    std::thread releaser([&] { release.count_down(); });
    runner.reset();
    releaser.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(processThreads(), before);
    owner.runPendingForTesting();
    EXPECT_FALSE(delivered);
}

// A job that throws must not end the app: its failure stays on its thread,
// nothing is delivered for it, and the runner goes on with the next job and
// still joins cleanly.
TEST(JoinedRunner, AJobThatThrowsDeliversNothingAndTheRunnerGoesOn) {
    QueueExecutor owner;
    const std::size_t before = processThreads();
    auto runner = std::make_unique<JoinedRunner>(owner);
    int delivered = 0;
    std::latch thrown(2);
    runner->run(
        [&] {
            thrown.count_down();
            throw std::runtime_error("sampler failed");
        },
        [&] { ++delivered; });
    runInBackground<int>(
        *runner,
        [&]() -> int {
            thrown.count_down();
            throw 42;  // not a standard exception
        },
        [&](int) { ++delivered; });
    thrown.wait();

    int result = 0;
    runInBackground<int>(*runner, [] { return 7; }, [&](int value) { result = value; });
    ASSERT_TRUE(owner.runUntilForTesting([&] { return result != 0; }, 30s));
    EXPECT_EQ(result, 7);
    runner.reset();
    owner.runPendingForTesting();
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(processThreads(), before);
}

}  // namespace
}  // namespace pylonix::dashboard
