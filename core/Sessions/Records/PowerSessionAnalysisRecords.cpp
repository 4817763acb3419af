/*
 * Supplies the shared default records, the fixed table of channel caveats and the JSON coders of
 * every analysis record. Each default is a function-local static, built on the first call and
 * returned by const reference. Callers therefore share one instance and must copy it to change it.
 * The coders come from one macro per record, driven by that record's members() table.
 */
#include "Sessions/Records/PowerSessionAnalysisRecords.h"

#include <algorithm>

#include "Utilities/JsonCoding.h"

namespace pylonix {

// Only exact string matches count, and any one of the three is enough; an empty flags list gives
// false.
bool PowerSessionSamplingConfidence::hasLowConfidenceEnergyForTesting() const {
    return std::any_of(flags.begin(), flags.end(), [](const std::string& flag) {
        return flag == "long-gaps" || flag == "low-sample-window" || flag == "flat-battery-high-draw";
    });
}

const PowerSessionSamplingConfidence& PowerSessionSamplingConfidence::empty() {
    // Value-initialized: every count and duration is 0, there is no median, and there are no flags
    // and no dense windows.
    static const PowerSessionSamplingConfidence value{};
    return value;
}

const PowerSessionChargeBehavior& PowerSessionChargeBehavior::empty() {
    // Only the note is set; the run and milestone lists start empty.
    static const PowerSessionChargeBehavior value{
        .note = "Battery charge input is separate from discharge/system draw.",
    };
    return value;
}

const PowerSessionMeasurementOverhead& PowerSessionMeasurementOverhead::notObserved() {
    static const PowerSessionMeasurementOverhead value{
        .note = "No process impact samples were captured.",
    };
    return value;
}

const PowerSessionThermalSummary& PowerSessionThermalSummary::empty() {
    // With no samples the verdict is "cool", maxThermalPressure stays 0 and
    // thermalPressureWasTriggered stays false.
    static const PowerSessionThermalSummary value{
        .verdict = "cool",
        .note = "No thermal samples were captured.",
    };
    return value;
}

const std::vector<PowerSessionTelemetryChannelNote>& PowerSessionAnalysis::telemetryChannelNotes() {
    // Each entry gives channel, trust level, meaning and caution, in the order the record declares
    // its fields; the five entries are returned in this order.
    static const std::vector<PowerSessionTelemetryChannelNote> notes{
        {"Battery terminal draw", "best whole-system truth while unplugged",
         "power_supply negative watts while AC is disconnected; closest no-sudo whole-system draw estimate.",
         "Only comparable with other battery-discharge windows, not charge-input or RAPL silicon watts."},
        {"Battery charge input", "battery-flow measurement",
         "power_supply positive watts flowing into the battery while charging.",
         "This is charge rate, not total system load."},
        {"RAPL silicon power", "partial component subtotal",
         "CPU/GPU/DRAM energy counters when RAPL exposes the channels.",
         "May be incomplete or undercounted; do not average with battery-terminal whole-system draw."},
        {"Helper process impact", "relative attribution",
         "Observed process energy-impact style scores from the privileged helper.",
         "Treat as relative process ranking, not validated per-process Wh."},
        {"Unattributed power", "residual estimate", "Battery draw minus observed silicon subtotal while unplugged.",
         "Not measured display power; it absorbs missing silicon channels and every non-silicon load."},
    };
    return notes;
}

// ---- JSON, by each record's member table ----------------------------------

PYLONIX_JSON_RECORD(PowerSessionDenseWindow)
PYLONIX_JSON_RECORD(PowerSessionSamplingConfidence)
PYLONIX_JSON_RECORD(PowerSessionBatteryRun)
PYLONIX_JSON_RECORD(PowerSessionBatteryCycleInsights)
PYLONIX_JSON_RECORD(PowerSessionChargeRun)
PYLONIX_JSON_RECORD(PowerSessionChargeMilestone)
PYLONIX_JSON_RECORD(PowerSessionChargeBehavior)
PYLONIX_JSON_RECORD(PowerSessionProcessFamilySummary)
PYLONIX_JSON_RECORD(PowerSessionMeasurementOverhead)
PYLONIX_JSON_RECORD(PowerSessionNetworkAppUsage)
PYLONIX_JSON_RECORD(PowerSessionNetworkSummary)
PYLONIX_JSON_RECORD(PowerSessionThermalPressureState)
PYLONIX_JSON_RECORD(PowerSessionThermalSummary)
PYLONIX_JSON_RECORD(PowerSessionTelemetryConsistencyCheck)
PYLONIX_JSON_RECORD(PowerSessionTelemetryChannelNote)

}  // namespace pylonix
