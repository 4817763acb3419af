/*
 * Splits a session's time-ordered observations into dense windows wherever the step between kept
 * samples exceeds `maxGap`, then summarizes each window's battery percent, discharge draw and
 * energy. `denseWindows` groups every observation with `groupsSplitByGap` and turns each group
 * into a window through `windowOf`. `samplingConfidence` walks the intervals between observations
 * to measure active sampled time and long steps. It then reuses the dense windows to raise flags
 * for long gaps, low-sample windows, a flat battery under high draw and low active coverage.
 */
#include "Sessions/PowerSessionAnalysis.h"

#include <algorithm>
#include <string>

#include "Sessions/PowerSessionAnalysisSupport.h"
#include "Sessions/PowerSessionMetrics.h"
#include "Sessions/SessionArithmetic.h"

namespace pylonix::PowerSessionAnalysis {

namespace {

// Any step longer than this counts toward gapsOver60Seconds and totalGapSeconds, whatever `maxGap`
// is.
constexpr double longIntervalSeconds = 60.0;
// A window with fewer than 3 samples is marked low-sample, and it counts toward
// lowSampleWindowCount.
constexpr std::int64_t lowSampleLimit = 3;
// A window averaging at least 15 W of discharge for at least 600 s, with its battery percent
// unchanged, is treated as suspect.
constexpr double highDrawWatts = 15.0;
constexpr double longWindowSeconds = 600.0;
// Active sampled time below half of the wall-clock duration raises low-active-coverage.
constexpr double coverageShare = 0.5;

// Splits `observations` (in time order) into groups wherever the step from
// the group's last member is above `maxGap`; `keep` selects the members.
template <class Keep>
std::vector<std::vector<const Observation*>> groupsSplitByGap(std::span<const Observation> observations,
                                                              double maxGap, Keep&& keep) {
    std::vector<std::vector<const Observation*>> groups;
    std::vector<const Observation*> current;
    for (const auto& o : observations) {
        if (!keep(o)) continue;
        // The step is measured from the last kept member, not the last observation, so skipped
        // observations never split a group. A step that goes backwards is never above `maxGap`.
        // Example: times 0, 10, 200 and 205 with maxGap 120 give the groups {0, 10} and {200,
        // 205}.
        if (!current.empty() && secondsBetween(timeOf(*current.back()), timeOf(o)) > maxGap) {
            groups.push_back(std::move(current));
            // A moved-from vector is only valid but unspecified, so it is cleared before reuse.
            current.clear();
        }
        current.push_back(&o);
    }
    // Flushes the last open group; empty input, or input where nothing is kept, yields no groups.
    if (!current.empty()) groups.push_back(std::move(current));
    return groups;
}

std::vector<double> intervalsOf(const std::vector<const Observation*>& group) {
    std::vector<double> out;
    // A group of one sample has no interval, so it passes an empty list to `median`.
    if (group.size() < 2) return out;
    out.reserve(group.size() - 1);
    for (std::size_t i = 1; i < group.size(); ++i) out.push_back(forwardSeconds(timeOf(*group[i - 1]), timeOf(*group[i])));
    return out;
}

PowerSessionDenseWindow windowOf(const std::vector<const Observation*>& g, std::int64_t index) {
    const Date startedAt = timeOf(*g.front());
    const Date endedAt = timeOf(*g.back());
    // Start and end are the first and last percents present anywhere in the group, not necessarily
    // those of its first and last observation.
    const auto [start, end] = firstAndLastPercent(g);
    std::vector<TimedWatts> discharge;
    double drawSum = 0;
    for (const auto* o : g) {
        // Only observations that pass `isDischargeObservation` contribute, so the dereference of
        // batteryDischargeWatts below always has a value.
        if (isDischargeObservation(*o)) {
            discharge.push_back({timeOf(*o), *o->snapshot->batteryDischargeWatts});
            drawSum += *o->snapshot->batteryDischargeWatts;
        }
    }
    // The average draw counts discharge readings only and is absent when there are none; the
    // energy needs at least two discharge points.
    PowerSessionDenseWindow w{
        .index = index,
        .startedAt = startedAt,
        .endedAt = endedAt,
        .durationSeconds = forwardSeconds(startedAt, endedAt),
        .sampleCount = static_cast<std::int64_t>(g.size()),
        .medianIntervalSeconds = median(intervalsOf(g)),
        .batteryPercentStart = start,
        .batteryPercentEnd = end,
        .batteryPercentDelta = start && end ? std::optional<std::int64_t>(saturatingSub(*end, *start)) : std::nullopt,
        .averageBatteryDrawWatts = meanOf(drawSum, discharge.size()),
        .totalWattHours = PowerSessionMetrics::wattHours(discharge),
        .confidence = "dense",
    };
    // Low-sample takes precedence over suspect-flat-battery. Example: a 2-sample, 20 W, 700 s
    // window with equal percents is only low-sample. The suspect case also needs both percents to
    // be present.
    if (w.sampleCount < lowSampleLimit)
        w.confidence = "low-sample";
    else if (start && end && *start == *end && w.averageBatteryDrawWatts &&
             *w.averageBatteryDrawWatts >= highDrawWatts && w.durationSeconds >= longWindowSeconds)
        w.confidence = "suspect-flat-battery";
    return w;
}

}  // namespace

std::vector<PowerSessionDenseWindow> denseWindows(std::span<const Observation> observations, double maxGap) {
    // Every observation is kept, so only time gaps split the windows.
    const auto groups = groupsSplitByGap(observations, maxGap, [](const Observation&) { return true; });
    std::vector<PowerSessionDenseWindow> windows;
    windows.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) windows.push_back(windowOf(groups[i], static_cast<std::int64_t>(i)));
    return windows;
}

