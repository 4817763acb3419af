#pragma once
// The report of one stored session as the History tab shows it: header
// lines, nine headline figures, four traces and the phase, network,
// process-family and contributor tables. Formatting only; every figure
// comes from the report.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Analysis/PowerSessionStory.h"
#include "UI/ViewModels/Tone.h"

namespace pylonix::history {

// "--", "35 C" or "95 F" (no degree sign).
std::string temperatureText(const std::optional<double>& celsius, bool useFahrenheit);
// "121 samples · ~2.0s/sample", or just "1 samples".
std::string sampleIntervalDetail(const PowerSessionSummary& summary);
// "80% to 68%", or "--".
std::string batteryRangeText(const PowerSessionSummary& summary);
// "Peak 1.5 MB/s / --".
std::string networkPeakText(const PowerSessionSummary& summary);
// The energy figures are withheld for large sampling gaps.
bool hasSparsePowerCoverage(const PowerSessionSummary& summary);

struct ReportTile {
    std::string label;
    std::string value;
    std::string detail;
    bool operator==(const ReportTile&) const = default;
};

struct ReportTraceSeries {
    std::string label;
    std::vector<double> values;
    Tone tone = Tone::accent;
    bool operator==(const ReportTraceSeries&) const = default;
};

struct ReportTrace {
    std::string title;
    std::string value;
    std::vector<double> values;             // one unnamed line
    std::vector<ReportTraceSeries> series;  // or several named ones
    // In place of a chart with too little to draw, once the session has
    // ended: "No power readings", "Only one reading". Empty while it records
    // (the chart's own waiting text) and when there is a chart.
    std::string emptyText;
    bool operator==(const ReportTrace&) const = default;
};

struct ReportPhaseRow {
    std::int64_t index = 0;
    Tone tone = Tone::secondary;
    std::string label;
    std::string duration;
    std::string average;  // "12.3W" or "--"
    std::string energy;   // "1.25Wh" or "--"
    std::string battery;  // "-7%" or "--"
    bool operator==(const ReportPhaseRow&) const = default;
};

struct ReportNetworkAppRow {
    std::string id;  // name "-" source
    std::string name;
    std::string source;
    std::string bytes;  // "↓1.0 MB ↑12 KB"
    bool operator==(const ReportNetworkAppRow&) const = default;
};

struct ReportFamilyRow {
    std::string family;
    std::string score;
    bool operator==(const ReportFamilyRow&) const = default;
};

struct ReportContributorRow {
    std::string id;
    std::string name;
    std::string confidence;
    std::string score;
    bool operator==(const ReportContributorRow&) const = default;
};

struct SessionReportModel {
    std::string title;
    std::string sourceText;       // "App", "Cli"; follows the start date and time
    // "3 power phases", the first phase's label, "No power samples", or
    // "No power readings" for samples without one.
    std::string powerSourceLine;
    PowerSessionStory story;
    // The phase strip shows the phases; without a power reading there are
    // none to show, and the strip stays empty.
    bool showsPowerPhases = true;
    bool showsAnalysisFlags = false;
    std::vector<ReportTile> tiles;    // nine, in grid order
    std::vector<ReportTrace> traces;  // four, in grid order
    std::vector<ReportPhaseRow> phases;
    std::string networkNote;
    std::vector<ReportNetworkAppRow> networkApps;  // at most five
    std::vector<ReportFamilyRow> families;         // at most six
    std::vector<ReportContributorRow> contributors;  // actionable, at most five
    std::optional<std::string> aggregateLine;        // "Aggregate rows: a, b"
    bool hasAttribution = false;  // else "No process attribution was captured for this session."
};

SessionReportModel sessionReportModel(const PowerSessionReport& report, bool useFahrenheit);

// "App", "Cli", "Some Words": each word's first letter upper case, the rest lower.
std::string capitalizedWords(const std::string& text);

}  // namespace pylonix::history
