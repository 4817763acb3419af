/*
 * Turns a session's observations into battery figures. dischargeRuns sorts the observations by
 * time and splits them into unbroken unplugged stretches. It then prices each stretch with its
 * percents, mean draw, energy and, for strong runs, a full-battery estimate. batteryInsights adds
 * percent totals over the whole session, averages the strong runs' estimates and converts the
 * first reported capacities to watt-hours. It passes its maxGap straight to dischargeRuns, so both
 * use the same gap limit.
 */
#include "Sessions/PowerSessionAnalysis.h"

#include <algorithm>
#include <string>

#include "Sessions/PowerSessionAnalysisSupport.h"
#include "Sessions/PowerSessionMetrics.h"
#include "Sessions/SessionArithmetic.h"

namespace pylonix::PowerSessionAnalysis {

namespace {

// A run is strong only when it lasts at least this long, has at least strongRunSamples
// observations and its percent actually fell; only strong runs yield a full-battery estimate.
constexpr double strongRunSeconds = 300.0;
constexpr std::int64_t strongRunSamples = 3;

}  // namespace

std::vector<PowerSessionBatteryRun> dischargeRuns(std::span<const Observation> observations, double maxGap) {
    // Sorts pointers rather than the observations themselves; stable_sort keeps equal timestamps
    // in input order, so the split below does not depend on how ties are broken.
    std::vector<const Observation*> sorted;
    sorted.reserve(observations.size());
    for (const auto& o : observations) sorted.push_back(&o);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Observation* a, const Observation* b) { return timeOf(*a) < timeOf(*b); });

    std::vector<std::vector<const Observation*>> candidates;
    std::vector<const Observation*> current;
    for (const auto* o : sorted) {
        // Any observation that is not a discharge sample closes the current stretch, so a brief
        // plug-in splits one unplugged period into two runs.
        if (!isDischargeObservation(*o)) {
            if (!current.empty()) candidates.push_back(std::exchange(current, {}));
            continue;
        }
        // A gap wider than maxGap also starts a new stretch, even when the samples on both sides
        // are discharging.
        if (!current.empty() && secondsBetween(timeOf(*current.back()), timeOf(*o)) > maxGap)
            candidates.push_back(std::exchange(current, {}));
        current.push_back(o);
    }
    if (!current.empty()) candidates.push_back(std::move(current));

    std::vector<PowerSessionBatteryRun> runs;
    // k is the stretch's position among all candidates, so a stretch dropped for a missing percent
    // leaves a hole in the index sequence of the returned runs.
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const auto& r = candidates[k];
        const auto start = r.front()->batteryPercent();
        const auto end = r.back()->batteryPercent();
        // A stretch whose first or last observation has no percent is left out entirely, which is
        // why every returned run has both percents.
        if (!start || !end) continue;
        std::vector<TimedWatts> points;
        points.reserve(r.size());
        // The average draw below is a plain mean of the readings, not weighted by the time between
        // them; the energy comes from wattHours over the timed points instead.
        double drawSum = 0;
        for (const auto* o : r) {
            points.push_back({timeOf(*o), *o->snapshot->batteryDischargeWatts});
            drawSum += *o->snapshot->batteryDischargeWatts;
        }
        const double duration = forwardSeconds(timeOf(*r.front()), timeOf(*r.back()));
        const auto count = static_cast<std::int64_t>(r.size());
        const std::int64_t delta = saturatingSub(*end, *start);
        const auto energy = PowerSessionMetrics::wattHours(points);
        const bool strong = duration >= strongRunSeconds && count >= strongRunSamples && delta < 0;
        std::optional<double> estimate;
        // Scales the run's energy to a full 0 to 100 percent swing: 12 Wh over a drop from 80 to
        // 50 (delta -30) gives 12 / 0.30 = 40 Wh.
        if (strong && energy) estimate = *energy / (-static_cast<double>(delta) / 100);
        runs.push_back(PowerSessionBatteryRun{
            .index = static_cast<std::int64_t>(k),
            .startedAt = timeOf(*r.front()),
            .endedAt = timeOf(*r.back()),
            .durationSeconds = duration,
            .sampleCount = count,
            .batteryPercentStart = *start,
            .batteryPercentEnd = *end,
            .batteryPercentDelta = delta,
            .averageDrawWatts = drawSum / static_cast<double>(r.size()),
            .totalWattHours = energy,
            .estimatedUsableFullBatteryWattHours = estimate,
            .confidence = strong ? "strong" : "low",
        });
    }
    return runs;
}

std::optional<PowerSessionBatteryCycleInsights> batteryInsights(std::span<const Observation> observations,
                                                                double maxGap) {
    // Percents are taken in the order given, not sorted by time, and observations without a
    // percent are skipped, so the totals compare consecutive readings: 50, 48, 52 gives 2
    // discharged, 4 gained and a net of +2.
    std::vector<std::int64_t> percents;
    percents.reserve(observations.size());
    for (const auto& o : observations)
        if (auto p = o.batteryPercent()) percents.push_back(*p);
    // With no percent anywhere there are no insights at all, even if capacity readings exist.
    if (percents.empty()) return std::nullopt;

    std::int64_t gained = 0, discharged = 0;
    for (std::size_t i = 1; i < percents.size(); ++i) {
        if (percents[i] > percents[i - 1]) gained = saturatingAdd(gained, saturatingSub(percents[i], percents[i - 1]));
        if (percents[i] < percents[i - 1])
            discharged = saturatingAdd(discharged, saturatingSub(percents[i - 1], percents[i]));
    }
    const auto [lowest, highest] = std::minmax_element(percents.begin(), percents.end());

    auto runs = dischargeRuns(observations, maxGap);
    double estimateSum = 0;
    std::size_t estimates = 0;
    bool anyStrong = false;
    for (const auto& run : runs) {
        // A strong run counts toward the confidence label even when its energy was missing and it
        // gave no estimate.
        if (run.confidence != "strong") continue;
        anyStrong = true;
        if (run.estimatedUsableFullBatteryWattHours) {
            estimateSum += *run.estimatedUsableFullBatteryWattHours;
            ++estimates;
        }
    }

    // Capacity and health come from the first observation with battery data, while the voltage is
    // averaged over every such observation.
    const ObservedBattery* reference = nullptr;
    double voltageSum = 0;
    std::size_t voltages = 0;
    for (const auto& o : observations) {
        if (!o.snapshot || !o.snapshot->battery) continue;
        if (!reference) reference = &*o.snapshot->battery;
        voltageSum += o.snapshot->battery->voltage;
        ++voltages;
    }
    std::optional<double> fullCharge, design;
    std::optional<std::int64_t> health;
    if (reference) {
        const double meanVoltage = voltageSum / static_cast<double>(voltages);
        // Mean voltage times capacity divided by 1000: a mean of 11.4 and a capacity of 5000 give
        // 57.
        fullCharge = meanVoltage * static_cast<double>(reference->maxCapacity) / 1000;
        design = meanVoltage * static_cast<double>(reference->designCapacity) / 1000;
        health = reference->healthPercent;
    }

    return PowerSessionBatteryCycleInsights{
        .totalPercentGained = gained,
        .totalPercentDischarged = discharged,
        .netPercent = saturatingSub(percents.back(), percents.front()),
        .lowestPercent = *lowest,
        .highestPercent = *highest,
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

}  // namespace pylonix::PowerSessionAnalysis
