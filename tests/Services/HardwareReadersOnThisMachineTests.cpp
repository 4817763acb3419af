// The readers over this machine's own /sys and /proc, checked against what
// the kernel's files say the machine has (often no battery, energy counters
// or sensors at all).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "IOReport/PowerService.h"
#include "Services/BatteryService.h"
#include "Services/HIDSensorService.h"
#include "Services/NetworkService.h"
#include "Services/SMCService.h"
#include "Services/ThermalService.h"

namespace pylonix {
namespace {

namespace fs = std::filesystem;

// Returns an empty string when the file is missing or unreadable, so below, a supply without a
// scope or present file counts as system-wide and present.
std::string firstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The error_code overload makes a missing directory yield no entries instead of throwing, and the
// loop stops at the first match. Only captureless lambdas convert to this function pointer.
bool anyEntry(const fs::path& dir, bool (*matches)(const fs::path&)) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error))
        if (matches(entry.path())) return true;
    return false;
}

// A present battery that powers the machine (peripherals report scope "Device").
bool hasSystemBattery() {
    return anyEntry("/sys/class/power_supply", [](const fs::path& supply) {
        return firstLine(supply / "type") == "Battery" && firstLine(supply / "scope") != "Device" &&
               firstLine(supply / "present") != "0";
    });
}

// Requires energy_uj to open, not merely to exist, which matches the check below that expects no
// metrics only when no counter can be read.
bool hasReadableEnergyCounter() {
    return anyEntry("/sys/class/powercap",
                    [](const fs::path& zone) { return std::ifstream(zone / "energy_uj").good(); });
}

bool hasHwmonChip() {
    return anyEntry("/sys/class/hwmon", [](const fs::path&) { return true; });
}

// The interfaces of /proc/net/dev that have an index, the loopback left out.
std::set<std::string> kernelInterfaces() {
    std::set<std::string> names;
    std::ifstream dev("/proc/net/dev");
    std::string line;
    // The first two lines of /proc/net/dev are column headers.
    for (int header = 0; header < 2; ++header) std::getline(dev, line);
    while (std::getline(dev, line)) {
        const auto colon = line.find(':');
        const auto start = line.find_first_not_of(' ');
        // Names are padded with leading spaces; a line whose first non-space character is at or
        // after the colon has no name.
        if (colon == std::string::npos || start >= colon) continue;
        const std::string name = line.substr(start, colon - start);
        // Only names with an ifindex in sysfs are kept, to match the positive id that each reader
        // row must carry.
        if (name != "lo" && fs::exists(fs::path("/sys/class/net") / name / "ifindex")) names.insert(name);
    }
    return names;
}

// Capture starts before any reader is built, so output from constructors as well as from reads
// must be empty, even on machines that lack some sources.
TEST(HardwareReadersOnThisMachineTest, ReportWhatTheMachineHasAndStayQuiet) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    BatteryService battery;
    ThermalService thermal;
    PowerService power;
    SMCService smc;
    HIDSensorService hid;
    const NetworkService network;
    const auto batteryInfo = battery.read();
    const auto thermalInfo = thermal.read();
    const auto metrics = power.read();
    const auto fans = smc.readFans();
    const auto smcTemperatures = smc.readTemperatures();
    const auto hidTemperatures = hid.readTemperatures();
    const auto interfaces = network.readInterfaces();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // nothing to say about missing sources

    // The battery reader must find a battery exactly when the kernel lists a present battery that
    // is not a peripheral.
    EXPECT_EQ(batteryInfo.has_value(), hasSystemBattery());
    if (batteryInfo) {
        EXPECT_TRUE(std::isfinite(batteryInfo->wattage));
        EXPECT_LE(batteryInfo->chargePercent, 100);
    }
    EXPECT_GE(thermalInfo.pressure, 0);
    EXPECT_LE(thermalInfo.pressure, 2);
    // Without a readable counter there must be no metrics. With one, metrics may still be absent,
    // so only their values are checked.
    if (!hasReadableEnergyCounter()) {
        EXPECT_FALSE(metrics);
    }
    if (metrics) {
        EXPECT_TRUE(std::isfinite(metrics->systemPower) && metrics->systemPower >= 0);
    }
    // Fans and SMC temperatures must be empty only when no hwmon chip exists; otherwise just their
    // ranges are checked.
    if (!hasHwmonChip()) {
        EXPECT_TRUE(fans.empty());
        EXPECT_TRUE(smcTemperatures.empty());
    }
    for (const auto& fan : fans) EXPECT_GE(fan.currentRPM, 0);
    for (const auto& sensor : smcTemperatures) EXPECT_TRUE(sensor.temperature > 0 && sensor.temperature < 150);
    for (const auto& sensor : hidTemperatures) EXPECT_TRUE(sensor.temperature > 0 && sensor.temperature < 150);

    std::set<std::string> names;
    for (const auto& row : interfaces) {
        names.insert(row.name);
        EXPECT_GT(row.id, 0) << row.name;
        // A single read has no earlier sample, so every rate is zero.
        EXPECT_EQ(row.bytesInPerSec, 0) << row.name;
    }
    // Comparing sets ignores order but catches missing or extra interfaces.
    EXPECT_EQ(names, kernelInterfaces());
}

}  // namespace
}  // namespace pylonix
