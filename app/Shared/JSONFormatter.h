#pragma once
// JSON objects of the live telemetry records, written pretty-printed with
// sorted keys. Every double is rounded to a fixed number of decimals per key;
// a value that is absent or not finite leaves its key out (never null).
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Models/ProTelemetrySnapshot.h"
#include "Models/ProcessActivityInfo.h"
#include "Models/SystemPowerState.h"

namespace pylonix::JSONFormatter {

std::string formatState(const SystemPowerState& state);
std::string formatBattery(const BatteryInfo& battery);

// The diagnostics report the app copies: the state's object plus the report
// time, the refresh interval, where the headline power figure comes from (and
// how old and steady it is), the sampled process activity and the helper's
// telemetry when given. `history` is oldest first.
std::string formatSystemReport(const SystemPowerState& state, const std::vector<SystemPowerState>& history,
                               double refreshInterval, const std::vector<ProcessActivityInfo>& processActivities,
                               const std::optional<ProTelemetrySnapshot>& proTelemetry, Date generatedAt);

nlohmann::json systemStateDict(const SystemPowerState& state);
nlohmann::json batteryDict(const BatteryInfo& battery);
nlohmann::json powerDict(const PowerMetrics& power);
nlohmann::json powerReadingsDict(const SystemPowerState& state);
nlohmann::json thermalDict(const ThermalInfo& thermal);
nlohmann::json networkDict(const NetworkSnapshot& network);

// 0 decimals: a whole number, halves away from zero. More: the decimal text of
// "%.<n>f" as a number. Absent for a value that is not finite (or, for 0
// decimals, outside the signed 64-bit range).
std::optional<nlohmann::json> rounded(double value, int decimals);

// Pretty-printed (two spaces), keys sorted at every level, no trailing line
// feed; "{}" when the value cannot be written.
std::string serialize(const nlohmann::json& object);

}  // namespace pylonix::JSONFormatter