PowerSessionSamplingConfidence samplingConfidence(std::span<const Observation> observations,
                                                  double wallClockDuration, double maxGap) {
    if (observations.empty()) return PowerSessionSamplingConfidence::empty();
    const auto gaps = intervals(observations);
    double active = 0, longTotal = 0;
    std::int64_t longCount = 0;
    bool beyondGap = false;
    for (const double dt : gaps) {
        // Example: steps of 5, 5 and 300 s with maxGap 120 give active = 10, beyondGap = true,
        // longCount = 1 and longTotal = 300.
        if (dt <= maxGap) active += dt;
        else beyondGap = true;
        if (dt > longIntervalSeconds) {
            ++longCount;
            longTotal += dt;
        }
    }
    auto windows = denseWindows(observations, maxGap);
    const auto lowSampleWindows = std::count_if(windows.begin(), windows.end(),
                                                [](const auto& w) { return w.sampleCount < lowSampleLimit; });
    std::vector<std::string> flags;
    if (beyondGap) flags.emplace_back("long-gaps");
    if (lowSampleWindows != 0) flags.emplace_back("low-sample-window");
    // This is looser than the window's own confidence: a missing percent delta counts as flat, and
    // low-sample windows are included.
    const bool flatHighDraw = std::any_of(windows.begin(), windows.end(), [](const auto& w) {
        return w.averageBatteryDrawWatts && *w.averageBatteryDrawWatts >= highDrawWatts &&
               (!w.batteryPercentDelta || *w.batteryPercentDelta == 0) && w.durationSeconds >= longWindowSeconds;
    });
    if (flatHighDraw) flags.emplace_back("flat-battery-high-draw");
    // A wall-clock duration of zero or less skips this check. Example: with a duration of 1000 s
    // and 400 s active, 400 < 500 raises the flag.
    if (wallClockDuration > 0 && active < coverageShare * wallClockDuration) flags.emplace_back("low-active-coverage");
    return PowerSessionSamplingConfidence{
        .wallClockDurationSeconds = wallClockDuration,
        .activeSampledDurationSeconds = active,
        .sampleCount = static_cast<std::int64_t>(observations.size()),
        .medianIntervalSeconds = median(gaps),
        .gapsOver60Seconds = longCount,
        .totalGapSeconds = longTotal,
        .lowSampleWindowCount = static_cast<std::int64_t>(lowSampleWindows),
        .flags = std::move(flags),
        .denseWindows = std::move(windows),
    };
}

}  // namespace pylonix::PowerSessionAnalysis
