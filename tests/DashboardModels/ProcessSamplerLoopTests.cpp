#include <gtest/gtest.h>

#include "support/DashboardFakes.h"
#include "UI/ViewModels/ProcessSamplerLoop.h"

using namespace pylonix;
using namespace pylonix::dashboard;
using namespace pylonix::dashboard::testing;

namespace {

struct SamplerFixture : ::testing::Test {
    ManualRunner runner;
    FakeTimer* timer = nullptr;
    std::vector<ProcessActivityInfo> nextSample{{7, "busy", 30, 2, 0, std::nullopt, 1}};
    int samples = 0;
    std::vector<bool> firstPasses;  // what each sample was told, in order
    int changes = 0;
    double interval = 0.5;
    std::unique_ptr<ProcessSamplerLoop> loop;

    void SetUp() override {
        auto t = std::make_unique<FakeTimer>();
        timer = t.get();
        loop = std::make_unique<ProcessSamplerLoop>(ProcessSamplerLoop::Dependencies{
            runner, std::move(t),
            [this](bool firstPass) {
                ++samples;
                firstPasses.push_back(firstPass);
                return nextSample;
            },
            [this] { return interval; }, [this] { ++changes; }});
    }
    // The background sample finishes and its result reaches the owner.
    void completeSample() { runner.complete(); }
};

TEST_F(SamplerFixture, PassShowsStatusThenRowsThenPausesAtLeastTwoSeconds) {
    loop->restart(true);
    EXPECT_EQ(loop->status(), "Sampling process activity...");
    EXPECT_EQ(runner.pending(), 1u);
    completeSample();
    EXPECT_EQ(loop->activities(), nextSample);
    EXPECT_FALSE(loop->status());
    EXPECT_EQ(timer->pendingDelay(), 2.0);  // interval 0.5 s

    interval = 10;  // read afresh each pass
    timer->fire();
    EXPECT_EQ(loop->status(), "Sampling process activity...");
    nextSample.clear();
    completeSample();
    EXPECT_EQ(loop->status(), "No accessible process activity counters");
    EXPECT_EQ(timer->pendingDelay(), 10.0);
    EXPECT_EQ(samples, 2);
    // Only the run's first pass takes a window of its own; the next ranks since it.
    EXPECT_EQ(firstPasses, (std::vector<bool>{true, false}));
}

TEST_F(SamplerFixture, SwitchingOffClearsAndACancelledPassNeverWrites) {
    loop->restart(true);
    completeSample();
    timer->fire();  // second pass in flight
    loop->restart(false);
    EXPECT_TRUE(loop->activities().empty());
    EXPECT_FALSE(loop->status());
    EXPECT_FALSE(timer->pendingDelay());

    loop->restart(true);  // a fresh pass starts at once
    EXPECT_EQ(runner.pending(), 2u);
    nextSample = {{9, "stale", 1, 0, 0, std::nullopt, 1}};
    completeSample();  // the cancelled pass returns first: dropped
    EXPECT_TRUE(loop->activities().empty());
    EXPECT_EQ(loop->status(), "Sampling process activity...");
    EXPECT_FALSE(timer->pendingDelay());
    nextSample = {{10, "fresh", 1, 0, 0, std::nullopt, 1}};
    completeSample();
    ASSERT_EQ(loop->activities().size(), 1u);
    EXPECT_EQ(loop->activities()[0].name, "fresh");
    // A run started again measures afresh: the pass before it is from another run.
    EXPECT_EQ(firstPasses, (std::vector<bool>{true, false, true}));
}

TEST_F(SamplerFixture, APassReturningAfterTheViewIsGoneTouchesNothing) {
    loop->restart(true);
    loop.reset();
    const int before = changes;
    completeSample();  // posts to a dead loop
    EXPECT_EQ(changes, before);
}

TEST_F(SamplerFixture, StopKeepsWhatIsShown) {
    loop->restart(true);
    completeSample();
    loop->stop();
    EXPECT_EQ(loop->activities(), nextSample);
    EXPECT_FALSE(timer->pendingDelay());
    EXPECT_FALSE(loop->isRunning());
}

}  // namespace
