/*
 * Folds observations, in time order, into discharge runs and battery-wide totals. A run opens on a
 * discharge observation. It closes on any other observation, on a gap longer than maxGap, or when
 * results are taken, and a closed run is recorded only when both its start and end percent are
 * known. Alongside this, every known percent updates the gained, discharged, lowest and highest
 * figures. Battery snapshots supply a mean voltage that turns the first snapshot's capacities into
 * watt-hours.
 */
#include "Sessions/Analysis/PowerSessionAnalysis.h"

#include <algorithm>
#include <string>

#include "Sessions/Analysis/PowerSessionAnalysisSupport.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Analysis/SessionArithmetic.h"

namespace pylonix::PowerSessionAnalysis {

namespace {

// A run is "strong" only with at least 300 s, at least 3 samples and a falling percent, and only a
// strong run gives a full-capacity estimate.
constexpr double strongRunSeconds = 300.0;
constexpr std::int64_t strongRunSamples = 3;

}  // namespace

void BatteryFold::add(const Observation& o) {
    const Date t = timeOf(o);
    if (!isDischargeObservation(o)) {
        closeRun();
    } else {
        // A gap longer than maxGap splits the run, so one run never spans unobserved time.
        if (run_ && secondsBetween(run_->endedAt, t) > maxGap_) closeRun();
        if (!run_) run_.emplace(OpenRun{.startedAt = t, .percentStart = o.batteryPercent()});
        auto& r = *run_;
        const double draw = *o.snapshot->batteryDischargeWatts;
        r.endedAt = t;
        r.percentEnd = o.batteryPercent();
        ++r.sampleCount;
        r.drawSum += draw;
        r.energy.add({t, draw});
    }

    // Gains and drops add up step by step. For example, 50, 45, 60, 55 give 15 gained and 10
    // discharged, and the net from first to last is 5.
    if (const auto p = o.batteryPercent()) {
        if (!percents_.last) {
            lowest_ = highest_ = *p;
        } else {
            const std::int64_t previous = *percents_.last;
            if (*p > previous) gained_ = saturatingAdd(gained_, saturatingSub(*p, previous));
            if (*p < previous) discharged_ = saturatingAdd(discharged_, saturatingSub(previous, *p));
            lowest_ = std::min(lowest_, *p);
            highest_ = std::max(highest_, *p);
        }
        percents_.add(p);
    }

    if (o.snapshot && o.snapshot->battery) {
        // Capacities come from the first snapshot only, while voltage is averaged over all
        // snapshots.
        if (!reference_) reference_ = *o.snapshot->battery;
        voltageSum_ += o.snapshot->battery->voltage;
        ++voltages_;
    }
}

void BatteryFold::closeRun() {
    if (!run_) return;
    const auto& r = *run_;
    // Every closed run takes an index, even one dropped for lack of percents, so recorded indices
    // can skip.
    const std::int64_t k = candidates_++;
    if (r.percentStart && r.percentEnd) {
        const double duration = forwardSeconds(r.startedAt, r.endedAt);
        const std::int64_t delta = saturatingSub(*r.percentEnd, *r.percentStart);
        const auto energy = r.energy.wattHours();
        const bool strong = duration >= strongRunSeconds && r.sampleCount >= strongRunSamples && delta < 0;
        std::optional<double> estimate;
        // Energy per percent, scaled to a full battery: 12 Wh over a 20-point drop gives 12 / 0.2
        // = 60 Wh.
        if (strong && energy) estimate = *energy / (-static_cast<double>(delta) / 100);
        runs_.push_back(PowerSessionBatteryRun{
            .index = k,
            .startedAt = r.startedAt,
            .endedAt = r.endedAt,
            .durationSeconds = duration,
            .sampleCount = r.sampleCount,
            .batteryPercentStart = *r.percentStart,
            .batteryPercentEnd = *r.percentEnd,
            .batteryPercentDelta = delta,
            .averageDrawWatts = r.drawSum / static_cast<double>(r.sampleCount),
            .totalWattHours = energy,
            .estimatedUsableFullBatteryWattHours = estimate,
            .confidence = strong ? "strong" : "low",
        });
    }
    run_.reset();
}

std::vector<PowerSessionBatteryRun> BatteryFold::dischargeRuns() {
    // Any open run is closed first. runs_ is moved out, so the runs can be taken only once.
    closeRun();
    return std::move(runs_);
}

std::optional<PowerSessionBatteryCycleInsights> BatteryFold::result() {
    // No known percent at all gives no insights.
    if (!percents_.first) return std::nullopt;
    auto runs = dischargeRuns();
    double estimateSum = 0;
    std::size_t estimates = 0;
    bool anyStrong = false;
    for (const auto& run : runs) {
        if (run.confidence != "strong") continue;
        anyStrong = true;
        if (run.estimatedUsableFullBatteryWattHours) {
            estimateSum += *run.estimatedUsableFullBatteryWattHours;
            ++estimates;
        }
    }

    std::optional<double> fullCharge, design;
    std::optional<std::int64_t> health;
    if (reference_) {
        // voltages_ is nonzero whenever reference_ is set, because the same snapshot sets both.
        // Each capacity is scaled as mean voltage × capacity / 1000, e.g. 12 × 5000 / 1000 = 60.
        const double meanVoltage = voltageSum_ / static_cast<double>(voltages_);
        fullCharge = meanVoltage * static_cast<double>(reference_->maxCapacity) / 1000;
        design = meanVoltage * static_cast<double>(reference_->designCapacity) / 1000;
        health = reference_->healthPercent;
    }

    return PowerSessionBatteryCycleInsights{
        .totalPercentGained = gained_,
        .totalPercentDischarged = discharged_,
        .netPercent = saturatingSub(*percents_.last, *percents_.first),
        .lowestPercent = lowest_,
        .highestPercent = highest_,
        .dischargeRuns = std::move(runs),
        .estimatedUsableFullBatteryWattHours = meanOf(estimateSum, estimates),
        .reportedFullChargeCapacityWattHours = fullCharge,
        .reportedDesignCapacityWattHours = design,
        .reportedHealthPercent = health,
        .confidence = anyStrong ? "derived-from-continuous-discharge" : "insufficient-continuous-discharge",
        .note = anyStrong ? std::nullopt
                          : std::optional<std::string>(
                                "Continuous unplugged data was too sparse or too short for usable full-battery Wh."),
    };
}

// Both free functions run a fresh fold over all observations as one block.
std::vector<PowerSessionBatteryRun> dischargeRuns(std::span<const Observation> observations, double maxGap) {
    BatteryFold fold(maxGap);
    return addAll(fold, observations).dischargeRuns();
}

std::optional<PowerSessionBatteryCycleInsights> batteryInsights(std::span<const Observation> observations,
                                                                double maxGap) {
    BatteryFold fold(maxGap);
    return addAll(fold, observations).result();
}

}  // namespace pylonix::PowerSessionAnalysis
