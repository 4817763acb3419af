#include <gtest/gtest.h>

#include "UI/ViewModels/DropdownModel.h"
#include "support/DropdownFixtures.h"

namespace pylonix::Dropdown {
namespace {

struct Scenario {
    SystemPowerState state;
    std::vector<SystemPowerState> history;
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    Settings settings;
    SessionQuickState session;

    Model build() const { return model({state, history, in, out, std::nullopt, settings, session}); }
};

TEST(DropdownModel, BeforeTheFirstPollOnlyTheEmptyStatesShow) {
    Scenario s;
    const Model m = s.build();
    EXPECT_FALSE(m.networkRow);
    EXPECT_FALSE(m.dataUsed);
    EXPECT_FALSE(m.lowPowerMode);
    EXPECT_FALSE(m.batteryCell);
    EXPECT_TRUE(m.sensorStrip.empty());
    EXPECT_EQ(m.hero.figure.value, "\u2014");
    EXPECT_EQ(m.graph.emptyText, "Collecting data\u2026");
    EXPECT_EQ(m.secondaryCell.value, "Nominal");
    EXPECT_EQ(m.fanCell.label, "Fan Telemetry");
    EXPECT_EQ(m.refreshIntervalText, "2s");
    EXPECT_FALSE(m.pollWarning);
    EXPECT_EQ(m.session.buttonTitle, "Start");
}

TEST(DropdownModel, RowsFollowTheModeNetworkAndTotals) {
    const auto laptop = fixtures::dischargingLaptop();
    auto idle = laptop;
    idle.network = fixtures::network(0, 0);
    idle.network->interfaces[0].bytesIn = idle.network->interfaces[0].bytesOut = 0;  // never active
    const struct {
        const char* name;
        SystemPowerState state;
        const char* mode;
        std::uint64_t totalIn;
        bool networkRow;
        bool dataUsed;
        const char* secondaryIcon;
    } cases[] = {
        {"power face", laptop, "power", 0, true, true, "thermometer.medium"},
        {"unknown face acts as power", laptop, "Network", 0, true, true, "thermometer.medium"},
        {"network face hides the row", laptop, "network", 0, false, true, "bolt.fill"},
        {"temperature face shows power cell", laptop, "temperature", 0, true, true, "bolt.fill"},
        {"no active interface", idle, "power", 0, false, true, "thermometer.medium"},
        {"no snapshot but bytes counted", SystemPowerState{}, "power", 10, false, true, "thermometer.medium"},
        {"no snapshot, nothing counted", SystemPowerState{}, "power", 0, false, false, "thermometer.medium"},
    };
    for (const auto& c : cases) {
        Scenario s;
        s.state = c.state;
        s.in = c.totalIn;
        s.settings.menuGraphModeRaw = c.mode;
        const Model m = s.build();
        EXPECT_EQ(m.networkRow.has_value(), c.networkRow) << c.name;
        EXPECT_EQ(m.dataUsed.has_value(), c.dataUsed) << c.name;
        EXPECT_EQ(m.secondaryCell.icon, c.secondaryIcon) << c.name;
    }
}

TEST(DropdownModel, SensorStripNeedsTheSettingAndTwoHighlights) {
    Scenario s;
    s.state.sensors = {fixtures::sensor("a", "GPU Edge", 50)};
    EXPECT_TRUE(s.build().sensorStrip.empty());  // one highlight
    s.state = fixtures::dischargingLaptop();
    const auto shown = s.build().sensorStrip;
    EXPECT_GE(shown.size(), 2u);
    EXPECT_LE(shown.size(), 3u);
    s.settings.showTemperatureHighlights = false;
    EXPECT_TRUE(s.build().sensorStrip.empty());
}

TEST(DropdownModel, LowPowerModeAndBatteryCell) {
    Scenario s;
    s.state = fixtures::chargingLaptop();
    s.state.thermal.isLowPowerMode = true;
    s.state.battery->timeRemaining = 70;
    const Model m = s.build();
    EXPECT_TRUE(m.lowPowerMode);
    ASSERT_TRUE(m.batteryCell);
    EXPECT_EQ(m.batteryCell->icon, "battery.100.bolt");
    EXPECT_EQ(m.batteryCell->label, "1h 10m to full");
}

}  // namespace
}  // namespace pylonix::Dropdown
