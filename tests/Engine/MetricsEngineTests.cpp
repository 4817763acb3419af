/*
 * Tests the metrics engine against fake telemetry sources and a manual clock. Covered are read
 * order and temperature fallbacks, the polling loop's timing and restarts, and publishing to an
 * owner executor, held on the worker while unwatched. Also covered: history trimming, byte totals
 * across counter wraps and resets, low-impact mode, interval clamping, change notifications and
 * error reporting. The engine's owner is a QueueExecutor wrapped in CountingExecutor, so
 * owner-side work runs only when the test pumps that queue, and every post can be counted. make()
 * rebuilds the engine with fresh fakes and opens a watch. The helpers pump the queue until a
 * condition holds or five seconds pass.
 */
#include "Engine/MetricsEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <thread>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Utilities/Executor.h"
#include "support/FakeTelemetrySources.h"
#include "support/ManualClock.h"

using namespace pylonix;
using namespace std::chrono_literals;

namespace {

using FakeSources = pylonix::testing::FakeTelemetrySources;

// Both the key and the display name are set to name.
TemperatureSensor sensor(const std::string& name, double t) { return {name, name, t}; }

NetworkInterfaceStats iface(std::int64_t id, std::uint64_t in, std::uint64_t out) {
    // The interface is named "en" plus its id, with the given in and out counters; the last two
    // fields are zero.
    return {id, "en" + std::to_string(id), in, out, 0, 0};
}

// Only the CPU figure varies. The fifth field is cpu + 2, and the low-impact test later reads
// silicon(4) as a system power of 6.
PowerMetrics silicon(double cpu) { return {cpu, 1, 0.5, 0.5, cpu + 2, 0, std::nullopt, true}; }

// The owner's queue, counting what is posted to it.
class CountingExecutor final : public Executor {
public:
    explicit CountingExecutor(Executor& inner) : inner_(inner) {}
    // The count is taken before forwarding, so tests can assert that nothing reached the owner
    // while unwatched. It is atomic because the engine may post from a thread other than the
    // test's.
    void post(std::function<void()> work) override {
        ++posts;
        inner_.post(std::move(work));
    }
    std::atomic<int> posts{0};

private:
    Executor& inner_;
};

class MetricsEngineTest : public ::testing::Test {
protected:
    // The raw pointer is taken before ownership moves into the engine, so sources stays valid
    // exactly as long as that engine. Calling make() again destroys the previous engine along with
    // its fakes.
    void make(double interval = 2.0, int historyLimit = 60) {
        auto owned = std::make_unique<FakeSources>(clock);
        sources = owned.get();
        engine = std::make_unique<MetricsEngine>(interval, historyLimit, std::move(owned), owner, clock);
        // As a view on screen: every poll reaches the owner as it comes.
        watch = engine->watch();
    }
    void SetUp() override { make(); }

    // One requested poll, run to completion; gives what its caller got.
    SystemPowerState pollOnce() {
        // value_or keeps a timed-out poll from throwing. The EXPECT above already records the
        // failure.
        std::optional<SystemPowerState> got;
        engine->sampleAndPublish([&](const SystemPowerState& s) { got = s; });
        EXPECT_TRUE(executor.runUntilForTesting([&] { return got.has_value(); }, 5s));
        return got.value_or(SystemPowerState{});
    }
    bool runUntilHistorySize(std::size_t n) {
        return executor.runUntilForTesting([&] { return engine->history()->size() >= n; }, 5s);
    }
    // Runs the owner's queue until the loop's poll request reached a held read.
    bool readIsHeld() {
        return executor.runUntilForTesting([&] { return sources->readIsHeld(); }, 5s);
    }
    // The loop has published and is asleep.
    bool loopSleeps() {
        // A sleeper on the manual clock means the loop has finished its poll and is blocked until
        // the clock is advanced.
        return executor.runUntilForTesting([&] { return clock.sleeperCount() >= 1; }, 5s);
    }

