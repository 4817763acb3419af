#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "IOReport/PowerService.h"
#include "Platform/EnergyCounters.h"
#include "SysfsFixtureSupport.h"
#include "support/ManualClock.h"

namespace pylonix {
namespace {

using namespace std::chrono_literals;
using testing::SysfsFixtureCopy;
using testing::sysfsFixture;

std::optional<PowerMetrics> parse(std::vector<IOReportChannel> channels, double interval = 0.1) {
    const IOReportBridge bridge(sysfsFixture("sysfs-empty"));
    return PowerService::parseEnergyDelta(bridge, IOReportDelta{std::move(channels)}, interval);
}

IOReportChannel channel(const char* name, std::int64_t nanojoules) { return {"Energy Model", name, nanojoules}; }

TEST(PowerServiceTest, ExactChannelsWinOverSubstrings) {
    auto metrics = parse({channel("CPU Energy", 500'000'000), channel("ECPU0", 100'000'000)});
    ASSERT_TRUE(metrics);
    EXPECT_DOUBLE_EQ(metrics->cpuPower, 5.0);

    metrics = parse({channel("ECPU0", 200'000'000), channel("PCPU1", 100'000'000), channel("GPU SRAM", 100'000'000),
                     channel("DRAM1", -50'000'000), channel("ANE1", 10'000'000)});
    ASSERT_TRUE(metrics);
    EXPECT_DOUBLE_EQ(metrics->cpuPower, 3.0);
    EXPECT_DOUBLE_EQ(metrics->gpuPower, 1.0);  // "gpu" is tested before "ram"
    EXPECT_DOUBLE_EQ(metrics->ramPower, 0.0);  // negative energy clamps to 0
    EXPECT_DOUBLE_EQ(metrics->anePower, 0.1);
    EXPECT_DOUBLE_EQ(metrics->systemPower, 4.1);
}

TEST(PowerServiceTest, CompleteZeroAndUnrecognisedDeltas) {
    auto metrics = parse({channel("CPU Energy", 300'000'000), channel("GPU Energy", 200'000'000),
                          channel("ANE0", 0), channel("DRAM0", 100'000'000)});
    ASSERT_TRUE(metrics);
    EXPECT_TRUE(metrics->siliconChannelsComplete);
    EXPECT_DOUBLE_EQ(metrics->systemPower, 6.0);
    EXPECT_EQ(metrics->cpuUsagePercent, 0.0);
    EXPECT_FALSE(metrics->gpuUsagePercent);

    metrics = parse({channel("CPU Energy", 0), channel("DRAM0", 0)});
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->systemPower, 0.0);

