/*
 * Checks the thermal section's view model. A thermal state and a pressure level map to badge text,
 * tone and pressure names. Temperatures are formatted in Celsius or Fahrenheit, with a tone chosen
 * from Celsius alone. The checks also cover when a representative reading with its note and a
 * curated sensor list appear. Each test calls the model's free functions directly with hand-built
 * inputs and compares the output fields.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "UI/ViewModels/ThermalSectionModel.h"

using namespace pylonix;
using namespace pylonix::dashboard;

namespace {

// The badge follows the thermal state only, and the pressure name follows the integer level only.
// Out-of-range levels such as 7 and -1 read "Unknown", while the level text still prints the raw
// number over 4.
TEST(ThermalSection, BadgeAndPressure) {
    struct Case {
        ThermalState state;
        int pressure;
        const char* badge;
        Tone tone;
        const char* name;
        const char* level;
    };
    for (const auto& c : std::vector<Case>{{ThermalState::nominal, 0, "Nominal", Tone::green, "Nominal", "(0/4)"},
                                           {ThermalState::fair, 1, "Fair", Tone::yellow, "Moderate", "(1/4)"},
                                           {ThermalState::serious, 2, "Serious", Tone::orange, "Heavy", "(2/4)"},
                                           {ThermalState::critical, 3, "Critical", Tone::red, "Trapping", "(3/4)"},
                                           {ThermalState::critical, 4, "Critical", Tone::red, "Sleeping", "(4/4)"},
                                           {ThermalState::nominal, 7, "Nominal", Tone::green, "Unknown", "(7/4)"},
                                           {ThermalState::nominal, -1, "Nominal", Tone::green, "Unknown",
                                            "(-1/4)"}}) {
        // The arguments are thermal info, an optional battery, a sensor list and the Fahrenheit
        // flag. With none of the last three there is no representative label, no sensor rows and
        // no curated line.
        const auto m = thermalSectionModel(ThermalInfo{c.state, c.pressure, false}, std::nullopt, {}, false);
        EXPECT_EQ(m.badgeText, c.badge);
        EXPECT_EQ(m.badgeTone, c.tone);
        EXPECT_EQ(m.pressureText, c.name);
        EXPECT_EQ(m.pressureLevelText, c.level);
        EXPECT_FALSE(m.lowPowerMode);
        EXPECT_FALSE(m.representativeLabel);
        EXPECT_TRUE(m.sensors.empty());
        EXPECT_FALSE(m.curatedFromText);
    }
    EXPECT_TRUE(thermalSectionModel(ThermalInfo{ThermalState::nominal, 0, true}, std::nullopt, {}, false)
                    .lowPowerMode);
}

TEST(ThermalSection, TemperatureTextAndToneFollowCelsius) {
    struct Case {
        double celsius;
        bool fahrenheit;
        const char* text;
        Tone tone;
    };
    // The tone thresholds are on Celsius whatever unit is shown: 70.0 stays primary, anything
    // above 70 is orange, 90.0 is still orange, and above 90 is red. Traced: 45.3 °C is 113.54 °F,
    // shown to one decimal as 113.5.
    for (const auto& c : std::vector<Case>{{45.3, false, "45.3\u00B0C", Tone::primary},
                                           {45.3, true, "113.5\u00B0F", Tone::primary},
                                           {70.0, false, "70.0\u00B0C", Tone::primary},
                                           {70.1, false, "70.1\u00B0C", Tone::orange},
                                           {90.0, false, "90.0\u00B0C", Tone::orange},
                                           {90.1, true, "194.2\u00B0F", Tone::red}}) {
        EXPECT_EQ(thermalTemperatureText(c.celsius, c.fahrenheit), c.text);
        EXPECT_EQ(thermalTemperatureTone(c.celsius), c.tone) << c.celsius;
    }
    // A NaN reading formats as "--" instead of a number.
    EXPECT_EQ(thermalTemperatureText(std::nan(""), false), "--");
}

TemperatureSensor sensor(std::string key, std::string name, double celsius) {
    TemperatureSensor s;
    s.key = std::move(key);
    s.name = std::move(name);
    s.temperature = celsius;
    return s;
}

TEST(ThermalSection, RepresentativeNoteAndCuratedLine) {
    // A battery alone stands for the machine: the note explains why.
    BatteryInfo battery;
    // With no CPU average sensor, the battery temperature becomes the representative reading, and
    // the note names the fallback.
    battery.temperature = 31.5;
    auto m = thermalSectionModel(ThermalInfo{}, battery, {}, false);
    ASSERT_TRUE(m.representativeLabel);
    EXPECT_EQ(*m.representativeLabel, "Battery");
    EXPECT_EQ(m.representativeNote,
              "CPU Avg is not available from the active sensor source on this machine. Using Battery instead.");

    // Thirty-seven sensors are trimmed to 12 rows while the curated line reports the full count.
    // The Fahrenheit flag is true, so every row's text must carry °F.
    std::vector<TemperatureSensor> many;
    for (int i = 0; i < 37; ++i)
        many.push_back(sensor("nct6799:AUXTIN" + std::to_string(i), "AUXTIN" + std::to_string(i), 40 + i));
    m = thermalSectionModel(ThermalInfo{}, std::nullopt, many, true);
    EXPECT_EQ(m.sensors.size(), 12u);
    EXPECT_EQ(m.curatedFromText, "Curated from 37 hardware sensors");
    for (const auto& row : m.sensors) EXPECT_NE(row.valueText.find("\u00B0F"), std::string::npos);
}

}  // namespace
