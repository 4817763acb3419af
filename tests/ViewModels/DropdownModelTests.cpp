/*
 * Tests the whole dropdown Model that model() assembles from the current state, the history, two
 * byte totals, the settings and the session state. Scenario holds these inputs with defaults, and
 * build() passes them with nullopt in the fifth slot. Each test changes only the inputs it needs
 * and rebuilds, so several models can come from one Scenario.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "UI/ViewModels/DropdownModel.h"
#include "support/DropdownFixtures.h"

namespace pylonix::Dropdown {
namespace {

// in and out are byte totals; with no network snapshot, a nonzero in still produces the data-used
// row.
struct Scenario {
    SystemPowerState state;
    std::vector<SystemPowerState> history;
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    Settings settings;
    SessionQuickState session;

    // Arguments follow the order of the model input's fields.
    Model build() const { return model({state, history, in, out, std::nullopt, settings, session}); }
};

// Default inputs stand for the time before the first poll. The optional rows are absent, the hero
// shows a dash and the graph is collecting. The secondary cell shows thermal Nominal, the refresh
// interval reads the default 2s, there is no poll warning and the session offers Start.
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

// Without a power reading, the Temp and Net tabs' power cell says why in its
// text, in the Energy tab's words; a reading still to come (or one the
// adapter explains) keeps the plain "Power".
TEST(DropdownModel, TheOtherTabsSayWhyThereIsNoPower) {
    auto polled = fixtures::desktop();
    polled.power.reset();
    polled.timestamp = Date{std::chrono::seconds(1'800'000'000)};
    auto skipped = polled;
    skipped.siliconPowerSkipped = true;
    auto rootOnly = polled;
    rootOnly.siliconPowerNeedsReadAccess = true;
    auto onAC = polled;
    onAC.battery = BatteryInfo{};
    onAC.battery->acConnected = true;
    const struct {
        const char* name;
        SystemPowerState state;
        const char* label;
        const char* tooltip;
    } cases[] = {
        {"low-impact mode skips the counters", skipped, "Not read in low-impact mode", "Not read in low-impact mode"},
        {"no counters", polled, "No power reading on this machine", "No power reading on this machine"},
        {"counters root may read", rootOnly, "No power reading: RAPL needs read access",
         "No power reading: RAPL needs read access"},
        {"on AC, battery idle", onAC, "Power", "On AC"},
        {"not polled yet", SystemPowerState{}, "Power", "Collecting\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.state = c.state;
        s.settings.menuGraphModeRaw = "power";
        // The power face is built first to capture the Energy tab's last context line, which the
        // other tabs must repeat when they give a reason.
        const std::string energyTab = s.build().hero.context.back().text;
        for (const char* tab : {"temperature", "network"}) {
            SCOPED_TRACE(tab);
            s.settings.menuGraphModeRaw = tab;
            const StatCellModel cell = s.build().secondaryCell;
            EXPECT_EQ(cell.icon, "bolt.slash");
            EXPECT_EQ(cell.value, "No Data");
            EXPECT_EQ(cell.valueTone, Tone::secondary);
            EXPECT_EQ(cell.label, c.label);
            EXPECT_EQ(cell.tooltip, c.tooltip);
            if (std::string(c.label) != "Power") {
                EXPECT_EQ(cell.label, energyTab);
            }
        }
    }
}

// The idle state zeroes both the rates and the byte counts, so no interface is active and the
// network row disappears. The data-used row stays because a snapshot is present. With no snapshot,
// the row depends on the total: 10 bytes shows it and 0 does not. The network face hides the row.
// The temperature and network faces show the power cell in the secondary slot, while the power
// face shows temperature.
TEST(DropdownModel, RowsFollowTheModeNetworkAndTotals) {
    const auto laptop = fixtures::dischargingLaptop();
    auto idle = laptop;
    idle.network = fixtures::network(0, 0);
    // The chained assignment zeroes both counters at once.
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

// One highlight is not enough for the strip. The laptop fixture fills it with two or three items,
// three being the most it keeps. Turning the setting off empties it.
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

// 70 minutes formats as "1h 10m".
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
