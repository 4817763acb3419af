// Sources are found once and looked for again on a schedule: what a device plugged in or
// taken away does to the readings, on a private copy of the laptop tree and a manual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include "Platform/BatteryRegistry.h"
#include "Platform/InterfaceCounters.h"
#include "Platform/ProcessTable.h"
#include "Platform/SMCDevice.h"
#include "Platform/SysfsFiles.h"
#include "Services/SysfsFixtureSupport.h"
#include "support/ManualClock.h"

namespace pylonix {
namespace {

using testing::SysfsFixtureCopy;
constexpr auto kSupplies = "sys/class/power_supply/";

std::optional<std::int64_t> designCapacity(const BatteryValues& values) {
    return values.registry ? values.registry->designCapacity : std::nullopt;
}

bool externalConnected(const BatteryValues& values) { return values.registry && values.registry->externalConnected; }

// A second battery and a charger plugged in show at the next look, not before it; taken away,
// they go at the look after.
TEST(Rediscovery, SuppliesThatComeAndGoShowWithinOnePeriod) {
    SysfsFixtureCopy tree("sysfs-laptop");
    ManualClock clock;
    const SysfsBatteryRegistry registry(tree.root(), clock);
    const auto single = designCapacity(registry.read());
    ASSERT_TRUE(single);
    ASSERT_FALSE(externalConnected(registry.read()));  // both fixture chargers are offline

    std::filesystem::copy(tree.root() / kSupplies / "BAT0", tree.root() / kSupplies / "BAT1");
    tree.write(std::string(kSupplies) + "ADP1/type", "Mains");
    tree.write(std::string(kSupplies) + "ADP1/online", "1");
    clock.advance(sysfs::Rediscovery::period - std::chrono::seconds(1));
    EXPECT_EQ(designCapacity(registry.read()), single);  // what was found still stands
    EXPECT_FALSE(externalConnected(registry.read()));

    clock.advance(std::chrono::seconds(1));
    const auto both = registry.read();
    EXPECT_EQ(designCapacity(both), 2 * *single);
    EXPECT_TRUE(externalConnected(both));

    tree.remove(std::string(kSupplies) + "BAT1");
    tree.remove(std::string(kSupplies) + "ADP1");
    clock.advance(sysfs::Rediscovery::period);
    EXPECT_EQ(designCapacity(registry.read()), single);
    EXPECT_FALSE(externalConnected(registry.read()));
}

// A battery taken out of its slot reads "present 0" and loses its files: that is seen at once.
TEST(Rediscovery, ABatteryTakenOutGoesAtOnce) {
    SysfsFixtureCopy tree("sysfs-laptop");
    ManualClock clock;
    const SysfsBatteryRegistry registry(tree.root(), clock);
    ASSERT_TRUE(registry.read().registry);
    tree.write(std::string(kSupplies) + "BAT0/present", "0");
    EXPECT_FALSE(registry.read().registry);
    tree.write(std::string(kSupplies) + "BAT0/present", "1");
    EXPECT_TRUE(registry.read().registry);
}

// On sysfs the files of a device that went fail their reads. Here the file is emptied and its
// device removed: the reading lacks that value, nothing fails, and the next look (soon after
// a failure, well before the slow period) finds the battery gone.
// Read through the supply's report (uevent) and, in a tree without one, its attribute files.
TEST(Rediscovery, AFileThatVanishesBeforeItsReadIsNoError) {
    for (const bool report : {true, false}) {
        SCOPED_TRACE(report ? "uevent" : "attribute files");
        SysfsFixtureCopy tree("sysfs-laptop");
        if (!report) tree.remove(std::string(kSupplies) + "BAT0/uevent");
        ManualClock clock;
        const SysfsBatteryRegistry registry(tree.root(), clock);
        ASSERT_TRUE(registry.read().registry->rawCurrentCapacity);

        // The files stay open; a gone device's files read nothing.
        for (const char* file : {"BAT0/energy_now", "BAT0/uevent"}) {
            if (std::filesystem::exists(tree.root() / kSupplies / file))
                std::filesystem::resize_file(tree.root() / kSupplies / file, 0);
        }
        tree.remove(std::string(kSupplies) + "BAT0");
        BatteryValues reading;
        ASSERT_NO_THROW(reading = registry.read());
        ASSERT_TRUE(reading.registry);
        EXPECT_FALSE(reading.registry->rawCurrentCapacity);

        clock.advance(sysfs::Rediscovery::afterFailure);
        EXPECT_FALSE(registry.read().registry);
    }
}

std::vector<std::string> temperatureKeys(const SMCDevice& device) {
    std::vector<std::string> keys;
    if (auto connection = device.open()) {
        for (const auto& key : connection->temperatureKeys()) keys.push_back(key.key);
    }
    return keys;
}

// A hub with a sensor plugged in and out; a connection opened before it came sees it too.
TEST(Rediscovery, SensorChipsThatComeAndGoShowWithinOnePeriod) {
    SysfsFixtureCopy tree("sysfs-laptop");
    ManualClock clock;
    const HwmonSMCDevice device(tree.root(), clock);
    const auto before = temperatureKeys(device);
    auto connection = device.open();
    ASSERT_TRUE(connection);

    tree.write("sys/class/hwmon/hwmon9/name", "hubsensor");
    tree.write("sys/class/hwmon/hwmon9/temp1_input", "31000");
    EXPECT_EQ(temperatureKeys(device), before);
    clock.advance(sysfs::Rediscovery::period);
    const auto& keys = connection->temperatureKeys();
    ASSERT_EQ(keys.size(), before.size() + 1);
    EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [](const auto& k) { return k.key == "hubsensor:hubsensor temp1"; }));
    const auto value = connection->readKey("hubsensor:hubsensor temp1", 4);
    ASSERT_TRUE(value);
    float celsius = 0;
    std::memcpy(&celsius, value->data(), sizeof celsius);
    EXPECT_FLOAT_EQ(celsius, 31.0f);

