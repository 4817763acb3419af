#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <unistd.h>

#include "Recording/SessionRecordingCoordinator.h"
#include "RecordingTestSupport.h"
#include "Services/HelperTestSupport.h"
#include "support/DateArithmetic.h"
#include "support/FakeTelemetrySources.h"
#include "support/ManualClock.h"

namespace pylonix::testing {
namespace {

using namespace std::chrono_literals;

class CoordinatorTest : public ::testing::Test, public RecorderFixture {
protected:
    ManualClock clock{at(0)};
    std::unique_ptr<PowerSessionRecorder> recorder = makeRecorder(10);
    bool helperEnabled = true;
    bool holdStates = false;  // the state provider answers only when the test says so
    std::vector<std::function<void(SystemPowerState)>> heldStates;
    int engineStarts = 0;
    std::vector<std::function<void(std::optional<ProTelemetrySnapshot>)>> helperReads;  // unanswered
    std::unique_ptr<SessionRecordingCoordinator> coordinator = std::make_unique<SessionRecordingCoordinator>(
        *recorder, owner,
        RecordingHooks{
            .stateProvider =
                [this](Date, auto done) {
                    if (holdStates) return heldStates.push_back(std::move(done));
                    done(liveState(secondsBetween(at(0), clock.wallNow())));
                },
            .ensureEngineRunning = [this] { ++engineStarts; },
            .proTelemetryEnabled = [this] { return helperEnabled; },
            .proTelemetryProvider = [this](auto done) { helperReads.push_back(std::move(done)); },
        },
        10, clock);

