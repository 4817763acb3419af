/*
 * Builds the dashboard's Battery group from one BatteryInfo: gauge value and tone, symbol,
 * percentage text, weak-charger flag and the label/value rows in display order. The time remaining
 * and temperature rows are added only when the reading is known.
 */
#include "UI/ViewModels/BatterySectionModel.h"

#include <algorithm>

#include "UI/ViewModels/DurationText.h"
#include "Utilities/Format.h"

namespace pylonix::dashboard {
namespace {

// A battery that is plugged in but draining shows the lowest symbol whatever its charge. Otherwise
// the charge picks a band: 76 and up, 51 to 75, 26 to 50, or below. For example, 60% while not
// charging gives "battery.75".
std::string batteryIcon(const BatteryInfo& b) {
    if (b.isPluggedInAndDraining()) return "battery.25";
    if (b.isCharging) return "battery.100.bolt";
    if (b.chargePercent >= 76) return "battery.100";
    if (b.chargePercent >= 51) return "battery.75";
    if (b.chargePercent >= 26) return "battery.50";
    return "battery.25";
}

std::string statusText(const BatteryInfo& b) {
    if (b.isFullyCharged) return "Full";
    // On AC, a draw of more than 1 W (a wattage below -1.0) counts as draining. This is checked
    // after Full but before Charging, so it takes priority over the charging flag.
    if (b.acConnected && b.wattage < -1.0) return "Plugged In, Draining";
    if (b.isCharging) return "Charging";
    if (!b.acConnected) return "Discharging";
    return "On AC";
}

std::string timeLabel(const std::optional<BatteryTimeRemainingKind>& kind) {
    if (!kind) return "Time";
    return *kind == BatteryTimeRemainingKind::untilEmpty ? "Remaining" : "To Full";
}

}  // namespace

BatterySectionModel batterySectionModel(const BatteryInfo& b) {
    BatterySectionModel m;
    m.gaugeValue = std::clamp(static_cast<double>(b.chargePercent), 0.0, 100.0);
    // The gauge bands differ from the symbol bands: 51 and up is green, 21 to 50 yellow, lower
    // red. So 22% gives a yellow gauge beside the "battery.25" symbol.
    m.gaugeTone = b.chargePercent >= 51 ? Tone::green : b.chargePercent >= 21 ? Tone::yellow : Tone::red;
    m.icon = batteryIcon(b);
    m.valueText = format("%d%%", b.chargePercent);
    m.showWeakCharger = b.isPluggedInAndDraining();
    m.rows.push_back({"Status", statusText(b), {}});
    if (b.timeRemaining) m.rows.push_back({timeLabel(b.timeRemainingKind), formatTimeLeftMinutes(*b.timeRemaining), {}});
    const auto condition = b.knownHealth();
    m.rows.push_back({"Health",
                      condition ? format("%d%% (%s)", b.healthPercent, std::string(*condition))
                                : format("%d%%", b.healthPercent),
                      "Battery estimate \u2014 fluctuates with temperature, charge state, and recent load. "
                      "Don't interpret short-term changes as permanent degradation."});
    m.rows.push_back({"Cycles", format("%d", b.cycleCount), {}});
    m.rows.push_back({"Power", format("%.1fW", b.wattage), {}});
    if (const auto celsius = b.knownTemperature()) m.rows.push_back({"Temp", format("%.1f\u00B0C", *celsius), {}});
    return m;
}

}  // namespace pylonix::dashboard
