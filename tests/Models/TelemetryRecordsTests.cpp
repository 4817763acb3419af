/*
 * Tests the plain telemetry records. BatteryInfo splits its time remaining by kind and judges when
 * it is plugged in yet draining. TemperatureSensor decodes JSON strictly and encodes to exactly
 * three keys. The raw texts of ThermalState and BatteryTimeRemainingKind are case-sensitive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>

#include "Models/BatteryInfo.h"
#include "Models/TemperatureSensor.h"
#include "Models/ThermalInfo.h"
#include "Utilities/JsonCoding.h"

using namespace pylonix;

TEST(BatteryInfo, TimeRemainingSplitsByKind) {
    using Kind = BatteryTimeRemainingKind;
    // Each case gives the stored minutes and kind, and what timeToEmpty and timeToFullCharge must
    // return.
    struct Case {
        std::optional<int> minutes;
        std::optional<Kind> kind;
        std::optional<int> toEmpty;
        std::optional<int> toFull;
    };
    // Minutes go to the accessor matching the kind. With no kind neither gets them, with no
    // minutes neither does, and 0 minutes until empty is still a value.
    for (const Case& c : {
             Case{95, Kind::untilFull, std::nullopt, 95},
             Case{30, Kind::untilEmpty, 30, std::nullopt},
             Case{95, std::nullopt, std::nullopt, std::nullopt},
             Case{std::nullopt, Kind::untilEmpty, std::nullopt, std::nullopt},
             Case{0, Kind::untilEmpty, 0, std::nullopt},
         }) {
        BatteryInfo battery;
        battery.timeRemaining = c.minutes;
        battery.timeRemainingKind = c.kind;
        EXPECT_EQ(battery.timeToEmpty(), c.toEmpty);
        EXPECT_EQ(battery.timeToFullCharge(), c.toFull);
    }
}

TEST(BatteryInfo, PluggedInAndDrainingNeedsAdapterLoadAboveOneWattAndNotFull) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        bool ac;
        bool full;
        double wattage;
        bool draining;
    };
    // Draining needs AC, not fully charged, and wattage strictly below −1 W. −1.01, −30 and
    // −infinity qualify, −1.0 does not, and NaN fails the comparison. Full or off-AC batteries
    // never count.
    for (const Case& c : {
             Case{true, false, -1.0, false},  // exactly -1 W is not below
             Case{true, false, -1.01, true},
             Case{true, false, -30, true},
             Case{true, false, -inf, true},
             Case{true, false, nan, false},
             Case{true, false, 0, false},
             Case{true, false, 20, false},
             Case{true, true, -1.01, false},
             Case{true, true, -30, false},
             Case{false, false, -1.01, false},
             Case{false, false, -30, false},
         }) {
        BatteryInfo battery;
        battery.acConnected = c.ac;
        battery.isFullyCharged = c.full;
        battery.wattage = c.wattage;
        EXPECT_EQ(battery.isPluggedInAndDraining(), c.draining) << c.ac << c.full << " " << c.wattage;
        // isInsufficientCharger must agree with isPluggedInAndDraining in every case.
        EXPECT_EQ(battery.isInsufficientCharger(), c.draining);
    }
}

TEST(TemperatureSensor, DecodesOnlyCompleteWellTypedObjects) {
    struct Case {
        const char* text;
        bool decodes;
    };
    // A decodable sensor is an object with a string key, a string name and a numeric temperature.
    // An integer 41 counts as numeric and extra keys are ignored. A missing field, a null or
    // string temperature, a numeric key or an array throws DecodeError.
    for (const Case& c : {
             Case{R"({"key":"TC0P","name":"CPU Proximity","temperature":41.5})", true},
             Case{R"({"key":"TC0P","name":"CPU Proximity","temperature":41.5,"extra":1})", true},
             Case{R"({"key":"TC0P","name":"CPU Proximity","temperature":41})", true},
             Case{R"({"key":"TC0P","name":"CPU Proximity"})", false},
             Case{R"({"key":"TC0P","name":"CPU Proximity","temperature":null})", false},
             Case{R"({"key":"TC0P","name":"CPU Proximity","temperature":"41.5"})", false},
             Case{R"({"key":1,"name":"CPU Proximity","temperature":41.5})", false},
             Case{R"({"name":"CPU Proximity","temperature":41.5})", false},
             Case{R"({"key":"TC0P","temperature":41.5})", false},
             Case{R"(["TC0P","CPU Proximity",41.5])", false},
         }) {
        // Parsing always succeeds here; only fromJson is under test.
        const auto object = json::parse(c.text);
        if (c.decodes) {
            EXPECT_NO_THROW(TemperatureSensor::fromJson(object)) << c.text;
        } else {
            EXPECT_THROW(TemperatureSensor::fromJson(object), json::DecodeError) << c.text;
        }
    }
    // An array of them, as the helper sends it, fails whole on one bad element.
    EXPECT_THROW(json::decodeValue<std::vector<TemperatureSensor>>(
                     json::parse(R"([{"key":"a","name":"A","temperature":1},{"key":"b","name":"B"}])"), "sensors"),
                 json::DecodeError);
}

TEST(TemperatureSensor, EncodesThreeKeysAndRoundTrips) {
    const TemperatureSensor sensor{"Tp01", "CPU Performance Core 1", 55.25};
    // Keys come out in key, name, temperature order with no spaces, and 55.25 prints exactly since
    // it is a binary fraction.
    EXPECT_EQ(json::dump(sensor.toJson()), R"({"key":"Tp01","name":"CPU Performance Core 1","temperature":55.25})");
    // A dump-then-parse round trip gives back an equal sensor.
    EXPECT_EQ(TemperatureSensor::fromJson(json::parse(json::dump(sensor.toJson()))), sensor);

    // Equality includes the temperature; 55.25 and 55.5 differ.
    EXPECT_NE(sensor, (TemperatureSensor{"Tp01", "CPU Performance Core 1", 55.5}));
    // JSON has no NaN number, so encoding one throws EncodeError instead of writing invalid text.
    EXPECT_THROW((TemperatureSensor{"k", "n", std::nan("")}.toJson()), json::EncodeError);
}

TEST(ThermalState, RawTextsAreLowerCase) {
    EXPECT_EQ(enumFromRaw<ThermalState>("serious"), ThermalState::serious);
    // Raw texts are matched exactly: "Nominal" and "untilfull" map to nothing.
    EXPECT_EQ(enumFromRaw<ThermalState>("Nominal"), std::nullopt);
    EXPECT_EQ(rawValue(ThermalState::critical), "critical");
    EXPECT_EQ(enumFromRaw<BatteryTimeRemainingKind>("untilFull"), BatteryTimeRemainingKind::untilFull);
    EXPECT_EQ(enumFromRaw<BatteryTimeRemainingKind>("untilfull"), std::nullopt);
}