    std::size_t sampleCount() {
        const auto& active = *recorder->activeSession();
        return active ? recorder->store().samples(*active).size() : 0;
    }
    // Runs the owner's queue until the loop begins its next sleep; returns
    // the pause in seconds.
    double nextPause() {
        const std::size_t before = clock.sleepCount();
        EXPECT_TRUE(owner.runUntilForTesting([&] { return clock.sleepCount() > before && clock.sleeperCount() == 1; }, 10s));
        return Clock::seconds(clock.nextDeadline().value_or(clock.continuousNow()) - clock.continuousNow());
    }
    void recordNow() {
        bool done = false;
        coordinator->recordSampleNowForTesting([&] { done = true; });
        owner.runUntilForTesting([&] { return done; }, 10s);
    }
};

TEST_F(CoordinatorTest, LoopRecordsAtOnceThenEverySampleIntervalOfAtLeastHalfASecond) {
    for (const auto& [interval, pause] : {std::pair{2.0, 2.0}, std::pair{0.2, 0.5}}) {
        SCOPED_TRACE(interval);
        coordinator->start(std::nullopt, PowerSessionSource::app, interval, clock.wallNow());
        EXPECT_TRUE(*coordinator->isSampling());
        EXPECT_DOUBLE_EQ(nextPause(), pause);
        EXPECT_EQ(sampleCount(), 1u);
        clock.advanceSeconds(pause);
        EXPECT_DOUBLE_EQ(nextPause(), pause);
        EXPECT_EQ(sampleCount(), 2u);
        coordinator->stop(clock.wallNow());
        EXPECT_FALSE(*coordinator->isSampling());
        EXPECT_TRUE(owner.runUntilForTesting([&] { return clock.sleeperCount() == 0; }, 10s));  // the sleep was cut short
    }
    EXPECT_EQ(engineStarts, 2);
}

TEST_F(CoordinatorTest, LoopEndsAfterItsSessionIsDeleted) {
    const auto session = coordinator->start(std::nullopt, PowerSessionSource::app, 2, clock.wallNow());
    nextPause();
    // As the app deletes: on a connection of its own, then the recorder told.
    openStore()->deleteSession(*session, true);
    recorder->sessionDeleted(*session);
    clock.advanceSeconds(2);
    EXPECT_TRUE(owner.runUntilForTesting([&] { return !*coordinator->isSampling(); }, 10s));
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

TEST_F(CoordinatorTest, AnOldLoopEndingLateLeavesTheNewLoopRunning) {
    reads->hold();  // the first pass waits in its process tick
    const auto first = coordinator->start("first", PowerSessionSource::app, 2, clock.wallNow());
    owner.runPendingForTesting();
    coordinator->stop(clock.wallNow());
    clock.advanceSeconds(1);
    coordinator->start("second", PowerSessionSource::app, 2, clock.wallNow());
    reads->release();
    EXPECT_DOUBLE_EQ(nextPause(), 2);  // only the new loop sleeps
    EXPECT_TRUE(*coordinator->isSampling());
    EXPECT_EQ(sampleCount(), 1u);
    EXPECT_TRUE(recorder->store().samples(*first).empty());  // nothing written after stop
    clock.advanceSeconds(2);
    nextPause();
    EXPECT_EQ(sampleCount(), 2u);
    EXPECT_TRUE(*coordinator->isSampling());
}

TEST_F(CoordinatorTest, StopDuringTheStateReadRecordsNothing) {
    coordinator->start(std::nullopt, PowerSessionSource::app, 2, clock.wallNow());
    nextPause();
    holdStates = true;
    clock.advanceSeconds(2);
    ASSERT_TRUE(owner.runUntilForTesting([&] { return heldStates.size() == 1; }, 10s));
    // Stopped and started again while the engine polls: the late state
    // belongs to the stopped loop and goes nowhere.
    coordinator->stop(clock.wallNow());
    const auto next = coordinator->start("next", PowerSessionSource::app, 2, clock.wallNow());
    owner.runPendingForTesting();
    ASSERT_EQ(heldStates.size(), 2u);  // the new loop's first read
    heldStates[0](liveState(2));
    owner.runPendingForTesting();
    EXPECT_TRUE(recorder->store().samples(*next).empty());
    heldStates[1](liveState(3));
    nextPause();
    EXPECT_EQ(recorder->store().samples(*next).size(), 1u);
}

TEST_F(CoordinatorTest, HelperSnapshotIsRefreshedBesideTheSamples) {
    coordinator->start(std::nullopt, PowerSessionSource::app, 60, clock.wallNow());
    coordinator->stop(clock.wallNow());  // samples are driven by hand below
    recorder->start(std::nullopt, PowerSessionSource::app, 2, clock.wallNow());
    recordNow();  // t = 0: starts a refresh, records without a snapshot
    ASSERT_EQ(helperReads.size(), 1u);
    clock.advanceSeconds(2);
    recordNow();  // refresh still running: not started twice
    EXPECT_EQ(helperReads.size(), 1u);
    helperReads[0](helperSnapshot(1));
    EXPECT_EQ(coordinator->latestProTelemetry()->value().sampledAt, at(1));
    clock.advanceSeconds(2);
    recordNow();  // t = 4: the refreshed snapshot goes with it
    clock.advanceSeconds(6);
    recordNow();  // t = 10: the next refresh
    ASSERT_EQ(helperReads.size(), 2u);
    helperReads[1](helperSnapshot(9, false));
    EXPECT_EQ(*coordinator->lastMessageForTesting(), "Helper did not return telemetry");

    const auto samples = recorder->store().samples(**recorder->activeSession());
    std::vector<bool> withHelper;
    for (const auto& s : samples) withHelper.push_back(s.proTelemetryData.has_value());
    EXPECT_EQ(withHelper, (std::vector<bool>{false, false, true, false}));

    // Switched off: no snapshot, the cache emptied.
    helperEnabled = false;
    clock.advanceSeconds(2);
    recordNow();
    EXPECT_FALSE(coordinator->latestProTelemetry()->has_value());
    bool answered = false;
    coordinator->sampleProTelemetryNow([&](auto snapshot) { answered = !snapshot; });
    EXPECT_TRUE(answered);
}

TEST_F(CoordinatorTest, OnDemandSnapshotCancelsTheBackgroundRefresh) {
    recorder->start(std::nullopt, PowerSessionSource::app, 2, clock.wallNow());
    recordNow();  // starts a background refresh
    std::optional<ProTelemetrySnapshot> answer;
    coordinator->sampleProTelemetryNow([&](auto snapshot) { answer = snapshot; });
    ASSERT_EQ(helperReads.size(), 2u);
    helperReads[1](helperSnapshot(5));
    ASSERT_TRUE(answer);
    helperReads[0](helperSnapshot(3, false));  // the cancelled refresh answers late: dropped
    EXPECT_EQ(coordinator->latestProTelemetry()->value().sampledAt, at(5));
    EXPECT_FALSE(coordinator->lastMessageForTesting()->has_value());
    // A snapshot without an error keeps the last message.
    coordinator->sampleProTelemetryNow([](auto) {});
    helperReads[2](helperSnapshot(6, false));
    coordinator->sampleProTelemetryNow([](auto) {});
    helperReads[3](helperSnapshot(7));
    EXPECT_EQ(*coordinator->lastMessageForTesting(), "Helper did not return telemetry");
}

TEST_F(CoordinatorTest, DestroyedWhileSleepingOrWaitingForTheHelper) {
    coordinator->start(std::nullopt, PowerSessionSource::app, 2, clock.wallNow());
    nextPause();
    coordinator.reset();  // interrupts the sleep and joins
    owner.runPendingForTesting();
    helperReads.at(0)(helperSnapshot(1));  // a late answer reaches nothing
    EXPECT_EQ(sampleCount(), 1u);
}

}  // namespace
}  // namespace pylonix::testing

namespace pylonix::testing {
namespace {

// The app's hooks over an engine polling every `interval` seconds of a manual clock.
struct HookedEngine {
    ManualClock clock{at(0)};
    QueueExecutor owner;
    std::unique_ptr<FakeTelemetrySources> sources = std::make_unique<FakeTelemetrySources>(clock);
    FakeTelemetrySources& fake = *sources;
    MetricsEngine engine;
    RecordingHooks hooks;

