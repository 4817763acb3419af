#include <gtest/gtest.h>

#include "CLI/CLINetworkSampler.h"
#include "support/FakeTelemetrySources.h"

namespace pylonix {
namespace {

using ScriptedSources = testing::FakeTelemetrySources;

Date at(double seconds) { return dateFromSecondsSinceEpoch(1'700'000'000 + seconds); }

TEST(CLINetworkSampler, RatesComeFromTheMeasuredTimeBetweenReads) {
    ScriptedSources sources;
    sources.update([](auto& s) {
        s.interfaceReads = {{{2, "eth0", 1000, 500, 7, 7}},
                            {{2, "eth0", 4000, 1500, 0, 0}},
                            {{2, "eth0", 5000, 2500, 0, 0}},
                            {{2, "eth0", 6000, 3500, 0, 0}}};
    });
    CLINetworkSampler sampler(sources);

    auto first = sampler.read(at(0));
    ASSERT_EQ(first.interfaces.size(), 1u);
    EXPECT_EQ(first.interfaces[0].bytesInPerSec, 0);  // nothing to compare with yet
    EXPECT_EQ(first.interfaces[0].bytesOutPerSec, 0);
    EXPECT_EQ(first.timestamp, at(0));
    EXPECT_EQ(first.attributionSource, NetworkAttributionSource::none);

    auto second = sampler.read(at(1.5));  // not the nominal interval
    EXPECT_DOUBLE_EQ(second.interfaces[0].bytesInPerSec, 2000);
    EXPECT_DOUBLE_EQ(second.interfaces[0].bytesOutPerSec, 1000.0 / 1.5);

    auto same = sampler.read(at(1.5));  // no time passed: rates stay as read
    EXPECT_EQ(same.interfaces[0].bytesInPerSec, 0);

    auto fourth = sampler.read(at(2.5));  // baseline is the raw previous read
    EXPECT_DOUBLE_EQ(fourth.interfaces[0].bytesInPerSec, 1000);
    EXPECT_EQ(sources.count("processes"), 0);  // attribution off: never asked
}

TEST(CLINetworkSampler, ProcessAttribution) {
    ScriptedSources sources;
    const auto row = [](std::uint64_t in) {
        return NetworkProcessInfo{9, "curl", in, 0, 0, 0, NetworkAttributionSource::nettop};
    };
    sources.update([&](auto& s) { s.processReads = {{row(100)}, {row(300)}, {}}; });
    CLINetworkSampler sampler(sources, true);

    auto first = sampler.read(at(0));
    EXPECT_EQ(first.attributionSource, NetworkAttributionSource::nettop);
    EXPECT_EQ(first.processes, std::vector<NetworkProcessInfo>{row(100)});

    auto second = sampler.read(at(2));
    ASSERT_EQ(second.processes.size(), 1u);
    EXPECT_DOUBLE_EQ(second.processes[0].bytesInPerSec, 100);

    auto third = sampler.read(at(4));
    EXPECT_TRUE(third.processes.empty());
    EXPECT_EQ(third.attributionSource, NetworkAttributionSource::none);
}

}  // namespace
}  // namespace pylonix
