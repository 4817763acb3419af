#pragma once
// The analysis of a stored session: sampling confidence, battery runs,
// charge behaviour, process families, measurement overhead, thermal summary
// and consistency checks. Pure functions over observations in time order;
// none of them throws.
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Sessions/Records/PowerSessionAnalysisRecords.h"
#include "Sessions/Analysis/PowerSessionAnalysisResult.h"
#include "Sessions/Records/PowerSession.h"
#include "Sessions/Records/SessionObservations.h"

namespace pylonix::PowerSessionAnalysis {

// Gaps between consecutive observations in seconds, floored at 0, in order.
std::vector<double> intervalsForTesting(std::span<const Observation> observations);
std::optional<double> median(std::vector<double> values);
// Nearest rank, rounding the position p × (n − 1) up.
std::optional<double> percentile(std::vector<double> values, double p);

PowerSessionSamplingConfidence samplingConfidence(std::span<const Observation> observations,
                                                  double wallClockDuration, double maxGap);
std::vector<PowerSessionDenseWindow> denseWindows(std::span<const Observation> observations, double maxGap);

std::vector<PowerSessionBatteryRun> dischargeRuns(std::span<const Observation> observations, double maxGap);
std::optional<PowerSessionBatteryCycleInsights> batteryInsights(std::span<const Observation> observations,
                                                                double maxGap);

PowerSessionChargeBehavior chargeBehavior(std::span<const Observation> observations, double maxGap);

// The family label of a process name ("other" when no keyword matches).
std::string_view processFamily(std::string_view processName);
std::vector<PowerSessionProcessFamilySummary> processFamilySummariesForTesting(std::span<const Observation> observations);
PowerSessionMeasurementOverhead measurementOverheadSummaryForTesting(
    std::span<const PowerSessionProcessFamilySummary> families, std::span<const Observation> observations);

PowerSessionThermalSummary thermalSummary(std::span<const Observation> observations);
std::vector<PowerSessionTelemetryConsistencyCheck> telemetryConsistencyChecks(
    std::span<const Observation> observations);

// Samples in any order; each blob is decoded once.
Result analyze(const PowerSession& session, std::span<const PowerSessionSample> samples);
// Observations already in time order (see observeSession).
Result analyze(const PowerSession& session, std::span<const Observation> observations);

// The same analyses folded from observations given block after block in
// time order: a long session is analysed with only a block of it in memory
// and a number or two per sample (the steps between samples and their
// temperatures, for the medians).
class Fold {
public:
    explicit Fold(const PowerSession& session);
    Fold(Fold&&) noexcept;
    Fold& operator=(Fold&&) noexcept;
    ~Fold();

    void add(std::span<const Observation> block);
    // Once, after the last block.
    Result result();

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace pylonix::PowerSessionAnalysis
