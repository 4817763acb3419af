// The one-line summary and the lines of the text report. Texts that come
// from outside (titles, process and source names, stored notes) are made
// safe for a terminal here, so every caller prints them as they are.
#include <algorithm>
#include <cmath>

#include "CLI/Commands/SessionCommand.h"
#include "CLI/Formatters/TerminalText.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Utilities/Format.h"

namespace pylonix {

namespace {

using TerminalText::sanitized;
constexpr std::string_view kDot = " · ";

// The separator is only added after non-empty output, so empty leading pieces vanish: {"", "a",
// "b"} with "," gives "a,b".
std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string out;
    for (const auto& piece : pieces) {
        if (!out.empty()) out += separator;
        out += piece;
    }
    return out;
}

// Each text is made safe for a terminal before joining, so callers can pass outside strings such
// as flags.
std::string joinedSafe(const std::vector<std::string>& texts, std::string_view separator) {
    std::vector<std::string> safe;
    safe.reserve(texts.size());
    for (const auto& text : texts) safe.push_back(sanitized(text));
    return joined(safe, separator);
}

// Whole seconds, halves away from zero; a duration that is not a number
// counts as 0 and a huge one is held at the integer range.
long long wholeSeconds(double seconds) {
    // std::llround's result is unspecified for NaN and for values outside long long. Both are kept
    // out: NaN gives 0, and the clamp stays below LLONG_MAX. 2.5 gives 3, -2.5 gives -3.
    if (std::isnan(seconds)) return 0;
    constexpr double limit = 9.2e18;
    return std::llround(std::clamp(seconds, -limit, limit));
}

// The figure (`precision` decimals, then `suffix`), or why it is missing:
// sampling gaps (the note says so), several power sources (segments), or
// no figure at all.
void appendFigureOrReason(std::string& out, const std::optional<double>& value, int precision, const char* suffix,
                          const std::optional<std::string>& note, bool segmented, const char* unit) {
    if (value) {
        appendFixed(out, *value, precision);
        out += suffix;
    } else if (note && *note == PowerSessionMetrics::sparsePowerCoverageNote) {
        out.append("sparse ").append(unit);
    } else {
        out.append(segmented ? "segmented " : "").append(unit).append(segmented ? "" : " unavailable");
    }
}

std::string verdictWord(PowerSessionThermalDigest::Verdict verdict) {
    using V = PowerSessionThermalDigest::Verdict;
    switch (verdict) {
        case V::cool: return "Cool";
        case V::warm: return "Warm";
        case V::hotControlled: return "Hot (controlled)";
        case V::throttled: return "Throttling";
    }
    // Reached only for a value outside the four enumerators.
    return "Cool";
}

}  // namespace

std::string SessionCommand::formatSummary(const PowerSessionSummary& summary) {
    // Converted to list figures so both overloads go through appendSummary.
    return formatSummary(PowerSessionListFigures::of(summary));
}

std::string SessionCommand::formatSummary(const PowerSessionListFigures& summary) {
    std::string text;
    appendSummary(text, summary);
    return text;
}

void SessionCommand::appendSummary(std::string& out, const PowerSessionListFigures& summary) {
    // Two or more power segments explain a missing average or energy figure.
    const bool segmented = summary.powerSegmentCount >= 2;
    // The line reads like "60s, 12.3W avg, 0.205Wh, 5% battery, 12 samples"; a 59.5 s duration
    // rounds to 60s.
    appendInteger(out, wholeSeconds(summary.durationSeconds));
    out += "s, ";
    appendFigureOrReason(out, summary.averageWatts, 1, "W avg", summary.averageWattsNote, segmented, "avg");
    out += ", ";
    appendFigureOrReason(out, summary.totalWattHours, 3, "Wh", summary.totalWattHoursNote, segmented, "Wh");
    out += ", ";
    if (summary.batteryPercentDelta) {
        appendInteger(out, *summary.batteryPercentDelta);
        out += "% battery, ";
    } else {
        out += "battery delta unavailable, ";
    }
    appendInteger(out, summary.sampleCount);
    out += " samples";
}

std::string SessionCommand::formatSamplingConfidence(const PowerSessionSamplingConfidence& c) {
    std::vector<std::string> pieces{format("Sampling: wall %.0fs", c.wallClockDurationSeconds),
                                    format("active %.0fs", c.activeSampledDurationSeconds),
                                    std::to_string(c.sampleCount) + " samples"};
    if (c.medianIntervalSeconds) pieces.push_back(format("median %.1fs", *c.medianIntervalSeconds));
    // Gaps are only mentioned when at least one exceeded 60 s, with their total seconds.
    if (c.gapsOver60Seconds >= 1) pieces.push_back(format("%d gaps >60s (%.0fs)", c.gapsOver60Seconds, c.totalGapSeconds));
    if (!c.flags.empty()) pieces.push_back("flags " + joinedSafe(c.flags, ","));
    return joined(pieces, kDot);
}

