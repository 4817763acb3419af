#include "Utilities/WorkerPool.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pylonix {
namespace {

// Every item runs exactly once, whether the helpers are free or busy with
// another caller's work, and also when the caller is itself one of the
// pool's jobs (the block reader hands its blocks to the pool, which then
// spreads each block over it again).
TEST(WorkerPool, RunsEveryItemOnceFromAnyCallerWithoutWaitingForBusyHelpers) {
    for (const std::size_t helpers : {0u, 1u, 3u}) {
        SCOPED_TRACE(helpers);
        WorkerPool pool(helpers);
        constexpr std::size_t items = 2000;
        std::vector<std::atomic<int>> runs(items * 4);
        std::vector<std::thread> callers;
        for (std::size_t c = 0; c < 3; ++c)
            callers.emplace_back([&, c] { pool.forEach(items, 10, [&](std::size_t i) { ++runs[c * items + i]; }); });
        auto nested = pool.run([&] { pool.forEach(items, 1, [&](std::size_t i) { ++runs[3 * items + i]; }); });
        for (auto& caller : callers) caller.join();
        nested.wait();
        for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
    }
}

TEST(WorkerPool, HandsTheFirstFailureToTheCaller) {
    WorkerPool pool(3);
    EXPECT_THROW(pool.forEach(10'000, 1,
                              [&](std::size_t i) {
                                  if (i == 5) throw std::runtime_error("item 5");
                              }),
                 std::runtime_error);
    auto task = pool.run([] { throw std::logic_error("job"); });
    EXPECT_THROW(task.wait(), std::logic_error);
    // The pool still works afterwards.
    std::atomic<int> after{0};
    pool.forEach(100, 1, [&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), 100);
}

// A child made by fork() has none of the pool's threads: work it hands to
// the shared pool must still run, not wait for threads that do not exist.
TEST(WorkerPool, AForkedChildGetsAPoolThatRuns) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' allocators are not kept consistent across fork(): a
    // child can wait forever on a lock a parent's thread held at that moment.
    GTEST_SKIP() << "a sanitizer's allocator cannot be used after fork() beside other threads";
#endif
    WorkerPool& parentPool = WorkerPool::shared();
    if (parentPool.helpers() == 0) GTEST_SKIP() << "one core: the pool has no threads to lose";
    parentPool.run([] {}).wait();  // the helpers are up and have taken work
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::alarm(60);  // a hang ends as a signal, not as a stuck test
        std::atomic<int> runs{0};
        WorkerPool::shared().run([&] { ++runs; }).wait();
        WorkerPool::shared().forEach(1000, 1, [&](std::size_t) { ++runs; });
        ::_exit(runs.load() == 1001 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's pool goes on.
    std::atomic<int> after{0};
    parentPool.forEach(100, 1, [&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), 100);
}

// A process held to some of the machine's cores (taskset, a container's
// CPU set) gets no more threads than those cores: more would only take
// turns with the thread that feeds them.
TEST(WorkerPool, HasAHelperForEachOtherCoreTheProcessMayUse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process, so a new shared pool
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    EXPECT_EXIT(
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(first, &one);
            ::sched_setaffinity(0, sizeof one, &one);
            std::_Exit(static_cast<int>(WorkerPool::shared().helpers()));
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pylonix
