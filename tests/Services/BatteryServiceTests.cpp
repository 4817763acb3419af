/*
 * Checks that BatteryService turns battery values into one BatteryInfo reading. The first tests
 * feed it fixed registry and power-source values through FakeRegistry. The later tests build it on
 * the root of a copied sysfs fixture tree, edited with write and remove beforehand. readFrom
 * builds a new service for every read, so no fake-registry case sees another's values. Two sysfs
 * tests keep one service across reads: one shows that nothing carries over between readings, the
 * other that a swapped battery shows once a ManualClock is advanced by the rediscovery period.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>

#include "Platform/BatteryRegistry.h"
#include "Services/BatteryService.h"
#include "SysfsFixtureSupport.h"
#include "support/ManualClock.h"

namespace pylonix {
namespace {

using testing::SysfsFixtureCopy;
using testing::sysfsFixture;

using Registry = BatteryRegistryValues;
using PowerSource = BatteryPowerSourceValues;

// Stands in for the platform registry: every read hands back the same values fixed at
// construction, whatever the service asked before.
class FakeRegistry final : public BatteryRegistry {
public:
    // Aggregate-initializes BatteryValues in member order: registry values, power-source values,
    // then the registry's own health percentage, any of which may be absent.
    FakeRegistry(std::optional<Registry> r, std::optional<PowerSource> p, std::optional<std::int64_t> health)
        : values_{std::move(r), std::move(p), health} {}
    // Assigns the whole record, so the caller's previous values are all replaced, absent members
    // included.
    void read(BatteryValues& values) const override { values = values_; }

private:
    BatteryValues values_;
};

// Power source and health default to absent, so most cases give only registry values; a nullopt
// result means the service found no battery, as when both sources are absent.
std::optional<BatteryInfo> readFrom(std::optional<Registry> r, std::optional<PowerSource> p = {},
                                    std::optional<std::int64_t> health = {}) {
    // The service shares ownership of the fake and is a temporary, so it lives only for this one
    // read.
    return BatteryService(std::make_shared<FakeRegistry>(std::move(r), std::move(p), health)).read();
}

// Charge comes from the registry's percentage when given; health is raw maximum over design, e.g.
// 4700 of 5000 mAh is 94 %.
TEST(BatteryServiceTest, CapacitiesPercentagesAndHealth) {
    auto info = readFrom(Registry{.rawCurrentCapacity = 4100, .rawMaxCapacity = 4700, .designCapacity = 5000,
                                  .currentCapacity = 87});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->chargePercent, 87);
    EXPECT_EQ(info->currentCapacity, 4100);
    EXPECT_EQ(info->maxCapacity, 4700);
    EXPECT_EQ(info->designCapacity, 5000);
    EXPECT_EQ(info->healthPercent, 94);

    // 5100 of 5000 is 102 %, capped at 100.
    EXPECT_EQ(readFrom(Registry{.rawMaxCapacity = 5100, .designCapacity = 5000})->healthPercent, 100);
    // A zero design capacity gives 100 % rather than a division by zero.
    EXPECT_EQ(readFrom(Registry{.rawMaxCapacity = 4000, .designCapacity = 0})->healthPercent, 100);
    // The registry's own health, worked out before the capacities were rounded, wins where
    // there is a design capacity.
    EXPECT_EQ(readFrom(Registry{.rawMaxCapacity = 4700, .designCapacity = 5000}, {}, 95)->healthPercent, 95);
    // Without a design capacity the registry's 95 is passed over, and health is 100 as in the
    // zero-design case.
    EXPECT_EQ(readFrom(Registry{.rawMaxCapacity = 4700}, {}, 95)->healthPercent, 100);

    // With no percentage given, charge is 1000 of 3000 mAh, 33.3 %, shown as 33; the missing
    // design capacity takes the maximum's 3000, so health is 100.
    info = readFrom(Registry{.rawCurrentCapacity = 1000, .rawMaxCapacity = 3000});
    EXPECT_EQ(info->chargePercent, 33);
    EXPECT_EQ(info->designCapacity, 3000);
    EXPECT_EQ(info->healthPercent, 100);
    // A percentage over 100 is clamped, not dropped.
    EXPECT_EQ(readFrom(Registry{.currentCapacity = 104})->chargePercent, 100);
    // Only when the registry gives neither a percentage nor capacities does the power source's
    // percentage count.
    EXPECT_EQ(readFrom(Registry{}, PowerSource{.currentCapacity = 64})->chargePercent, 64);
}

// Values the record's integers cannot hold count as missing.
TEST(BatteryServiceTest, ValuesOutOfRangeCountAsMissing) {
    // One past the largest int, so no int field can hold it; the other fields test the low side
    // with int's minimum less one and the int64 extremes.
    constexpr std::int64_t tooLarge = std::int64_t{std::numeric_limits<int>::max()} + 1;
    const auto info = readFrom(Registry{.voltage = std::numeric_limits<std::int64_t>::max(),
                                        .rawCurrentCapacity = tooLarge,
                                        .rawMaxCapacity = std::int64_t{std::numeric_limits<int>::min()} - 1,
                                        .currentCapacity = tooLarge,
                                        .amperage = -tooLarge - 1,
                                        .cycleCount = tooLarge,
                                        .adapterWatts = tooLarge},
                               PowerSource{.currentCapacity = 40, .isCharging = true, .serialNumber = "P-1"});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->currentCapacity, 0);
    EXPECT_EQ(info->maxCapacity, 0);
    EXPECT_EQ(info->chargePercent, 40);  // the power source's, the registry's being out of range
    EXPECT_EQ(info->cycleCount, 0);
    EXPECT_EQ(info->voltage, 0.0);
    EXPECT_EQ(info->amperage, 0.0);
    EXPECT_FALSE(info->adapterWatts);
    EXPECT_FALSE(info->isCharging);  // the registry's flag wins where there is a registry
    EXPECT_EQ(info->serialNumber, "P-1");
}

// Registry units are converted: 12600 mV is 12.6 V, -1500 mA is -1.5 A, their product the wattage,
// and 3050 hundredths of a degree is 30.5.
TEST(BatteryServiceTest, ElectricalValuesAndFlags) {
    auto info = readFrom(Registry{.voltage = 12600, .amperage = -1500, .temperature = 3050, .fullyCharged = true,
                                  .externalConnected = true, .adapterWatts = 96, .serialNumber = "R-1"},
                         PowerSource{.isCharged = true, .batteryHealth = "Good", .serialNumber = "P-1"});
    ASSERT_TRUE(info);
    EXPECT_DOUBLE_EQ(info->voltage, 12.6);
    EXPECT_DOUBLE_EQ(info->amperage, -1.5);
    EXPECT_DOUBLE_EQ(info->wattage, 12.6 * -1.5);
    EXPECT_DOUBLE_EQ(info->temperature, 30.5);
    EXPECT_TRUE(info->acConnected);
    EXPECT_TRUE(info->isFullyCharged);
    EXPECT_EQ(info->adapterWatts, 96);
    EXPECT_EQ(info->health, "Good");
    EXPECT_EQ(info->serialNumber, "R-1");  // the registry's serial first
    EXPECT_FALSE(info->timeRemaining);  // fully charged: never an estimate
}

// Without either source there is no reading; with a power source alone only its percentage and
// flags are known, and the rest takes the fixed values asserted here.
TEST(BatteryServiceTest, OnlyOneSourceOrNone) {
    EXPECT_FALSE(readFrom(std::nullopt, std::nullopt));
    const auto info = readFrom(std::nullopt, PowerSource{.currentCapacity = 50, .isCharging = true, .isCharged = true});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->chargePercent, 50);
    EXPECT_TRUE(info->isCharging);
    EXPECT_TRUE(info->isFullyCharged);
    EXPECT_EQ(info->designCapacity, 1);
    EXPECT_EQ(info->healthPercent, 0);
    EXPECT_EQ(info->wattage, 0.0);
    EXPECT_FALSE(info->acConnected);
    EXPECT_EQ(info->health, "Unknown");
    EXPECT_FALSE(info->serialNumber);
}

// Reported minutes are tried first, the power source's before the registry's; a value that is NaN,
// infinite, negative or over 10080 minutes (seven days) is passed over, and only then is the time
// computed from capacity and current.
TEST(BatteryServiceTest, TimeEstimates) {
    struct Case {
        const char* what;
        Registry registry;
        PowerSource powerSource;
        std::optional<int> minutes;
        std::optional<BatteryTimeRemainingKind> kind;
    };
    using K = BatteryTimeRemainingKind;
    // Gives each case a battery draining 1.5 A at 12.6 V from 4100 mAh, 2.73 h, so 164 computed
    // minutes, and lets the case set only what differs.
    const auto discharging = [](Registry r) {
        r.voltage = 12600;
        r.amperage = -1500;
        r.rawCurrentCapacity = 4100;
        return r;
    };
    // Worked numbers: 4000 mAh at 1.3 A is 184.6 min, shown as 184; charging from 4100 to 4700 mAh
    // at 2 A is 0.3 h, 18 min; 95.9 and 10080.5 lose their fractions, the latter then passing the
    // seven-day limit. The -1 and 10081 reports are passed over. On AC a 50 mA drain, and a charge
    // of 50 mA exactly, give no estimate, while a 200 mA drain lets the reported 30 through.
    const std::vector<Case> cases{
        {"reported, first valid wins", discharging({.instantTimeToEmpty = 312}), {.timeToEmpty = -1}, 312, K::untilEmpty},
        {"the power source's before the registry's", discharging({.instantTimeToEmpty = 312}), {.timeToEmpty = 200}, 200, K::untilEmpty},
        {"computed from capacity", discharging({}), {}, 164, K::untilEmpty},
        {"computed, fraction dropped", {.voltage = 12600, .rawCurrentCapacity = 4000, .amperage = -1300}, {}, 184, K::untilEmpty},
        {"above seven days", discharging({}), {.timeToEmpty = 10081}, 164, K::untilEmpty},
        {"seven days exactly", discharging({}), {.timeToEmpty = 10080}, 10080, K::untilEmpty},
        {"the registry's, a fraction past seven days", discharging({.instantTimeToEmpty = 10080.5}), {}, 10080, K::untilEmpty},
        {"non-integral reported minutes", discharging({.instantTimeToEmpty = 95.9}), {}, 95, K::untilEmpty},
        {"not a number", discharging({.instantTimeToEmpty = std::numeric_limits<double>::quiet_NaN()}), {}, 164, K::untilEmpty},
        {"charging, computed", {.voltage = 12000, .rawCurrentCapacity = 4100, .rawMaxCapacity = 4700, .amperage = 2000, .isCharging = true, .externalConnected = true}, {}, 18, K::untilFull},
        {"charging, reported", {.instantTimeToFull = 50, .isCharging = true}, {.timeToFullCharge = 40}, 40, K::untilFull},
        {"charging, the registry's", {.instantTimeToFull = 50, .isCharging = true}, {}, 50, K::untilFull},
        {"charging at 0.05 A exactly", {.rawCurrentCapacity = 4100, .rawMaxCapacity = 4700, .amperage = 50, .isCharging = true}, {}, std::nullopt, std::nullopt},
        {"on AC, small drain", {.voltage = 10000, .rawCurrentCapacity = 4100, .amperage = -50, .instantTimeToEmpty = 30, .externalConnected = true}, {}, std::nullopt, std::nullopt},
        {"on AC, real drain", {.voltage = 10000, .rawCurrentCapacity = 4100, .amperage = -200, .instantTimeToEmpty = 30, .externalConnected = true}, {}, 30, K::untilEmpty},
        {"fully charged", discharging({.instantTimeToEmpty = 30, .fullyCharged = true}), {}, std::nullopt, std::nullopt},
    };
    // Minutes and kind are checked together: a case without an estimate must also have no kind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto info = readFrom(c.registry, c.powerSource);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->timeRemaining, c.minutes);
        EXPECT_EQ(info->timeRemainingKind, c.kind);
    }
    // The same bounds checked directly: NaN, infinity and -1.5 are all rejected.
    EXPECT_FALSE(BatteryService::validMinutes(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(BatteryService::validMinutes(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(BatteryService::validMinutes(-0.5 - 1));
}

// The laptop fixture reports energy: 38.475 of 51.3 Wh, design 57 Wh, all divided by the 11.4 V
// design voltage, so 51.3 Wh is 4500 mAh and health is 4500 of 5000, 90 %.
TEST(BatteryServiceSysfsTest, LaptopWithEnergyReportingBattery) {
    const auto info = BatteryService(sysfsFixture("sysfs-laptop")).read();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->chargePercent, 75);
    EXPECT_EQ(info->currentCapacity, 3375);  // 38.475 Wh at the 11.4 V design voltage
    EXPECT_EQ(info->maxCapacity, 4500);
    EXPECT_EQ(info->designCapacity, 5000);
    EXPECT_EQ(info->healthPercent, 90);
    EXPECT_EQ(info->cycleCount, 412);
    EXPECT_DOUBLE_EQ(info->voltage, 12.0);
    EXPECT_DOUBLE_EQ(info->amperage, -1.0);  // 12 W at 12 V, discharging
    EXPECT_DOUBLE_EQ(info->wattage, -12.0);
    EXPECT_FALSE(info->isCharging);
    EXPECT_FALSE(info->acConnected);  // the mouse battery and the offline ports do not count
    EXPECT_FALSE(info->adapterWatts);
    EXPECT_EQ(info->timeRemaining, 192);  // 38.475 Wh at 12 W (not 3375 mAh at the 1 A of 12 V)
    EXPECT_EQ(info->timeRemainingKind, BatteryTimeRemainingKind::untilEmpty);
    EXPECT_EQ(info->serialNumber, "4321");
}

// Charging: the 12.825 Wh still missing, at 12 W, is 1.07 h, 64.1 minutes, shown as 64.
TEST(BatteryServiceSysfsTest, LaptopChargingFromUsbC) {
    SysfsFixtureCopy tree("sysfs-laptop");
    tree.write("sys/class/power_supply/BAT0/status", "Charging");
    tree.write("sys/class/power_supply/ucsi-source-psy-USBC000:001/online", "1");
    auto info = BatteryService(tree.root()).read();
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isCharging);
    EXPECT_TRUE(info->acConnected);
    EXPECT_EQ(info->adapterWatts, 65);  // 20 V x 3.25 A
    EXPECT_DOUBLE_EQ(info->amperage, 1.0);
    EXPECT_EQ(info->timeRemaining, 64);  // 12.825 Wh missing at 12 W
    EXPECT_EQ(info->timeRemainingKind, BatteryTimeRemainingKind::untilFull);

    // The driver's own estimate wins; without a design voltage the present one converts energy.
    tree.write("sys/class/power_supply/BAT0/time_to_full_now", "5400");
    tree.remove("sys/class/power_supply/BAT0/voltage_min_design");
    info = BatteryService(tree.root()).read();
    // 5400 s from the driver is 90 minutes, chosen over the computed 64.
    EXPECT_EQ(info->timeRemaining, 90);
    EXPECT_EQ(info->maxCapacity, 4275);  // 51.3 Wh at 12 V
}

// Both the ACPI adapter and the USB-C port are online; the wattage must come from the port, not be
// lost because the unrated adapter is found first.
TEST(BatteryServiceSysfsTest, AdapterRatingBesideTheAcpiAdapter) {
    SysfsFixtureCopy tree("sysfs-laptop");
    const std::string port = "sys/class/power_supply/ucsi-source-psy-USBC000:001/online";
    // The unrated ACPI adapter is listed first; the USB-C port online beside it has the rating.
    tree.write("sys/class/power_supply/AC/online", "1");
    tree.write(port, "1");
    auto info = BatteryService(tree.root()).read();
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->acConnected);
    EXPECT_EQ(info->adapterWatts, 65);

    // A programmable (PD) source reports online as 2; older drivers name the port kind in the type.
    tree.write("sys/class/power_supply/AC/online", "0");
    tree.write(port, "2");
    info = BatteryService(tree.root()).read();
    EXPECT_TRUE(info->acConnected);
    EXPECT_EQ(info->adapterWatts, 65);
    tree.write(port, "1");
    tree.write("sys/class/power_supply/ucsi-source-psy-USBC000:001/type", "USB_PD");
    info = BatteryService(tree.root()).read();
    EXPECT_TRUE(info->acConnected);
    EXPECT_EQ(info->adapterWatts, 65);
}

// Health and time are taken from the energies: 50.16 of 57 Wh is 88 % and 41.23 Wh at 8.53 W is
// 290 minutes, while the mAh values only feed the shown capacities.
TEST(BatteryServiceSysfsTest, EnergyTimesAndHealthIgnoreTheConversionVoltage) {
    SysfsFixtureCopy tree("sysfs-laptop");
    const std::string battery = "sys/class/power_supply/BAT0/";
    // 50.16 Wh of 57 Wh at 7.7 V: 6514.3 and 7402.6 mAh, which rounded first would give 87 %.
    tree.write(battery + "energy_full", "50160000");
    tree.write(battery + "voltage_min_design", "7700000");
    tree.write(battery + "energy_now", "41230000");
    tree.write(battery + "power_now", "8530000");
    auto info = BatteryService(tree.root()).read();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->healthPercent, 88);
    EXPECT_EQ(info->maxCapacity, 6514);
    EXPECT_EQ(info->designCapacity, 7403);
    EXPECT_EQ(info->timeRemaining, 290);  // 41.23 Wh at 8.53 W: 4:50, at any voltage

    // A driver that gives the current instead of the power: the power is current x voltage.
    tree.remove(battery + "power_now");
    // 0.710833 A at the fixture's 12 V present voltage is 8.53 W, so the time stays 290 minutes
    // and the wattage is negative because the battery is discharging.
    tree.write(battery + "current_now", "710833");  // 8.53 W at 12 V
    info = BatteryService(tree.root()).read();
    EXPECT_EQ(info->timeRemaining, 290);
    EXPECT_NEAR(info->wattage, -8.53, 0.01);
}

// Two batteries are summed into one reading, each converted at its own design voltage, while the
// flow values come from the one carrying the load.
TEST(BatteryServiceSysfsTest, TwoSystemBatteriesReadAsOne) {
    SysfsFixtureCopy tree("sysfs-laptop");
    // BAT0 idles at 38.475 of 51.3 Wh; BAT1 (20 of 24 Wh) does the work at 9 W.
    tree.write("sys/class/power_supply/BAT0/status", "Not charging");
    tree.write("sys/class/power_supply/BAT0/power_now", "0");
    const std::string second = "sys/class/power_supply/BAT1/";
    for (const auto& [file, value] : std::vector<std::pair<std::string, std::string>>{
             {"type", "Battery"}, {"present", "1"}, {"status", "Discharging"}, {"capacity", "83"},
             {"energy_now", "20000000"}, {"energy_full", "24000000"}, {"energy_full_design", "24000000"},
             {"voltage_min_design", "11400000"}, {"voltage_now", "11800000"}, {"power_now", "9000000"},
             {"serial_number", "9999"}, {"cycle_count", "3"}}) {
        tree.write(second + file, value);
    }
    auto info = BatteryService(tree.root()).read();
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->wattage, -9.0, 0.01);  // not BAT0's 0 W
    EXPECT_DOUBLE_EQ(info->voltage, 11.8);   // the working battery's
    EXPECT_EQ(info->currentCapacity, 5129);  // 3375 + 1754.4 mAh
    EXPECT_EQ(info->maxCapacity, 6605);      // 4500 + 2105.3
    EXPECT_EQ(info->designCapacity, 7105);   // 5000 + 2105.3
    // 58.475 of 75.3 Wh is 77.65 %, shown as 77.
    EXPECT_EQ(info->chargePercent, 77);      // from the sums, not either battery's own
    // 75.3 of 81 Wh of design is 92.96 %, shown as 92.
    EXPECT_EQ(info->healthPercent, 92);
    EXPECT_EQ(info->timeRemaining, 389);  // 58.475 Wh at 9 W
    EXPECT_EQ(info->timeRemainingKind, BatteryTimeRemainingKind::untilEmpty);
    EXPECT_FALSE(info->isCharging);
    EXPECT_EQ(info->serialNumber, "4321");  // what identifies the pair is the first battery's
    EXPECT_EQ(info->cycleCount, 412);

    // One charging while the other is full: charging, not full, time to full from the sums.
    tree.write("sys/class/power_supply/BAT0/status", "Charging");
    tree.write("sys/class/power_supply/BAT0/power_now", "12000000");
    tree.write(second + "status", "Full");
    tree.write(second + "power_now", "0");
    tree.write(second + "energy_now", "24000000");
    tree.write("sys/class/power_supply/AC/online", "1");
    info = BatteryService(tree.root()).read();
    EXPECT_TRUE(info->isCharging);
    EXPECT_FALSE(info->isFullyCharged);
    EXPECT_NEAR(info->wattage, 12.0, 0.01);
    EXPECT_EQ(info->timeRemaining, 64);  // 12.825 Wh missing at 12 W
    EXPECT_EQ(info->timeRemainingKind, BatteryTimeRemainingKind::untilFull);
}

// One service reads over its last reading's values: what a reading lacks must not stay
// from the one before.
TEST(BatteryServiceSysfsTest, NothingStaysFromTheLastReading) {
    SysfsFixtureCopy tree("sysfs-laptop");
    const std::string battery = "sys/class/power_supply/BAT0/";
    const std::string port = "sys/class/power_supply/ucsi-source-psy-USBC000:001/online";
    // One service reads every state, so values from an earlier reading could leak into a later
    // one.
    const BatteryService service(tree.root());
    // The fixture's own discharging state; checked first and again at the end to show the service
    // fully returns to it.
    const auto discharging = [&] {
        const auto info = service.read();
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->acConnected);
        EXPECT_FALSE(info->adapterWatts);
        EXPECT_EQ(info->cycleCount, 412);
        EXPECT_EQ(info->timeRemaining, 192);
        EXPECT_EQ(info->timeRemainingKind, BatteryTimeRemainingKind::untilEmpty);
    };
    discharging();

    tree.write(battery + "status", "Charging");
    // An unreadable cycle count must read as 0, not as the 412 of the reading before.
    tree.write(battery + "cycle_count", "-1");
    tree.write(port, "1");
    auto info = service.read();
    EXPECT_TRUE(info->isCharging);
    EXPECT_EQ(info->adapterWatts, 65);
    EXPECT_EQ(info->cycleCount, 0);
    EXPECT_EQ(info->timeRemaining, 64);
    EXPECT_EQ(info->timeRemainingKind, BatteryTimeRemainingKind::untilFull);

    tree.write(battery + "status", "Full");
    // Full with no power flow: no current and no time estimate, though the last reading had one.
    tree.write(battery + "power_now", "0");
    info = service.read();
    EXPECT_TRUE(info->isFullyCharged);
    EXPECT_FALSE(info->isCharging);
    EXPECT_EQ(info->amperage, 0.0);
    EXPECT_FALSE(info->timeRemaining);

    // Restores the discharging state, the port offline, so the final check must show no adapter,
    // as at the start.
    tree.write(battery + "status", "Discharging");
    tree.write(battery + "power_now", "12000000");
    tree.write(battery + "cycle_count", "412");
    tree.write(port, "0");
    discharging();
}

// What a battery never changes is read when its supply is found; a battery swapped for another
// re-creates the supply, and the next walk shows the new one, also where it lacks a value.
TEST(BatteryServiceSysfsTest, ASwappedBatteryShowsAfterTheNextWalk) {
    SysfsFixtureCopy tree("sysfs-laptop");
    // The clock decides when the service looks for supplies again, so the test can make that
    // happen at will.
    ManualClock clock;
    const BatteryService service(tree.root(), clock);
    // The first read finds BAT0 and its serial.
    ASSERT_EQ(service.read()->serialNumber, "4321");

    struct Swap {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<std::string> serial;
        int designCapacity;
        int healthPercent;
    };
    const std::vector<std::pair<std::string, std::string>> common{
        {"type", "Battery"}, {"present", "1"}, {"status", "Discharging"}, {"voltage_now", "12000000"}};
    const std::vector<Swap> swaps{
        {"reports energy, another serial",
         {{"energy_now", "20000000"}, {"energy_full", "24000000"}, {"energy_full_design", "30000000"},
          {"voltage_min_design", "12000000"}, {"power_now", "6000000"}, {"serial_number", "8765"}},
         "8765", 2500, 80},
        {"reports charge, no serial",
         {{"charge_now", "1000000"}, {"charge_full", "3000000"}, {"charge_full_design", "4000000"},
          {"current_now", "500000"}},
         std::nullopt, 4000, 75},
    };
    const std::string battery = "sys/class/power_supply/BAT0/";
    for (const auto& swap : swaps) {
        SCOPED_TRACE(swap.what);
        // The whole supply directory goes, so no file of the earlier battery is left behind.
        tree.remove(battery);
        for (const auto& files : {common, swap.files})
            for (const auto& [file, value] : files) tree.write(battery + file, value);
        // Advances exactly one rediscovery period so the next read walks the supplies again and
        // sees the new battery.
        clock.advance(sysfs::Rediscovery::period);
        const auto info = service.read();
        ASSERT_TRUE(info);
        // The first swap gives 30 Wh of design at 12 V, 2500 mAh, and health 24 of 30 Wh, 80 %;
        // the second reports charge, 4000 mAh of design, health 3000 of 4000, 75 %, and its
        // missing serial must read as none, not the earlier one.
        EXPECT_EQ(info->serialNumber, swap.serial);
        EXPECT_EQ(info->designCapacity, swap.designCapacity);
        EXPECT_EQ(info->healthPercent, swap.healthPercent);
    }
}

TEST(BatteryServiceSysfsTest, LaptopBadValuesAreUnreadable) {
    SysfsFixtureCopy tree("sysfs-laptop");
    // Zero voltages leave no way to turn energy into charge; a negative cycle count and a
    // non-numeric capacity are unreadable, so each value falls to zero.
    tree.write("sys/class/power_supply/BAT0/voltage_min_design", "0");
    tree.write("sys/class/power_supply/BAT0/voltage_now", "0");
    tree.write("sys/class/power_supply/BAT0/cycle_count", "-1");
    tree.write("sys/class/power_supply/BAT0/capacity", "garbage");
    const auto info = BatteryService(tree.root()).read();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->currentCapacity, 0);  // no voltage to convert energy with
    EXPECT_EQ(info->maxCapacity, 0);
    EXPECT_EQ(info->chargePercent, 0);
    EXPECT_EQ(info->cycleCount, 0);
    EXPECT_EQ(info->amperage, 0.0);  // power without a voltage gives no current
}

TEST(BatteryServiceSysfsTest, AppleSiliconChargeReportingBattery) {
    const auto info = BatteryService(sysfsFixture("sysfs-apple")).read();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->chargePercent, 74);
    EXPECT_EQ(info->currentCapacity, 3100);
    EXPECT_EQ(info->maxCapacity, 4170);
    EXPECT_EQ(info->designCapacity, 4382);
    EXPECT_EQ(info->healthPercent, 95);
    EXPECT_EQ(info->cycleCount, 87);
    EXPECT_DOUBLE_EQ(info->voltage, 12.64);
    EXPECT_DOUBLE_EQ(info->amperage, 2.15);
    EXPECT_DOUBLE_EQ(info->temperature, 30.5);
    EXPECT_TRUE(info->isCharging);
    EXPECT_TRUE(info->acConnected);
    EXPECT_EQ(info->timeRemaining, 36);
    EXPECT_EQ(info->timeRemainingKind, BatteryTimeRemainingKind::untilFull);
    EXPECT_EQ(info->serialNumber, "F8Y2051ABCD1234");
}

// The current's sign comes from the status, not the file: discharging gives -1.5 A from either
// sign, charging gives +1.5 A even from a negative value.
TEST(BatteryServiceSysfsTest, CurrentSignFollowsStatus) {
    SysfsFixtureCopy tree("sysfs-apple");
    const std::string battery = "sys/class/power_supply/macsmc-battery/";
    tree.write(battery + "status", "Discharging");
    // The charger goes offline so the state matches discharging.
    tree.write("sys/class/power_supply/macsmc-ac/online", "0");
    for (const char* current : {"-1500000", "1500000"}) {
        tree.write(battery + "current_now", current);
        EXPECT_DOUBLE_EQ(BatteryService(tree.root()).read()->amperage, -1.5) << current;
    }
    tree.write(battery + "status", "Charging");
    tree.write(battery + "current_now", "-1500000");
    EXPECT_DOUBLE_EQ(BatteryService(tree.root()).read()->amperage, 1.5);
}

// A supply's report (uevent) and its attribute files tell the same: the same tree read both
// ways, in several states, gives the same values. The report's other lines are passed over.
TEST(BatteryServiceSysfsTest, TheSupplyReportReadsLikeItsAttributes) {
    const std::string battery = "sys/class/power_supply/BAT0/";
    const std::string port = "sys/class/power_supply/ucsi-source-psy-USBC000:001/";
    using Change = std::function<void(const SysfsFixtureCopy&)>;
    const std::vector<std::pair<const char*, Change>> states{
        {"as checked in", [](const SysfsFixtureCopy&) {}},
        {"charging from USB-C",
         [&](const SysfsFixtureCopy& t) {
             t.write(battery + "status", "Charging");
             t.write(port + "online", "1");
         }},
        {"values the driver left out",
         [&](const SysfsFixtureCopy& t) {
             t.remove(battery + "power_now");
             t.remove(battery + "capacity");
         }},
        {"bad values",
         [&](const SysfsFixtureCopy& t) {
             t.write(battery + "cycle_count", "garbage");
             t.write(battery + "voltage_now", "");
         }},
        // The last value ends one byte before the end of the buffer the report is read into.
        {"a report that fills its buffer",
         [&](const SysfsFixtureCopy& t) {
             const auto uevent = t.root() / battery / "uevent";
             // A copy without a report file is left unchanged.
             if (!std::filesystem::exists(uevent)) return;
             // The capacity's line moves to the end, its length the same ("75" becomes "57").
             const auto size = std::filesystem::file_size(uevent);
             // The padding key and its '=' are 21 bytes and the newline one more, so the file ends
             // up exactly 4095 bytes, as asserted below.
             std::ofstream(uevent, std::ios::app) << "POWER_SUPPLY_PADDING=" << std::string(4095 - size - 22, 'x') << "\n";
             t.write(battery + "capacity", "57");
             ASSERT_EQ(std::filesystem::file_size(uevent), 4095u);
         }},
    };
    for (const auto& [name, change] : states) {
        SCOPED_TRACE(name);
        // Two copies of the same fixture: one keeps the report, with noise lines appended, and the
        // other loses every report so its values must come from the attribute files.
        SysfsFixtureCopy reported("sysfs-laptop"), attributes("sysfs-laptop");
        // Lines that are not the attributes read, some only a letter or the '=' away from them.
        std::ofstream(reported.root() / battery / "uevent", std::ios::app)
            << "DEVTYPE=power_supply\nPOWER_SUPPLY_NO_EQUALS\nPOWER_SUPPLY_ENERGY_NOW_X=1\nOTHER_ENERGY_NOW=2\n"
               "POWER_SUPPLY_CAPACITY_LEVEL=Normal\nPOWER_SUPPLY_ENERGY_NO=3\nPOWER_SUPPLY_TEMPERATURE=4\n"
               "POWER_SUPPLY_TEM=5\nPOWER_SUPPLY_=6\nPOWER_SUPPLY_TIME_TO_FULL_NOW_AVG=7\nPOWER_SUPPLY_Temp=8\n"
               "POWER_SUPPLY_TEMP\n";
        // The change is applied to both copies before any report is removed, so they differ only
        // in how they are read.
        change(reported);
        change(attributes);
        for (const char* supply : {"AC", "BAT0", "hidpp_battery_0", "ucsi-source-psy-USBC000:001"})
            attributes.remove(std::string("sys/class/power_supply/") + supply + "/uevent");
        // Both are read straight through the sysfs registry, so the comparison is of raw values
        // before the service's rules apply.
        const BatteryValues fromReport = SysfsBatteryRegistry(reported.root()).read();
        const BatteryValues fromFiles = SysfsBatteryRegistry(attributes.root()).read();
        // A reading with a registry guards against passing by comparing two empty results.
        ASSERT_TRUE(fromReport.registry);
        EXPECT_EQ(fromReport.registry, fromFiles.registry);
        EXPECT_EQ(fromReport.powerSource, fromFiles.powerSource);
    }
}

// Only a system battery gives a reading; a tree with only peripheral batteries, or with no
// supplies at all, gives none.
TEST(BatteryServiceSysfsTest, NoSystemBatteryGivesNoReading) {
    EXPECT_FALSE(BatteryService(sysfsFixture("sysfs-desktop")).read());  // a mouse and a UPS only
    EXPECT_FALSE(BatteryService(sysfsFixture("sysfs-empty")).read());

    SysfsFixtureCopy tree("sysfs-laptop");
    // A battery marked not present is passed over, leaving the laptop with no reading.
    tree.write("sys/class/power_supply/BAT0/present", "0");
    EXPECT_FALSE(BatteryService(tree.root()).read());
}

}  // namespace
}  // namespace pylonix
