#include <gtest/gtest.h>

#include "UI/ViewModels/DashboardFrameModel.h"

using namespace pylonix;
using namespace pylonix::dashboard;

namespace {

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
    EXPECT_EQ(liveSections(state, c.showNetwork), c.expected);
}

const std::vector<NetworkInterfaceStats> ethernet{interface(2, "eth0", 100, 20)};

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

TEST(DashboardTab, RawTextsRoundTripAndOthersAreRejected) {
    EXPECT_EQ(rawText(DashboardTab::live), "Live");
    EXPECT_EQ(rawText(DashboardTab::history), "History");
    EXPECT_EQ(dashboardTab("History"), DashboardTab::history);
    EXPECT_EQ(dashboardTab("live"), std::nullopt);
    EXPECT_EQ(dashboardTab(""), std::nullopt);
    EXPECT_EQ(versionBadgeText(), "v0.14.0");
}

}  // namespace
