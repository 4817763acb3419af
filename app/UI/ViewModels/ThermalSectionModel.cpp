/*
 * Fills the dashboard's thermal group from the thermal state, the battery and the sensor list. It
 * sets the badge and pressure texts, the representative reading, and up to twelve sensor rows,
 * each formatted in the chosen unit and toned by its Celsius value.
 */
#include "UI/ViewModels/ThermalSectionModel.h"

#include <cmath>
#include <utility>

#include "Models/TemperatureInsights.h"
#include "Utilities/Format.h"

namespace pylonix::dashboard {

std::string thermalTemperatureText(double celsius, bool fahrenheit) {
    if (!std::isfinite(celsius)) return "--";
    // Example: 45.3 °C reads "45.3°C", or 45.3 * 9 / 5 + 32 = 113.54, shown as "113.5°F".
    return fahrenheit ? format("%.1f\u00B0F", celsius * 9 / 5 + 32) : format("%.1f\u00B0C", celsius);
}

Tone thermalTemperatureTone(double celsius) {
    // The comparisons are strict, so exactly 90 °C is orange and exactly 70 °C is primary; NaN
    // fails both and stays primary.
    return celsius > 90 ? Tone::red : celsius > 70 ? Tone::orange : Tone::primary;
}

ThermalSectionModel thermalSectionModel(const ThermalInfo& thermal, const std::optional<BatteryInfo>& battery,
                                        const std::vector<TemperatureSensor>& sensors, bool fahrenheit) {
    ThermalSectionModel m;
    static constexpr std::pair<const char*, Tone> badges[] = {
        {"Nominal", Tone::green}, {"Fair", Tone::yellow}, {"Serious", Tone::orange}, {"Critical", Tone::red}};
    // The thermal state's integer value indexes the four badges in order, so it has to lie between
    // 0 and 3.
    const auto& [badgeText, badgeTone] = badges[static_cast<int>(thermal.state)];
    m.badgeText = badgeText;
    m.badgeTone = badgeTone;
    m.pressureText = thermalPressureName(thermal.pressure);
    m.pressureLevelText = format("(%d/4)", thermal.pressure);
    m.lowPowerMode = thermal.isLowPowerMode;
    if (auto representative = TemperatureInsights::representativeReading(sensors, battery)) {
        m.representativeLabel = representative->label;
        // The note only appears when the chosen reading is not a CPU reading, and it names the
        // label used in its place.
        if (!TemperatureInsights::isCPUReading(*representative))
            m.representativeNote = "CPU Avg is not available from the active sensor source on this machine. Using " +
                                   representative->label + " instead.";
    }
    for (auto& reading : TemperatureInsights::dashboardReadings(sensors, battery)) {
        // The dashboard readings come in their given order, and only the first twelve become rows.
        if (m.sensors.size() == 12) break;
        m.sensors.push_back({reading.id, reading.label, thermalTemperatureText(reading.temperature, fahrenheit),
                             thermalTemperatureTone(reading.temperature)});
    }
    // The curated text appears only when some rows are shown and there are fewer rows than
    // hardware sensors in the input list; the battery is not counted.
    if (!m.sensors.empty() && m.sensors.size() < sensors.size())
        m.curatedFromText = format("Curated from %d hardware sensors", static_cast<int>(sensors.size()));
    return m;
}

}  // namespace pylonix::dashboard
