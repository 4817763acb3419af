// The engine over the machine's readers, rooted at fixture trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "Engine/LiveTelemetrySources.h"
#include "Engine/MetricsEngine.h"
#include "Services/SysfsFixtureSupport.h"
#include "Utilities/Executor.h"
#include "support/ManualClock.h"

using namespace pylonix;
using namespace std::chrono_literals;

namespace {

// The fixture trees' root comes from a path fixed at build time by the PYLONIX_FIXTURES_DIR macro.
const std::filesystem::path fixtures = PYLONIX_FIXTURES_DIR;

// A full engine poll over the laptop tree. The callback only arrives when the queue executor runs
// its work, so the test pumps it until a state arrives or 30 s pass.
TEST(MetricsEngineLiveTest, PollOverTheLaptopTreeFillsEveryPart) {
    QueueExecutor executor;
    MetricsEngine engine(2.0, 60, std::make_unique<LiveTelemetrySources>(fixtures / "sysfs-laptop"), executor);
    std::optional<SystemPowerState> got;
    engine.sampleAndPublish([&](const SystemPowerState& s) { got = s; });
    ASSERT_TRUE(executor.runUntilForTesting([&] { return got.has_value(); }, 30s));

    EXPECT_TRUE(got->battery);
    EXPECT_TRUE(got->power);
    EXPECT_FALSE(got->fans.empty());
    EXPECT_FALSE(got->sensors.empty());
    ASSERT_TRUE(got->network);
    // These readers attribute no traffic to processes, so the process list is empty even though
    // network data is present.
    EXPECT_TRUE(got->network->processes.empty());
    EXPECT_EQ(engine.history()->size(), 1u);
    // One poll adds one history entry, and a real read records a positive duration.
    EXPECT_GT(*engine.lastPollDuration().get(), 0.0);
}

TEST(MetricsEngineLiveTest, ReadingsTheMachineLacksAreAbsent) {
    // Intel laptop: RAPL without ANE or DRAM counters, a battery without a temperature sensor.
    LiveTelemetrySources laptopSources(fixtures / "sysfs-intel-laptop");
    // readSystemPowerState reads the sources directly, with no engine or executor involved.
    const SystemPowerState laptop = readSystemPowerState(laptopSources);
    ASSERT_TRUE(laptop.power);
    EXPECT_TRUE(laptop.power->channels.cpu);
    EXPECT_TRUE(laptop.power->channels.gpu);
    EXPECT_FALSE(laptop.power->channels.ane);
    EXPECT_FALSE(laptop.power->channels.dram);
    // The laptop's counters are readable, so no read access is asked for.
    EXPECT_FALSE(laptop.siliconPowerNeedsReadAccess);
    ASSERT_TRUE(laptop.battery);
    EXPECT_FALSE(laptop.battery->knownTemperature());
    EXPECT_FALSE(laptop.battery->knownHealth());

    // AMD desktop: RAPL zones whose counters cannot be read, no battery, a fan without a maximum.
    LiveTelemetrySources desktopSources(fixtures / "sysfs-amd-desktop");
    const SystemPowerState desktop = readSystemPowerState(desktopSources);
    EXPECT_FALSE(desktop.power);
    EXPECT_FALSE(desktop.battery);
    // The desktop tree has energy zones whose counters cannot be read. Power stays absent, but the
    // state flags that read access would be needed.
    EXPECT_TRUE(desktop.siliconPowerNeedsReadAccess);
    ASSERT_FALSE(desktop.fans.empty());
    EXPECT_TRUE(std::any_of(desktop.fans.begin(), desktop.fans.end(), [](const FanInfo& f) { return !f.hasKnownRange(); }));
    EXPECT_TRUE(std::any_of(desktop.fans.begin(), desktop.fans.end(), [](const FanInfo& f) { return f.hasKnownRange(); }));

    // No counters at all: nothing to ask for.
    LiveTelemetrySources emptySources(fixtures / "sysfs-empty");
    // With no counters at all, nothing is flagged.
    EXPECT_FALSE(readSystemPowerState(emptySources).siliconPowerNeedsReadAccess);

    // Counters a read would measure, as found without one: only where this process may read them.
    EXPECT_TRUE(laptopSources.hasSiliconPowerCounters());
    EXPECT_FALSE(desktopSources.hasSiliconPowerCounters());
    EXPECT_FALSE(emptySources.hasSiliconPowerCounters());
    LiveTelemetrySources appleSources(fixtures / "sysfs-apple");
    EXPECT_FALSE(appleSources.hasSiliconPowerCounters());
}

TEST(MetricsEngineLiveTest, EmptyTreeStillGivesAState) {
    LiveTelemetrySources sources(fixtures / "sysfs-empty");
    const SystemPowerState state = readSystemPowerState(sources);
    EXPECT_FALSE(state.battery);
    EXPECT_FALSE(state.power);
    EXPECT_TRUE(state.fans.empty());
    EXPECT_EQ(state.thermal.state, ThermalState::nominal);
    ASSERT_TRUE(state.network);
    EXPECT_TRUE(state.network->interfaces.empty());
}

TEST(MetricsEngineLiveTest, AOneShotReadSeesThrottlingDuringItsEnergyWindow) {
    // SysfsFixtureCopy gives a writable copy of the tree. The clock's sleep hook writes a new
    // throttle count during the energy window. Pressure 2 shows that the one-shot read looks at
    // thermal again after that sleep.
    pylonix::testing::SysfsFixtureCopy tree("sysfs-laptop");
    ManualClock clock;
    clock.jumpOnSleep([&] { tree.write("sys/devices/system/cpu/cpu0/thermal_throttle/package_throttle_count", "9"); });
    LiveTelemetrySources sources(tree.root(), clock);
    EXPECT_EQ(readSystemPowerState(sources, {}, clock).thermal.pressure, 2);
}

TEST(MetricsEngineLiveTest, InterfaceCountersComeFromTheTree) {
    LiveTelemetrySources sources(fixtures / "net-basic");
    const SystemPowerState state = readSystemPowerState(sources);
    ASSERT_TRUE(state.network);
    EXPECT_FALSE(state.network->interfaces.empty());
    // Loopback interfaces are left out of the interface rows.
    for (const auto& row : state.network->interfaces) EXPECT_FALSE(row.isLoopback()) << row.name;
}

}  // namespace
