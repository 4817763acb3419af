/*
 * Measures how densely and evenly a session was sampled. add records each step between neighbours
 * and adds steps within the gap to the active time. It splits observations into windows wherever a
 * step exceeds the gap. closeWindow turns a window into a record, and windows attaches each
 * window's median step. result closes the last window and derives the flags and the overall
 * median; it calls windows before it moves intervals_.
 */
#include "Sessions/Analysis/PowerSessionAnalysis.h"

#include <algorithm>
#include <string>

#include "Sessions/Analysis/PowerSessionAnalysisSupport.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Analysis/SessionArithmetic.h"

namespace pylonix::PowerSessionAnalysis {

namespace {

constexpr double longIntervalSeconds = 60.0;
constexpr std::int64_t lowSampleLimit = 3;
constexpr double highDrawWatts = 15.0;
constexpr double longWindowSeconds = 600.0;
constexpr double coverageShare = 0.5;

}  // namespace

void SamplingFold::add(const Observation& o) {
    const Date t = timeOf(o);
    if (count_ > 0) {
        // Backwards steps count as 0 here. Splitting below uses the signed difference, so a
        // backwards step never splits.
        const double dt = forwardSeconds(last_, t);
        intervals_.push_back(dt);
        if (dt <= maxGap_) active_ += dt;
        else beyondGap_ = true;
        // A step is counted as long once it is over 60 s, whatever the gap, so a long step can lie
        // inside a window.
        if (dt > longIntervalSeconds) {
            ++longCount_;
            longTotal_ += dt;
        }
        if (secondsBetween(last_, t) > maxGap_) closeWindow();
    }
    // first is the position of the window's first observation, which is also the index of the step
    // that follows it.
    if (!window_) window_.emplace(OpenWindow{.first = count_, .startedAt = t});
    auto& w = *window_;
    w.endedAt = t;
    ++w.sampleCount;
    w.percents.add(o.batteryPercent());
    if (isDischargeObservation(o)) {
        const double draw = *o.snapshot->batteryDischargeWatts;
        w.discharge.add({t, draw});
        w.drawSum += draw;
        ++w.draws;
    }
    last_ = t;
    ++count_;
}

void SamplingFold::closeWindow() {
    if (!window_) return;
    const auto& g = *window_;
    const auto [start, end] = g.percents;
    PowerSessionDenseWindow w{
        .index = static_cast<std::int64_t>(closed_.size()),
        .startedAt = g.startedAt,
        .endedAt = g.endedAt,
        .durationSeconds = forwardSeconds(g.startedAt, g.endedAt),
        .sampleCount = g.sampleCount,
        .batteryPercentStart = start,
        .batteryPercentEnd = end,
        .batteryPercentDelta = start && end ? std::optional<std::int64_t>(saturatingSub(*end, *start)) : std::nullopt,
        .averageBatteryDrawWatts = meanOf(g.drawSum, g.draws),
        .totalWattHours = g.discharge.wattHours(),
        .confidence = "dense",
    };
    // Fewer than three samples takes precedence over the flat check. A flat window needs equal end
    // percentages, a mean draw of at least 15 W and at least 600 s.
    if (w.sampleCount < lowSampleLimit)
        w.confidence = "low-sample";
    else if (start && end && *start == *end && w.averageBatteryDrawWatts &&
             *w.averageBatteryDrawWatts >= highDrawWatts && w.durationSeconds >= longWindowSeconds)
        w.confidence = "suspect-flat-battery";
    closed_.emplace_back(std::move(w), g.first);
    window_.reset();
}

std::vector<PowerSessionDenseWindow> SamplingFold::windows() {
    closeWindow();
    std::vector<PowerSessionDenseWindow> windows;
    windows.reserve(closed_.size());
    for (auto& [window, first] : closed_) {
        // The steps between the window's own observations.
        const auto steps = intervals_.begin() + static_cast<std::ptrdiff_t>(first);
        // A window of n samples owns steps first to first+n-2. A single sample gives an empty
        // range and no median.
        window.medianIntervalSeconds = median({steps, steps + (window.sampleCount - 1)});
        windows.push_back(std::move(window));
    }
    closed_.clear();
    return windows;
}

PowerSessionSamplingConfidence SamplingFold::result(double wallClockDuration) {
    if (count_ == 0) return PowerSessionSamplingConfidence::empty();
    auto windows = this->windows();
    const auto lowSampleWindows = std::count_if(windows.begin(), windows.end(),
                                                [](const auto& w) { return w.sampleCount < lowSampleLimit; });
    std::vector<std::string> flags;
    if (beyondGap_) flags.emplace_back("long-gaps");
    if (lowSampleWindows != 0) flags.emplace_back("low-sample-window");
    // Unlike closeWindow, this check treats a window with no percentage delta as flat.
    const bool flatHighDraw = std::any_of(windows.begin(), windows.end(), [](const auto& w) {
        return w.averageBatteryDrawWatts && *w.averageBatteryDrawWatts >= highDrawWatts &&
               (!w.batteryPercentDelta || *w.batteryPercentDelta == 0) && w.durationSeconds >= longWindowSeconds;
    });
    if (flatHighDraw) flags.emplace_back("flat-battery-high-draw");
    // With 1000 s of wall clock and 400 s active, 400 < 500 raises the flag. A wall clock of 0 or
    // less never does.
    if (wallClockDuration > 0 && active_ < coverageShare * wallClockDuration) flags.emplace_back("low-active-coverage");
    return PowerSessionSamplingConfidence{
        .wallClockDurationSeconds = wallClockDuration,
        .activeSampledDurationSeconds = active_,
        .sampleCount = static_cast<std::int64_t>(count_),
        .medianIntervalSeconds = median(std::move(intervals_)),
        .gapsOver60Seconds = longCount_,
        .totalGapSeconds = longTotal_,
        .lowSampleWindowCount = static_cast<std::int64_t>(lowSampleWindows),
        .flags = std::move(flags),
        .denseWindows = std::move(windows),
    };
}

std::vector<PowerSessionDenseWindow> denseWindows(std::span<const Observation> observations, double maxGap) {
    SamplingFold fold(maxGap);
    return addAll(fold, observations).windows();
}

PowerSessionSamplingConfidence samplingConfidence(std::span<const Observation> observations,
                                                  double wallClockDuration, double maxGap) {
    SamplingFold fold(maxGap);
    return addAll(fold, observations).result(wallClockDuration);
}

}  // namespace pylonix::PowerSessionAnalysis
