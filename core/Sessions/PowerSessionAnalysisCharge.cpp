/*
 * Summarises charging from the observations that report charge-input watts under the
 * batteryChargeInput source. Those observations are split into runs at gaps wider than maxGap, and
 * each run gets its percents and mean input. The first sample reaching each taper threshold is
 * recorded as a milestone. With no such observations the shared empty result is returned.
 */
#include "Sessions/PowerSessionAnalysis.h"

#include <array>
#include <utility>

#include "Sessions/PowerSessionAnalysisSupport.h"

namespace pylonix::PowerSessionAnalysis {

namespace {

// Checked in ascending order; a threshold never reached produces no milestone.
constexpr std::array<std::int64_t, 5> taperThresholds{70, 80, 90, 95, 100};

bool isChargingObservation(const Observation& o) {
    return o.powerSourceKind() == "batteryChargeInput" && o.snapshot && o.snapshot->batteryChargeInputWatts;
}

}  // namespace

PowerSessionChargeBehavior chargeBehavior(std::span<const Observation> observations, double maxGap) {
    std::vector<const Observation*> charging;
    for (const auto& o : observations)
        if (isChargingObservation(o)) charging.push_back(&o);
    if (charging.empty()) return PowerSessionChargeBehavior::empty();

    std::vector<std::vector<const Observation*>> runs;
    std::vector<const Observation*> current;
    // Observations stay in input order and only time gaps split runs; non-charging samples between
    // two charging ones were already filtered out, so they do not break a run.
    for (const auto* o : charging) {
        if (!current.empty() && secondsBetween(timeOf(*current.back()), timeOf(*o)) > maxGap)
            runs.push_back(std::exchange(current, {}));
        current.push_back(o);
    }
    // charging is non-empty here, so this last run always has at least one member.
    runs.push_back(std::move(current));

    std::vector<PowerSessionChargeRun> chargeRuns;
    chargeRuns.reserve(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& r = runs[i];
        const auto [start, end] = firstAndLastPercent(r);
        double inputSum = 0;
        for (const auto* o : r) inputSum += *o->snapshot->batteryChargeInputWatts;
        const auto count = static_cast<std::int64_t>(r.size());
        // A charge run is kept whatever its percents are, and fewer than three samples marks it
        // low-sample.
        chargeRuns.push_back(PowerSessionChargeRun{
            .index = static_cast<std::int64_t>(i),
            .startedAt = timeOf(*r.front()),
            .endedAt = timeOf(*r.back()),
            .elapsedSeconds = forwardSeconds(timeOf(*r.front()), timeOf(*r.back())),
            .sampleCount = count,
            .batteryPercentStart = start,
            .batteryPercentEnd = end,
            .averageChargeInputWatts = meanOf(inputSum, r.size()),
            .confidence = count < 3 ? "low-sample" : "observed",
        });
    }

    std::vector<PowerSessionChargeMilestone> milestones;
    for (const std::int64_t threshold : taperThresholds) {
        // Takes the first charging observation at or above the threshold, and one reading can
        // satisfy several: a first reading of 92 gives milestones 70, 80 and 90 with the same
        // timestamp.
        for (const auto* o : charging) {
            const auto percent = o->batteryPercent();
            if (percent && *percent >= threshold) {
                milestones.push_back(PowerSessionChargeMilestone{
                    .percent = threshold,
                    .timestamp = timeOf(*o),
                    .inputWatts = o->snapshot->batteryChargeInputWatts,
                });
                break;
            }
        }
    }
    return PowerSessionChargeBehavior{
        .chargeRuns = std::move(chargeRuns),
        .taperMilestones = std::move(milestones),
        .note = "Charge-input watts are battery charge flow, not discharge watts or total system load.",
    };
}

}  // namespace pylonix::PowerSessionAnalysis