    tree.remove("sys/class/hwmon/hwmon9");
    clock.advance(sysfs::Rediscovery::period);
    EXPECT_EQ(temperatureKeys(device), before);
    EXPECT_FALSE(connection->readKey("hubsensor:hubsensor temp1", 4));
}

// What a walk noted of the supplies' directory (and of a directory it found missing), against
// the tree after each change: only a change of the entries themselves counts.
TEST(DirectorySignature, TellsChangedEntriesFromChangedContents) {
    using Tree = SysfsFixtureCopy;
    const std::string supplies = kSupplies;
    struct Case {
        const char* change;
        std::function<void(const Tree&)> apply;
        bool unchanged;
    };
    const Case cases[] = {
        {"nothing", [](const Tree&) {}, true},
        {"an attribute rewritten", [&](const Tree& t) { t.write(supplies + "BAT0/capacity", "12"); }, true},
        {"a supply added", [&](const Tree& t) { t.write(supplies + "BAT1/type", "Battery"); }, false},
        {"a supply removed", [&](const Tree& t) { t.remove(supplies + "AC"); }, false},
        {"a supply renamed", [&](const Tree& t) { t.rename(supplies + "AC", supplies + "ACAD"); }, false},
        {"a supply re-created under its name",
         [&](const Tree& t) {
             // Made before the old one goes, so it cannot get the old inode number back.
             t.write(supplies + "AC.new/online", "1");
             t.remove(supplies + "AC");
             t.rename(supplies + "AC.new", supplies + "AC");
         },
         false},
        {"a missing directory that appears", [](const Tree& t) { t.write("proc/net/dev", ""); }, false},
    };
    for (const auto& c : cases) {
        Tree tree("sysfs-laptop");
        const std::string dir = (tree.root() / kSupplies).string();
        sysfs::DirectorySignature signature;
        EXPECT_EQ(signature.list(dir),
                  (std::vector<std::string>{"AC", "BAT0", "hidpp_battery_0", "ucsi-source-psy-USBC000:001"}));
        signature.watch((tree.root() / "proc/net/").string());  // not in this tree
        c.apply(tree);
        EXPECT_EQ(signature.unchanged(), c.unchanged) << c.change;
    }
}

