/*
 * Tests sessionReportModel, which turns a PowerSessionReport and a Fahrenheit flag into display
 * text: nine tiles in a fixed order, four traces, phase rows, capped tables, a power source line
 * and a story. It also tests the standalone formatters temperatureText, networkPeakText and
 * capitalizedWords. Each test builds a report with only the fields it is about, leaving the rest
 * at their defaults. Tiles are looked up by label through `tile`, and traces by position: 0 power,
 * 1 battery, 2 temperature, 3 network.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "UI/ViewModels/SessionReportModel.h"

using namespace pylonix;
using namespace pylonix::history;

namespace session_report_model_tests {

// Searches linearly by label and returns a reference into m.tiles, so m must outlive the use.
// Throwing turns a missing tile into a failure that names the label.
const ReportTile& tile(const SessionReportModel& m, std::string_view label) {
    for (const auto& t : m.tiles)
        if (t.label == label) return t;
    throw std::runtime_error("no tile " + std::string(label));
}

// Sets only index, source kind and label. Every other digest field keeps its default, which is why
// the adapter row in PhaseRows reads "0s".
PowerSessionPhaseDigest phase(std::int64_t index, std::string kind, std::string label) {
    PowerSessionPhaseDigest p;
    p.index = index;
    p.sourceKind = std::move(kind);
    p.sourceLabel = std::move(label);
    return p;
}

TEST(SessionReport, TileOrderAndLabels) {
    const auto m = sessionReportModel(PowerSessionReport{}, false);
    std::vector<std::string> labels;
    for (const auto& t : m.tiles) labels.push_back(t.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Duration", "Battery", "Rate", "Average", "Peak", "Energy",
                                                "Thermal", "Fans", "Network"}));
    std::vector<std::string> traces;
    for (const auto& t : m.traces) traces.push_back(t.title);
    EXPECT_EQ(traces, (std::vector<std::string>{"Power", "Battery", "Temperature", "Network"}));

    // An empty session: every absent figure reads "--".
    EXPECT_EQ(tile(m, "Duration"), (ReportTile{"Duration", "0s", "0 samples"}));
    EXPECT_EQ(tile(m, "Battery"), (ReportTile{"Battery", "--", "--"}));
    EXPECT_EQ(tile(m, "Rate"), (ReportTile{"Rate", "--", "Percent per hour"}));
    EXPECT_EQ(tile(m, "Average"), (ReportTile{"Average", "--", "Session average"}));
    EXPECT_EQ(tile(m, "Peak"), (ReportTile{"Peak", "--", "Min --"}));
    EXPECT_EQ(tile(m, "Energy"), (ReportTile{"Energy", "--", "Integrated Wh"}));
    EXPECT_EQ(tile(m, "Thermal"), (ReportTile{"Thermal", "--", "Pressure 0"}));
    EXPECT_EQ(tile(m, "Fans"), (ReportTile{"Fans", "--", "Max RPM"}));
    EXPECT_EQ(tile(m, "Network"), (ReportTile{"Network", "0 B / 0 B", "Peak -- / --"}));
    EXPECT_EQ(m.powerSourceLine, "No power samples");
    EXPECT_TRUE(m.phases.empty());
    EXPECT_FALSE(m.hasAttribution);
    EXPECT_FALSE(m.showsAnalysisFlags);
}

TEST(SessionReport, DurationDetailBatteryAndRate) {
    struct Case {
        double duration;
        std::int64_t samples;
        std::optional<std::int64_t> start, end, delta;
        const char* detail;
        const char* battery;
        const char* range;
        const char* rate;
    };
    const double nan = std::nan("");
    // The expected spacing is duration over samples minus one: 240/120 = 2.0, 7200/1 = 7200.0,
    // 1800/9 = 200.0. It is omitted when the duration is 0 or NaN. The rate is the delta per hour:
    // -12 over 2 h gives -6.0%/h, and +5 over 0.5 h gives +10.0%/h. A zero or NaN duration gives
    // "--". The range needs both a start and an end.
    for (const auto& c : std::vector<Case>{
             {0, 1, std::nullopt, std::nullopt, std::nullopt, "1 samples", "--", "--", "--"},
             {240, 121, std::nullopt, std::nullopt, std::nullopt, "121 samples \u00B7 ~2.0s/sample", "--", "--", "--"},
             {7200, 2, 80, 68, -12, "2 samples \u00B7 ~7200.0s/sample", "-12%", "80% to 68%", "-6.0%/h"},
             {1800, 10, 50, 55, 5, "10 samples \u00B7 ~200.0s/sample", "+5%", "50% to 55%", "+10.0%/h"},
             {0, 3, 50, 50, 0, "3 samples", "+0%", "50% to 50%", "--"},
             {nan, 3, 50, std::nullopt, -3, "3 samples", "-3%", "--", "--"},
         }) {
        PowerSessionReport r;
        r.summary.durationSeconds = c.duration;
        r.summary.sampleCount = c.samples;
        r.summary.batteryPercentStart = c.start;
        r.summary.batteryPercentEnd = c.end;
        r.summary.batteryPercentDelta = c.delta;
        const auto m = sessionReportModel(r, false);
        EXPECT_EQ(tile(m, "Duration").detail, c.detail);
        EXPECT_EQ(tile(m, "Battery").value, c.battery);
        EXPECT_EQ(tile(m, "Battery").detail, c.range);
        EXPECT_EQ(tile(m, "Rate").value, c.rate) << c.detail;
        // The battery trace's headline value is the same range text as the Battery tile's detail.
        EXPECT_EQ(m.traces[1].value, c.range);
    }
}

TEST(SessionReport, MixedSourcesAndSparseCoverage) {
    PowerSessionReport r;
    // Two different source kinds across three phases count as mixed, even though one kind repeats.
    // The source line counts all three phases.
    r.phases = {phase(0, "batteryDischarge", "Battery draw"), phase(1, "batteryChargeInput", "Charge input"),
                phase(2, "batteryDischarge", "Battery draw")};
    r.summary.minWatts = 3.04;
    r.summary.maxWatts = 40.06;
    auto m = sessionReportModel(r, false);
    EXPECT_EQ(tile(m, "Average"), (ReportTile{"Average", "Per phase", "Mixed sources"}));
    EXPECT_EQ(tile(m, "Energy"), (ReportTile{"Energy", "Per phase", "Mixed sources"}));
    // Peak is still shown with mixed sources, rounded to one decimal: 40.06 reads "40.1W" and 3.04
    // reads "Min 3.0W".
    EXPECT_EQ(tile(m, "Peak"), (ReportTile{"Peak", "40.1W", "Min 3.0W"}));
    EXPECT_EQ(m.powerSourceLine, "3 power phases");
    EXPECT_EQ(m.traces[0].value, "Per phase");

    // Large gaps win over the source mix, whichever note carries them.
    for (const bool onEnergy : {true, false}) {
        // Each pass copies the mixed report and sets just one note, showing that either note alone
        // turns both details to "Sparse samples".
        auto sparse = r;
        (onEnergy ? sparse.summary.totalWattHoursNote : sparse.summary.averageWattsNote) =
            std::string(PowerSessionMetrics::sparsePowerCoverageNote);
        EXPECT_TRUE(hasSparsePowerCoverage(sparse.summary));
        m = sessionReportModel(sparse, false);
        EXPECT_EQ(tile(m, "Average").detail, "Sparse samples");
        EXPECT_EQ(tile(m, "Energy").detail, "Sparse samples");
    }

    // One source: the first phase names it; figures shown as stored.
    PowerSessionReport single;
    single.phases = {phase(0, "batteryDischarge", "Battery draw")};
    single.summary.averageWatts = 12.345;
    single.summary.totalWattHours = 1.2345;
    m = sessionReportModel(single, false);
    EXPECT_EQ(m.powerSourceLine, "Battery draw");
    EXPECT_EQ(tile(m, "Average"), (ReportTile{"Average", "12.3W", "Session average"}));
    // Energy is shown to two decimals (1.2345 reads "1.23Wh"), while power uses one.
    EXPECT_EQ(tile(m, "Energy"), (ReportTile{"Energy", "1.23Wh", "Integrated Wh"}));
}

// A stored session without one power reading (recorded on a machine with
// none) says so, and names no power source: its only phase says the reading
// was missing, so no phase is listed or drawn, and the story tells only that.
TEST(SessionReport, ASessionWithoutPowerReadingsSaysSo) {
    PowerSessionReport r;
    r.status = "completed";
    r.summary.durationSeconds = 62;
    r.summary.sampleCount = 31;
    auto missing = phase(0, "unavailable", "Unavailable");
    missing.durationSeconds = 62;
    missing.sampleCount = 31;
    missing.durationFraction = 1;
    r.phases = {missing};
    // The only phase has the kind "unavailable", so the source line reports no readings and no
    // phase row is built, even though the phase spans all 62 s and 31 samples.
    auto m = sessionReportModel(r, false);
    EXPECT_EQ(m.powerSourceLine, "No power readings");
    EXPECT_TRUE(m.phases.empty());
    EXPECT_FALSE(m.showsPowerPhases);
    // 62 s is shortened to "1m" in the headline.
    EXPECT_EQ(m.story.headline, "1m: no power readings");
    EXPECT_TRUE(m.story.episodes.empty());
    EXPECT_EQ(tile(m, "Average"), (ReportTile{"Average", "--", "Session average"}));

    // One reading is enough for the phases and the story to be told.
    r.summary.wattSampleCount = 1;
    r.summary.averageWatts = 8;
    r.phases[0] = phase(0, "batteryDischarge", "Battery draw");
    r.phases[0].wattSampleCount = 1;
    m = sessionReportModel(r, false);
    EXPECT_EQ(m.powerSourceLine, "Battery draw");
    EXPECT_EQ(m.phases.size(), 1u);
    EXPECT_TRUE(m.showsPowerPhases);
    // The phase label appears lowercased in the headline, followed by the average with no
    // decimals.
    EXPECT_EQ(m.story.headline, "1m: battery draw \u00B7 8W avg");
    EXPECT_EQ(m.story.episodes.size(), 1u);
}

// A trace with too little to draw: while its session records, the chart's
// own waiting text; once the session has ended, what is missing.
TEST(SessionReport, TracesWithTooLittleToDraw) {
    struct Case {
        const char* status;
        int points;
        std::vector<std::string> texts;  // Power, Battery, Temperature, Network
    };
    // Once a session has ended (completed or interrupted), a trace with no points names what is
    // missing, and one with a single point says so. Two points are drawn with no text. An active
    // session always gets "", leaving the chart's own waiting text.
    const std::vector<std::string> waiting(4, "");
    for (const auto& c : std::vector<Case>{
             {"completed", 0,
              {"No power readings", "No battery readings", "No temperature readings", "No network readings"}},
             {"interrupted", 0,
              {"No power readings", "No battery readings", "No temperature readings", "No network readings"}},
             {"completed", 1, std::vector<std::string>(4, "Only one reading")},
             {"completed", 2, waiting},  // drawn: nothing to say
             {"active", 0, waiting},
             {"active", 1, waiting},
         }) {
        PowerSessionReport r;
        r.status = c.status;
        for (int i = 0; i < c.points; ++i) {
            PowerSessionTimelinePoint p;
            p.watts = 5;
            p.batteryPercent = 80;
            p.maxTemperature = 50;
            p.bytesInPerSec = 100;
            p.bytesOutPerSec = 10;
            r.timeline.push_back(p);
        }
        std::vector<std::string> texts;
        for (const auto& trace : sessionReportModel(r, false).traces) texts.push_back(trace.emptyText);
        EXPECT_EQ(texts, c.texts) << c.status << " with " << c.points << " points";
    }
}

TEST(SessionReport, TemperatureInCelsiusOrFahrenheit) {
    EXPECT_EQ(temperatureText(std::nullopt, false), "--");
    EXPECT_EQ(temperatureText(35, false), "35 C");
    // 35 C converts as 35 × 9/5 + 32 = 95 F. NaN and infinity read "--", as absent does.
    EXPECT_EQ(temperatureText(35, true), "95 F");
    EXPECT_EQ(temperatureText(std::nan(""), true), "--");
    EXPECT_EQ(temperatureText(std::numeric_limits<double>::infinity(), false), "--");

    PowerSessionReport r;
    r.summary.maxTemperature = 35;
    r.summary.maxThermalPressure = 2;
    for (const double t : {20.0, 35.0}) {
        PowerSessionTimelinePoint p;
        p.maxTemperature = t;
        r.timeline.push_back(p);
    }
    r.timeline.push_back({});  // a point without a temperature is skipped
    const auto m = sessionReportModel(r, true);
    // The tile and the trace headline use the summary's maximum, while the trace values come from
    // the timeline, converted per point: 20 → 68 and 35 → 95.
    EXPECT_EQ(tile(m, "Thermal"), (ReportTile{"Thermal", "95 F", "Pressure 2"}));
    EXPECT_EQ(m.traces[2].value, "95 F");
    EXPECT_EQ(m.traces[2].values, (std::vector<double>{68, 95}));
    EXPECT_EQ(sessionReportModel(r, false).traces[2].values, (std::vector<double>{20, 35}));
}

TEST(SessionReport, TracesSkipAbsentAndNonFiniteValues) {
    PowerSessionReport r;
    const double nan = std::nan("");
    struct Point {
        std::optional<double> watts;
        std::optional<std::int64_t> battery;
    };
    // Points 2 and 3 carry an absent and a NaN watt figure, and point 3 has no battery. So power
    // keeps 5 and 7, and battery keeps 80, 79 and 78.
    for (const auto& [w, b] : std::vector<Point>{{5, 80}, {std::nullopt, 79}, {nan, std::nullopt}, {7, 78}}) {
        PowerSessionTimelinePoint p;
        p.watts = w;
        p.batteryPercent = b;
        r.timeline.push_back(p);
    }
    const auto m = sessionReportModel(r, false);
    EXPECT_EQ(m.traces[0].values, (std::vector<double>{5, 7}));
    EXPECT_EQ(m.traces[1].values, (std::vector<double>{80, 79, 78}));
    // The power trace draws from values; only the network trace fills series.
    EXPECT_TRUE(m.traces[0].series.empty());
}

TEST(SessionReport, NetworkSeriesNeedTwoValuesInOneDirection) {
    struct Case {
        const char* name;
        std::vector<std::optional<double>> in, out;
        std::size_t series;
    };
    // Both Down and Up series are built once either direction has two values. A single point in
    // each direction builds neither.
    for (const auto& c : std::vector<Case>{
             {"all absent", {std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}, 0},
             {"one point each way", {1.0, std::nullopt}, {std::nullopt, 2.0}, 0},
             {"two down, none up", {1.0, 2.0}, {std::nullopt, std::nullopt}, 2},
             {"two up, one down", {std::nullopt, 4.0}, {1.0, 2.0}, 2},
         }) {
        PowerSessionReport r;
        for (std::size_t i = 0; i < c.in.size(); ++i) {
            PowerSessionTimelinePoint p;
            p.bytesInPerSec = c.in[i];
            p.bytesOutPerSec = c.out[i];
            r.timeline.push_back(p);
        }
        const auto model = sessionReportModel(r, false);
        const auto& trace = model.traces[3];
        EXPECT_TRUE(trace.values.empty()) << c.name;
        ASSERT_EQ(trace.series.size(), c.series) << c.name;
        if (c.series) {
            EXPECT_EQ(trace.series[0].label, "Down");
            EXPECT_EQ(trace.series[0].tone, Tone::green);
            EXPECT_EQ(trace.series[1].label, "Up");
            EXPECT_EQ(trace.series[1].tone, Tone::blue);
        }
    }
}

TEST(SessionReport, NetworkFigures) {
    PowerSessionSummary s;
    // 1536 B reads "1.5 KB" and 3 × 1048576 B reads "3.0 MB", so the units step by 1024.
    s.totalBytesIn = 1536;
    s.totalBytesOut = 3 * 1048576;
    s.peakBytesInPerSec = 2048;
    EXPECT_EQ(networkPeakText(s), "Peak 2.0 KB/s / --");
    // An absent or NaN outbound peak both read "--", while the inbound 2048 B/s reads "2.0 KB/s".
    s.peakBytesOutPerSec = std::nan("");
    EXPECT_EQ(networkPeakText(s), "Peak 2.0 KB/s / --");
    PowerSessionReport r;
    r.summary = s;
    const auto m = sessionReportModel(r, false);
    EXPECT_EQ(tile(m, "Network").value, "1.5 KB / 3.0 MB");
    EXPECT_EQ(m.traces[3].value, "1.5 KB / 3.0 MB");
}

TEST(SessionReport, PhaseRows) {
    PowerSessionReport r;
    auto draw = phase(4, "batteryDischarge", "Battery draw");
    draw.durationSeconds = 303;
    draw.averageWatts = 12.34;
    draw.totalWattHours = 1.005;
    draw.batteryPercentDelta = -7;
    auto other = phase(5, "adapter", "Adapter");
    other.acConnected = true;
    other.averageWatts = std::nan("");
    // The battery-draw phase is expected in orange and the adapter phase in mint. The adapter's
    // NaN average and unset energy and battery change all read "--".
    r.phases = {draw, other};
    const auto m = sessionReportModel(r, false);
    ASSERT_EQ(m.phases.size(), 2u);
    EXPECT_EQ(m.phases[0], (ReportPhaseRow{4, Tone::orange, "Battery draw", "5m 3s", "12.3W", "1.00Wh", "-7%"}));
    EXPECT_EQ(m.phases[1], (ReportPhaseRow{5, Tone::mint, "Adapter", "0s", "--", "--", "--"}));
}

TEST(SessionReport, TablesAreCapped) {
    PowerSessionReport r;
    for (int i = 0; i < 8; ++i) {
        // Eight rows go into each table; the model is expected to keep five network apps, six
        // families and five contributors.
        r.summary.topNetworkApps.push_back({"app" + std::to_string(i), "nettop", 1024, 0, 0, 0, 1});
        r.summary.processFamilies.push_back({"family" + std::to_string(i), 10.4 + i, 1, "estimated", ""});
        r.actionableContributors.push_back({"proc" + std::to_string(i), "proc_pid_rusage", 99.6, "estimated", false});
    }
    r.summary.processFamilies[1].score = std::nan("");
    r.summary.networkSummary.note = "Observed counters.";
    const auto m = sessionReportModel(r, false);
    ASSERT_EQ(m.networkApps.size(), 5u);
    // The row id joins name and source with "-", and the traffic reads "↓in ↑out", where 1024 B is
    // "1.0 KB".
    EXPECT_EQ(m.networkApps[0], (ReportNetworkAppRow{"app0-nettop", "app0", "nettop", "\u21931.0 KB \u21910 B"}));
    EXPECT_EQ(m.networkNote, "Observed counters.");
    ASSERT_EQ(m.families.size(), 6u);
    // Family scores are rounded to whole numbers (10.4 → "10"), with NaN reading "--". Contributor
    // 99.6 likewise reads "100".
    EXPECT_EQ(m.families[0], (ReportFamilyRow{"family0", "10"}));
    EXPECT_EQ(m.families[1].score, "--");
    EXPECT_EQ(m.families[5].family, "family5");
    ASSERT_EQ(m.contributors.size(), 5u);
    EXPECT_EQ(m.contributors[0], (ReportContributorRow{"proc0-proc_pid_rusage", "proc0", "estimated", "100"}));
    EXPECT_FALSE(m.aggregateLine);
    EXPECT_TRUE(m.hasAttribution);
}

TEST(SessionReport, ContributorsAggregateOnlyOrNone) {
    PowerSessionReport r;
    r.aggregateContributors = {{"ALL_TASKS", "powermetrics", 50, "derived", true},
                               {"DEAD_TASKS", "powermetrics", 5, "derived", true}};
    // Aggregate rows are kept out of the contributor table, and their names are joined with ", "
    // in one line. They still count as attribution.
    auto m = sessionReportModel(r, false);
    EXPECT_TRUE(m.contributors.empty());
    EXPECT_EQ(m.aggregateLine, "Aggregate rows: ALL_TASKS, DEAD_TASKS");
    EXPECT_TRUE(m.hasAttribution);
}

TEST(SessionReport, HeaderAndFlags) {
    EXPECT_EQ(capitalizedWords("app"), "App");
    EXPECT_EQ(capitalizedWords("cli"), "Cli");
    // Each word is lowercased and its first letter capitalized; an empty string stays empty.
    EXPECT_EQ(capitalizedWords("mIXED case words"), "Mixed Case Words");
    EXPECT_EQ(capitalizedWords(""), "");

    PowerSessionReport r;
    r.title = "Evening";
    r.source = "cli";
    EXPECT_EQ(sessionReportModel(r, false).sourceText, "Cli");
    r.summary.measurementOverhead.observed = true;
    // Either an observed measurement overhead or at least one telemetry consistency check is
    // enough to show the analysis flags.
    EXPECT_TRUE(sessionReportModel(r, false).showsAnalysisFlags);
    r.summary.measurementOverhead.observed = false;
    r.summary.telemetryConsistencyChecks.push_back({});
    EXPECT_TRUE(sessionReportModel(r, false).showsAnalysisFlags);
}

}  // namespace
