#include <gtest/gtest.h>

#include "CLI/CLINetworkSampler.h"
#include "support/FakeTelemetrySources.h"

namespace pylonix {
namespace {

using ScriptedSources = testing::FakeTelemetrySources;

// A read `seconds` after the previous one, stamped with the wall clock.
NetworkSnapshot readAfter(CLINetworkSampler& sampler, ManualClock& clock, double seconds) {
    clock.advanceSeconds(seconds);
    return sampler.read(clock.wallNow());
}

TEST(CLINetworkSampler, RatesComeFromTheMeasuredTimeBetweenReads) {
    ScriptedSources sources;
    sources.update([](auto& s) {
        s.interfaceReads = {{{2, "eth0", 1000, 500, 7, 7}},
                            {{2, "eth0", 4000, 1500, 0, 0}},
                            {{2, "eth0", 5000, 2500, 0, 0}},
                            {{2, "eth0", 6000, 3500, 0, 0}}};
    });
    ManualClock clock;
    CLINetworkSampler sampler(sources, clock);

    auto first = readAfter(sampler, clock, 0);
    ASSERT_EQ(first.interfaces.size(), 1u);
    EXPECT_EQ(first.interfaces[0].bytesInPerSec, 0);  // nothing to compare with yet
    EXPECT_EQ(first.interfaces[0].bytesOutPerSec, 0);
    EXPECT_EQ(first.timestamp, clock.wallNow());
    EXPECT_EQ(first.attributionSource, NetworkAttributionSource::none);

    auto second = readAfter(sampler, clock, 1.5);  // not the nominal interval
    EXPECT_DOUBLE_EQ(second.interfaces[0].bytesInPerSec, 2000);
    EXPECT_DOUBLE_EQ(second.interfaces[0].bytesOutPerSec, 1000.0 / 1.5);

    auto same = readAfter(sampler, clock, 0);  // no time passed: rates stay as read
    EXPECT_EQ(same.interfaces[0].bytesInPerSec, 0);

    // The wall clock steps back an hour: the rate still covers the 1 s that passed.
    clock.setWall(clock.wallNow() - std::chrono::hours(1));
    auto fourth = readAfter(sampler, clock, 1);  // baseline is the raw previous read
    EXPECT_DOUBLE_EQ(fourth.interfaces[0].bytesInPerSec, 1000);
    EXPECT_TRUE(fourth.processes.empty());  // not measured here
    EXPECT_EQ(fourth.attributionUnavailableReason, std::nullopt);
}

}  // namespace
}  // namespace pylonix
