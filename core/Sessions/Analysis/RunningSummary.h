#pragma once
// The live summary of the session being recorded: each sample is folded into
// running counters, maxima and accumulators, so the summary after a sample
// costs constant work and never reads the stored samples again.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Models/ProTelemetrySnapshot.h"
#include "Models/ProcessActivityInfo.h"
#include "Models/SystemPowerState.h"
#include "Sessions/Records/PowerSession.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "Sessions/Records/SessionObservations.h"

namespace pylonix {

class RunningSummary {
public:
    // `maxPowerSampleGap`: the longest step that still counts for energy and
    // byte totals; absent means no limit.
    explicit RunningSummary(std::optional<double> maxPowerSampleGap = std::nullopt);
    // Rebuilt from a session's stored samples (any order; sorted stably by time).
    // Unreadable ones are left out uncounted, where the stored summary counts
    // them, until the digest format is next raised (see SummaryFigures).
    RunningSummary(std::span<const PowerSessionSample> samples, std::optional<double> maxPowerSampleGap);

    // A state that has just been stored, with the processes sampled for it
    // (empty when none) and the helper snapshot stored with it.
    void ingest(const SystemPowerState& state, const std::vector<ProcessActivityInfo>& processActivities,
                const std::optional<ProTelemetrySnapshot>& proTelemetry);

    // Takes in a block of a stored session's observations, in time order
    // and after the blocks before it: a long session is rebuilt with only a
    // block of it in memory.
    void ingestStored(std::span<const Observation> block);

    PowerSessionSummary materialize(const PowerSession& session) const;

    std::optional<double> maxPowerSampleGap() const { return figures_.maxSampleGap; }
    std::int64_t sampleCount() const { return figures_.sampleCount; }
    // sampledAt of the latest helper snapshot taken in.
    std::optional<Date> lastProTelemetrySampledAt() const { return lastProTelemetrySampledAt_; }

private:
    void ingestStored(const Observation& observation);
    void ingestPoint(const PowerSamplePointView& point);

    SummaryFigures figures_;
    // The energy: a running trapezoid sum, kept apart from the stored
    // summary's (see materialize).
    double totalWattHours_ = 0;
    std::optional<TimedWatts> lastWattSample_;
    bool energyStepped_ = false;  // two readings in order within the gap: there is an energy
    bool hasPowerCoverageGap_ = false;
    std::optional<Date> lastProTelemetrySampledAt_;
};

}  // namespace pylonix
