#include "Utilities/Clock.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <future>
#include <thread>

using namespace pylonix;
using namespace std::chrono_literals;

// Counts the timer and wake-up descriptors this program makes (the clock's
// calls resolve to these), passing each call on to the C library.
namespace {
std::atomic<int> timerDescriptorsMade{0};
std::atomic<int> wakeDescriptorsMade{0};
}  // namespace

extern "C" int timerfd_create(int clockID, int flags) noexcept {
    static const auto real = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "timerfd_create"));
    ++timerDescriptorsMade;
    return real(clockID, flags);
}

extern "C" int eventfd(unsigned int count, int flags) noexcept {
    static const auto real = reinterpret_cast<int (*)(unsigned int, int)>(::dlsym(RTLD_NEXT, "eventfd"));
    ++wakeDescriptorsMade;
    return real(count, flags);
}

TEST(SystemClockTest, SleepReachesItsDeadlineOnTheContinuousClock) {
    const Clock& clock = systemClock();
    const auto deadline = clock.continuousNow() + 20ms;
    EXPECT_TRUE(clock.sleepUntil(deadline, {}));
    EXPECT_GE(clock.continuousNow(), deadline);
    EXPECT_TRUE(clock.sleepUntil(clock.continuousNow() - 1s, {}));  // already past
}

TEST(SystemClockTest, StopInterruptsALongSleep) {
    const Clock& clock = systemClock();
    std::stop_source stop;
    auto sleeping = std::async(std::launch::async,
                               [&] { return clock.sleepUntil(clock.continuousNow() + 3600s, stop.get_token()); });
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
    ASSERT_EQ(sleeping.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(sleeping.get());
    EXPECT_FALSE(clock.sleepUntil(clock.continuousNow() + 3600s, stop.get_token()));  // stopped before
}

// A loop sleeping once per poll: its thread's first interruptible sleep
// makes a timer and a wake-up descriptor, the sleeps after it make none.
TEST(SystemClockTest, SleepsAfterAThreadsFirstMakeNoDescriptors) {
    const Clock& clock = systemClock();
    std::stop_source stop;
    std::thread([&] {
        // Long enough that the first sleep is not already over when it
        // starts (then it would make nothing, and the next one would), as a
        // millisecond was once under the thread sanitiser on a busy machine.
        EXPECT_TRUE(clock.sleepUntil(clock.continuousNow() + 50ms, stop.get_token()));
        const int timers = timerDescriptorsMade, wakes = wakeDescriptorsMade;
        for (int i = 0; i < 20; ++i) EXPECT_TRUE(clock.sleepUntil(clock.continuousNow() + 1ms, stop.get_token()));
        EXPECT_EQ(timerDescriptorsMade - timers, 0);
        EXPECT_EQ(wakeDescriptorsMade - wakes, 0);
    }).join();
}

// The descriptors are reused: a stop that ended one sleep must not cut the
// next sleep (with a stop of its own) short.
TEST(SystemClockTest, AnEarlierStopDoesNotEndTheNextSleep) {
    const Clock& clock = systemClock();
    std::thread([&] {
        std::stop_source first;
        auto stopper = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(20ms);
            first.request_stop();
        });
        EXPECT_FALSE(clock.sleepUntil(clock.continuousNow() + 3600s, first.get_token()));
        stopper.get();
        std::stop_source second;
        const auto deadline = clock.continuousNow() + 30ms;
        EXPECT_TRUE(clock.sleepUntil(deadline, second.get_token()));
        EXPECT_GE(clock.continuousNow(), deadline);
    }).join();
}

TEST(SystemClockTest, ReadingsMoveForward) {
    const Clock& clock = systemClock();
    const auto m = clock.monotonicNow();
    const auto c = clock.continuousNow();
    EXPECT_GE(clock.monotonicNow(), m);
    EXPECT_GE(clock.continuousNow(), c);
    EXPECT_LE(std::chrono::abs(clock.wallNow() - currentDate()), 5s);
}

TEST(ManualClockTest, AdvanceWakesSleepersWhoseDeadlineCame) {
    ManualClock clock;
    const Date wall = clock.wallNow();
    const auto start = clock.continuousNow();
    auto sleeping = std::async(std::launch::async, [&] { return clock.sleepUntil(start + 2s, {}); });
    ASSERT_TRUE(clock.waitForSleepers(1, 5s));
    EXPECT_EQ(clock.nextDeadline(), start + 2s);
    clock.advance(1500ms);
    EXPECT_EQ(sleeping.wait_for(20ms), std::future_status::timeout);
    clock.advance(500ms);
    EXPECT_TRUE(sleeping.get());
    EXPECT_EQ(clock.sleeperCount(), 0u);
    EXPECT_EQ(clock.wallNow(), wall + 2s);
    EXPECT_EQ(clock.monotonicNow(), start + 2s);

    clock.setWall(wall);  // only the wall clock steps back
    EXPECT_EQ(clock.wallNow(), wall);
    EXPECT_EQ(clock.continuousNow(), start + 2s);
}

TEST(ManualClockTest, StopEndsASleep) {
    ManualClock clock;
    std::stop_source stop;
    auto sleeping = std::async(std::launch::async,
                               [&] { return clock.sleepUntil(clock.continuousNow() + 1s, stop.get_token()); });
    ASSERT_TRUE(clock.waitForSleepers(1, 5s));
    stop.request_stop();
    EXPECT_FALSE(sleeping.get());
}