std::string SessionCommand::formatBatteryInsights(const PowerSessionBatteryCycleInsights& b) {
    std::vector<std::string> pieces{"Battery cycle: " + std::to_string(b.totalPercentDischarged) + "% discharged",
                                    std::to_string(b.totalPercentGained) + "% gained",
                                    "net " + format("%+d%%", b.netPercent)};
    if (b.estimatedUsableFullBatteryWattHours)
        pieces.push_back(format("usable %.1fWh", *b.estimatedUsableFullBatteryWattHours));
    if (b.reportedHealthPercent) pieces.push_back("reported health " + std::to_string(*b.reportedHealthPercent) + "%");
    return joined(pieces, kDot);
}

std::string SessionCommand::formatChargeBehavior(const PowerSessionChargeBehavior& behavior) {
    std::vector<std::string> runs;
    for (const auto& run : behavior.chargeRuns) {
        // A run shows "20%→80%" only when both ends are known; one missing end gives "unknown %".
        std::string text = run.batteryPercentStart && run.batteryPercentEnd
                               ? std::to_string(*run.batteryPercentStart) + "%→" +
                                     std::to_string(*run.batteryPercentEnd) + "%"
                               : "unknown %";
        text += ", ";
        text += run.averageChargeInputWatts ? format("%.1fW avg input", *run.averageChargeInputWatts)
                                            : "input unavailable";
        runs.push_back(std::move(text));
    }
    std::vector<std::string> milestones;
    for (const auto& milestone : behavior.taperMilestones)
        milestones.push_back(std::to_string(milestone.percent) + "% " +
                             (milestone.inputWatts ? format("%.1fW", *milestone.inputWatts) : "--"));
    // With no runs, the line ends right after "Charge behavior: "; the taper part is added only
    // when milestones exist.
    std::string line = "Charge behavior: " + joined(runs, "; ");
    if (!milestones.empty()) line += " · taper " + joined(milestones, ", ");
    return line;
}

std::string SessionCommand::formatThermalDigest(const PowerSessionThermalDigest& digest) {
    std::vector<std::string> pieces{
        "Thermal: peak " + (digest.peakTemperatureCelsius ? format("%.0f°C", *digest.peakTemperatureCelsius) : "--") +
        ", " + verdictWord(digest.verdict)};
    // timeAbove80C is in seconds: 300 s gives "5 min >80°C".
    if (digest.timeAbove80C > 0) pieces.push_back(format("%.0f min >80°C", digest.timeAbove80C / 60));
    if (digest.thermalPressureWasTriggered)
        pieces.push_back("pressure level " + std::to_string(digest.maxThermalPressure));
    return joined(pieces, kDot);
}

std::string SessionCommand::formatThermalSummary(const PowerSessionThermalSummary& s) {
    // Each of the four pieces is either a figure or a "--" placeholder, so the line always has the
    // same shape. The verdict text is made safe for a terminal.
    const std::vector<std::string> pieces{
        s.medianMaxSensorTemperatureCelsius ? format("%.0f°C median", *s.medianMaxSensorTemperatureCelsius)
                                            : "median --",
        s.p95MaxSensorTemperatureCelsius ? format("%.0f°C p95", *s.p95MaxSensorTemperatureCelsius) : "p95 --",
        s.maxFanRPM ? std::to_string(*s.maxFanRPM) + " RPM max fan" : "fan --",
        sanitized(s.verdict)};
    return "Thermal detail: " + joined(pieces, kDot);
}

std::string SessionCommand::formatStory(const PowerSessionStory& story) {
    std::string text = "Story: " + sanitized(story.headline);
    for (const auto& episode : story.episodes) {
        // Padding follows sanitizing, so the 22- and 28-cell columns line up on the safe text.
        // Highlights are indented deeper under their episode.
        text += "\n  " + TerminalText::padded(sanitized(episode.timeRange), 22) + "  " +
                TerminalText::padded(sanitized(episode.phase), 28) + "  " + sanitized(episode.narrative);
        for (const auto& highlight : episode.highlights) text += "\n    " + sanitized(highlight);
    }
    return text;
}

}  // namespace pylonix