    explicit HookedEngine(double interval)
        : engine(interval, 10, std::move(sources), owner, clock),
          hooks(RecordingHooks::forEngine(engine, owner, [] { return false; }, clock)) {}

    SystemPowerState stateNow(Date notBefore = at(-1000)) {
        std::optional<SystemPowerState> state;
        hooks.stateProvider(notBefore, [&](SystemPowerState s) { state = std::move(s); });
        EXPECT_TRUE(owner.runUntilForTesting([&] { return state.has_value(); }, std::chrono::seconds(10)));
        return state.value_or(SystemPowerState{});
    }
    // The engine has published `polls` states (nothing watches it, so its
    // properties are brought up to date here).
    bool polled(std::size_t polls) {
        return owner.runUntilForTesting(
            [&] {
                engine.catchUp();
                return engine.history()->size() == polls;
            },
            std::chrono::seconds(10));
    }
};

TEST(RecordingHooksTest, EngineStateIsReusedWhileFreshElsePolled) {
    HookedEngine e(100);
    e.stateNow();  // not running: a poll
    EXPECT_EQ(e.fake.count("battery"), 1);
    e.hooks.ensureEngineRunning();
    ASSERT_TRUE(e.polled(2));
    const Date published = e.engine.currentState()->timestamp;
    EXPECT_EQ(e.stateNow().timestamp, published);  // fresh: reused
    EXPECT_EQ(e.fake.count("battery"), 2);
    e.clock.setWall(addSeconds(e.clock.wallNow(), 100.6));  // older than the interval + 0.5 s
    EXPECT_GT(e.stateNow().timestamp, published);
    EXPECT_EQ(e.fake.count("battery"), 3);
}

// While a view watches the engine, the app follows other processes' changes
// to the store at every engine poll while the engine polls at least every
// idlePause, with no timer of its own; otherwise (engine stopped, or polling
// less often) on its own timer. Unwatched, it does not look between samples.
class StoreWatchTest : public ::testing::Test, public RecorderFixture {
protected:
    ManualClock clock{at(0)};
    MetricsEngine engine{2.0, 10, std::make_unique<FakeTelemetrySources>(clock), owner, clock};
    MetricsEngine::Watch view = engine.watch();
    std::unique_ptr<PowerSessionRecorder> recorder = makeRecorder(10);
    SessionRecordingCoordinator coordinator{*recorder, owner,
                                            RecordingHooks::forEngine(engine, owner, [] { return false; }, clock), 10,
                                            clock};

