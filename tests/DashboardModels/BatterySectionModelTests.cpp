/*
 * Checks that batterySectionModel turns a BatteryInfo reading into the battery section's gauge
 * tone, icon, status text and weak-charger badge, and into an ordered list of labelled rows. A
 * table of charge, charging, AC, wattage and full-charge cases drives the first test. The other
 * two tests each build one reading by hand and check which rows appear and how each value is
 * formatted.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "UI/ViewModels/BatterySectionModel.h"

using namespace pylonix;
using namespace pylonix::dashboard;

namespace {

// One row of the table: the reading's inputs first, then the tone, icon, status text and badge
// flag the model must produce for them.
struct GaugeCase {
    const char* name;
    int percent;
    bool charging;
    bool ac;
    double watts;
    bool full;
    Tone tone;
    const char* icon;
    const char* status;
    bool weakCharger;
};

class BatteryGaugeTable : public ::testing::TestWithParam<GaugeCase> {};

TEST_P(BatteryGaugeTable, IconToneStatusAndBadge) {
    const auto& c = GetParam();
    BatteryInfo b;
    b.chargePercent = c.percent;
    b.isCharging = c.charging;
    b.acConnected = c.ac;
    b.wattage = c.watts;
    b.isFullyCharged = c.full;
    const auto m = batterySectionModel(b);
    EXPECT_EQ(m.gaugeTone, c.tone);
    EXPECT_EQ(m.icon, c.icon);
    // In every case of the table the status row comes first, so its text is checked through
    // front().
    EXPECT_EQ(m.rows.front().label, "Status");
    EXPECT_EQ(m.rows.front().value, c.status);
    EXPECT_EQ(m.showWeakCharger, c.weakCharger);
}

// The 21% and 20% cases pin the red edge, and 21, 26, 51 and 76 show the icon stepping from
// battery.25 up to battery.100. With AC connected but not charging, -3 W reads as a weak charger
// with the lowest icon even at 90%, while -1.0 W still reads as plain On AC. A full battery says
// Full even while charging, though its icon keeps the bolt.
INSTANTIATE_TEST_SUITE_P(
    Dashboard, BatteryGaugeTable,
    ::testing::Values(
        GaugeCase{"p21_yellow", 21, false, false, -5, false, Tone::yellow, "battery.25", "Discharging", false},
        GaugeCase{"p20_red", 20, false, false, -5, false, Tone::red, "battery.25", "Discharging", false},
        GaugeCase{"p26_half", 26, false, false, -5, false, Tone::yellow, "battery.50", "Discharging", false},
        GaugeCase{"p51_green", 51, false, false, -5, false, Tone::green, "battery.75", "Discharging", false},
        GaugeCase{"p76_full_icon", 76, false, false, -5, false, Tone::green, "battery.100", "Discharging", false},
        GaugeCase{"charging", 40, true, true, 20, false, Tone::yellow, "battery.100.bolt", "Charging", false},
        GaugeCase{"weak_charger", 90, false, true, -3, false, Tone::green, "battery.25", "Plugged In, Draining",
                  true},
        GaugeCase{"minus_one_watt_is_on_ac", 90, false, true, -1.0, false, Tone::green, "battery.100", "On AC",
                  false},
        GaugeCase{"full_on_ac_draining", 100, false, true, -3, true, Tone::green, "battery.100", "Full", false},
        GaugeCase{"full_and_charging", 100, true, true, -3, true, Tone::green, "battery.100.bolt", "Full",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BatterySection, RowsInOrderWithTheirTexts) {
    BatteryInfo b;
    b.chargePercent = 64;
    b.wattage = -8.4;
    b.healthPercent = 91;
    b.health = "Good";
    b.cycleCount = 312;
    b.temperature = 31.25;
    b.timeRemaining = 125;
    b.timeRemainingKind = BatteryTimeRemainingKind::untilEmpty;
    const auto m = batterySectionModel(b);
    // Six rows in order: Status, the time row, Health, Cycles, Power and Temp. 125 minutes reads
    // 2h 5m, and 31.25 degrees shows one decimal as 31.2.
    ASSERT_EQ(m.rows.size(), 6u);
    EXPECT_EQ(m.valueText, "64%");
    EXPECT_EQ(m.rows[1], (BatteryRow{"Remaining", "2h 5m", ""}));
    EXPECT_EQ(m.rows[2].label, "Health");
    EXPECT_EQ(m.rows[2].value, "91% (Good)");
    EXPECT_FALSE(m.rows[2].toolTip.empty());
    EXPECT_EQ(m.rows[3], (BatteryRow{"Cycles", "312", ""}));
    EXPECT_EQ(m.rows[4], (BatteryRow{"Power", "-8.4W", ""}));
    EXPECT_EQ(m.rows[5], (BatteryRow{"Temp", "31.2\u00B0C", ""}));

    b.timeRemaining = 45;
    b.timeRemainingKind = BatteryTimeRemainingKind::untilFull;
    EXPECT_EQ(batterySectionModel(b).rows[1], (BatteryRow{"To Full", "45m", ""}));
    // Without a kind the time row is labelled Time; without a time it is left out, so Health moves
    // up to index 1.
    b.timeRemainingKind.reset();
    EXPECT_EQ(batterySectionModel(b).rows[1].label, "Time");
    b.timeRemaining.reset();
    EXPECT_EQ(batterySectionModel(b).rows[1].label, "Health");
}

TEST(BatterySection, ReadingsTheBatteryLacksAreLeftOut) {
    // A battery without a temperature sensor, whose kernel reports no health condition.
    BatteryInfo b;
    b.chargePercent = 62;
    b.wattage = -9.8;
    b.healthPercent = 84;
    b.cycleCount = 287;
    const auto m = batterySectionModel(b);
    // The row's value is streamed into the failure message, so a stray Temp row shows what it
    // held.
    for (const auto& row : m.rows) EXPECT_NE(row.label, "Temp") << row.value;
    const auto health = std::find_if(m.rows.begin(), m.rows.end(), [](const BatteryRow& r) { return r.label == "Health"; });
    ASSERT_NE(health, m.rows.end());
    // With no health condition set, the percentage stands alone, without the parenthesised text.
    EXPECT_EQ(health->value, "84%");
}

}  // namespace
