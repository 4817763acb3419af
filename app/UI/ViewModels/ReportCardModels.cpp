/*
 * Turns the session analysis's thermal digest, sampling confidence, consistency checks and
 * measurement overhead into the texts and tones the report cards show. Each builder fills a fresh
 * model and returns it, and no state is kept between calls. An optional figure that is absent or
 * not finite reads as "--" instead of a number. Lists are laid out through `joined`.
 */
#include "UI/ViewModels/ReportCardModels.h"

#include <algorithm>
#include <cmath>

#include "UI/ViewModels/DurationText.h"
#include "UI/ViewModels/PhaseStripModel.h"
#include "Utilities/Format.h"

namespace pylonix::history {

namespace {

// The check is on `out`, not on the part, so empty parts before the first non-empty one add no
// separator: {"", "a"} gives "a", and an empty vector gives "".
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

}  // namespace

// Truncates toward zero after clamping: 150 s gives 2.5, which becomes "2 min". 30 s gives 0.5,
// which is raised to 1. A negative value is also raised to 1: -120 s gives "1 min".
std::string formatSecondsAsMinutes(double seconds) {
    if (!std::isfinite(seconds)) return "-- min";
    // Clamped before the conversion so a huge value cannot overflow it.
    const long long minutes = static_cast<long long>(std::clamp(seconds / 60, 1.0, 1e15));
    return std::to_string(minutes) + " min";
}

// Fahrenheit is converted only for the peak text: 95 °C gives 95 * 9 / 5 + 32 = 203, so "Peak
// 203°F". A peak that is present but NaN or infinite counts as no peak and reads "Thermal: --".
ThermalSummaryModel thermalSummaryModel(const PowerSessionThermalDigest& digest, bool useFahrenheit) {
    ThermalSummaryModel m;
    const auto peak = digest.peakTemperatureCelsius;
    const bool hasPeak = peak && std::isfinite(*peak);
    if (hasPeak)
        m.peakTempText = useFahrenheit ? format("Peak %.0f\u00B0F", *peak * 9 / 5 + 32)
                                       : format("Peak %.0f\u00B0C", *peak);
    else
        m.peakTempText = "Thermal: --";
    // Neither a temperature nor a pressure level: nothing to judge, so no
    // verdict, and no claim that the system reported anything.
    if (!hasPeak && !digest.thermalPressureWasTriggered) {
        // Returns before the verdict, so `verdictText` stays empty, `timeAboveText` stays absent
        // and `pressureTone` keeps its default, secondary.
        m.pressureNote = "No thermal readings were captured for this session.";
        return m;
    }

    using Verdict = PowerSessionThermalDigest::Verdict;
    // Each verdict sets its text and tone together, through the comma operator in a single
    // statement.
    switch (digest.verdict) {
        case Verdict::cool: m.verdictText = "Cool", m.verdictTone = Tone::green; break;
        case Verdict::warm: m.verdictText = "Warm", m.verdictTone = Tone::yellow; break;
        case Verdict::hotControlled: m.verdictText = "Hot, controlled", m.verdictTone = Tone::orange; break;
        case Verdict::throttled: m.verdictText = "Throttling detected", m.verdictTone = Tone::red; break;
    }

    // The thresholds stay in Celsius whatever the unit; the time above 95 °C
    // only feeds the verdict and is not listed.
    if (digest.timeAbove70C > 0) {
        std::vector<std::string> parts;
        for (auto [seconds, threshold] : {std::pair{digest.timeAbove70C, " above 70\u00B0C"},
                                          {digest.timeAbove80C, " above 80\u00B0C"},
                                          {digest.timeAbove90C, " above 90\u00B0C"},
                                          {digest.timeAbove100C, " above 100\u00B0C"}}) {
            // Only thresholds with positive time are listed. For example, 300 s above 70 and 90 s
            // above 80 give "5 min above 70°C · 1 min above 80°C", because 90 s truncates to 1
            // min.
            if (seconds > 0) parts.push_back(formatSecondsAsMinutes(seconds) + threshold);
        }
        // Set only inside this branch, where the 70 °C part is always present, so the text is
        // never empty when it is set.
        m.timeAboveText = joined(parts, " \u00B7 ");
    }

    if (digest.thermalPressureWasTriggered) {
        // The level is printed as given. Orange marks a triggered pressure; the other branch keeps
        // the default secondary tone.
        m.pressureNote = "The system reported thermal pressure (level " + std::to_string(digest.maxThermalPressure) + ")";
        m.pressureTone = Tone::orange;
    } else {
        m.pressureNote = "The system reported no thermal pressure";
    }
    return m;
}

SamplingConfidenceModel samplingConfidenceModel(const PowerSessionSamplingConfidence& c, const TimeOfDay& timeOfDay) {
    SamplingConfidenceModel m;
    // With no flags the badge keeps its default green. Otherwise it lists the flags and turns
    // orange.
    if (c.flags.empty()) {
        m.badgeText = "Dense";
    } else {
        m.badgeText = joined(c.flags, ", ");
        m.badgeTone = Tone::orange;
    }
    const auto median = c.medianIntervalSeconds;
    m.figures = {{formatDuration(c.wallClockDurationSeconds), "Wall clock"},
                 {formatDuration(c.activeSampledDurationSeconds), "Active sampled"},
                 {std::to_string(c.sampleCount), "Samples"},
                 {median && std::isfinite(*median) ? format("%.1fs", *median) : "--", "Median gap"}};
    // "gaps" even for one: the text is fixed.
    if (c.gapsOver60Seconds >= 1)
        m.gapsText = std::to_string(c.gapsOver60Seconds) + " gaps over 60s, " + formatDuration(c.totalGapSeconds) +
                     " unsampled.";
    // Only the first three windows are shown. A window's tone is green only when its confidence is
    // exactly "dense"; any other value is orange.
    for (std::size_t i = 0; i < c.denseWindows.size() && i < 3; ++i) {
        const auto& w = c.denseWindows[i];
        m.windows.push_back({w.index, timeOfDay(w.startedAt) + "-" + timeOfDay(w.endedAt),
                             std::to_string(w.sampleCount) + " samples", w.confidence,
                             w.confidence == "dense" ? Tone::green : Tone::orange});
    }
    return m;
}

AnalysisFlagsModel analysisFlagsModel(const std::vector<PowerSessionTelemetryConsistencyCheck>& checks,
                                      const PowerSessionMeasurementOverhead& overhead) {
    AnalysisFlagsModel m;
    if (overhead.observed) {
        const auto fraction = overhead.overheadFraction;
        // The fraction is a ratio, so 0.123 gives "12%".
        m.overhead = AnalysisFlagsModel::Overhead{
            fraction && std::isfinite(*fraction) ? format("%.0f%%", *fraction * 100) : "--",
            joined(overhead.processNames, ", ")};
    }
    for (const auto& check : checks)
        m.checks.push_back({check.code, check.message,
                            check.severity + " \u00B7 " + std::to_string(check.sampleCount) + " samples"});
    return m;
}

}  // namespace pylonix::history
