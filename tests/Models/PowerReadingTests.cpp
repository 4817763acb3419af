/*
 * Tests how SystemPowerState picks one primary power reading from an optional BatteryInfo and
 * optional PowerMetrics, the wattages it derives from them, and the raw text names of its enums.
 * Battery wattage carries a sign, negative while drawing from the battery. Each table case runs on
 * a fresh state, so cases cannot leak into each other.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Models/SystemPowerState.h"

using namespace pylonix;

namespace {
// Leaves every other BatteryInfo field at its default; only the sign and the AC, charging and full
// flags matter to the rules under test.
BatteryInfo battery(double wattage, bool ac, bool charging, bool full = false) {
    BatteryInfo b;
    b.wattage = wattage;
    b.acConnected = ac;
    b.isCharging = charging;
    b.isFullyCharged = full;
    return b;
}
// The flag is false here; DerivedWattages expects siliconChannelsComplete() to report true once
// power is cleared.
PowerMetrics power(double system) {
    PowerMetrics p;
    p.systemPower = system;
    p.siliconChannelsComplete = false;
    return p;
}
}  // namespace

TEST(PrimaryPowerReading, RulesInOrder) {
    struct Case {
        const char* what;
        std::optional<BatteryInfo> battery;
        std::optional<PowerMetrics> power;
        std::optional<PowerReadingKind> kind;
        double watts;
        const char* label;
    };
    // The cases read as rules tried in order. A negative wattage off AC is discharge, and a
    // negative wattage on AC is supplement. Charging wins with or without AC. Anything else,
    // including full, positive-but-idle and NaN, falls to the silicon figure. With neither a
    // usable battery nor metrics there is no reading at all.
    const Case cases[] = {
        {"unplugged draw", battery(-12.5, false, false), power(4.0), PowerReadingKind::batteryDischarge, 12.5,
         "Battery draw"},
        {"plugged, draining", battery(-3.0, true, false), std::nullopt, PowerReadingKind::batterySupplement, 3.0,
         "Battery supplement"},
        {"charging", battery(30.0, true, true), power(5), PowerReadingKind::batteryChargeInput, 30.0,
         "Battery charge input"},
        {"charging while not on AC", battery(2.0, false, true), std::nullopt, PowerReadingKind::batteryChargeInput,
         2.0, "Battery charge input"},
        {"full on AC falls through", battery(0, true, false, true), power(6.2),
         PowerReadingKind::ioReportSiliconPower, 6.2, "RAPL silicon power"},
        {"positive but not charging", battery(4, true, false), power(1.5), PowerReadingKind::ioReportSiliconPower,
         1.5, "RAPL silicon power"},
        {"NaN wattage", battery(NAN, false, false), power(2), PowerReadingKind::ioReportSiliconPower, 2,
         "RAPL silicon power"},
        {"desktop", std::nullopt, power(7), PowerReadingKind::ioReportSiliconPower, 7, "RAPL silicon power"},
        {"nothing", std::nullopt, std::nullopt, std::nullopt, 0, ""},
        {"zero battery, no power", battery(0, false, false), std::nullopt, std::nullopt, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SystemPowerState state;
        state.battery = c.battery;
        state.power = c.power;
        auto reading = state.primaryPowerReading();
        // A case without a kind must give no reading; the continue then skips the field checks,
        // which would dereference an empty optional.
        ASSERT_EQ(reading.has_value(), c.kind.has_value());
        if (!reading) continue;
        EXPECT_EQ(reading->kind, *c.kind);
        EXPECT_DOUBLE_EQ(reading->watts, c.watts);
        EXPECT_EQ(reading->label, c.label);
    }
}

TEST(PrimaryPowerReading, DerivedWattages) {
    SystemPowerState s;
    s.battery = battery(-12.5, false, false);
    s.power = power(4.0);
    EXPECT_EQ(s.batteryDischargeWatts(), 12.5);
    // Unattributed power is discharge minus silicon: 12.5 − 4.0 = 8.5.
    EXPECT_EQ(s.unattributedPower(), 8.5);
    EXPECT_FALSE(s.batterySupplementWatts());
    EXPECT_FALSE(s.batteryChargeInputWatts());
    EXPECT_EQ(s.siliconWatts(), 4.0);
    EXPECT_EQ(s.primaryPowerReading()->summary, "power_supply whole-system draw while unplugged");

    s.power = power(20.0);
    // 12.5 − 20.0 would be −7.5; the result is clamped to 0.
    EXPECT_EQ(s.unattributedPower(), 0.0);  // floored, never negative

    s.power.reset();
    EXPECT_FALSE(s.unattributedPower());  // needs both figures
    EXPECT_TRUE(s.siliconChannelsComplete());

    // While charging, the terminal wattage is the positive 30 W, and there is no discharge figure
    // for unattributed power to use.
    s.battery = battery(30, true, true);
    EXPECT_EQ(s.batteryTerminalWatts(), 30.0);
    EXPECT_FALSE(s.unattributedPower());
}

TEST(PrimaryPowerReading, RawTexts) {
    // "ioReport" is a confidence raw text, not a kind, and lookups are exact, so "Nominal" does
    // not match the lower-case thermal text.
    EXPECT_FALSE(enumFromRaw<PowerReadingKind>("ioReport"));
    EXPECT_EQ(enumFromRaw<PowerReadingConfidence>("ioReport"), PowerReadingConfidence::ioReport);
    EXPECT_FALSE(enumFromRaw<ThermalState>("Nominal"));
    EXPECT_EQ(rawValue(PowerReadingKind::batterySupplement), "batterySupplement");
}
