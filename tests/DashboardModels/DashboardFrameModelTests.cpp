/*
 * Checks liveSections, which decides from one SystemPowerState sample and the user's
 * SectionSwitches which live dashboard sections to show, and checks the tab name conversions. One
 * table varies what the sample holds with every switch on; another fills every section and turns
 * switches off one at a time. A single test covers a desktop whose silicon power reading was
 * skipped, and the last pins the tab raw texts and the version badge.
 */
#include <gtest/gtest.h>

#include "UI/ViewModels/DashboardFrameModel.h"

using namespace pylonix;
using namespace pylonix::dashboard;

namespace {

// Builds interface statistics with just the id, name and byte counters set; every other field
// keeps its default.
NetworkInterfaceStats interface(std::int64_t id, const char* name, std::uint64_t in, std::uint64_t out) {
    NetworkInterfaceStats s;
    s.id = id;
    s.name = name;
    s.bytesIn = in;
    s.bytesOut = out;
    return s;
}

struct SectionsCase {
    const char* name;
    bool battery;
    bool power;
    int fans;
    std::optional<std::vector<NetworkInterfaceStats>> interfaces;
    bool showNetwork;
    // Four values in the order battery, power, fans, network; the remaining LiveSections fields
    // are left to their defaults.
    LiveSections expected;
};

class LiveSectionsTable : public ::testing::TestWithParam<SectionsCase> {};

TEST_P(LiveSectionsTable, ShowsTheSectionsTheSampleCanFill) {
    const auto& c = GetParam();
    SystemPowerState state;
    if (c.battery) state.battery = BatteryInfo{};
    if (c.power) state.power = PowerMetrics{};
    for (int i = 0; i < c.fans; ++i) state.fans.push_back(FanInfo{i, "Fan", 1000, 0, 2000});
    if (c.interfaces) state.network = NetworkSnapshot{*c.interfaces, {}, {}, {}, {}};
    // Only the network switch varies here; designated initialisation leaves the other switches at
    // their defaults.
    EXPECT_EQ(liveSections(state, SectionSwitches{.network = c.showNetwork}), c.expected);
}

const std::vector<NetworkInterfaceStats> ethernet{interface(2, "eth0", 100, 20)};

// A battery alone brings the Power section as well. The loopback pair lo0 and lo (id 1, with
// traffic), an interface with both counters at zero, and an empty list each keep the network
// section hidden.
INSTANTIATE_TEST_SUITE_P(
    Dashboard, LiveSectionsTable,
    ::testing::Values(
        SectionsCase{"empty_sample", false, false, 0, std::nullopt, true, {false, false, false, false}},
        SectionsCase{"battery_without_power", true, false, 0, std::nullopt, true, {true, true, false, false}},
        SectionsCase{"power_without_battery", false, true, 0, std::nullopt, true, {false, true, false, false}},
        SectionsCase{"one_fan", false, false, 1, std::nullopt, true, {false, false, true, false}},
        SectionsCase{"active_interface", false, false, 0, ethernet, true, {false, false, false, true}},
        SectionsCase{"network_switched_off", false, false, 0, ethernet, false, {false, false, false, false}},
        SectionsCase{"loopback_only", false, false, 0,
                     std::vector{interface(1, "lo0", 5, 5), interface(1, "lo", 5, 5)}, true,
                     {false, false, false, false}},
        SectionsCase{"counters_both_zero", false, false, 0, std::vector{interface(2, "eth0", 0, 0)}, true,
                     {false, false, false, false}},
        SectionsCase{"no_interfaces", false, false, 0, std::vector<NetworkInterfaceStats>{}, true,
                     {false, false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// A desktop whose power reading low-impact mode skips keeps its Power
// section, which says so; the switch still hides it.
TEST(LiveSections, PowerThatLowImpactModeSkipsKeepsItsSection) {
    SystemPowerState desktop;
    EXPECT_FALSE(liveSections(desktop, {}).power);
    desktop.siliconPowerSkipped = true;
    // Flagging the skipped reading is enough to bring the section back on an otherwise empty
    // sample.
    EXPECT_TRUE(liveSections(desktop, {}).power);
    EXPECT_FALSE(liveSections(desktop, SectionSwitches{.power = false}).power);
}

// Each "Dashboard Sections" switch turned off hides its own section and no
// other, on a sample that could fill them all.
struct SwitchCase {
    const char* name;
    SectionSwitches switches;
    LiveSections expected;
};

class SectionSwitchesTable : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SectionSwitchesTable, ASwitchedOffSectionIsHidden) {
    const auto& c = GetParam();
    SystemPowerState state;
    state.battery = BatteryInfo{};
    state.power = PowerMetrics{};
    state.fans = {FanInfo{0, "Fan", 1000, 0, 2000}};
    state.sensors = {{"cpu", "CPU", 50}};
    // The sample fills every section, including one sensor, so any false in the expected value
    // comes from a switch alone.
    state.network = NetworkSnapshot{ethernet, {}, {}, {}, {}};
    EXPECT_EQ(liveSections(state, c.switches), c.expected);
}

// Expected order is battery, power, fans, network, thermal, sensors. The switches are written in
// their declaration order, as designated initialisers require.
INSTANTIATE_TEST_SUITE_P(
    Dashboard, SectionSwitchesTable,
    ::testing::Values(
        SwitchCase{"all_on", {}, {true, true, true, true, true, true}},
        SwitchCase{"battery_off", {.battery = false}, {false, true, true, true, true, true}},
        SwitchCase{"power_off", {.power = false}, {true, false, true, true, true, true}},
        SwitchCase{"fans_off", {.fans = false}, {true, true, false, true, true, true}},
        SwitchCase{"network_off", {.network = false}, {true, true, true, false, true, true}},
        // The sensor list lives in the thermal section and goes with it.
        SwitchCase{"thermal_off", {.thermal = false}, {true, true, true, true, false, false}},
        SwitchCase{"sensors_off", {.sensors = false}, {true, true, true, true, true, false}},
        SwitchCase{"all_off",
                   {.battery = false, .power = false, .thermal = false, .fans = false, .sensors = false, .network = false},
                   {false, false, false, false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DashboardTab, RawTextsRoundTripAndOthersAreRejected) {
    // Parsing is exact: the lowercase live and an empty string are both rejected.
    EXPECT_EQ(rawTextForTesting(DashboardTab::live), "Live");
    EXPECT_EQ(rawTextForTesting(DashboardTab::history), "History");
    EXPECT_EQ(dashboardTabForTesting("History"), DashboardTab::history);
    EXPECT_EQ(dashboardTabForTesting("live"), std::nullopt);
    EXPECT_EQ(dashboardTabForTesting(""), std::nullopt);
    EXPECT_EQ(versionBadgeText(), "v0.14.0");
}

}  // namespace
