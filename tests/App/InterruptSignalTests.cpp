#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "CLI/InterruptSignal.h"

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

}  // namespace
}  // namespace pylonix
