/*
 * Checks that ThermalService turns a ThermalStatusSource's raw state, pressure level and low-power
 * flag into a ThermalState, a pressure and a low-power mode. It does this first through a fake
 * whose values are set by hand, then through SysfsThermalStatus reading a copied sysfs fixture.
 * SysfsFixtureCopy lets a test rewrite temperatures, throttle counters and the platform profile
 * between reads. ManualClock moves time so a pressure rise can age out without sleeping. Each
 * pressure test takes a first read as its baseline before changing counters, because a rise is
 * measured against an earlier reading.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Services/ThermalService.h"
#include "SysfsFixtureSupport.h"
#include "support/ManualClock.h"

namespace pylonix {
namespace {

using testing::SysfsFixtureCopy;
using testing::sysfsFixture;

// Hands back whatever the test last stored in its public fields, so each case sets the source's
// raw values directly before calling ThermalService::read.
class FakeThermalStatus final : public ThermalStatusSource {
public:
    int state = 0;
    std::optional<std::uint64_t> pressure;
    bool lowPower = false;
    int thermalState() override { return state; }
    std::optional<std::uint64_t> thermalPressureLevel() override { return pressure; }
    bool isLowPowerModeEnabled() override { return lowPower; }
};

TEST(ThermalServiceTest, MapsStatePressureAndLowPower) {
    auto fake = std::make_shared<FakeThermalStatus>();
    // The service holds the same shared fake, so changing its fields inside the loop changes what
    // the next read sees, without building a new service.
    const ThermalService service(fake);
    struct Case {
        int state;
        std::optional<std::uint64_t> pressure;
        ThermalState expectedState;
        int expectedPressure;
    };
    // States 0 to 3 map in order to nominal, fair, serious and critical, and the out-of-range 4
    // and -1 fall back to nominal. A missing pressure reads 0, and 7 or UINT64_MAX are held at 4.
    // For example {4, 7} expects nominal with pressure 4.
    for (const auto& c : {Case{0, std::nullopt, ThermalState::nominal, 0}, Case{1, 0, ThermalState::fair, 0},
                          Case{2, 2, ThermalState::serious, 2}, Case{3, 4, ThermalState::critical, 4},
                          Case{4, 7, ThermalState::nominal, 4}, Case{-1, UINT64_MAX, ThermalState::nominal, 4}}) {
        fake->state = c.state;
        fake->pressure = c.pressure;
        // Low power is on only in the state-2 case, so the loop checks that the flag comes through
        // whatever the state maps to.
        fake->lowPower = c.state == 2;
        const auto info = service.read();
        EXPECT_EQ(info.state, c.expectedState) << c.state;
        EXPECT_EQ(info.pressure, c.expectedPressure) << c.state;
        EXPECT_EQ(info.isLowPowerMode, c.state == 2);
    }
}

TEST(SysfsThermalStatusTest, ZoneStateFromTripPoints) {
    using Trips = SysfsThermalStatus::ZoneTrips;
    struct Case {
        std::int64_t temperature;
        Trips trips;
        int state;
    };
    const Trips critical98{std::nullopt, std::nullopt, 98'000};
    const Trips passive85{85'000, std::nullopt, 105'000};
    const Trips hot90{std::nullopt, 90'000, std::nullopt};
    // Temperatures and trips are in millidegrees, as sysfs gives them. With only a critical trip
    // of 98000, the steps fall at 78000, 88000 and 93000, that is 20, 10 and 5 degrees below it.
    // With trips of 85000 and 105000, level 1 starts at 75000, level 2 at 85000 itself, and level
    // 3 by 100000.
    for (const auto& c : {Case{95'000, {}, 0},  // no trips: nothing to approach
                          Case{77'999, critical98, 0}, Case{78'000, critical98, 1}, Case{88'000, critical98, 2},
                          Case{93'000, critical98, 3}, Case{74'999, passive85, 0}, Case{75'000, passive85, 1},
                          Case{85'000, passive85, 2}, Case{100'000, passive85, 3}, Case{75'000, hot90, 1},
                          Case{85'000, hot90, 2}, Case{90'000, hot90, 3}}) {
        EXPECT_EQ(SysfsThermalStatus::zoneState(c.temperature, c.trips), c.state) << c.temperature;
    }
}

TEST(ThermalServiceSysfsTest, LaptopStateLowPowerAndThrottlePressure) {
    // A private copy, because the test rewrites counters, temperatures and the profile.
    SysfsFixtureCopy tree("sysfs-laptop");
    ManualClock clock;
    const ThermalService service(tree.root(), clock);
    auto info = service.read();
    EXPECT_EQ(info.state, ThermalState::nominal);
    EXPECT_EQ(info.pressure, 0);  // nothing to compare with yet
    EXPECT_TRUE(info.isLowPowerMode);

    EXPECT_EQ(service.read().pressure, 0);  // counters unchanged
    // After two reads with unchanged counters, a new core count on cpu1 alone gives level 1.
    tree.write("sys/devices/system/cpu/cpu1/thermal_throttle/core_throttle_count", "4");
    EXPECT_EQ(service.read().pressure, 1);  // some cores held back
    tree.write("sys/devices/system/cpu/cpu0/thermal_throttle/package_throttle_count", "9");
    tree.write("sys/devices/system/cpu/cpu1/thermal_throttle/package_throttle_count", "9");
    EXPECT_EQ(service.read().pressure, 2);  // the whole package
    // Both rises happened at clock time 0. At 9.9 s they still count, and at exactly 10 s the
    // level drops back to 0.
    clock.advanceSeconds(9.9);
    EXPECT_EQ(service.read().pressure, 2);  // a rise counts for the whole window
    clock.advanceSeconds(0.1);
    EXPECT_EQ(service.read().pressure, 0);

    // The hottest zone decides; the zone without usable trips never does.
    tree.write("sys/class/thermal/thermal_zone0/temp", "90000");
    // Zone1 at 99000 is hotter than zone0 at 90000, yet the result is serious, so only zone0's
    // trips decide here.
    tree.write("sys/class/thermal/thermal_zone1/temp", "99000");
    EXPECT_EQ(service.read().state, ThermalState::serious);
    tree.write("sys/class/thermal/thermal_zone0/temp", "97000");
    EXPECT_EQ(service.read().state, ThermalState::critical);
    tree.write("sys/class/thermal/thermal_zone0/temp", "garbage");
    // With zone0 unreadable, zone1's 99000 still gives nominal, which shows zone1 never counts on
    // its own.
    EXPECT_EQ(service.read().state, ThermalState::nominal);

    tree.write("sys/firmware/acpi/platform_profile", "balanced");
    EXPECT_FALSE(service.read().isLowPowerMode);
}

TEST(ThermalServiceSysfsTest, EveryReaderSeesTheSamePressure) {
    SysfsFixtureCopy tree("sysfs-laptop");
    ManualClock clock;
    // Two callers of one source (the engine and a recorder), and a source of its own.
    const auto shared = std::make_shared<SysfsThermalStatus>(tree.root(), clock);
    // engine and recorder share one SysfsThermalStatus; other builds its own from the same tree
    // and clock.
    const ThermalService engine(shared), recorder(shared), other(tree.root(), clock);
    for (const auto* reader : {&engine, &recorder, &other}) EXPECT_EQ(reader->read().pressure, 0);

    tree.write("sys/devices/system/cpu/cpu0/thermal_throttle/package_throttle_count", "9");
    clock.advanceSeconds(2);
    // engine reads twice. The level must stay 2 for every reader and on the repeat read, so one
    // caller's read does not use up the rise for the others or for itself.
    for (const auto* reader : {&engine, &recorder, &other, &engine}) EXPECT_EQ(reader->read().pressure, 2);
}

// Each package's counter shows in all its processors and each core's in its hardware threads,
// as the kernel lays them out; a processor without topology files stands alone.
struct Processor {
    // An empty id means that topology file is not written for the processor.
    std::optional<int> package, core;
};
using Rise = std::pair<int, const char*>;  // a processor and its counter ("core" or "package")

// Two packages of two cores (core ids start again in each package), two threads a core: the
// first threads of every core come first, then the second ones.
const std::vector<Processor> kTwoPackagesWithThreads = {{0, 0}, {0, 1}, {1, 0}, {1, 1},
                                                        {0, 0}, {0, 1}, {1, 0}, {1, 1}};

std::vector<Rise> coreRise(int package, int core) {
    // In kTwoPackagesWithThreads, processor package*2+core is the first thread of that core and
    // that number plus 4 is its second. Both copies of the core counter rise, for example
    // coreRise(1, 0) touches cpu2 and cpu6.
    return {{package * 2 + core, "core"}, {4 + package * 2 + core, "core"}};
}

std::vector<Rise> packageRise(int package) {
    std::vector<Rise> rises;
    // The offsets 0, 1, 4 and 5 cover all four threads of a package: package 0 gives cpu0, 1, 4,
    // 5, and package 1 gives cpu2, 3, 6, 7.
    for (const int cpu : {0, 1, 4, 5}) rises.emplace_back(package * 2 + cpu, "package");
    return rises;
}

TEST(SysfsThermalStatusTest, SharedCountersCountOncePerPackageAndCore) {
    struct Case {
        const char* what;
        std::vector<Processor> processors;
        std::vector<Rise> rises;
        std::uint64_t level;
        std::optional<Rise> missing = std::nullopt;
    };
    // Two processors with no topology files at all; the cases expect each to count as its own
    // package and core.
    const std::vector<Processor> withoutTopology(2);
    const std::vector<Processor> siblingsAndALoneOne = {{0, 0}, {0, 0}, {}};
    auto allButFirst = packageRise(0);
    allButFirst.erase(allButFirst.begin());
    // A rise seen only on cpu4's core copy or cpu3's package copy gives 0. When cpu0's package
    // file is removed, the package's remaining copies still give 2. One core gives level 1 and one
    // package gives 2.
    const Case cases[] = {
        {"nothing throttled", kTwoPackagesWithThreads, {}, 0},
        {"a core of the second package", kTwoPackagesWithThreads, coreRise(1, 1), 1},
        {"the second package's core 0 (the first's has the same id)", kTwoPackagesWithThreads, coreRise(1, 0), 1},
        {"the first package", kTwoPackagesWithThreads, packageRise(0), 2},
        {"the second package", kTwoPackagesWithThreads, packageRise(1), 2},
        {"a second thread's copy of a core count alone", kTwoPackagesWithThreads, {{4, "core"}}, 0},
        {"a later processor's copy of a package count alone", kTwoPackagesWithThreads, {{3, "package"}}, 0},
        {"a package whose first processor lacks the count", kTwoPackagesWithThreads, allButFirst, 2, Rise{0, "package"}},
        {"no topology: the second processor's core", withoutTopology, {{1, "core"}}, 1},
        {"no topology: the second processor's package", withoutTopology, {{1, "package"}}, 2},
        {"a processor without topology beside siblings", siblingsAndALoneOne, {{2, "package"}}, 2},
    };
    const auto counter = [](int cpu, const char* kind) {
        return "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/thermal_throttle/" + kind + "_throttle_count";
    };
    for (const auto& c : cases) {
        SysfsFixtureCopy tree("sysfs-empty");
        for (std::size_t cpu = 0; cpu < c.processors.size(); ++cpu) {
            const auto& processor = c.processors[cpu];
            const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/";
            if (processor.package) tree.write(dir + "topology/physical_package_id", std::to_string(*processor.package));
            if (processor.core) tree.write(dir + "topology/core_id", std::to_string(*processor.core));
            // Every processor starts with both counters at 5, so the first read sees a common
            // baseline and each case's rises write 6.
            for (const char* kind : {"core", "package"}) tree.write(counter(static_cast<int>(cpu), kind), "5");
        }
        // Removed before the source is built, so that processor has no package counter file from
        // the first read on.
        if (c.missing) tree.remove(counter(c.missing->first, c.missing->second));
        ManualClock clock;
        SysfsThermalStatus status(tree.root(), clock);
        // A nonzero baseline would make the later level meaningless, so ASSERT stops the test
        // there.
        ASSERT_EQ(status.thermalPressureLevel(), 0u) << c.what;
        for (const auto& [cpu, kind] : c.rises) tree.write(counter(cpu, kind), "6");
        // One second keeps the rises well inside the 10-second span the laptop test shows.
        clock.advanceSeconds(1);
        EXPECT_EQ(status.thermalPressureLevel(), c.level) << c.what;
    }
}

TEST(ThermalServiceSysfsTest, MachinesWithoutTheSources) {
    for (const char* name : {"sysfs-desktop", "sysfs-apple", "sysfs-empty"}) {
        // These fixtures are read in place and never changed.
        const ThermalService service(sysfsFixture(name));
        // Each fixture is read twice, so the second read, which has a first one to compare with,
        // must also find nothing.
        for (int i = 0; i < 2; ++i) {
            const auto info = service.read();
            EXPECT_EQ(info.state, ThermalState::nominal) << name;
            EXPECT_EQ(info.pressure, 0) << name;
            EXPECT_FALSE(info.isLowPowerMode) << name;
        }
    }
}

}  // namespace
}  // namespace pylonix
