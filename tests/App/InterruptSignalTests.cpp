#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Shared/InterruptSignal.h"

namespace pylonix {
namespace {

// A recording being completed must not be cut short by a second Ctrl-C; a
// monitor that does not react lets the second one end it.
TEST(InterruptSignalDeathTest, ASecondSignalEndsTheProcessUnlessIgnored) {
    EXPECT_EXIT(
        {
            const InterruptSignal interrupt(InterruptSignal::Repeat::ignored);
            std::raise(SIGINT);
            std::raise(SIGTERM);
            std::raise(SIGINT);
            std::exit(interrupt.interrupted() && interrupt.waitFor(std::chrono::hours(1)) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            const InterruptSignal interrupt;
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

// Blocking reads take the stop token: it follows a signal that came before
// it was asked for as well as one that comes while it is held.
TEST(InterruptSignalTest, ASignalRequestsTheStopToken) {
    for (const bool signalFirst : {true, false}) {
        SCOPED_TRACE(signalFirst ? "signal first" : "token first");
        InterruptSignal interrupt(InterruptSignal::Repeat::ignored);
        if (signalFirst) std::raise(SIGTERM);
        const std::stop_token stop = interrupt.stopToken();
        if (!signalFirst) std::raise(SIGTERM);
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; });
        EXPECT_TRUE(stop.stop_requested());
    }
}

// The handler may run on any thread (a worker pool's, say) while the command's
// thread tears the handler down: it must never write its wake byte into a
// descriptor already closed, or into the next file opened under that number.
// ThreadSanitizer reports the unordered write and close; without it, the
// stray byte shows in a pipe made at once after each teardown.
TEST(InterruptSignalTest, AHandlerOnAnotherThreadNeverWritesAfterTheTeardown) {
    struct sigaction quiet {}, previous {};
    quiet.sa_handler = [](int) {};
    sigemptyset(&quiet.sa_mask);
    ASSERT_EQ(::sigaction(SIGHUP, &quiet, &previous), 0);

    std::atomic<bool> done{false};
    std::thread raiser([&done] {
        while (!done.load()) ::pthread_kill(::pthread_self(), SIGHUP);
    });
    int strayBytes = 0;
    for (int round = 0; round < 2000; ++round) {
        { const InterruptSignal interrupt(InterruptSignal::Repeat::ignored); }
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        std::this_thread::yield();
        char byte = 0;
        while (::read(fds[0], &byte, 1) == 1) ++strayBytes;
        ::close(fds[0]);
        ::close(fds[1]);
    }
    done.store(true);
    raiser.join();
    ::sigaction(SIGHUP, &previous, nullptr);
    EXPECT_EQ(strayBytes, 0);
}

}  // namespace
}  // namespace pylonix
