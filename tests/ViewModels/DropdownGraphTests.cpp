/*
 * Tests the graph view model: the value lists taken from a history of SystemPowerState snapshots,
 * the legend, tone and empty text for each mode, peak labels and their colours, the temperature
 * label fallback, the mode buttons and temperature formatting. The helpers build states that carry
 * only one reading, either a sensor temperature or a system power figure. That lets a history mix
 * states with and without a given value. graphModel takes the current state, the history and the
 * settings from fixtures::face.
 */
#include <gtest/gtest.h>

#include "UI/ViewModels/DropdownGraph.h"
#include "support/DropdownFixtures.h"

namespace pylonix::Dropdown {
namespace {

using fixtures::face;

// A state whose only reading is one sensor; the label test passes other names to see which name
// the graph picks.
SystemPowerState withTemperature(double celsius, const char* name = "CPU Core 1") {
    SystemPowerState s;
    s.sensors = {fixtures::sensor("k", name, celsius)};
    return s;
}

// Only systemPower is filled; the other PowerMetrics fields keep their defaults.
SystemPowerState withPower(double watts) {
    SystemPowerState s;
    s.power = PowerMetrics{};
    s.power->systemPower = watts;
    return s;
}

// Each list keeps only the states that carry its value, in history order. The 0 W reading stays,
// but the empty state and the network-only state are dropped from the power list. Throughput adds
// 100 in and 50 out to give 150.
TEST(DropdownGraph, ListsSkipStatesWithoutTheValue) {
    SystemPowerState empty;
    SystemPowerState net;
    net.network = fixtures::network(100, 50);
    const std::vector<SystemPowerState> history{withPower(3), empty, withTemperature(50), net, withPower(0)};
    EXPECT_EQ(totalPowerHistory(history), (std::vector<double>{3, 0}));
    EXPECT_EQ(representativeTemperatureHistory(history), (std::vector<double>{50}));
    EXPECT_EQ(networkThroughputHistory(history), (std::vector<double>{150}));  // loopback not counted
}

// The unknown "bogus" mode falls back to the power legend, tone and text. With an empty history
// there is no peak and no chart in any mode.
TEST(DropdownGraph, EmptyHistoryShowsTheEmptyBoxWithoutPeaks) {
    const struct {
        const char* mode;
        const char* legend;
        Tone tone;
        const char* empty;
    } cases[] = {{"power", "Total", Tone::green, "Collecting data\u2026"},
                 {"temperature", "CPU Avg", Tone::teal, "Collecting temperature data\u2026"},
                 {"network", "Throughput", Tone::blue, "Collecting network data\u2026"},
                 {"bogus", "Total", Tone::green, "Collecting data\u2026"}};
    for (const auto& c : cases) {
        const auto graph = graphModel(SystemPowerState{}, {}, face(c.mode));
        EXPECT_EQ(graph.legend, c.legend) << c.mode;
        EXPECT_EQ(graph.tone, c.tone) << c.mode;
        EXPECT_EQ(graph.emptyText, c.empty) << c.mode;
        EXPECT_FALSE(graph.peak) << c.mode;
        EXPECT_FALSE(graph.showsChart());
    }
}

// A timestamp marks the state as polled, so a missing power reading gets a final reason instead of
// "Collecting…". The access flag is cleared before the skip flag is set, so each reason is checked
// on its own.
TEST(DropdownGraph, APolledMachineWithoutPowerSaysSoInsteadOfCollecting) {
    SystemPowerState desktop;
    desktop.timestamp = Date{std::chrono::seconds(1765731888)};
    EXPECT_EQ(graphModel(desktop, {desktop, desktop}, face("power")).emptyText, "No power reading on this machine");
    desktop.siliconPowerNeedsReadAccess = true;
    EXPECT_EQ(graphModel(desktop, {desktop}, face("power")).emptyText, "No power reading: RAPL needs read access");
    desktop.siliconPowerNeedsReadAccess = false;
    desktop.siliconPowerSkipped = true;
    EXPECT_EQ(graphModel(desktop, {desktop, desktop}, face("power")).emptyText, "Not read in low-impact mode");
}

TEST(DropdownGraph, PeakTextsAndColours) {
    SystemPowerState net0;
    net0.network = fixtures::network(0, 0);
    const struct {
        const char* name;
        std::vector<SystemPowerState> history;
        Settings settings;
        std::optional<std::string> peak;
        Tone tone;
        bool chart;
    } cases[] = {
        {"single 47 C value", {withTemperature(47)}, face("temperature"), "47\u00B0C peak", Tone::teal, false},
        {"0 C still peaks", {withTemperature(0), withTemperature(-3)}, face("temperature"), "0\u00B0C peak", Tone::teal,
         true},
        {"exactly 100 is orange", {withTemperature(100), withTemperature(60)}, face("temperature"), "100\u00B0C peak",
         Tone::orange, true},
        {"exactly 85 is teal", {withTemperature(85), withTemperature(60)}, face("temperature"), "85\u00B0C peak",
         Tone::teal, true},
        {"Fahrenheit text, Celsius colour", {withTemperature(100.4), withTemperature(60)}, face("temperature", true),
         "213\u00B0F peak", Tone::red, true},
        {"single power value above 0", {withPower(7.25)}, face("power"), "7.2W peak", Tone::green, false},
        {"power maximum 0", {withPower(0), withPower(0)}, face("power"), std::nullopt, Tone::green, true},
        {"power peak", {withPower(3), withPower(12.36)}, face("power"), "12.4W peak", Tone::green, true},
        {"throughput maximum 0", {net0, net0}, face("network"), std::nullopt, Tone::blue, true},
    };
    // The last history entry is passed as the current state, matching what the live graph
    // receives.
    for (const auto& c : cases) {
        const auto graph = graphModel(c.history.back(), c.history, c.settings);
        EXPECT_EQ(graph.peak, c.peak) << c.name;
        EXPECT_EQ(graph.tone, c.tone) << c.name;
        EXPECT_EQ(graph.showsChart(), c.chart) << c.name;
    }
}

// The current state's sensor names the graph first. Without one, the history is searched and "GPU
// Edge", the newer of the two entries with a sensor, wins over "CPU Core 1". With no sensor
// anywhere the label is "CPU Avg".
TEST(DropdownGraph, TemperatureLabelFallsBackToHistoryThenCpuAvg) {
    const auto gpu = withTemperature(40, "GPU Edge");
    EXPECT_EQ(temperatureGraphLabel(gpu, {}), "GPU Edge");
    EXPECT_EQ(temperatureGraphLabel(SystemPowerState{}, {withTemperature(50), gpu, SystemPowerState{}}), "GPU Edge");
    EXPECT_EQ(temperatureGraphLabel(SystemPowerState{}, {SystemPowerState{}}), "CPU Avg");
}

// "Network" is not an exact raw value, so graphMode falls back to power and selects the Energy
// button at index 0. Index 2 belongs to the network mode.
TEST(DropdownGraph, ModeButtons) {
    const auto buttons = graphModeButtons(graphMode("Network"));
    EXPECT_EQ(buttons[0].title, "Energy");
    EXPECT_EQ(buttons[0].tooltip, "Show energy graph");
    EXPECT_TRUE(buttons[0].selected);
    EXPECT_EQ(buttons[1].icon, "thermometer.medium");
    EXPECT_FALSE(buttons[1].selected);
    EXPECT_EQ(buttons[2].title, "Net");
    EXPECT_EQ(rawValue(buttons[2].mode), "network");
    EXPECT_TRUE(graphModeButtons(GraphMode::network)[2].selected);
}

// 47.4 °C rounds to 47. 100.4 °C is 212.72 °F and shows as 213. NaN keeps the unit but prints "--"
// for the number.
TEST(DropdownGraph, FormatTemp) {
    EXPECT_EQ(formatTemp(47.4, false), "47\u00B0C");
    EXPECT_EQ(formatTemp(100.4, true), "213\u00B0F");
    EXPECT_EQ(formatTemp(std::nan(""), false), "--\u00B0C");
}

}  // namespace
}  // namespace pylonix::Dropdown
