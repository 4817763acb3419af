/*
 * Derives power figures from one machine sample. primaryPowerReading picks the figure that stands
 * for total power, and the other accessors each expose one battery or silicon figure, absent when
 * its condition fails. The sign of the battery wattage carries direction: negative means the
 * battery is giving power, positive that it is taking it.
 */
#include "Models/SystemPowerState.h"

#include <cmath>

namespace pylonix {

// Comparisons are strict, so a NaN wattage satisfies none of them.
std::optional<PowerReading> SystemPowerState::primaryPowerReading() const {
    if (battery) {
        const double w = battery->wattage;
        // Unplugged and discharging, the battery feeds the whole machine, so its draw is the best
        // total; it is reported positive, so -12.4 W gives 12.4 W.
        if (w < 0 && !battery->acConnected)
            return PowerReading{std::fabs(w), PowerReadingKind::batteryDischarge, "Battery draw",
                                "power_supply whole-system draw while unplugged",
                                PowerReadingConfidence::batteryTerminal};
        if (w < 0 && battery->acConnected)
            return PowerReading{std::fabs(w), PowerReadingKind::batterySupplement, "Battery supplement",
                                "Battery is supplementing adapter input; not total system load",
                                PowerReadingConfidence::batteryTerminal};
        // A positive rate while isCharging is false matches no battery rule and falls through to
        // silicon power.
        if (w > 0 && battery->isCharging)
            return PowerReading{w, PowerReadingKind::batteryChargeInput, "Battery charge input",
                                "power_supply charge rate; not total system load",
                                PowerReadingConfidence::batteryTerminal};
    }
    // Also reached when a battery exists but reads 0 or NaN.
    if (power)
        return PowerReading{power->systemPower, PowerReadingKind::ioReportSiliconPower, "RAPL silicon power",
                            "CPU/GPU/DRAM energy model", PowerReadingConfidence::ioReport};
    return std::nullopt;
}

std::optional<double> SystemPowerState::batteryTerminalWatts() const {
    if (!battery) return std::nullopt;
    return battery->wattage;
}

std::optional<double> SystemPowerState::batteryDischargeWatts() const {
    if (battery && !battery->acConnected && battery->wattage < 0) return std::fabs(battery->wattage);
    return std::nullopt;
}

std::optional<double> SystemPowerState::batterySupplementWatts() const {
    if (battery && battery->acConnected && battery->wattage < 0) return std::fabs(battery->wattage);
    return std::nullopt;
}

std::optional<double> SystemPowerState::batteryChargeInputWatts() const {
    if (battery && battery->isCharging && battery->wattage > 0) return battery->wattage;
    return std::nullopt;
}

std::optional<double> SystemPowerState::siliconWatts() const {
    if (!power) return std::nullopt;
    return power->systemPower;
}

// Only defined when unplugged and discharging: battery draw minus silicon total, clamped at 0. For
// example, a 14 W draw with 9.5 W silicon gives 4.5 W, while an 8 W draw gives 0.
std::optional<double> SystemPowerState::unattributedPower() const {
    if (!battery || !power || battery->acConnected || !(battery->wattage < 0)) return std::nullopt;
    const double rest = std::fabs(battery->wattage) - power->systemPower;
    return rest < 0 ? 0.0 : rest;
}

bool SystemPowerState::siliconChannelsComplete() const {
    // Without power metrics no channel is reported missing, so the answer is true.
    return power ? power->siliconChannelsComplete : true;
}

}  // namespace pylonix
