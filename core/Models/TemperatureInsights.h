#pragma once
// Curates raw temperature sensors into what the user is shown: one
// representative figure and a short, ordered, de-duplicated list of rows.
#include <optional>
#include <string>
#include <vector>

#include "Models/BatteryInfo.h"
#include "Models/TemperatureSensor.h"

namespace pylonix {

struct TemperatureDisplayReading {
    std::string id;  // a fixed category id or the sensor's key
    std::string label;
    double temperature = 0;  // degrees C

    bool operator==(const TemperatureDisplayReading&) const = default;
};

namespace TemperatureInsights {

// The headline temperature; absent when there is nothing to show.
std::optional<TemperatureDisplayReading> representativeReading(const std::vector<TemperatureSensor>& sensors,
                                                               const std::optional<BatteryInfo>& battery);
// Whether a representative reading is the CPU's own (an average, its package or its hottest die).
bool isCPUReading(const TemperatureDisplayReading& reading);
// Up to three rows for the menu-bar dropdown.
std::vector<TemperatureDisplayReading> menuHighlights(const std::vector<TemperatureSensor>& sensors,
                                                      const std::optional<BatteryInfo>& battery);
// Up to twelve rows for the dashboard's thermal section, peak row first.
std::vector<TemperatureDisplayReading> dashboardReadings(const std::vector<TemperatureSensor>& sensors,
                                                         const std::optional<BatteryInfo>& battery);

}  // namespace TemperatureInsights

}  // namespace pylonix
