#pragma once
// What the analysis of one session yields; the session summary copies it.
#include <optional>
#include <vector>

#include "Sessions/Records/PowerSessionAnalysisRecords.h"

namespace pylonix::PowerSessionAnalysis {

struct Result {
    PowerSessionSamplingConfidence samplingConfidence{};
    std::optional<PowerSessionBatteryCycleInsights> batteryInsights{};
    PowerSessionChargeBehavior chargeBehavior{};
    std::vector<PowerSessionProcessFamilySummary> processFamilies{};
    PowerSessionMeasurementOverhead measurementOverhead{};
    std::optional<PowerSessionNetworkSummary> networkSummary{};  // left absent by the analysis
    PowerSessionThermalSummary thermalSummary{};
    std::vector<PowerSessionTelemetryConsistencyCheck> telemetryConsistencyChecks{};

    bool operator==(const Result&) const = default;
};

}  // namespace pylonix::PowerSessionAnalysis