    // Members are destroyed in reverse order, so watch and engine go before the sources, executors
    // and clock they use.
    ManualClock clock;
    QueueExecutor executor;
    CountingExecutor owner{executor};
    FakeSources* sources = nullptr;
    std::unique_ptr<MetricsEngine> engine;
    MetricsEngine::Watch watch;
};

// Before start nothing is read. The initial state is stamped with the clock's wall time, and every
// derived figure is empty or absent.
TEST_F(MetricsEngineTest, StartsStoppedWithAnEmptyInitialState) {
    const auto& state = engine->currentState().get();
    EXPECT_EQ(state.timestamp, clock.wallNow());
    EXPECT_FALSE(state.battery || state.power || state.network);
    EXPECT_EQ(state.thermal.state, ThermalState::nominal);
    EXPECT_TRUE(state.fans.empty() && state.sensors.empty());
    EXPECT_FALSE(engine->isRunning().get());
    EXPECT_TRUE(engine->history()->empty());
    EXPECT_FALSE(engine->lastPollDuration()->has_value());
    EXPECT_FALSE(engine->pollUtilizationFraction().has_value());
    EXPECT_EQ(engine->totalBytesInSinceStart().get(), 0u);
    EXPECT_EQ(sources->calls().size(), 0u);
}

// The reads come in a fixed order: battery, thermal, power, fans, then temperatures from smc,
// helper and hid, stopping at the first non-empty source, then interfaces. Low-impact mode drops
// the power read and the fallbacks. In that case smc is empty, so no sensors appear even though
// the helper and hid have some.
TEST_F(MetricsEngineTest, ReadSequenceOrderAndFallbackChain) {
    struct Case {
        const char* name;
        bool lowImpact;
        std::vector<TemperatureSensor> smc, helper, hid;
        std::vector<std::string> expectedReads;
        std::vector<std::string> expectedSensors;
    };
    const std::vector<Case> cases{
        {"smc found", false, {sensor("A", 40)}, {sensor("H", 50)}, {sensor("D", 60)},
         {"battery", "thermal", "power", "fans", "smc", "interfaces"}, {"A"}},
        {"helper fallback", false, {}, {sensor("H", 50)}, {sensor("D", 60)},
         {"battery", "thermal", "power", "fans", "smc", "helper", "interfaces"}, {"H"}},
        {"hid fallback", false, {}, {}, {sensor("D1", 1), sensor("D2", 2), sensor("D3", 3)},
         {"battery", "thermal", "power", "fans", "smc", "helper", "hid", "interfaces"},
         {"D1", "D2", "D3"}},
        {"nothing anywhere", false, {}, {}, {},
         {"battery", "thermal", "power", "fans", "smc", "helper", "hid", "interfaces"}, {}},
        {"low impact skips fallbacks and power", true, {}, {sensor("H", 50)}, {sensor("D", 60)},
         {"battery", "thermal", "fans", "smc", "interfaces"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sources->update([&](auto& s) {
            s.smc = c.smc;
            s.helper = c.helper;
            s.hid = c.hid;
        });
        sources->clearCalls();
        engine->setLowImpactMode(c.lowImpact);
        const auto state = pollOnce();
        EXPECT_EQ(sources->calls(), c.expectedReads);
        std::vector<std::string> names;
        for (const auto& s : state.sensors) names.push_back(s.name);
        EXPECT_EQ(names, c.expectedSensors);
    }
}

// readCost advances the manual clock by 0.25 s during the reads. The state is stamped after them,
// at before plus 250 ms. readTelemetry leaves the network absent, while readSystemPowerState fills
// it with the interfaces, stamps it with the state's time and sets attribution to none.
TEST_F(MetricsEngineTest, ReadTelemetryStampsAfterTheReadsAndMeasuresTheirDuration) {
    sources->update([](auto& s) {
        s.readCost = 0.25;
        s.interfaces = {iface(1, 10, 20)};
    });
    const Date before = clock.wallNow();
    TelemetryRead read = readTelemetry(*sources, {}, clock);
    EXPECT_DOUBLE_EQ(read.duration, 0.25);
    EXPECT_EQ(read.state.timestamp, before + 250ms);
    EXPECT_FALSE(read.state.network);
    sources->clearCalls();
    const auto state = readSystemPowerState(*sources, {}, clock);
    // One-shot: thermal again after the energy window, so pressure can show.
    EXPECT_EQ(sources->calls(), (std::vector<std::string>{"battery", "thermal", "power", "thermal", "fans", "smc",
                                                           "helper", "hid", "interfaces"}));
    ASSERT_TRUE(state.network);
    EXPECT_EQ(state.network->timestamp, state.timestamp);
    EXPECT_EQ(state.network->interfaces, std::vector{iface(1, 10, 20)});
    EXPECT_EQ(state.network->attributionSource, NetworkAttributionSource::none);
}

// A second start adds no loop. With a 0.3 s read and a 2 s sleep after each poll, the first two
// timestamps are 2.3 s apart, and utilization is 0.3 / 2 = 0.15.
TEST_F(MetricsEngineTest, StartPollsAtOnceThenSleepsIntervalAfterEachPoll) {
    sources->update([](auto& s) { s.readCost = 0.3; });
    engine->start();
    engine->start();  // no second loop
    EXPECT_TRUE(engine->isRunning().get());
    ASSERT_TRUE(runUntilHistorySize(1));
    ASSERT_TRUE(loopSleeps());
    EXPECT_EQ(clock.sleeperCount(), 1u);
    // The deadline is exactly 2 s from now, because the read cost had already elapsed before the
    // sleep began.
    EXPECT_EQ(clock.nextDeadline(), clock.continuousNow() + 2s);
    EXPECT_EQ(sources->count("battery"), 1);

    clock.advanceSeconds(1.9);  // not yet
    // Pumping for 20 ms of real time gives the worker a chance to poll early, if it wrongly would.
    executor.runUntilForTesting([] { return false; }, 20ms);
    EXPECT_EQ(engine->history()->size(), 1u);

    clock.advanceSeconds(0.1);
    ASSERT_TRUE(runUntilHistorySize(2));
    const auto& h = engine->history().get();
    EXPECT_DOUBLE_EQ(secondsBetween(h[0].timestamp, h[1].timestamp), 2.3);
    EXPECT_DOUBLE_EQ(*engine->lastPollDuration().get(), 0.3);
    EXPECT_DOUBLE_EQ(*engine->pollUtilizationFraction(), 0.15);
}

// Idle, the loop costs one timer and one thread's wake a poll: the thread that
// reads is the one that sleeps until the next poll, each poll sleeps once, and
// the silicon power is measured from poll to poll instead of over a window of
// its own.
TEST_F(MetricsEngineTest, TheLoopSleepsOnceAPollOnTheThreadThatReads) {
    // The fake reports that it measures power between reads, which lets the loop skip a separate
    // energy window.
    EXPECT_TRUE(sources->measuresPowerBetweenReads());
    engine->start();
    for (std::size_t poll = 1; poll <= 4; ++poll) {
        ASSERT_TRUE(runUntilHistorySize(poll));
        ASSERT_TRUE(loopSleeps());
        // Traced per poll: after poll n the clock has counted exactly n sleeps, so each poll
        // sleeps once.
        EXPECT_EQ(clock.sleepCount(), poll);
        clock.advanceSeconds(2);
    }
    // All reads happen on one thread, the same thread that sleeps, and never on the test's thread.
    EXPECT_EQ(sources->readingThreads().size(), 1u);
    EXPECT_EQ(clock.sleepingThreads(), sources->readingThreads());
    EXPECT_EQ(clock.sleepingThreads().count(std::this_thread::get_id()), 0u);
}

// Unwatched (no view on screen), the loop's polls never reach the owner's
// thread: the worker keeps what they publish, every poll of it (history,
// byte totals, the last duration), and a watch or a catch-up hands it over
// whole, however far behind the owner is.
TEST_F(MetricsEngineTest, UnwatchedPollsStayOnTheWorkerUntilCaughtUp) {
    // The history limit is 3, and the watch is released before start, so polls should never be
    // posted to the owner.
    make(2.0, 3);
    watch.release();
    EXPECT_FALSE(engine->isWatched().get());
    // Counters read one per poll: a reset between two of them counts nothing,
    // so every read must have been counted, not only the last.
    sources->update([](auto& s) {
        s.readCost = 0;
        // Traced with the increase rule: 100 to 5e9 adds 4,999,999,900. Then 5e9 to 40 is a reset,
        // since the previous value is above 2^32, and adds 0. Then 40 to 90 adds 50, and 90 to 190
        // adds 100.
        s.interfaceReads = {{iface(1, 100, 0)}, {iface(1, 5'000'000'000, 0)}, {iface(1, 40, 0)},
                            {iface(1, 90, 0)},  {iface(1, 190, 0)}};
    });
    std::vector<SystemPowerState> seen;
    auto observed = engine->currentState().observe([&](const SystemPowerState& s) { seen.push_back(s); });
    engine->start();
    for (std::size_t poll = 1; poll <= 5; ++poll) {
        // The test waits on the clock instead of pumping the queue, since nothing unwatched is
        // posted.
        ASSERT_TRUE(clock.waitForSleepers(1, 5s));
        ASSERT_EQ(sources->count("battery"), static_cast<int>(poll));
        if (poll < 5) {
            const auto sleeps = clock.sleepCount();
            clock.advanceSeconds(2);
            ASSERT_TRUE(executor.runUntilForTesting([&] { return clock.sleepCount() > sleeps; }, 5s));
        }
    }
    EXPECT_EQ(owner.posts, 0);
    EXPECT_TRUE(engine->history()->empty());
    EXPECT_TRUE(seen.empty());

    // Catch-up keeps the last 3 of the 5 polls and sends one currentState notification. The rate
    // comes from 90 to 190 over 2 s.
    watch = engine->watch();  // caught up at once, without a turn of the owner's queue
    EXPECT_TRUE(engine->isWatched().get());
    ASSERT_EQ(engine->history()->size(), 3u);
    EXPECT_EQ(seen.size(), 1u);  // one notification for the whole catch-up
    EXPECT_EQ(engine->currentState()->timestamp, engine->history()->back().timestamp);
    EXPECT_EQ(engine->totalBytesInSinceStart().get(), 4'999'999'900u + 50 + 100);
    EXPECT_DOUBLE_EQ(engine->currentState()->network->interfaces[0].bytesInPerSec, 50);  // 100 B over 2 s
    EXPECT_TRUE(engine->lastPollDuration().get());
    const auto oldest = engine->history()->front().timestamp;

    // Watched, a poll reaches the owner as it comes.
    sources->update([](auto& s) { s.interfaces = {iface(1, 290, 0)}; });
    clock.advanceSeconds(2);
    ASSERT_TRUE(runUntilHistorySize(3) && executor.runUntilForTesting([&] { return seen.size() == 2; }, 5s));
    EXPECT_GT(engine->history()->front().timestamp, oldest);
    EXPECT_EQ(engine->totalBytesInSinceStart().get(), 4'999'999'900u + 250);

    // Released again: two more polls wait on the worker; catchUp() brings
    // exactly those two.
    watch.release();
    const int posts = owner.posts;
    for (int poll = 0; poll < 2; ++poll) {
        ASSERT_TRUE(loopSleeps());
        const auto sleeps = clock.sleepCount();
        clock.advanceSeconds(2);
        ASSERT_TRUE(executor.runUntilForTesting([&] { return clock.sleepCount() > sleeps; }, 5s));
    }
    EXPECT_EQ(owner.posts, posts);
    const auto before = engine->history().get();
    engine->catchUp();
    const auto& after = engine->history().get();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].timestamp, before[2].timestamp);
    EXPECT_LT(before[2].timestamp, after[1].timestamp);
    EXPECT_EQ(sources->count("battery"), 8);
}

TEST_F(MetricsEngineTest, StopEndsTheLoopButAPollInFlightStillPublishes) {
    engine->stop();  // without start: nothing happens
    EXPECT_FALSE(engine->isRunning().get());

    // The held read blocks the poll. Stop ends the loop while that poll is in flight, yet the poll
    // still publishes once released. After that no sleeper remains, and 10 s more brings no poll.
    sources->hold();
    engine->start();
    ASSERT_TRUE(readIsHeld());
    engine->stop();
    EXPECT_FALSE(engine->isRunning().get());
    sources->release();
    ASSERT_TRUE(runUntilHistorySize(1));
    executor.runUntilForTesting([] { return false; }, 20ms);
    EXPECT_EQ(clock.sleeperCount(), 0u);
    clock.advanceSeconds(10);
    executor.runUntilForTesting([] { return false; }, 20ms);
    EXPECT_EQ(engine->history()->size(), 1u);
    EXPECT_EQ(sources->count("battery"), 1);
}

TEST_F(MetricsEngineTest, EveryIntervalAssignmentWhileRunningRestartsWithAnImmediatePoll) {
    // While stopped, setInterval only stores the value. While running, any assignment, even of the
    // same value, restarts with an immediate poll and ends the old loop's sleep.
    engine->setInterval(5.0);  // stopped: stored, loop not started
    EXPECT_FALSE(engine->isRunning().get());
    EXPECT_EQ(sources->count("battery"), 0);

    engine->start();
    ASSERT_TRUE(runUntilHistorySize(1));
    ASSERT_TRUE(loopSleeps());

    engine->setInterval(5.0);  // same value: still a restart
    EXPECT_TRUE(engine->isRunning().get());
    ASSERT_TRUE(runUntilHistorySize(2));
    ASSERT_TRUE(loopSleeps());
    EXPECT_EQ(clock.sleeperCount(), 1u);  // the old loop's sleep ended

    engine->setInterval(0.5);
    ASSERT_TRUE(runUntilHistorySize(3));
    ASSERT_TRUE(loopSleeps());
    // The new 0.5 s interval takes effect at the very next sleep.
    EXPECT_EQ(clock.nextDeadline(), clock.continuousNow() + 500ms);
    clock.advanceSeconds(0.5);
    ASSERT_TRUE(runUntilHistorySize(4));
}

TEST_F(MetricsEngineTest, RestartStormKeepsReadsSerialAndEndsWithOneLoop) {
    engine->start();
    for (int i = 0; i < 40; ++i) {
        // i % 3 cycles the interval through 0.5, 1.5 and 2.5. Pumping after each change lets
        // restarts and requested polls interleave before the single-loop and serial-read checks.
        engine->setInterval(0.5 + i % 3);
        executor.runPendingForTesting();
        if (i % 7 == 0) engine->sampleAndPublish();
    }
    ASSERT_TRUE(loopSleeps());
    executor.runUntilForTesting([] { return false; }, 50ms);
    EXPECT_EQ(clock.sleeperCount(), 1u);
    EXPECT_EQ(sources->maxConcurrentReads(), 1);
    const auto& h = engine->history().get();
    EXPECT_TRUE(std::is_sorted(h.begin(), h.end(), [](auto& a, auto& b) { return a.timestamp < b.timestamp; }));
}

TEST_F(MetricsEngineTest, RequestedPollOverlappingTheLoopsQueuesBehindIt) {
    sources->hold();
    engine->start();
    ASSERT_TRUE(readIsHeld());

    std::vector<Date> answers;
    // Both requests queue behind the held loop read. Each callback then gets its own later poll,
    // giving three history entries in order.
    engine->sampleAndPublish([&](const SystemPowerState& s) { answers.push_back(s.timestamp); });
    engine->sampleAndPublish([&](const SystemPowerState& s) { answers.push_back(s.timestamp); });
    sources->release();
    ASSERT_TRUE(executor.runUntilForTesting([&] { return answers.size() == 2; }, 5s));

    EXPECT_EQ(sources->maxConcurrentReads(), 1);
    const auto& h = engine->history().get();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_LT(h[0].timestamp, h[1].timestamp);
    EXPECT_LT(h[1].timestamp, h[2].timestamp);
    EXPECT_EQ(answers, (std::vector{h[1].timestamp, h[2].timestamp}));
}

TEST_F(MetricsEngineTest, AWallClockStepNeitherFreezesPublishingNorSkewsRates) {
    sources->update([](auto& s) { s.interfaces = {iface(1, 1000, 0)}; });
    const auto first = pollOnce();
    // Rates use the continuous clock, not the wall clock. 2000 more bytes over 2 s give 1000 B/s
    // even though the wall stepped back 10 s. The earlier timestamp is still published and
    // appended.
    clock.setWall(first.timestamp - 10s);  // the wall clock steps back
    clock.advanceSeconds(1.9);             // 2 s between the interface reads
    sources->update([](auto& s) { s.interfaces = {iface(1, 3000, 0)}; });
    const auto second = pollOnce();
    EXPECT_LT(second.timestamp, first.timestamp);
    EXPECT_EQ(engine->history()->size(), 2u);
    EXPECT_EQ(engine->currentState()->timestamp, second.timestamp);
    EXPECT_DOUBLE_EQ(second.network->interfaces[0].bytesInPerSec, 1000);

    clock.setWall(second.timestamp + 1h);  // and forward
    clock.advanceSeconds(0.9);
    sources->update([](auto& s) { s.interfaces = {iface(1, 4000, 0)}; });
    // After the wall jumps an hour forward, 1000 more bytes over 1 s of continuous time still give
    // 1000 B/s.
    EXPECT_DOUBLE_EQ(pollOnce().network->interfaces[0].bytesInPerSec, 1000);
}

TEST_F(MetricsEngineTest, HistoryKeepsTheMostRecentStates) {
    for (const auto& [limit, expected] : std::vector<std::pair<int, std::vector<int>>>{
             {3, {3, 4, 5}}, {1, {5}}, {0, {}}, {-4, {}}, {60, {1, 2, 3, 4, 5}}}) {
        SCOPED_TRACE(limit);
        make(2.0, limit);
        EXPECT_EQ(engine->historyLimit(), std::max(limit, 0));
        for (int i = 1; i <= 5; ++i) {
            sources->update([&](auto& s) {
                s.battery = BatteryInfo{};
                s.battery->chargePercent = i;
            });
            pollOnce();
        }
        std::vector<int> seen;
        for (const auto& s : engine->history().get()) seen.push_back(s.battery->chargePercent);
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(engine->currentState()->battery->chargePercent, 5);
    }
}

// The rule as traced: if the current value is at least the previous, the difference counts. If it
// is lower and the previous was below 2^32, a 32-bit wrap adds (2^32 - prev) + cur, so 2^32-296 to
// 200 adds 496. If the previous was at or above 2^32, it is a reset and adds 0.
TEST(NetworkCounterAccumulatorTest, IncreaseRule) {
    constexpr std::uint64_t two32 = 4294967296ULL;
    struct Case {
        std::uint64_t prev, cur, expected;
    } cases[] = {
        {1'000'000, 1'500'000, 500'000},
        {7, 7, 0},
        {two32 - 296, 200, 496},
        {two32 - 1, 0, 1},
        {5'000'000'000ULL, 100, 0},
        {two32, 5, 0},
        {0, std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkCounterAccumulator::increase(c.prev, c.cur), c.expected) << c.prev << " -> " << c.cur;
}

TEST_F(MetricsEngineTest, ByteTotalsAcrossPolls) {
    constexpr std::uint64_t two32 = 4294967296ULL;
    struct Step {
        std::vector<NetworkInterfaceStats> interfaces;
        std::uint64_t totalIn, totalOut;
    };
    // Traced: on the third step, out grows 30 to 2^32-296, for a total of 2^32-306. On the fourth,
    // the wrap adds 496 to reach 2^32+190, interface 2's reset adds 0, and in adds 100. Interface
    // 2 then adds 50. When interface 1 returns, it counts 200 from its kept 1,500,100, so both
    // entries remain.
    const std::vector<Step> steps{
        {{iface(1, 1'000'000, 10)}, 0, 0},                                  // first sight adds nothing
        {{iface(1, 1'500'000, 30)}, 500'000, 20},                           // plain increase
        {{iface(1, 1'500'000, two32 - 296), iface(2, 5'000'000'000, 1)}, 500'000, two32 - 306},
        {{iface(1, 1'500'100, 200), iface(2, 100, 1)}, 500'100, two32 + 190},  // wrap adds 496, reset 0
        {{iface(2, 150, 1)}, 500'150, two32 + 190},                         // interface 1 gone
        {{iface(1, 1'500'300, 200), iface(2, 150, 1)}, 500'350, two32 + 190},  // back: counted from its entry
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        sources->update([&](auto& s) { s.interfaces = steps[i].interfaces; });
        pollOnce();
        EXPECT_EQ(engine->totalBytesInSinceStart().get(), steps[i].totalIn);
        EXPECT_EQ(engine->totalBytesOutSinceStart().get(), steps[i].totalOut);
        EXPECT_EQ(engine->networkCounterAccumulatorForTesting()->totalBytesIn, steps[i].totalIn);
    }
    EXPECT_EQ(engine->networkCounterAccumulatorForTesting()->lastCounters.size(), 2u);
}

// A 0.5 s read plus 1.5 s gives 2 s between the states, so 2000 bytes in read 1000/s and 500 out
// read 250/s. Rows match by id: the new id 3 reads 0, and the gone id 2 is simply dropped.
TEST_F(MetricsEngineTest, ThroughputIsDerivedFromThePreviousState) {
    sources->update([](auto& s) {
        s.readCost = 0.5;
        s.interfaces = {iface(1, 1000, 0), iface(2, 0, 0)};
    });
    auto first = pollOnce();
    ASSERT_TRUE(first.network);
    EXPECT_EQ(first.network->interfaces[0].bytesInPerSec, 0);  // nothing to compare with

    clock.advanceSeconds(1.5);  // 2 s between the two states
    sources->update([](auto& s) { s.interfaces = {iface(1, 3000, 500), iface(3, 10, 10)}; });
    auto second = pollOnce();
    ASSERT_EQ(second.network->interfaces.size(), 2u);
    EXPECT_DOUBLE_EQ(second.network->interfaces[0].bytesInPerSec, 1000);
    EXPECT_DOUBLE_EQ(second.network->interfaces[0].bytesOutPerSec, 250);
    EXPECT_EQ(second.network->interfaces[1].bytesInPerSec, 0);  // new interface
    EXPECT_TRUE(second.network->processes.empty());
    EXPECT_EQ(second.network->attributionSource, NetworkAttributionSource::none);
    EXPECT_FALSE(second.network->attributionUnavailableReason);
}

TEST_F(MetricsEngineTest, LowImpactModeCarriesOverPowerFigures) {
    // Low-impact mode never reads power. It carries the last normal poll's figures (CPU 4, system
    // 6) even though the machine now reports 9, so power is read once in total.
    engine->setLowImpactMode(true);
    EXPECT_FALSE(pollOnce().power);  // nothing to carry over yet
    EXPECT_EQ(sources->count("power"), 0);

    engine->setLowImpactMode(false);
    sources->update([](auto& s) { s.power = silicon(4); });
    EXPECT_DOUBLE_EQ(pollOnce().power->cpuPower, 4);

    engine->setLowImpactMode(true);
    sources->update([](auto& s) { s.power = silicon(9); });
    for (int i = 0; i < 2; ++i) {
        const auto state = pollOnce();
        ASSERT_TRUE(state.power);
        EXPECT_DOUBLE_EQ(state.power->cpuPower, 4);
        EXPECT_DOUBLE_EQ(state.power->systemPower, 6);
    }
    EXPECT_EQ(sources->count("power"), 1);
}

// A state without power figures in low-impact mode says whether the mode is
// why: it skipped the read of counters the machine has and nothing before
// read one (on from the start), or a poll with the mode off found none, which
// the mode then carries on. A machine without counters has nothing to skip.
TEST_F(MetricsEngineTest, LowImpactModeMarksTheFiguresItSkipped) {
    struct Step {
        bool lowImpact;
        std::optional<PowerMetrics> machine;  // what a read would find
        bool hasPower;
        bool skipped;
        bool counters = true;  // the machine has energy counters
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"on from the start", {{true, silicon(4), false, true}, {true, silicon(4), false, true},
                               {false, silicon(4), true, false}, {true, silicon(4), true, false}}},
        {"no counters found before", {{false, std::nullopt, false, false}, {true, silicon(4), false, false},
                                      {true, silicon(4), false, false}}},
        {"found again after the mode", {{true, std::nullopt, false, true}, {false, std::nullopt, false, false},
                                        {true, std::nullopt, false, false}, {false, silicon(4), true, false}}},
        {"no counters, on from the start", {{true, std::nullopt, false, false, false},
                                            {true, std::nullopt, false, false, false},
                                            {false, std::nullopt, false, false, false}}},
        {"counters appear with the mode on", {{true, std::nullopt, false, false, false},
                                              {true, silicon(4), false, true, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh engine, so power carried over from an earlier case cannot leak
        // into the skipped flag.
        make();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(i);
            sources->update([&](auto& s) {
                s.power = step.machine;
                s.counters = step.counters;
            });
            engine->setLowImpactMode(step.lowImpact);
            const auto state = pollOnce();
            EXPECT_EQ(state.power.has_value(), step.hasPower);
            EXPECT_EQ(state.siliconPowerSkipped, step.skipped);
            EXPECT_EQ(engine->currentState()->siliconPowerSkipped, step.skipped);
        }
    }
}

// snapshot reads and reports a state, and it records the poll duration. It derives the rate from
// the published state: 400 bytes over 0.4 s gives 1000/s. It publishes no state or history and
// leaves the accumulator and totals untouched.
TEST_F(MetricsEngineTest, SnapshotReadsWithoutPublishing) {
    sources->update([](auto& s) { s.interfaces = {iface(1, 100, 100)}; });
    const auto published = pollOnce();
    sources->update([](auto& s) {
        s.readCost = 0.4;
        s.interfaces = {iface(1, 500, 100)};
    });
    std::optional<SystemPowerState> got;
    engine->snapshot([&](const SystemPowerState& s) { got = s; });
    ASSERT_TRUE(executor.runUntilForTesting([&] { return got.has_value(); }, 5s));
    EXPECT_GT(got->timestamp, published.timestamp);
    EXPECT_DOUBLE_EQ(got->network->interfaces[0].bytesInPerSec, 1000);  // 400 B over 0.4 s
    EXPECT_DOUBLE_EQ(*engine->lastPollDuration().get(), 0.4);
    EXPECT_EQ(engine->currentState()->timestamp, published.timestamp);
    EXPECT_EQ(engine->history()->size(), 1u);
    EXPECT_EQ(engine->networkCounterAccumulatorForTesting()->lastCounters.at(1).first, 100u);
    EXPECT_EQ(engine->totalBytesInSinceStart().get(), 0u);
}

TEST_F(MetricsEngineTest, PollUtilizationFractionAndIntervalClamping) {
    sources->update([](auto& s) { s.readCost = 0.25; });
    pollOnce();
    // Traced: 0.25 s of reading over a 2 s interval gives 0.125.
    EXPECT_DOUBLE_EQ(*engine->pollUtilizationFraction(), 0.125);

    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double assigned, stored;
    } cases[] = {{0.5, 0.5},  {0, 0.001},   {-3, 0.001},    {-inf, 0.001},
                 {inf, 86400}, {1e300, 86400}, {std::nan(""), 86400}, {1e-9, 0.001}};
    for (const auto& c : cases) {
        engine->setInterval(c.assigned);
        EXPECT_EQ(engine->interval().get(), c.stored) << c.assigned;
    }
    engine->setInterval(0);
    EXPECT_DOUBLE_EQ(*engine->pollUtilizationFraction(), 250);

    // The constructor treats bad values differently: NaN gives defaultInterval and a negative
    // value gives minimumInterval.
    make(std::nan(""), 60);
    EXPECT_EQ(engine->interval().get(), MetricsEngine::defaultInterval);
    make(-1, 60);
    EXPECT_EQ(engine->interval().get(), MetricsEngine::minimumInterval);
}

TEST_F(MetricsEngineTest, NotificationCountsPerProperty) {
    std::map<std::string, int> n;
    std::vector<Subscription> subscriptions;
    const auto count = [&](const auto& property, const char* name) {
        subscriptions.push_back(property.observe([&n, name](const auto&) { ++n[name]; }));
    };
    count(engine->currentState(), "currentState");
    count(engine->history(), "history");
    count(engine->isRunning(), "isRunning");
    count(engine->lastPollDuration(), "lastPollDuration");
    count(engine->interval(), "interval");
    count(engine->lowImpactMode(), "lowImpactMode");
    count(engine->networkCounterAccumulatorForTesting(), "accumulator");
    count(engine->totalBytesInSinceStart(), "totalIn");
    count(engine->totalBytesOutSinceStart(), "totalOut");

    sources->update([](auto& s) { s.interfaces = {iface(1, 100, 100)}; });
    pollOnce();
    pollOnce();  // same duration, same counters
    sources->update([](auto& s) { s.interfaces = {iface(1, 150, 100)}; });
    pollOnce();
    // Notifications fire only on change. State, history and accumulator change every poll, while
    // the duration changes once because it never varies. totalIn notifies once: first sight adds
    // 0, the repeat adds 0, and 150 adds 50. Out never changes.
    EXPECT_EQ(n, (std::map<std::string, int>{{"currentState", 3},
                                              {"history", 3},
                                              {"lastPollDuration", 1},
                                              {"accumulator", 3},
                                              {"totalIn", 1}}));

    n.clear();
    // The same interval while stopped and an unchanged low-impact setting notify nothing.
    engine->setInterval(2.0);  // same value, stopped
    engine->setLowImpactMode(false);
    EXPECT_TRUE(n.empty());
    engine->setLowImpactMode(true);
    engine->setInterval(3.0);
    EXPECT_EQ(n, (std::map<std::string, int>{{"interval", 1}, {"lowImpactMode", 1}}));

    n.clear();
    engine->start();
    engine->start();
    ASSERT_TRUE(runUntilHistorySize(4));
    engine->setInterval(3.0);  // restart: false, then true again
    engine->stop();
    engine->stop();
    // isRunning notifies 4 times: true on start, nothing on the second start, false then true on
    // the restart, false on stop, and nothing on the second stop.
    EXPECT_EQ(n["isRunning"], 4);
}

TEST_F(MetricsEngineTest, DestroyingInTheMiddleOfAReadStopsItsWait) {
    int calls = 0;
    sources->hold();  // the silicon power read waits until released or stopped
    engine->start();
    ASSERT_TRUE(readIsHeld());
    engine->sampleAndPublish([&](auto&) { ++calls; });
    // The gate is copied before the reset so it outlives the fakes. sawStop shows the held wait
    // was told to stop rather than waiting for release, and the pending request's callback never
    // runs.
    const auto gate = sources->gate();
    auto destroying = std::async(std::launch::async, [&] { engine.reset(); });
    const bool returned = destroying.wait_for(10s) == std::future_status::ready;
    if (!returned) gate->release();  // let the test end either way
    ASSERT_TRUE(returned) << "destruction waited for the held read";
    EXPECT_TRUE(gate->sawStop);
    executor.runUntilForTesting([] { return false; }, 20ms);  // results of the dead engine are ignored
    EXPECT_EQ(calls, 0);
}

TEST_F(MetricsEngineTest, AThrowingObserverNeitherStopsTheLoopNorGoesUnreported) {
    auto failing = engine->currentState().observe([](const SystemPowerState&) {
        throw std::runtime_error("view update failed");
    });
    std::vector<double> durations;
    const auto other = engine->lastPollDuration().observe([&](const auto& d) { durations.push_back(d.value_or(-1)); });
    engine->start();
    ASSERT_TRUE(runUntilHistorySize(1));
    ASSERT_TRUE(loopSleeps());
    // The throwing observer is caught and its message lands in lastError. The loop and the other
    // properties carry on, and the duration observer fires once because the duration never
    // changes.
    EXPECT_EQ(engine->lastError().get(), "view update failed");
    clock.advanceSeconds(2);
    ASSERT_TRUE(runUntilHistorySize(2));  // the loop went on
    EXPECT_TRUE(engine->isRunning().get());
    EXPECT_EQ(durations.size(), 1u);  // the other properties were still published

    // A handler that throws is reported the same way.
    engine->stop();
    failing.cancel();
    bool after = false;
    engine->sampleAndPublish([](auto&) { throw std::runtime_error("handler failed"); });
    engine->sampleAndPublish([&](auto&) { after = true; });
    ASSERT_TRUE(executor.runUntilForTesting([&] { return after; }, 5s));
    // A throwing sampleAndPublish handler is reported the same way, and the next queued handler
    // still runs.
    EXPECT_EQ(engine->lastError().get(), "handler failed");
}

TEST_F(MetricsEngineTest, AThrowingReaderCountsAsMissingAndIsReported) {
    std::vector<std::optional<std::string>> errors;
    const auto watching = engine->lastError().observe([&](const auto& e) { errors.push_back(e); });
    sources->update([](auto& s) {
        s.battery = BatteryInfo{};
        s.fans = {FanInfo{}};
        // The throwing readers are treated as absent, so fans come back empty while the other
        // reads still count. The error list shows only the fan read's failure.
        s.throwing = {"fans", "hid"};
    });
    const auto state = pollOnce();
    EXPECT_TRUE(state.battery);  // the other reads still count
    EXPECT_TRUE(state.fans.empty());
    EXPECT_EQ(sources->count("interfaces"), 1);
    EXPECT_EQ(errors, (std::vector<std::optional<std::string>>{"fan read failed: fans exploded"}));  // the first

    sources->update([](auto& s) { s.throwing = {}; });
    engine->start();  // and the loop runs over it
    ASSERT_TRUE(runUntilHistorySize(2));
}

// A failed temperature read is named by the source it reads on this system.
TEST(TelemetryReads, AFailedTemperatureReadNamesItsSource) {
    // The source names map to this system's terms in the message prefix: smc is named as hwmon,
    // and hid as a thermal zone.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"smc"}, "hwmon temperature read failed: smc exploded"},
        {{"hid"}, "thermal zone temperature read failed: hid exploded"},
    };
    for (const auto& [throwing, error] : cases) {
        FakeSources sources;
        sources.update([&, &throwing = throwing](auto& s) { s.throwing = throwing; });
        EXPECT_EQ(readTelemetry(sources).error, error);
    }
}

}  // namespace
