/*
 * Tests TemperatureInsights, which turns sensor readings and an optional BatteryInfo into display
 * readings. It gives one representative reading, dashboard rows led by it and capped at twelve,
 * and a short menu list. Aggregate rows (CPU or silicon average and peak, battery, storage,
 * memory, ambient) absorb their sensors. The remaining readable sensors follow, hottest first. The
 * cases cover SMC-style laptop keys, silicon die names, Linux hwmon and thermal-zone names,
 * unreadable names, empty input, case-insensitive duplicates and NaN temperatures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "Models/TemperatureInsights.h"

using namespace pylonix;
using Reading = TemperatureDisplayReading;

namespace pylonix {
// gtest finds PrintTo by argument-dependent lookup in the type's namespace, so failures print id,
// label and temperature instead of raw bytes.
void PrintTo(const TemperatureDisplayReading& r, std::ostream* os) {
    *os << "{" << r.id << ", " << r.label << ", " << r.temperature << "}";
}
}  // namespace pylonix

namespace {

// Only the temperature is set; BatteryRowFromRecordOrSensors shows that 0 is treated as unknown.
BatteryInfo batteryAt(double celsius) {
    BatteryInfo battery;
    battery.temperature = celsius;
    return battery;
}

// A laptop's SMC sensors as the SMC reader returns them, sorted by name.
std::vector<TemperatureSensor> laptopSensors() {
    // The CPU-named sensors are 60, 55 and 65, so the average below is (60+55+65)/3 = 60 and the
    // peak 65.
    return {
        {"TA0P", "Ambient", 28},
        {"TB1T", "Battery 1", 31},
        {"TC0D", "CPU Die", 60},
        {"Tp01", "CPU Performance Core 1", 55},
        {"Tp05", "CPU Performance Core 2", 65},
        {"TG0D", "GPU Die", 50},
        {"Tm0P", "Memory Proximity", 45},
        {"Ts0P", "Palm Rest 1", 30},
        {"TH0A", "SSD A", 40},
    };
}

}  // namespace

TEST(TemperatureInsights, LaptopSensors) {
    const auto sensors = laptopSensors();
    const auto battery = std::optional(batteryAt(32));

    // The CPU average represents the laptop, ahead of the hotter Core 2 at 65.
    EXPECT_EQ(TemperatureInsights::representativeReading(sensors, battery), (Reading{"cpu_avg", "CPU Avg", 60}));

    // Battery comes from the record (32), not sensor Battery 1 (31). Palm Rest 1 fills the ambient
    // row under its own name. Sensors absorbed into a row do not come back: the cores, Battery 1,
    // SSD A, Memory Proximity and Palm Rest 1. The remainder follow hottest first: 60, 50, 28.
    EXPECT_EQ(TemperatureInsights::dashboardReadings(sensors, battery), (std::vector<Reading>{
                                                                             {"cpu_avg", "CPU Avg", 60},
                                                                             {"cpu_peak", "CPU Peak", 65},
                                                                             {"battery", "Battery", 32},
                                                                             {"storage", "Storage", 40},
                                                                             {"memory", "Memory", 45},
                                                                             {"ambient", "Palm Rest 1", 30},
                                                                             {"TC0D", "CPU Die", 60},
                                                                             {"TG0D", "GPU Die", 50},
                                                                             {"TA0P", "Ambient", 28},
                                                                         }));

    // The menu takes the representative, then storage, then battery.
    EXPECT_EQ(TemperatureInsights::menuHighlights(sensors, battery), (std::vector<Reading>{
                                                                          {"cpu_avg", "CPU Avg", 60},
                                                                          {"storage", "Storage", 40},
                                                                          {"battery", "Battery", 32},
                                                                      }));
}

// Twenty sensors at 30 to 49 °C with no CPU, storage or battery names.
TEST(TemperatureInsights, DashboardStopsAtTwelveRows) {
    std::vector<TemperatureSensor> sensors;
    for (int i = 0; i < 20; ++i) sensors.push_back({"K" + std::to_string(i), "Board " + std::to_string(i), 30.0 + i});
    const auto rows = TemperatureInsights::dashboardReadings(sensors, std::nullopt);
    ASSERT_EQ(rows.size(), 12u);
    // Without CPU names the hottest readable sensor leads, and the rest follow in falling order.
    // Twelve rows therefore end at 38 (K8), dropping K0 to K7.
    EXPECT_EQ(rows[0], (Reading{"K19", "Board 19", 49}));  // hottest readable sensor represents
    EXPECT_EQ(rows[1], (Reading{"K18", "Board 18", 48}));
    EXPECT_EQ(rows[11], (Reading{"K8", "Board 8", 38}));
    // The menu still gives three entries without any of the named aggregates.
    EXPECT_EQ(TemperatureInsights::menuHighlights(sensors, std::nullopt).size(), 3u);
}

TEST(TemperatureInsights, SiliconDieSensorsWithoutCPUAverage) {
    const std::vector<TemperatureSensor> sensors{
        {"hid0", "PMU tdie1", 50},
        {"hid1", "PMU tdie2", 60},
        {"hid2", "NAND CH0 temp", 35},
    };
    // "PMU tdie" names are not CPU names, so they form a silicon average: (50+60)/2 = 55.
    EXPECT_EQ(TemperatureInsights::representativeReading(sensors, std::nullopt),
              (Reading{"silicon_avg", "Silicon Avg", 55}));
    const auto rows = TemperatureInsights::dashboardReadings(sensors, std::nullopt);
    // The NAND sensor folds into the storage row, and no individual rows remain.
    EXPECT_EQ(rows, (std::vector<Reading>{
                        {"silicon_avg", "Silicon Avg", 55},
                        {"silicon_peak", "Silicon Peak", 60},
                        {"storage", "Storage", 35},
                    }));
}

TEST(TemperatureInsights, PreferredCPUSensorIsTheFirstMatchInListOrder) {
    // Key TC0P alone makes this a CPU sensor whatever its name. A single preferred sensor keeps
    // its own key as id, labelled "CPU Avg".
    EXPECT_EQ(TemperatureInsights::representativeReading({{"TC0P", "Whatever", 47}}, std::nullopt),
              (Reading{"TC0P", "CPU Avg", 47}));
    // The first CPU-named sensor in list order wins: CPU Die at 50 beats the hotter CPU Proximity
    // at 60, and GPU is ignored.
    EXPECT_EQ(TemperatureInsights::representativeReading(
                  {{"a", "GPU", 70}, {"b", "CPU Die", 50}, {"c", "CPU Proximity", 60}}, std::nullopt),
              (Reading{"b", "CPU Avg", 50}));
}

TEST(TemperatureInsights, BatteryRowFromRecordOrSensors) {
    // Both names contain "battery" in different cases, so both count as battery sensors; the row
    // takes 36 here.
    const std::vector<TemperatureSensor> sensors{{"g1", "Gas Gauge Battery", 33}, {"g2", "BATTERY pack", 36}};
    const Reading fromSensors{"battery_sensor", "Battery", 36};
    EXPECT_EQ(TemperatureInsights::representativeReading(sensors, std::nullopt), fromSensors);
    // A record at 0 °C is unknown, so the sensor-derived row stands. A real 29.5 from the record
    // wins even though the sensors read hotter.
    EXPECT_EQ(TemperatureInsights::representativeReading(sensors, batteryAt(0)), fromSensors);  // 0 counts as unknown
    EXPECT_EQ(TemperatureInsights::representativeReading(sensors, batteryAt(29.5)), (Reading{"battery", "Battery", 29.5}));
    // A second battery sensor never becomes a row of its own.
    EXPECT_EQ(TemperatureInsights::dashboardReadings(sensors, std::nullopt), std::vector<Reading>{fromSensors});
}

TEST(TemperatureInsights, UnreadableNamesNeverStandAlone) {
    // "Unknown" and "pmu vdd" are left out even at 90 and 80, so Skin at 25 represents and is the
    // only row.
    const std::vector<TemperatureSensor> sensors{{"u", "Unknown", 90}, {"p", "pmu vdd", 80}, {"s", "Skin", 25}};
    EXPECT_EQ(TemperatureInsights::representativeReading(sensors, std::nullopt), (Reading{"s", "Skin", 25}));
    EXPECT_EQ(TemperatureInsights::dashboardReadings(sensors, std::nullopt), (std::vector<Reading>{{"s", "Skin", 25}}));
    // "UNKNOWN" lowercases to the default name too.
    EXPECT_EQ(TemperatureInsights::representativeReading({{"u", "UNKNOWN", 90}}, std::nullopt), std::nullopt);
}

TEST(TemperatureInsights, EmptyInputGivesNothing) {
    EXPECT_EQ(TemperatureInsights::representativeReading({}, std::nullopt), std::nullopt);
    EXPECT_TRUE(TemperatureInsights::menuHighlights({}, std::nullopt).empty());
    EXPECT_TRUE(TemperatureInsights::dashboardReadings({}, std::nullopt).empty());
    // A battery record alone still gives its row.
    EXPECT_EQ(TemperatureInsights::dashboardReadings({}, batteryAt(30)), (std::vector<Reading>{{"battery", "Battery", 30}}));
}

TEST(TemperatureInsights, LabelsDifferingInCaseAreDuplicates) {
    // The ambient row keeps the sensor's own name; "PALM REST" and an
    // individual "palm rest" sensor would read as the same row.
    const std::vector<TemperatureSensor> sensors{
        {"x1", "PALM REST", 31},
        {"x2", "Storage Bay", 30},
        {"x3", "palm rest", 29},
        {"x4", "Skin", 20},
    };
    // PALM REST at 31 leads as the hottest readable sensor. Storage Bay fills the storage row.
    // "palm rest" at 29 is dropped as a case-insensitive duplicate, and Skin follows.
    const auto rows = TemperatureInsights::dashboardReadings(sensors, std::nullopt);
    EXPECT_EQ(rows, (std::vector<Reading>{
                        {"x1", "PALM REST", 31},  // representative: hottest readable sensor
                        {"storage", "Storage", 30},
                        {"x4", "Skin", 20},
                    }));
}

TEST(TemperatureInsights, NotANumberReadingsKeepTheOrderDefined) {
    std::vector<TemperatureSensor> sensors;
    // Every third sensor, i = 0, 3, …, 39, is NaN; the others read 20 + i, the hottest being 58.
    for (int i = 0; i < 40; ++i)
        sensors.push_back({"k" + std::to_string(i), "Zone " + std::to_string(i), i % 3 == 0 ? std::nan("") : 20.0 + i});
    const auto rows = TemperatureInsights::dashboardReadings(sensors, std::nullopt);
    ASSERT_EQ(rows.size(), 12u);
    // NaN compares false both ways, so an ordering that let it in would be undefined. The rows
    // after the first must all be real temperatures.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_FALSE(std::isnan(rows[i].temperature)) << i;
}

namespace {

// Linux machines as the hwmon reader names their sensors (key "<chip>:<label>", name the label),
// sorted by name as the reader returns them.
std::vector<TemperatureSensor> intelLaptopSensors() {
    // Cores read 62, 64 and 59, and the package 63. The thinkpad sensor at 66 is the hottest
    // overall, and nvme Sensor 2 at 43.85 is hotter than Composite.
    return {
        {"acpitz:acpitz temp1", "acpitz temp1", 50},
        {"nvme:Composite", "Composite", 38.85},
        {"coretemp:Core 0", "Core 0", 62},
        {"coretemp:Core 1", "Core 1", 64},
        {"coretemp:Core 2", "Core 2", 59},
        {"iwlwifi_1:iwlwifi_1 temp1", "iwlwifi_1 temp1", 41},
        {"coretemp:Package id 0", "Package id 0", 63},
        {"nvme:Sensor 2", "Sensor 2", 43.85},
        {"thinkpad:thinkpad temp1", "thinkpad temp1", 66},
    };
}

std::vector<TemperatureSensor> amdDesktopSensors() {
    // No Tdie here, so Tctl at 68.75 is the package. The CCDs read 62.5 and 57.25, and the GPU
    // junction at 91 is the hottest sensor.
    return {
        {"nct6799:CPUTIN", "CPUTIN", 41.5},
        {"nvme:Composite", "Composite", 44.85},
        {"nvme:Sensor 2", "Sensor 2", 52.85},
        {"k10temp:Tccd1", "Tccd1", 62.5},
        {"k10temp:Tccd2", "Tccd2", 57.25},
        {"k10temp:Tctl", "Tctl", 68.75},
        {"amdgpu:edge", "edge", 52},
        {"amdgpu:junction", "junction", 91},
        {"amdgpu:mem", "mem", 66},
        {"spd5118:spd5118 temp1", "spd5118 temp1", 42.25},
    };
}

}  // namespace

TEST(TemperatureInsights, LinuxMachinesAreRepresentedByTheirCPUPackage) {
    struct Case {
        const char* machine;
        std::vector<TemperatureSensor> sensors;
        std::optional<BatteryInfo> battery;
        Reading representative;
    };
    // A CPU package sensor represents a Linux machine even when a platform, GPU or battery reading
    // is hotter. Tdie beats the higher Tctl. Two packages give the hotter one, 58. With dies only,
    // the hottest die becomes "CPU Peak". Among zones, x86_pkg_temp at 61 beats acpitz at 70.
    const std::vector<Case> cases{
        // Neither the hotter platform sensor nor the battery stands for the laptop.
        {"intel laptop", intelLaptopSensors(), batteryAt(31), {"cpu_package", "CPU Package", 63}},
        // Nor the GPU's junction for the desktop.
        {"amd desktop", amdDesktopSensors(), std::nullopt, {"cpu_package", "CPU Package", 68.75}},
        // Tdie is the die itself; Tctl may carry an offset.
        {"amd tdie", {{"k10temp:Tctl", "Tctl", 80}, {"k10temp:Tdie", "Tdie", 60}}, std::nullopt,
         {"cpu_package", "CPU Package", 60}},
        // Two sockets: the hotter package.
        {"two packages",
         {{"coretemp:Package id 0", "Package id 0", 55}, {"coretemp:Package id 1", "Package id 1", 58}},
         std::nullopt,
         {"cpu_package", "CPU Package", 58}},
        // No package sensor: the hottest die.
        {"dies only", {{"k10temp:Tccd1", "Tccd1", 62.5}, {"k10temp:Tccd2", "Tccd2", 64}}, std::nullopt,
         {"cpu_peak", "CPU Peak", 64}},
        // Thermal zones, when no hwmon chip reports.
        {"zones", {{"acpitz", "acpitz", 70}, {"x86_pkg_temp", "x86_pkg_temp", 61}}, std::nullopt,
         {"cpu_package", "CPU Package", 61}},
    };
    for (const auto& c : cases) {
        const auto representative = TemperatureInsights::representativeReading(c.sensors, c.battery);
        EXPECT_EQ(representative, c.representative) << c.machine;
        // Whichever way the representative is chosen, isCPUReading must accept it.
        if (representative) {
            EXPECT_TRUE(TemperatureInsights::isCPUReading(*representative)) << c.machine;
        }
    }
}

TEST(TemperatureInsights, LinuxRowsAreLabelledByRole) {
    // Package 63, then the peak from the hottest core (64), then battery from the record (31).
    // Storage takes the hotter nvme sensor, 43.85. Remaining rows keep their hwmon key as id with
    // a role-based label, hottest first: ThinkPad at 66, then ACPI at 50.
    EXPECT_EQ(TemperatureInsights::dashboardReadings(intelLaptopSensors(), batteryAt(31)),
              (std::vector<Reading>{
                  {"cpu_package", "CPU Package", 63},
                  {"cpu_peak", "CPU Peak", 64},
                  {"battery", "Battery", 31},
                  {"storage", "Storage", 43.85},
                  {"wireless", "Wireless", 41},
                  {"thinkpad:thinkpad temp1", "ThinkPad Sensor 1", 66},
                  {"acpitz:acpitz temp1", "ACPI Zone", 50},
              }));
    // Peak is the hotter CCD, 62.5, not Tctl. Memory comes from spd5118. GPU rows follow hottest
    // first (91, 66, 52), then the board sensor at 41.5.
    EXPECT_EQ(TemperatureInsights::dashboardReadings(amdDesktopSensors(), std::nullopt),
              (std::vector<Reading>{
                  {"cpu_package", "CPU Package", 68.75},
                  {"cpu_peak", "CPU Peak", 62.5},
                  {"storage", "Storage", 52.85},
                  {"memory", "Memory", 42.25},
                  {"amdgpu:junction", "GPU Junction", 91},
                  {"amdgpu:mem", "GPU Memory", 66},
                  {"amdgpu:edge", "GPU Edge", 52},
                  {"nct6799:CPUTIN", "Board CPUTIN", 41.5},
              }));
    // With no battery, memory follows storage in the menu.
    EXPECT_EQ(TemperatureInsights::menuHighlights(amdDesktopSensors(), std::nullopt),
              (std::vector<Reading>{
                  {"cpu_package", "CPU Package", 68.75},
                  {"storage", "Storage", 52.85},
                  {"memory", "Memory", 42.25},
              }));
}

TEST(TemperatureInsights, AReadingFromAnotherSourceIsNotTheCPUs) {
    // A battery row and a GPU row are not CPU readings; a "CPU Avg" reading with an SMC key is.
    EXPECT_FALSE(TemperatureInsights::isCPUReading({"battery", "Battery", 30}));
    EXPECT_FALSE(TemperatureInsights::isCPUReading({"amdgpu:junction", "GPU Junction", 91}));
    EXPECT_TRUE(TemperatureInsights::isCPUReading({"TC0P", "CPU Avg", 47}));
}
