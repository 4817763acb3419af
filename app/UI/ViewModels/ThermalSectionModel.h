#pragma once
// The dashboard's "Thermal" group: state badge, pressure, Low Power Mode,
// the representative reading and the curated sensor list.
#include <optional>
#include <string>
#include <vector>
#include "Models/BatteryInfo.h"
#include "Models/TemperatureSensor.h"
#include "Models/ThermalInfo.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::dashboard {

// "45.3°C" or "113.5°F"; the tone follows the Celsius value (70 and 90 °C,
// this section's own thresholds).
std::string thermalTemperatureText(double celsius, bool fahrenheit);
Tone thermalTemperatureTone(double celsius);

struct ThermalSensorRow {
    std::string id;
    std::string label;
    std::string valueText;
    Tone tone = Tone::primary;
    bool operator==(const ThermalSensorRow&) const = default;
};

struct ThermalSectionModel {
    std::string badgeText;
    Tone badgeTone = Tone::green;
    std::string pressureText;       // "Heavy"
    std::string pressureLevelText;  // "(2/4)"
    bool lowPowerMode = false;
    std::optional<std::string> representativeLabel;
    std::optional<std::string> representativeNote;  // when it is not "CPU Avg"
    std::vector<ThermalSensorRow> sensors;          // at most 12
    std::optional<std::string> curatedFromText;
};

ThermalSectionModel thermalSectionModel(const ThermalInfo& thermal, const std::optional<BatteryInfo>& battery,
                                        const std::vector<TemperatureSensor>& sensors, bool fahrenheit);

}  // namespace pylonix::dashboard