    // Runs the owner's queue until `count` threads sleep on the clock and the engine has `polls` states.
    bool settle(std::size_t count, std::size_t polls = 0) {
        return owner.runUntilForTesting([&] { return clock.sleeperCount() == count && engine.history()->size() >= polls; },
                              std::chrono::seconds(10));
    }
    // Another process deletes the session this recorder records.
    void deleteElsewhere() {
        auto other = openStore();
        const auto stored = other->session((*recorder->activeSession())->id);
        ASSERT_TRUE(stored);
        other->deleteSession(*stored, true);  // as the app's own delete, on a connection of its own
    }
};

TEST_F(StoreWatchTest, FollowedAtTheEnginesPollsWithoutATimerOfItsOwn) {
    const auto nextWake = [&] { clock.advance(clock.nextDeadline().value() - clock.continuousNow()); };
    ASSERT_TRUE(recorder->start(std::nullopt, PowerSessionSource::app, 2, clock.wallNow()));
    coordinator.watchStore();
    ASSERT_TRUE(settle(1));  // engine stopped: the store watch's own timer
    engine.start();
    ASSERT_TRUE(settle(2, 1));
    nextWake();  // the own timer's last check; from now on the polls carry it
    ASSERT_TRUE(settle(1, 1));
    for (std::size_t poll = 2; poll <= 5; ++poll) {
        const auto sleeps = clock.sleepCount();
        nextWake();
        ASSERT_TRUE(settle(1, poll)) << poll;
        owner.runUntilForTesting([] { return false; }, std::chrono::milliseconds(20));
        // The own timer's last check sets its next sleep before the owner
        // cancels it, and on a slow machine that sleep may begin only now.
        const std::size_t handover = poll == 2 ? 1 : 0;
        EXPECT_GE(clock.sleepCount() - sleeps, 1u) << poll;
        EXPECT_LE(clock.sleepCount() - sleeps, 1u + handover) << poll;
    }
    deleteElsewhere();
    nextWake();
    ASSERT_TRUE(settle(1, 6));
    EXPECT_FALSE(recorder->activeSession()->has_value());  // seen at the poll

    // Polling less often than the watch: its own timer takes over again.
    ASSERT_TRUE(recorder->start(std::nullopt, PowerSessionSource::app, 2, clock.wallNow()));
    engine.setInterval(10);
    ASSERT_TRUE(settle(2, 7));
    deleteElsewhere();
    nextWake();
    EXPECT_TRUE(owner.runUntilForTesting([&] { return !recorder->activeSession()->has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(engine.history()->size(), 7u);
}

TEST_F(StoreWatchTest, UnwatchedTheStoreWaitsForAView) {
    view.release();
    const auto nextWake = [&] { clock.advance(clock.nextDeadline().value() - clock.continuousNow()); };
    ASSERT_TRUE(recorder->start(std::nullopt, PowerSessionSource::app, 2, clock.wallNow()));
    coordinator.watchStore();
    engine.start();
    for (double interval : {2.0, 10.0}) {
        SCOPED_TRACE(interval);
        engine.setInterval(interval);
        ASSERT_TRUE(settle(1));  // the engine's worker alone: no timer of the watch
        deleteElsewhere();
        for (int poll = 0; poll < 3; ++poll) {
            const auto sleeps = clock.sleepCount();
            nextWake();
            ASSERT_TRUE(owner.runUntilForTesting([&] { return clock.sleepCount() > sleeps; }, std::chrono::seconds(10)));
        }
        EXPECT_TRUE(recorder->activeSession()->has_value());  // nobody looked

        // A view opens: the ending is seen at once (at the polls it catches
        // up on, or, with polls too far apart, at the watch's first look).
        view = engine.watch();
        if (interval > SessionRecordingCoordinator::idlePause) {
            ASSERT_TRUE(settle(2));
            nextWake();
        }
        EXPECT_TRUE(owner.runUntilForTesting([&] { return !recorder->activeSession()->has_value(); }, std::chrono::seconds(10)));
        view.release();
        ASSERT_TRUE(recorder->start(std::nullopt, PowerSessionSource::app, 2, clock.wallNow()));
    }
}

// A session started after the engine's last poll must not take that state as
// its first sample: the energy up to the next sample would then be spread
// over less time than it covers, and the live average would open far too high.
TEST(RecordingHooksTest, AStateOlderThanTheSessionStartIsPolledAnew) {
    HookedEngine e(2);
    e.hooks.ensureEngineRunning();
    ASSERT_TRUE(e.polled(1));
    const Date published = e.engine.currentState()->timestamp;
    const int polls = e.fake.count("battery");

    e.clock.setWall(addSeconds(published, 1.5));  // still fresh for the engine's 2 s interval
    const Date startedAt = e.clock.wallNow();
    EXPECT_GE(e.stateNow(startedAt).timestamp, startedAt);
    EXPECT_EQ(e.fake.count("battery"), polls + 1);
}

}  // namespace
}  // namespace pylonix::testing

namespace pylonix::testing {
namespace {

// The helper can take its whole 20 s time-out; letting the hooks go (with
// the coordinator) must end that read instead of waiting for it.
TEST(RecordingHooksTest, GoingAwayEndsAHelperReadInProgress) {
    HelperSandbox sandbox;
    ProTelemetryService helper{.helperPath = sandbox.add("hangs.sh"), .trustedOwnerUserID = ::getuid()};
    ASSERT_EQ(helper.telemetryTimeout, ProTelemetryService::defaultTelemetryTimeout);
    ManualClock clock(at(0));
    QueueExecutor owner;
    MetricsEngine engine(100, 10, std::make_unique<FakeTelemetrySources>(clock), owner, clock);
    auto hooks = std::make_optional(RecordingHooks::forEngine(engine, owner, [] { return true; }, clock, helper));
    bool answered = false;
    hooks->proTelemetryProvider([&](std::optional<ProTelemetrySnapshot>) { answered = true; });
    // Give the helper time to start (it hangs once started).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto begin = std::chrono::steady_clock::now();
    hooks.reset();
    // Not a speed figure: without the stop the join lasts the whole time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::duration<double>(helper.telemetryTimeout / 2));
    owner.runPendingForTesting();
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace pylonix::testing
