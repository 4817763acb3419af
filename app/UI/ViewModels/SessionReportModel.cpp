/*
 * Turns one stored session's report into the strings, number series and table rows that the
 * History tab draws, with no analysis beyond formatting and unit conversion. sessionReportModel
 * fills the header lines, the tiles, the traces and the capped tables in one pass. It builds the
 * average, battery, temperature and network strings once and reuses them for both a tile and its
 * trace header, so the two always agree. The helpers above it turn an absent or non-finite number
 * into "--", so a missing reading never prints as nan or inf.
 */
#include "UI/ViewModels/SessionReportModel.h"

#include <algorithm>
#include <cmath>

#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "UI/ViewModels/DurationText.h"
#include "UI/ViewModels/PhaseStripModel.h"
#include "UI/ViewModels/SessionHistoryModel.h"
#include "Utilities/ByteFormatting.h"
#include "Utilities/Format.h"

namespace pylonix::history {
namespace {

// A figure or "--"; a stored number that is not finite counts as absent.
std::string figure(const std::optional<double>& value, const char* pattern) {
    return value && std::isfinite(*value) ? format(pattern, *value) : "--";
}

// Same rule as figure, but a finite rate goes through the binary byte-rate formatter instead of a
// printf pattern.
std::string rateText(const std::optional<double>& bytesPerSecond) {
    return bytesPerSecond && std::isfinite(*bytesPerSecond)
               ? formatBytesPerSec(*bytesPerSecond, ByteFormatStyle::binary)
               : "--";
}

// The byte totals are not optional, so this never shows "--": it always gives two figures, bytes
// in before bytes out.
std::string bytesText(const PowerSessionSummary& s) {
    return formatBytes(s.totalBytesIn, ByteFormatStyle::binary) + " / " +
           formatBytes(s.totalBytesOut, ByteFormatStyle::binary);
}

// Example: 35 °C gives 35 * 9 / 5 + 32 = 95 °F.
double toFahrenheit(double celsius) {
    return celsius * 9 / 5 + 32;
}

// Rejects zero, negative and NaN durations, so the callers that divide by the duration (percent
// per hour, seconds per sample) never divide by zero.
bool positiveDuration(const PowerSessionSummary& s) {
    return std::isfinite(s.durationSeconds) && s.durationSeconds > 0;
}

// Present, finite values of one timeline member, in order.
template <class Member>
std::vector<double> traceValues(const std::vector<PowerSessionTimelinePoint>& timeline, Member member) {
    std::vector<double> values;
    values.reserve(timeline.size());
    for (const auto& point : timeline) {
        // Absent and non-finite points are skipped rather than stored as 0, so the series can be
        // shorter than the timeline: watts {5, none, NaN, 7} give {5, 7}.
        if (const auto& value = point.*member) {
            const auto v = static_cast<double>(*value);
            if (std::isfinite(v)) values.push_back(v);
        }
    }
    return values;
}

// A chart needs two values. Once the session has ended no more will come,
// so the card says what it lacks instead of waiting for it.
std::string emptyTraceText(bool ended, std::size_t valueCount, const char* missing) {
    // Examples: a session still recording with 1 value gives "" (the chart waits); an ended one
    // gives "Only one reading" for 1 value, the missing text for 0, and "" for 2 or more, where a
    // chart is drawn.
    if (!ended || valueCount >= 2) return {};
    return valueCount == 1 ? "Only one reading" : missing;
}

std::vector<ReportTraceSeries> networkSeries(const std::vector<double>& down, const std::vector<double>& up) {
    // Both directions are kept once either has two values, so one line may be short or empty. For
    // down {1, 2} and up {} the chart shows Down alone; with fewer than two values in both, no
    // series is returned.
    if (down.size() < 2 && up.size() < 2) return {};
    return {{"Down", down, Tone::green}, {"Up", up, Tone::blue}};
}

}  // namespace

std::string temperatureText(const std::optional<double>& celsius, bool useFahrenheit) {
    if (!celsius || !std::isfinite(*celsius)) return "--";
    // "%.0f" rounds to whole degrees, after the conversion to Fahrenheit, so 35.4 °C reads "35 C"
    // or "96 F".
    return useFahrenheit ? format("%.0f F", toFahrenheit(*celsius)) : format("%.0f C", *celsius);
}

std::string sampleIntervalDetail(const PowerSessionSummary& s) {
    std::string text = std::to_string(s.sampleCount) + " samples";
    // The interval divides the duration by the gaps between samples, not by the samples
    // themselves: 121 samples over 240 s give 240 / 120 = 2.0, so "~2.0s/sample".
    if (s.sampleCount >= 2 && positiveDuration(s))
        text += format(" \u00B7 ~%.1fs/sample", s.durationSeconds / static_cast<double>(s.sampleCount - 1));
    return text;
}

std::string batteryRangeText(const PowerSessionSummary& s) {
    // Both ends are needed: a range with only one known end shows "--", not half a range.
    if (!s.batteryPercentStart || !s.batteryPercentEnd) return "--";
    return format("%d%% to %d%%", *s.batteryPercentStart, *s.batteryPercentEnd);
}

std::string networkPeakText(const PowerSessionSummary& s) {
    return "Peak " + rateText(s.peakBytesInPerSec) + " / " + rateText(s.peakBytesOutPerSec);
}

bool hasSparsePowerCoverage(const PowerSessionSummary& s) {
    const auto sparse = PowerSessionMetrics::sparsePowerCoverageNote;
    // Coverage counts as sparse when either note equals the metrics' sparse-coverage note exactly;
    // any other note text is not treated as sparse.
    return s.totalWattHoursNote == sparse || s.averageWattsNote == sparse;
}

std::string capitalizedWords(const std::string& text) {
    std::string out = text;
    bool wordStart = true;
    for (char& c : out) {
        // Only a space starts a new word; any other character, digits and punctuation included,
        // ends the word start, so "x-ray" becomes "X-ray" and "3d" stays "3d". Only ASCII letters
        // change case.
        if (c == ' ') {
            wordStart = true;
            continue;
        }
        if (c >= 'a' && c <= 'z' && wordStart) c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z' && !wordStart) c = static_cast<char>(c - 'A' + 'a');
        wordStart = false;
    }
    return out;
}

SessionReportModel sessionReportModel(const PowerSessionReport& report, bool useFahrenheit) {
    const auto& s = report.summary;
    const bool mixed = report.hasMixedPowerSources();
    const bool sparse = hasSparsePowerCoverage(s);
    // Samples, but not one power reading among them: the phases only say the
    // reading was missing, and name no source that was measured.
    const bool noPowerReadings = s.sampleCount > 0 && s.wattSampleCount == 0;
    SessionReportModel m;
    m.title = report.title;
    m.sourceText = capitalizedWords(report.source);
    // The checks run in this order, so a session with samples but no watt reading says "No power
    // readings" even when phases exist. With mixed sources the line counts the phases ("3 power
    // phases"). Otherwise it shows the single phase's label, and "No power samples" when there are
    // no phases at all.
    m.powerSourceLine = noPowerReadings          ? "No power readings"
                        : mixed                  ? std::to_string(report.phases.size()) + " power phases"
                        : !report.phases.empty() ? report.phases.front().sourceLabel
                                                 : "No power samples";
    m.showsPowerPhases = !noPowerReadings;
    m.story = PowerSessionStoryGenerator::story(report);
    // The flags show when any consistency check was recorded or measurement overhead was observed.
    m.showsAnalysisFlags = !s.telemetryConsistencyChecks.empty() || s.measurementOverhead.observed;

    // With mixed sources, a missing session-wide figure reads "Per phase" instead of "--",
    // pointing to the phase table. The literal is wrapped in std::string so that both returns
    // deduce the same type.
    const auto perPhase = [&](const std::optional<double>& value, const char* pattern) {
        if (value && std::isfinite(*value)) return format(pattern, *value);
        return std::string(mixed ? "Per phase" : "--");
    };
    // Sparse coverage takes precedence over mixed sources in both detail texts.
    const std::string powerDetail = sparse ? "Sparse samples" : mixed ? "Mixed sources" : "Session average";
    const std::string energyDetail = sparse ? "Sparse samples" : mixed ? "Mixed sources" : "Integrated Wh";
    const std::string average = perPhase(s.averageWatts, "%.1fW");
    // The battery change is divided by the duration in hours: -12 points over 7200 s give -12 / 2
    // = "-6.0%/h". The "+" flag signs a gain as "+3.0%/h". The figure needs both a recorded change
    // and a positive duration.
    const std::string rate = s.batteryPercentDelta && positiveDuration(s)
                                 ? format("%+.1f%%/h", static_cast<double>(*s.batteryPercentDelta) /
                                                           (s.durationSeconds / 3600))
                                 : "--";
    const std::string temperature = temperatureText(s.maxTemperature, useFahrenheit);
    const std::string battery = batteryRangeText(s);
    const std::string network = bytesText(s);
    // These nine tiles are listed in grid order. The Peak tile carries the minimum in its detail,
    // and the Thermal tile carries the highest thermal pressure as a plain integer.
    m.tiles = {
        {"Duration", formatDuration(s.durationSeconds), sampleIntervalDetail(s)},
        {"Battery", signedPercentText(s.batteryPercentDelta), battery},
        {"Rate", rate, "Percent per hour"},
        {"Average", average, powerDetail},
        {"Peak", figure(s.maxWatts, "%.1fW"), "Min " + figure(s.minWatts, "%.1fW")},
        {"Energy", perPhase(s.totalWattHours, "%.2fWh"), energyDetail},
        {"Thermal", temperature, "Pressure " + std::to_string(s.maxThermalPressure)},
        {"Fans", s.maxFanRPM ? std::to_string(*s.maxFanRPM) + " RPM" : "--", "Max RPM"},
        {"Network", network, networkPeakText(s)},
    };

    const auto& timeline = report.timeline;
    const auto watts = traceValues(timeline, &PowerSessionTimelinePoint::watts);
    const auto percents = traceValues(timeline, &PowerSessionTimelinePoint::batteryPercent);
    auto temperatures = traceValues(timeline, &PowerSessionTimelinePoint::maxTemperature);
    if (useFahrenheit)
        for (double& t : temperatures) t = toFahrenheit(t);
    const auto down = traceValues(timeline, &PowerSessionTimelinePoint::bytesInPerSec);
    const auto up = traceValues(timeline, &PowerSessionTimelinePoint::bytesOutPerSec);
    // Any status other than active counts as ended; this only decides whether an empty chart says
    // what it lacks.
    const bool ended = report.status != rawValue(PowerSessionStatus::active);
    // Each trace reuses its tile's formatted string as its header value. The network trace uses
    // named series instead of one line, and its empty text depends on the longer of the two
    // directions.
    m.traces = {
        {"Power", average, watts, {}, emptyTraceText(ended, watts.size(), "No power readings")},
        {"Battery", battery, percents, {}, emptyTraceText(ended, percents.size(), "No battery readings")},
        {"Temperature", temperature, temperatures, {},
         emptyTraceText(ended, temperatures.size(), "No temperature readings")},
        {"Network", network, {}, networkSeries(down, up),
         emptyTraceText(ended, std::max(down.size(), up.size()), "No network readings")},
    };

    // Without a power reading the phase list stays empty, even when the report has phases, so the
    // strip has nothing to draw.
    if (m.showsPowerPhases)
        for (const auto& phase : report.phases)
            m.phases.push_back({phase.index, colorForSource(phase.sourceKind, phase.acConnected), phase.sourceLabel,
                                formatDuration(phase.durationSeconds), figure(phase.averageWatts, "%.1fW"),
                                figure(phase.totalWattHours, "%.2fWh"), signedPercentText(phase.batteryPercentDelta)});

    m.networkNote = s.networkSummary.note;
    // Each table keeps the first entries in the report's order and stops at its cap: five network
    // apps, six process families and five actionable contributors. The size check runs before each
    // push.
    for (const auto& app : s.topNetworkApps) {
        if (m.networkApps.size() == 5) break;
        m.networkApps.push_back({app.id(), app.name, app.source,
                                 "\u2193" + formatBytes(app.totalBytesIn, ByteFormatStyle::binary) + " \u2191" +
                                     formatBytes(app.totalBytesOut, ByteFormatStyle::binary)});
    }
    for (const auto& family : s.processFamilies) {
        if (m.families.size() == 6) break;
        m.families.push_back({family.family, figure(family.score, "%.0f")});
    }
    for (const auto& c : report.actionableContributors) {
        if (m.contributors.size() == 5) break;
        m.contributors.push_back({c.id(), c.name, c.confidence, figure(c.score, "%.0f")});
    }
    // Every aggregate contributor is named, comma-separated, with no cap; the line stays absent
    // when there are none.
    if (!report.aggregateContributors.empty()) {
        std::string line = "Aggregate rows: ";
        for (std::size_t i = 0; i < report.aggregateContributors.size(); ++i)
            line += (i ? ", " : "") + report.aggregateContributors[i].name;
        m.aggregateLine = std::move(line);
    }
    // Either list alone counts as attribution, so a report with only aggregate rows still avoids
    // the "no attribution" text.
    m.hasAttribution = !report.actionableContributors.empty() || !report.aggregateContributors.empty();
    return m;
}

}  // namespace pylonix::history