    EXPECT_FALSE(parse({channel("SOC AMCC", 1'000), channel("DISP", 5)}));
    EXPECT_FALSE(parse({}));
    EXPECT_FALSE(parse({channel("CPU Energy", 1'000)}, 0.0));
    metrics = parse({channel("CPU Energy", 1'000)}, 1e-320);  // would be infinite: unreadable, 0
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->cpuPower, 0.0);
}

TEST(PowerServiceSysfsTest, LaptopRaplZonesOverTheMeasuredInterval) {
    SysfsFixtureCopy tree("sysfs-laptop");
    const std::string rapl = "sys/class/powercap/intel-rapl:0";
    ManualClock clock;
    clock.jumpOnSleep([&] {
        tree.write(rapl + "/energy_uj", "75000000000");
        tree.write(rapl + ":0/energy_uj", "31000500000");  // core +0.5 J
        tree.write(rapl + ":1/energy_uj", "4000100000");   // uncore +0.1 J
        tree.write(rapl + ":2/energy_uj", "9000200000");   // dram +0.2 J
    });
    PowerService service(IOReportBridge(tree.root()), clock);
    auto metrics = service.read();
    ASSERT_TRUE(metrics);
    EXPECT_DOUBLE_EQ(metrics->cpuPower, 5.0);  // the core zone, not the package
    EXPECT_DOUBLE_EQ(metrics->gpuPower, 1.0);
    EXPECT_DOUBLE_EQ(metrics->ramPower, 2.0);
    EXPECT_EQ(metrics->anePower, 0.0);
    EXPECT_DOUBLE_EQ(metrics->systemPower, 8.0);

    // A sleep that overran: the same energy over twice the time is half the power.
    clock.jumpOnSleep([&] { tree.write(rapl + ":0/energy_uj", "31001000000"); }, 100ms);
    metrics = service.read();
    ASSERT_TRUE(metrics);
    EXPECT_DOUBLE_EQ(metrics->cpuPower, 2.5);
    EXPECT_EQ(metrics->gpuPower, 0.0);
}

// The channel set is complete when every counter the machine has for a channel was read in the
// window: a channel the machine has no counter for (no neural engine anywhere, often no DRAM) is
// not missing, a counter that exists and cannot be read is.
TEST(PowerServiceSysfsTest, ChannelsAreCompleteWhenEveryCounterTheMachineHasWasRead) {
    const std::string zones = "sys/class/powercap/intel-rapl:0";
    struct Case {
        const char* what;
        const char* fixture;
        std::function<void(const SysfsFixtureCopy&)> before, duringWindow;
        bool complete;
    };
    const auto nothing = [](const SysfsFixtureCopy&) {};
    const std::vector<Case> cases{
        {"core, uncore and DRAM", "sysfs-laptop", nothing, nothing, true},
        {"core and uncore, no DRAM zone", "sysfs-intel-laptop", nothing, nothing, true},
        {"a package, and a DRAM zone whose counter cannot be read", "sysfs-desktop", nothing, nothing, false},
        {"an unreadable zone behind no channel (psys)", "sysfs-laptop",
         [](const SysfsFixtureCopy& t) { t.remove("sys/class/powercap/intel-rapl:1/energy_uj"); }, nothing, true},
        {"an unreadable core zone: the package stands in", "sysfs-laptop",
         [&](const SysfsFixtureCopy& t) { t.remove(zones + ":0/energy_uj"); }, nothing, false},
        {"the core counter fails to read in the window", "sysfs-laptop", nothing,
         [&](const SysfsFixtureCopy& t) { t.write(zones + ":0/energy_uj", ""); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SysfsFixtureCopy tree(c.fixture);
        c.before(tree);
        ManualClock clock;
        clock.jumpOnSleep([&] { c.duringWindow(tree); });
        PowerService service(IOReportBridge(tree.root()), clock);
        const auto metrics = service.read();
        ASSERT_TRUE(metrics);
        EXPECT_EQ(metrics->siliconChannelsComplete, c.complete);
        EXPECT_FALSE(metrics->channels.ane);
    }

    // Deltas handed over whole: a rail known only from parts of it lacks its aggregate channel.
    EXPECT_TRUE(parse({channel("CPU Energy", 500'000'000), channel("ECPU0", 100'000'000)})->siliconChannelsComplete);
    EXPECT_FALSE(parse({channel("ECPU0", 200'000'000), channel("PCPU1", 100'000'000)})->siliconChannelsComplete);
    const IOReportBridge bridge(sysfsFixture("sysfs-empty"));
    const auto unread = PowerService::parseEnergyDelta(bridge, IOReportDelta{{channel("CPU Energy", 1'000)}, false}, 0.1);
    ASSERT_TRUE(unread);
    EXPECT_FALSE(unread->siliconChannelsComplete);
}

TEST(PowerServiceSysfsTest, CounterWrap) {
    SysfsFixtureCopy tree("sysfs-laptop");
    const std::string core = "sys/class/powercap/intel-rapl:0:0/energy_uj";
    tree.write(core, "262143228850");  // 0.1 J before the end of its range
    ManualClock clock;
    clock.jumpOnSleep([&] { tree.write(core, "400000"); });
    PowerService service(IOReportBridge(tree.root()), clock);
    auto metrics = service.read();
    ASSERT_TRUE(metrics);
    EXPECT_DOUBLE_EQ(metrics->cpuPower, 5.0);  // 0.1 J + 0.4 J

    // A counter that went down without a known range cannot be trusted: the channel is left out.
    tree.remove("sys/class/powercap/intel-rapl:0:0/max_energy_range_uj");
    PowerService noRange(IOReportBridge(tree.root()), clock);
    tree.write(core, "262143228850");
    metrics = noRange.read();
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->cpuPower, 0.0);
}

// On a steady loop a read measures from the previous read's closing sample: only a read without
// a sample it can trust (the first, one after a long gap or a suspend) waits a window of its own,
// and one sooner than a window waits for the rest of it.
TEST(PowerServiceSysfsTest, BetweenReadsOnlyAReadWithoutATrustedPreviousSampleWaits) {
    const std::string zones = "sys/class/powercap/intel-rapl:0:";
    struct Gap {
        const char* what;
        std::function<void(ManualClock&)> pass;
        std::size_t sleeps;  // of the read after the gap
        double coreWatts;
        bool firstRead = false;  // the read after the gap starts a new loop
    };
    const std::vector<Gap> gaps{
        {"the loop's pace", [](ManualClock& c) { c.advanceSeconds(2.0); }, 0, 1.5},
        {"sooner than a window", [](ManualClock& c) { c.advanceSeconds(0.04); }, 1, 5.0 / 0.1},  // waits the rest
        {"longer than the longest span", [](ManualClock& c) { c.advanceSeconds(300); }, 1, 20.0},
        {"a suspend", [](ManualClock& c) { c.advanceSeconds(1); c.suspend(30s); }, 1, 20.0},
        {"a new loop's first read", [](ManualClock& c) { c.advanceSeconds(2.0); }, 1, 20.0, true},
    };
    for (const auto& gap : gaps) {
        SCOPED_TRACE(gap.what);
        SysfsFixtureCopy tree("sysfs-laptop");
        ManualClock clock;
        std::int64_t core = 31'000'000'000;  // µJ
        const auto addJoules = [&](int joules) { tree.write(zones + "0/energy_uj", std::to_string(core += joules * 1'000'000)); };
        clock.jumpOnSleep([&] { addJoules(2); });  // 2 J in every window
        PowerService service(IOReportBridge(tree.root()), clock);

        auto metrics = service.readSincePreviousRead(true);
        ASSERT_TRUE(metrics);
        EXPECT_DOUBLE_EQ(metrics->cpuPower, 20.0);
        EXPECT_EQ(clock.sleepCount(), 1u);

        clock.advanceSeconds(2.0);
        addJoules(3);
        metrics = service.readSincePreviousRead(false);
        ASSERT_TRUE(metrics);
        EXPECT_DOUBLE_EQ(metrics->cpuPower, 1.5);  // 3 J over the 2 s since the last sample
        EXPECT_EQ(clock.sleepCount(), 1u);

        gap.pass(clock);
        addJoules(3);
        metrics = service.readSincePreviousRead(gap.firstRead);
        ASSERT_TRUE(metrics);
        EXPECT_EQ(clock.sleepCount(), 1u + gap.sleeps);
        EXPECT_DOUBLE_EQ(metrics->cpuPower, gap.coreWatts);
    }

    // A read of its own in between leaves nothing to measure the next from.
    SysfsFixtureCopy tree("sysfs-laptop");
    ManualClock clock;
    clock.jumpOnSleep();
    PowerService service(IOReportBridge(tree.root()), clock);
    ASSERT_TRUE(service.readSincePreviousRead(true));
    ASSERT_TRUE(service.read());
    EXPECT_EQ(clock.sleepCount(), 2u);
    ASSERT_TRUE(service.readSincePreviousRead(false));
    EXPECT_EQ(clock.sleepCount(), 3u);
}

// Between reads the power is the average over the whole span, however long, while no counter can
// have passed its whole range in it (its range over the most its zone draws: the kernel's maximum,
// else 1 kW), so a counter found lower wrapped once; beyond that a read takes a window of its own.
TEST(PowerServiceSysfsTest, BetweenReadsAveragesOverLongSpansWhileNoCounterCanWrapTwice) {
    const std::string zones = "sys/class/powercap/intel-rapl:0:";
    struct Case {
        const char* what;
        const char* maxPowerMicrowatts;  // of the core, uncore and DRAM zones; null: none given
        bool rangeKnown;
        double gapSeconds;
        bool averaged;
    };
    // The fixture's ranges are 262143.33 J: 262.1 s at 1 kW, 5242.9 s at 50 W.
    const std::vector<Case> cases{
        {"1 kW ceiling, 59 s", nullptr, true, 59, true},
        {"1 kW ceiling, 61 s", nullptr, true, 61, true},
        {"1 kW ceiling, 262 s", nullptr, true, 262, true},
        {"1 kW ceiling, beyond the wrap bound", nullptr, true, 263, false},
        {"1 kW ceiling, an hour", nullptr, true, 3600, false},
        {"the kernel's 50 W, 59 s", "50000000", true, 59, true},
        {"the kernel's 50 W, 61 s", "50000000", true, 61, true},
        {"the kernel's 50 W, an hour", "50000000", true, 3600, true},
        {"the kernel's 50 W, beyond the wrap bound", "50000000", true, 5243, false},
        {"no known range, 59 s", nullptr, false, 59, true},
        {"no known range, 61 s", nullptr, false, 61, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SysfsFixtureCopy tree("sysfs-laptop");
        for (const char* zone : {"0", "1", "2"}) {
            if (c.maxPowerMicrowatts) tree.write(zones + zone + "/max_power_range_uw", c.maxPowerMicrowatts);
            if (!c.rangeKnown) tree.remove(zones + zone + "/max_energy_range_uj");
        }
        ManualClock clock;
        // Close to the end of its range: the hour's energy wraps it once.
        std::uint64_t core = 262'143'000'000;  // µJ
        const auto addJoules = [&](double joules) {
            core += static_cast<std::uint64_t>(joules * 1e6);
            if (c.rangeKnown && core >= 262'143'328'850) core -= 262'143'328'850;
            tree.write(zones + "0/energy_uj", std::to_string(core));
        };
        addJoules(0);
        clock.jumpOnSleep([&] { addJoules(2); });  // 2 J in every window: 20 W
        PowerService service(IOReportBridge(tree.root()), clock);
        ASSERT_TRUE(service.readSincePreviousRead(true));

        clock.advanceSeconds(c.gapSeconds);
        addJoules(c.gapSeconds);  // 1 W over the gap
        const auto metrics = service.readSincePreviousRead(false);
        ASSERT_TRUE(metrics);
        EXPECT_EQ(clock.sleepCount(), c.averaged ? 1u : 2u);
        EXPECT_NEAR(metrics->cpuPower, c.averaged ? 1.0 : 20.0, 1e-9);
    }
}

TEST(PowerServiceSysfsTest, PackageStandsInWithoutACoreZone) {
    SysfsFixtureCopy tree("sysfs-desktop");
    ManualClock clock;
    clock.jumpOnSleep([&] { tree.write("sys/class/powercap/intel-rapl:0/energy_uj", "5003000000"); });
    PowerService service(IOReportBridge(tree.root()), clock);
    const auto metrics = service.read();
    ASSERT_TRUE(metrics);
    EXPECT_DOUBLE_EQ(metrics->cpuPower, 30.0);
    EXPECT_EQ(metrics->ramPower, 0.0);  // its counter cannot be read
}

// A steady loop's delta is written over the last one's: a channel left out of one reading (its
// counter failed in the window) is back in the next, and each channel keeps its own total.
TEST(PowerServiceSysfsTest, AChannelLeftOutOfOneReadingIsBackInTheNext) {
    SysfsFixtureCopy tree("sysfs-laptop");
    const std::string core = "sys/class/powercap/intel-rapl:0:0/energy_uj";
    const std::string dram = "sys/class/powercap/intel-rapl:0:2/energy_uj";
    std::uint64_t step = 0;
    bool coreFails = false;
    const auto write = [&] {
        tree.write(core, coreFails ? "" : std::to_string(1'000'000'000 + step * 2'000'000));
        tree.write(dram, std::to_string(2'000'000'000 + step * 500'000));
    };
    ManualClock clock;
    clock.jumpOnSleep([&] {
        ++step;
        write();
    });
    write();
    PowerService service(IOReportBridge(tree.root()), clock);
    for (const bool fails : {false, true, false, false}) {
        SCOPED_TRACE(step);
        coreFails = fails;
        const auto metrics = service.read();
        ASSERT_TRUE(metrics);
        EXPECT_EQ(metrics->siliconChannelsComplete, !fails);
        EXPECT_GT(metrics->ramPower, 0.0);
        EXPECT_DOUBLE_EQ(metrics->cpuPower, fails ? 0.0 : 4 * metrics->ramPower);  // 2 J beside 0.5 J
        coreFails = false;
        write();
    }
}

// A zone list is read from the places the counters had when it was taken; once a later look has
// found the zones again (one gone, the others moved up), each zone of the old list still reads
// its own counter, and the gone one reads as absent.
TEST(PowercapEnergyCountersTest, AZoneListFromBeforeALookReadsEachZonesOwnCounter) {
    SysfsFixtureCopy tree("sysfs-laptop");
    ManualClock clock;
    const PowercapEnergyCounters counters(tree.root(), clock);
    const auto zones = counters.zones();
    std::vector<const EnergyZone*> asked;
    for (const auto& zone : zones) asked.push_back(&zone);
    const auto read = [&] {
        std::vector<std::optional<std::uint64_t>> values;
        counters.energyMicrojoules(asked, values);
        std::map<std::string, std::optional<std::uint64_t>> byName;
        for (std::size_t i = 0; i < zones.size(); ++i) byName[zones[i].name] = values[i];
        return byName;
    };
    using Values = std::map<std::string, std::optional<std::uint64_t>>;
    EXPECT_EQ(read(), (Values{{"package-0", 72000000000}, {"core", 31000000000}, {"uncore", 4000000000},
                              {"dram", 9000000000}, {"psys", 150000000000}}));
    tree.remove("sys/class/powercap/intel-rapl:0:1");
    tree.write("sys/class/powercap/intel-rapl:0:2/energy_uj", "9000000001");
    clock.advance(sysfs::Rediscovery::period);
    EXPECT_EQ(read(), (Values{{"package-0", 72000000000}, {"core", 31000000000}, {"uncore", std::nullopt},
                              {"dram", 9000000001}, {"psys", 150000000000}}));
    // The zones of the new look are read from their new places.
    const auto now = counters.zones();
    ASSERT_EQ(now.size(), 4u);
    std::vector<std::optional<std::uint64_t>> values;
    std::vector<const EnergyZone*> all;
    for (const auto& zone : now) all.push_back(&zone);
    counters.energyMicrojoules(all, values);
    EXPECT_EQ(values, (std::vector<std::optional<std::uint64_t>>{72000000000, 31000000000, 9000000001, 150000000000}));
}

// A zone is known by its id: another source's zone list, whose zones sit in the same places,
// reads only the counters this source has under those ids, and absent for the others.
TEST(PowercapEnergyCountersTest, AnotherSourcesZoneReadsByItsId) {
    SysfsFixtureCopy first("sysfs-laptop"), second("sysfs-laptop");
    second.write("sys/class/powercap/intel-rapl:0/energy_uj", "72000000005");
    const PowercapEnergyCounters mine(first.root());
    const PowercapEnergyCounters theirs(second.root());
    const auto theirZones = theirs.zones();
    const auto myZones = mine.zones();
    ASSERT_EQ(theirZones.size(), myZones.size());
    std::vector<const EnergyZone*> asked;
    for (const auto& zone : theirZones) asked.push_back(&zone);
    asked.push_back(&myZones.front());  // one of mine among them
    std::vector<std::optional<std::uint64_t>> values;
    mine.energyMicrojoules(asked, values);
    std::vector<std::optional<std::uint64_t>> expected(theirZones.size(), std::nullopt);
    expected.push_back(72000000000);
    EXPECT_EQ(values, expected);
}

TEST(PowerServiceSysfsTest, ZoneThatStopsBeingReadable) {
    SysfsFixtureCopy tree("sysfs-laptop");
    ManualClock clock;
    clock.jumpOnSleep([&] {
        tree.remove("sys/class/powercap/intel-rapl:0:0/energy_uj");
        tree.write("sys/class/powercap/intel-rapl:0:2/energy_uj", "9000100000");
    });
    PowerService service(IOReportBridge(tree.root()), clock);
    const auto metrics = service.read();
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->cpuPower, 0.0);
    EXPECT_DOUBLE_EQ(metrics->ramPower, 1.0);
}

TEST(PowerServiceSysfsTest, AStopDuringTheWindowEndsTheRead) {
    ManualClock clock;  // never advanced: only the stop can end the window
    PowerService service(IOReportBridge(sysfsFixture("sysfs-laptop")), clock);
    std::stop_source stop;
    auto reading = std::async(std::launch::async, [&] { return service.read(stop.get_token()); });
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    stop.request_stop();
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(reading.get());
}

// Current kernels let only root read the energy counters. An ordinary user gets no power
// reading, and the readers say nothing about it (the README tells how to grant access).
TEST(PowerServiceSysfsTest, CountersOnlyRootMayReadGiveNoReadingQuietly) {
    SysfsFixtureCopy tree("sysfs-laptop");
    ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
    for (const auto& zone : std::filesystem::directory_iterator(tree.root() / "sys/class/powercap")) {
        ::chmod((zone.path() / "energy_uj").c_str(), 0);  // root still reads mode 0; the owner does not
    }
    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        ::close(output[0]);
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);  // as an ordinary user
        // The zones are there to see; only their counters are closed.
        const auto zone = tree.root() / "sys/class/powercap/intel-rapl:0/";
        if (::access((zone / "name").c_str(), R_OK) != 0 || ::access((zone / "energy_uj").c_str(), R_OK) == 0) ::_exit(4);
        ::_exit(PowerService(tree.root()).read() ? 1 : 0);
    }
    ::close(output[1]);
    std::string written;
    char buffer[256];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<size_t>(n));
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: cannot drop root, 4: not the permissions of a current kernel, 1: a reading";
    EXPECT_EQ(written, "");
}

TEST(PowerServiceSysfsTest, NoChannelsMeansNoReadingAndNoWait) {
    for (const char* name : {"sysfs-apple", "sysfs-empty"}) {
        ManualClock clock;
        PowerService service(IOReportBridge(sysfsFixture(name)), clock);
        EXPECT_FALSE(service.read()) << name;
        EXPECT_FALSE(service.read()) << name;
        EXPECT_EQ(clock.sleepCount(), 0u) << name;
    }
    const IOReportBridge bridge(sysfsFixture("sysfs-laptop"));
    EXPECT_FALSE(bridge.channelsInGroup("Energy Model", "CPU Stats"));
    EXPECT_FALSE(bridge.channelsInGroup("CPU Stats"));
    const auto channels = bridge.channelsInGroup("Energy Model");
    ASSERT_TRUE(channels);
    std::vector<std::string> names;
    for (const auto& entry : channels->entries) names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"CPU Energy", "GPU Energy", "DRAM0"}));  // psys and MMIO left out
}

}  // namespace
}  // namespace pylonix
