/*
 * Tests the stat cells: the battery cell and time-remaining text, the thermal and power secondary
 * cells, fan lines and load tones, the sensor strip, and the network and data-used rows. battery()
 * builds a BatteryInfo from a percentage, a wattage and an AC flag. The wattage defaults to -5, a
 * draw from the battery. Fields such as charging, full and time remaining keep their defaults
 * unless a case sets them.
 */
#include <gtest/gtest.h>

#include "UI/ViewModels/DropdownStats.h"
#include "UI/ViewModels/DurationText.h"
#include "support/DropdownFixtures.h"

namespace pylonix::Dropdown {
namespace dropdown_stats_tests {

BatteryInfo battery(int percent, double watts = -5, bool ac = false) {
    BatteryInfo b;
    b.chargePercent = percent;
    b.wattage = watts;
    b.acConnected = ac;
    return b;
}

// On AC, draining more than 1 W while not full gives battery.25 in orange, labelled "Plugged in,
// draining" or with the time left. Exactly -1 W counts as plain "On AC". Off AC the icon steps by
// percentage: 51 → battery.75, 50 and 26 → battery.50, 25 and 21 → battery.25. The tone is primary
// above 50, yellow from 50 down to 21, and red at 20. The value is always the percentage.
TEST(DropdownBatteryCell, IconLabelAndColour) {
    auto charging = battery(60, 20, true);
    charging.isCharging = true;
    charging.timeRemaining = 70;
    charging.timeRemainingKind = BatteryTimeRemainingKind::untilFull;
    auto full = battery(100, -2, true);
    full.isFullyCharged = true;
    auto drainingTimed = battery(80, -1.5, true);
    drainingTimed.timeRemaining = 65;
    auto onAC = battery(80, 0, true);
    const struct {
        const char* name;
        BatteryInfo battery;
        const char* icon;
        const char* label;
        Tone tone;
    } cases[] = {
        {"draining on AC", battery(90, -1.5, true), "battery.25", "Plugged in, draining", Tone::orange},
        {"draining on AC with time", drainingTimed, "battery.25", "1h 5m left", Tone::orange},
        {"exactly -1 W on AC", battery(90, -1.0, true), "battery.75", "On AC", Tone::primary},
        {"full is never draining", full, "battery.100", "Full", Tone::primary},
        {"charging with time to full", charging, "battery.100.bolt", "1h 10m to full", Tone::green},
        {"50 %", battery(50), "battery.50", "Battery", Tone::yellow},
        {"51 %", battery(51), "battery.75", "Battery", Tone::primary},
        {"26 %", battery(26), "battery.50", "Battery", Tone::yellow},
        {"25 %", battery(25), "battery.25", "Battery", Tone::yellow},
        {"21 %", battery(21), "battery.25", "Battery", Tone::yellow},
        {"20 %", battery(20), "battery.25", "Battery", Tone::red},
        {"on AC", onAC, "battery.75", "On AC", Tone::primary},
    };
    for (const auto& c : cases) {
        const auto cell = batteryCell(c.battery);
        EXPECT_EQ(cell.icon, c.icon) << c.name;
        EXPECT_EQ(cell.label, c.label) << c.name;
        EXPECT_EQ(cell.valueTone, c.tone) << c.name;
        EXPECT_EQ(cell.value, std::to_string(c.battery.chargePercent) + "%") << c.name;
    }
}

// Under an hour only minutes are shown, and 60 prints "1h 0m". Without a time the label is
// "Battery". A time without a kind reads "left"; untilFull reads "to full".
TEST(DropdownBatteryCell, DurationsAndTimeRemaining) {
    EXPECT_EQ(formatTimeLeftMinutes(125), "2h 5m");
    EXPECT_EQ(formatTimeLeftMinutes(60), "1h 0m");
    EXPECT_EQ(formatTimeLeftMinutes(59), "59m");
    EXPECT_EQ(formatTimeLeftMinutes(0), "0m");
    auto b = battery(50);
    EXPECT_EQ(timeRemaining(b), "Battery");
    b.timeRemaining = 40;
    EXPECT_EQ(timeRemaining(b), "40m left");  // no kind counts as until empty
    b.timeRemainingKind = BatteryTimeRemainingKind::untilFull;
    EXPECT_EQ(timeRemaining(b), "40m to full");
}

// With no sensor the cell shows the thermal state. With one it shows the temperature in the chosen
// unit (95 °C → 203 °F) labelled "CPU Avg". The tone still comes from the thermal state.
TEST(DropdownSecondaryCell, ThermalCellWithAndWithoutReading) {
    SystemPowerState state;
    auto cell = thermalCell(state, false);
    EXPECT_EQ(cell.value, "Nominal");
    EXPECT_EQ(cell.label, "Thermal");
    EXPECT_EQ(cell.valueTone, Tone::green);
    EXPECT_EQ(cell.tooltip, "Thermal state: Nominal");

    state.sensors = {fixtures::sensor("k", "CPU Core 0", 95)};
    state.thermal.state = ThermalState::fair;
    cell = thermalCell(state, true);
    EXPECT_EQ(cell.value, "203\u00B0F");
    EXPECT_EQ(cell.label, "CPU Avg");
    EXPECT_EQ(cell.valueTone, Tone::yellow);  // the state's colour, not a temperature threshold
    EXPECT_EQ(cell.tooltip, "Thermal state: Fair");
}

// The value is the wattage's magnitude with one decimal. Draw and supplement use load colours:
// small is green, large is red. Charge input reverses that, so 30 W charging is green. Zero
// wattage on AC gives "No Data" with an "On AC" tooltip.
TEST(DropdownSecondaryCell, PowerCellUsesChargingColoursOnlyForChargeInput) {
    const struct {
        const char* name;
        BatteryInfo battery;
        const char* value;
        const char* label;
        Tone tone;
    } cases[] = {
        // A small supplement draw on AC is a light load (green), a large one heavy (red).
        {"2 W supplement", battery(80, -2, true), "2.0W", "Battery supplement", Tone::green},
        {"30 W supplement", battery(80, -30, true), "30.0W", "Battery supplement", Tone::red},
        {"30 W discharge", battery(80, -30, false), "30.0W", "Battery draw", Tone::red},
    };
    for (const auto& c : cases) {
        SystemPowerState state;
        state.battery = c.battery;
        const auto cell = powerCell(state);
        EXPECT_EQ(cell.value, c.value) << c.name;
        EXPECT_EQ(cell.valueTone, c.tone) << c.name;
        EXPECT_EQ(cell.label, c.label) << c.name;
    }
    auto charging = battery(50, 30, true);
    charging.isCharging = true;
    SystemPowerState state;
    state.battery = charging;
    auto cell = powerCell(state);
    EXPECT_EQ(cell.valueTone, Tone::green);  // 30 W of charge input is good
    EXPECT_EQ(cell.label, "Battery charge input");
    EXPECT_EQ(cell.tooltip, "Current total power");
    EXPECT_EQ(cell.icon, "bolt.fill");

    state = SystemPowerState{};
    state.battery = battery(50, 0, true);
    cell = powerCell(state);
    EXPECT_EQ(cell.icon, "bolt.slash");
    EXPECT_EQ(cell.value, "No Data");
    EXPECT_EQ(cell.label, "Power");
    EXPECT_EQ(cell.valueTone, Tone::secondary);
    EXPECT_EQ(cell.tooltip, "On AC");
}

// An empty list gives one "No Data" line. A single fan shows its bare RPM. Two fans get L and R
// prefixes, and id 0 comes first. Load is (current − min) / (max − min): 1840 on 1000–2000 is
// 0.84, red; 1795 is 0.795, yellow; 1840 on 1000–5000 is 0.21, green. The label changes to "Fan
// RPM" once there is data.
TEST(DropdownFanCell, LinesPrefixesAndLoadColours) {
    EXPECT_EQ(fanCell({}).lines, (std::vector<FanLine>{{"No Data", Tone::secondary}}));
    EXPECT_EQ(fanCell({}).label, "Fan Telemetry");

    EXPECT_EQ(fanCell({{0, "Left side", 1840, 1000, 5000}}).lines, (std::vector<FanLine>{{"1840", Tone::green}}));
    const auto two = fanCell({{1, "Right side", 1795, 1000, 2000}, {0, "Left side", 1840, 1000, 2000}});
    EXPECT_EQ(two.lines, (std::vector<FanLine>{{"L: 1840", Tone::red}, {"R: 1795", Tone::yellow}}));
    EXPECT_EQ(two.label, "Fan RPM");
}

// "L" and "R" only where the machine names its fans left and right; other fans go by their own
// name (a label the machine gives, else their number), in the order of their ids.
TEST(DropdownFanCell, PrefixesFollowTheNamesTheMachineGives) {
    // Names are matched as whole words and case-insensitively, so "LEFT FAN" gets L. "Brightness"
    // and "Cleft" contain "right" and "left" only inside a word and keep their own names.
    const struct {
        const char* machine;
        std::vector<FanInfo> fans;
        std::vector<std::string> lines;
    } cases[] = {
        {"desktop board without labels",
         {{0, "Fan 0", 0, 0, 0}, {1, "Fan 1", 812, 200, 0}, {2, "Fan 2", 1104, 200, 0}},
         {"Fan 0: 0", "Fan 1: 812", "Fan 2: 1104"}},
        {"right side first", {{0, "Right side", 2100, 0, 0}, {1, "Left side", 2000, 0, 0}}, {"R: 2100", "L: 2000"}},
        {"labels in capitals", {{0, "LEFT FAN", 1, 0, 0}, {1, "RIGHT FAN", 2, 0, 0}}, {"L: 1", "R: 2"}},
        {"named by role", {{0, "Processor Fan", 2400, 0, 0}, {1, "Motherboard Fan", 900, 0, 0}},
         {"Processor Fan: 2400", "Motherboard Fan: 900"}},
        {"a word that only contains one", {{0, "Brightness", 1, 0, 0}, {1, "Cleft", 2, 0, 0}},
         {"Brightness: 1", "Cleft: 2"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        for (const auto& line : fanCell(c.fans).lines) lines.push_back(line.text);
        EXPECT_EQ(lines, c.lines) << c.machine;
    }
}

// 0.5 is still green and 0.8 still yellow; a speed below the minimum gives a negative load, which
// is green. A range is unusable when max is not above min. The last case spans the full int range,
// so max − min must not be computed in int; at full load it is red.
TEST(DropdownFanCell, LoadFractionBoundariesAndMissingRange) {
    const struct {
        FanInfo fan;
        Tone tone;
    } cases[] = {
        {{0, "", 1500, 1000, 2000}, Tone::green},   // 0.5
        {{0, "", 1501, 1000, 2000}, Tone::yellow},  // just above 0.5
        {{0, "", 1800, 1000, 2000}, Tone::yellow},  // 0.8
        {{0, "", 1801, 1000, 2000}, Tone::red},
        {{0, "", 500, 1000, 2000}, Tone::green},    // below its minimum
        // No usable range: nothing to measure the load against.
        {{0, "", 2500, 0, 0}, Tone::secondary},
        {{0, "", 1200, 1200, 1200}, Tone::secondary},
        {{0, "", 1200, 2000, 1000}, Tone::secondary},
        {{0, "", 2147483647, -2147483647 - 1, 2147483647}, Tone::red},  // no integer overflow
    };
    for (const auto& c : cases) EXPECT_EQ(fanTone(c.fan), c.tone) << c.fan.currentRPM << ' ' << c.fan.minRPM;
}

// Only the first three highlights are kept, in order. Tones follow Celsius even when Fahrenheit is
// shown: 85 is primary, 85.5 orange, 101 red. 85 °C prints as "185°F".
TEST(DropdownSensorStrip, FirstThreeWithCelsiusColours) {
    const std::vector<TemperatureDisplayReading> highlights{
        {"a", "CPU Avg", 85}, {"b", "Storage", 85.5}, {"c", "GPU", 101}, {"d", "Memory", 40}};
    const auto items = sensorStrip(highlights, true);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].value, "185\u00B0F");
    EXPECT_EQ(items[0].tone, Tone::primary);
    EXPECT_EQ(items[1].tone, Tone::orange);
    EXPECT_EQ(items[2].tone, Tone::red);
    EXPECT_EQ(items[2].label, "GPU");
    EXPECT_EQ(items[2].id, "c");
}

TEST(DropdownNetworkRows, RatesProcessAndTotals) {
    auto row = networkRow(fixtures::network(0, 0));
    EXPECT_EQ(row.inText, "0 B/s");
    EXPECT_EQ(row.inTone, Tone::secondary);
    EXPECT_EQ(row.inArrowTone, Tone::secondary);
    EXPECT_EQ(row.outArrowTone, Tone::secondary);
    EXPECT_FALSE(row.topProcess);

    row = networkRow(fixtures::network(2048, 1024, {{7, "curl", 0, 0, 900, 100, NetworkAttributionSource::nettop}}));
    EXPECT_EQ(row.inText, "2.0 KB/s");
    EXPECT_EQ(row.inTone, Tone::primary);
    EXPECT_EQ(row.inArrowTone, Tone::green);
    EXPECT_EQ(row.outArrowTone, Tone::blue);
    EXPECT_EQ(row.outTone, Tone::primary);
    EXPECT_EQ(row.topProcess, "curl");

    const auto used = dataUsedRow(0, 3 * 1048576ull);
    EXPECT_EQ(used.inText, "0 B");
    EXPECT_EQ(used.outText, "3.0 MB");
}

}  // namespace
}  // namespace pylonix::Dropdown
