#include <csignal>
#include <cstdlib>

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

}  // namespace
}  // namespace pylonix
