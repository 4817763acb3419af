#pragma once
#include <optional>
#include <vector>

#include "Models/BatteryInfo.h"
#include "Models/FanInfo.h"
#include "Models/NetworkModels.h"
#include "Models/PowerMetrics.h"
#include "Models/PowerReading.h"
#include "Models/TemperatureSensor.h"
#include "Models/ThermalInfo.h"
#include "Utilities/Date.h"

namespace pylonix {

// One sample of the machine.
struct SystemPowerState {
    std::optional<BatteryInfo> battery;
    std::optional<PowerMetrics> power;
    ThermalInfo thermal;
    std::vector<FanInfo> fans;
    std::vector<TemperatureSensor> sensors;
    std::optional<NetworkSnapshot> network;
    Date timestamp{};  // the epoch until a poll has filled the state
    // No silicon power because the machine's energy counters need read access (not stored).
    bool siliconPowerNeedsReadAccess = false;
    // No silicon power because low-impact mode skips its read, and no poll
    // before read any to carry or found there is none (not stored).
    bool siliconPowerSkipped = false;

    // The figure treated as the sample's total power (first rule that applies:
    // battery discharge, supplement, charge input, then silicon power).
    std::optional<PowerReading> primaryPowerReading() const;
    std::optional<double> batteryTerminalWatts() const;
    std::optional<double> batteryDischargeWatts() const;
    std::optional<double> batterySupplementWatts() const;
    std::optional<double> batteryChargeInputWatts() const;
    std::optional<double> siliconWatts() const;
    // Battery draw the silicon channels do not explain (display and the rest).
    std::optional<double> unattributedPower() const;
    bool siliconChannelsComplete() const;
};

}  // namespace pylonix