// At the period the noted directories are listed again: the walk is made only when they
// changed. A failed read always brings a walk, soon; a source that notes nothing walks every
// period.
TEST(Rediscovery, APeriodicWalkIsMadeOnlyWhenItsDirectoriesChanged) {
    testing::TemporaryDirectory dir;
    ManualClock clock;
    sysfs::Rediscovery rediscovery(clock);
    const auto walk = [&] {
        rediscovery.walkStarts();
        rediscovery.list(dir.path().string());
    };
    ASSERT_TRUE(rediscovery.due());
    walk();
    clock.advance(sysfs::Rediscovery::period);
    EXPECT_FALSE(rediscovery.due());

    std::ofstream(dir / "hwmon3") << "";
    clock.advance(sysfs::Rediscovery::period - std::chrono::seconds(1));
    EXPECT_FALSE(rediscovery.due());
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(rediscovery.due());
    walk();

    rediscovery.readFailed();
    clock.advance(sysfs::Rediscovery::afterFailure);
    EXPECT_TRUE(rediscovery.due());

    sysfs::Rediscovery unnoted(clock);
    EXPECT_TRUE(unnoted.due());
    clock.advance(sysfs::Rediscovery::period);
    EXPECT_TRUE(unnoted.due());
}

// A table that was never there is looked for at the period, not every time a reading finds
// nothing.
TEST(Rediscovery, AFileNeverFoundIsLookedForAtThePeriod) {
    SysfsFixtureCopy tree("sysfs-laptop");  // no proc/net/dev
    ManualClock clock;
    const InterfaceCounters counters(tree.root(), clock);
    EXPECT_TRUE(counters.read().empty());

    tree.write("proc/net/dev", "Inter-|   Receive\n face |bytes\n  eth0: 1000 10 0 0 0 0 0 0 2000 20 0 0 0 0 0 0");
    tree.write("sys/class/net/eth0/ifindex", "2");
    clock.advance(sysfs::Rediscovery::afterFailure);
    EXPECT_TRUE(counters.read().empty());
    clock.advance(sysfs::Rediscovery::period - sysfs::Rediscovery::afterFailure);
    EXPECT_EQ(counters.read(), (std::vector<InterfaceCounterRecord>{{2, "eth0", 1000, 2000}}));
}

// A process that exits between scans is simply not in the next one.
TEST(ProcessFiles, AProcessThatExitedIsLeftOut) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const ProcessTable table;
    const auto hasChild = [&](const std::vector<ProcessUsage>& rows) {
        return std::any_of(rows.begin(), rows.end(), [&](const ProcessUsage& row) { return row.pid == child; });
    };
    EXPECT_TRUE(hasChild(table.scan()));
    EXPECT_GT(table.keptDescriptors(), 0u);
    EXPECT_TRUE(table.usage(child));

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(table.usage(child));
    EXPECT_FALSE(hasChild(table.scan()));
}

// The files of a process stay open from scan to scan and are closed at the first scan that no
// longer lists it.
TEST(ProcessFiles, KeptBetweenScansAndClosedWhenTheProcessGoes) {
    SysfsFixtureCopy tree("proc-basic");
    ManualClock clock;
    const ProcessTable table(tree.root(), clock);
    const auto first = table.scan();
    const auto kept = table.keptDescriptors();
    ASSERT_GT(kept, 0u);
    EXPECT_EQ(table.scan(), first);
    EXPECT_EQ(table.keptDescriptors(), kept);

    tree.remove("proc/1");  // systemd's stat, status and io
    const auto rows = table.scan();
    EXPECT_EQ(rows.size(), first.size() - 1);
    EXPECT_EQ(table.keptDescriptors(), kept - 3);
}

// Scans a tree of 40 more processes under a descriptor limit of 64; exits 0 when at most half
// of the limit was kept open and every process was read all the same, twice.
int scanUnderASmallLimitStatus() {
    SysfsFixtureCopy tree("proc-basic");
    for (int pid = 1000; pid < 1040; ++pid)
        std::filesystem::copy(tree.root() / "proc/1", tree.root() / "proc" / std::to_string(pid));
    ManualClock clock;
    const std::size_t everyone = ProcessTable(tree.root(), clock).scan().size();
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    const ProcessTable table(tree.root(), clock);
    const bool allRead = table.scan().size() == everyone && table.scan().size() == everyone;
    return everyone == 44 && allRead && table.keptDescriptors() <= 32 ? 0 : 1;
}

[[noreturn]] void scanUnderASmallLimit() { ::_exit(scanUnderASmallLimitStatus()); }

// The limit is set in a child, so it stays there.
TEST(ProcessFiles, KeptWithinHalfTheDescriptorLimit) {
    EXPECT_EXIT(scanUnderASmallLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pylonix
