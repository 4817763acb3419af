/*
 * Groups charging observations into runs split at time gaps, and records for the whole session the
 * first observation that reaches each taper percentage. add extends or opens the current run,
 * closeRun turns it into a numbered record, and result closes the last run and hands over runs and
 * milestones. result moves its vectors out, so it is called once.
 */
#include "Sessions/Analysis/PowerSessionAnalysis.h"

#include <array>
#include <utility>

#include "Sessions/Analysis/PowerSessionAnalysisSupport.h"

namespace pylonix::PowerSessionAnalysis {

namespace {

constexpr std::array<std::int64_t, 5> taperThresholds{70, 80, 90, 95, 100};

// Both the charge-input kind and a charge-input reading are required, so the dereference in add is
// valid.
bool isChargingObservation(const Observation& o) {
    return o.powerSourceKind() == "batteryChargeInput" && o.snapshot && o.snapshot->batteryChargeInputWatts;
}

}  // namespace

// Runs are split only by steps between charging observations: others in
// between do not end a run.
void ChargeFold::add(const Observation& o) {
    if (!isChargingObservation(o)) return;
    const Date t = timeOf(o);
    // A step longer than the gap ends the run. A backwards step gives a negative difference and
    // never splits.
    if (run_ && secondsBetween(run_->endedAt, t) > maxGap_) closeRun();
    if (!run_) run_.emplace(OpenRun{.startedAt = t});
    auto& r = *run_;
    const auto percent = o.batteryPercent();
    const double input = *o.snapshot->batteryChargeInputWatts;
    r.endedAt = t;
    r.percents.add(percent);
    ++r.sampleCount;
    r.inputSum += input;
    // Milestones are not reset between runs. A jump from 68% to 92% in one sample fills 70, 80 and
    // 90 with the same time and watts. A sample without a percentage fills none.
    for (std::size_t i = 0; i < taperThresholds.size(); ++i)
        if (!milestones_[i] && percent && *percent >= taperThresholds[i])
            milestones_[i] = PowerSessionChargeMilestone{.percent = taperThresholds[i], .timestamp = t, .inputWatts = input};
}

void ChargeFold::closeRun() {
    if (!run_) return;
    const auto& r = *run_;
    // The index is the count of runs already closed. Fewer than three samples mark the run
    // "low-sample".
    runs_.push_back(PowerSessionChargeRun{
        .index = static_cast<std::int64_t>(runs_.size()),
        .startedAt = r.startedAt,
        .endedAt = r.endedAt,
        .elapsedSeconds = forwardSeconds(r.startedAt, r.endedAt),
        .sampleCount = r.sampleCount,
        .batteryPercentStart = r.percents.first,
        .batteryPercentEnd = r.percents.last,
        .averageChargeInputWatts = meanOf(r.inputSum, static_cast<std::size_t>(r.sampleCount)),
        .confidence = r.sampleCount < 3 ? "low-sample" : "observed",
    });
    run_.reset();
}

PowerSessionChargeBehavior ChargeFold::result() {
    closeRun();
    if (runs_.empty()) return PowerSessionChargeBehavior::empty();
    std::vector<PowerSessionChargeMilestone> milestones;
    for (auto& milestone : milestones_)
        if (milestone) milestones.push_back(std::move(*milestone));
    return PowerSessionChargeBehavior{
        .chargeRuns = std::move(runs_),
        .taperMilestones = std::move(milestones),
        .note = "Charge-input watts are battery charge flow, not discharge watts or total system load.",
    };
}

PowerSessionChargeBehavior chargeBehavior(std::span<const Observation> observations, double maxGap) {
    ChargeFold fold(maxGap);
    return addAll(fold, observations).result();
}

}  // namespace pylonix::PowerSessionAnalysis
