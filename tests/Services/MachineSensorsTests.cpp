// The readers over trees modelled on real machines, and what the temperature insights make of
// the names they give: each machine is represented by its CPU, its rows carry their roles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Models/TemperatureInsights.h"
#include "Services/HIDSensorService.h"
#include "Services/SMCService.h"
#include "SysfsFixtureSupport.h"

namespace pylonix {
namespace {

using testing::sysfsFixture;

// Keeps only the labels, so the dashboard check compares order and wording, not values.
std::vector<std::string> labels(const std::vector<TemperatureDisplayReading>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.label);
    return out;
}

// For each fixture tree, the representative reading must be the named CPU row with its value, and
// the dashboard must list its rows in exactly the expected order.
TEST(MachineSensors, EachMachineIsRepresentedByItsCPUAndRowsByRole) {
    struct Case {
        const char* tree;
        TemperatureDisplayReading representative;
        std::vector<std::string> dashboard;
    };
    const std::vector<Case> cases{
        {"sysfs-intel-laptop",
         {"cpu_package", "CPU Package", 64},
         {"CPU Package", "CPU Peak", "Storage", "Wireless", "ThinkPad Sensor 1", "Chipset", "ACPI Zone",
          "ThinkPad Sensor 2"}},
        {"sysfs-amd-desktop",
         {"cpu_package", "CPU Package", 68.75},
         {"CPU Package", "CPU Peak", "Storage", "Memory", "GPU Junction", "GPU Memory", "GPU Edge", "Board CPUTIN",
          "Board SYSTIN"}},
        // Apple silicon under Linux: its controller's labels, recognised by name.
        {"sysfs-apple", {"silicon_avg", "Silicon Avg", 51}, {"Silicon Avg", "Silicon Peak", "Battery", "Storage", "Heatsink 1"}},
    };
    for (const auto& c : cases) {
        // Each case reads its own tree. An empty result fails the case at once, since the insight
        // checks would say nothing about no rows.
        SMCService smc(sysfsFixture(c.tree));
        const auto sensors = smc.readTemperatures();
        ASSERT_FALSE(sensors.empty()) << c.tree;
        EXPECT_EQ(TemperatureInsights::representativeReading(sensors, std::nullopt), c.representative) << c.tree;
        EXPECT_EQ(labels(TemperatureInsights::dashboardReadings(sensors, std::nullopt)), c.dashboard) << c.tree;
    }
}

// The thermal zones of the Intel laptop tree alone must still give CPU Package at 64, as the SMC
// case above does, though the dashboard has fewer rows and gains INT3400 Thermal.
TEST(MachineSensors, ThermalZonesAloneStillFindTheCPUPackage) {
    HIDSensorService zones(sysfsFixture("sysfs-intel-laptop"));
    const auto sensors = zones.readTemperatures();
    EXPECT_EQ(TemperatureInsights::representativeReading(sensors, std::nullopt),
              (TemperatureDisplayReading{"cpu_package", "CPU Package", 64}));
    EXPECT_EQ(labels(TemperatureInsights::dashboardReadings(sensors, std::nullopt)),
              (std::vector<std::string>{"CPU Package", "Wireless", "Chipset", "ACPI Zone", "INT3400 Thermal"}));
}

}  // namespace
}  // namespace pylonix
