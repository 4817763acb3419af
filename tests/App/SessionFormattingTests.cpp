// The session command's texts and JSON objects, built from records.
#include <cmath>
#include <fstream>
#include <sstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CLI/Commands/SessionCommand.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "support/SessionFixtures.h"

namespace pylonix {
namespace {

using Json = nlohmann::json;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Parses an ISO 8601 literal and takes the Date out of the returned optional without a check, so
// every literal given here is a full UTC time ending in Z that must parse.
Date at(const char* iso) { return *parseIso8601(iso); }

// Takes the summary by value and returns the copy with powerSegments resized to `count` default
// rows; only the number of segments matters to the one-line summary, so the rows stay empty.
PowerSessionSummary withSegments(PowerSessionSummary summary, int count) {
    summary.powerSegments.resize(static_cast<std::size_t>(count));
    return summary;
}

// Each case pairs a summary with the exact line formatSummary must give: duration in whole
// seconds, average watts to one decimal (12.44 gives 12.4W), watt-hours to three (12.345Wh),
// battery delta as a whole percent with a minus sign on a loss and no plus sign on a gain (5%),
// then the sample count; a missing value reads "unavailable".
TEST(SessionFormatting, OneLineSummary) {
    const std::string sparse(PowerSessionMetrics::sparsePowerCoverageNote);
    const std::string mixed(PowerSessionMetrics::mixedPowerSourcesNote);
    PowerSessionSummary full;
    full.durationSeconds = 3600;
    full.averageWatts = 12.44;
    full.totalWattHours = 12.345;
    full.batteryPercentDelta = -8;
    full.sampleCount = 1800;
    PowerSessionSummary gained = full;
    gained.batteryPercentDelta = 5;
    PowerSessionSummary gaps;
    // Both notes set to the sparse-coverage note turn "avg unavailable" and "Wh unavailable" into
    // "sparse avg" and "sparse Wh".
    gaps.averageWattsNote = gaps.totalWattHoursNote = sparse;
    gaps = withSegments(gaps, 3);  // the gap note wins over the segments
    PowerSessionSummary mixedSources;
    // The mixed-sources note gives "segmented avg" and "segmented Wh" instead.
    mixedSources.averageWattsNote = mixedSources.totalWattHoursNote = mixed;
    mixedSources = withSegments(mixedSources, 2);
    // A single segment with no note changes nothing: the line reads as for an empty summary.
    PowerSessionSummary oneSegment = withSegments(PowerSessionSummary::empty(), 1);
    // Builds a summary that carries only a duration, to check how seconds are rounded: 59.5 gives
    // 60s, 0.4 gives 0s, NaN gives 0s, and 1e300 is held at 9200000000000000000s, just below the
    // largest signed 64-bit value.
    auto lasting = [](double seconds) {
        PowerSessionSummary s;
        s.durationSeconds = seconds;
        return s;
    };

    const std::vector<std::pair<PowerSessionSummary, std::string>> cases{
        {PowerSessionSummary::empty(), "0s, avg unavailable, Wh unavailable, battery delta unavailable, 0 samples"},
        {full, "3600s, 12.4W avg, 12.345Wh, -8% battery, 1800 samples"},
        {gained, "3600s, 12.4W avg, 12.345Wh, 5% battery, 1800 samples"},
        {gaps, "0s, sparse avg, sparse Wh, battery delta unavailable, 0 samples"},
        {mixedSources, "0s, segmented avg, segmented Wh, battery delta unavailable, 0 samples"},
        {oneSegment, "0s, avg unavailable, Wh unavailable, battery delta unavailable, 0 samples"},
        {lasting(59.5), "60s, avg unavailable, Wh unavailable, battery delta unavailable, 0 samples"},
        {lasting(0.4), "0s, avg unavailable, Wh unavailable, battery delta unavailable, 0 samples"},
        {lasting(kNaN), "0s, avg unavailable, Wh unavailable, battery delta unavailable, 0 samples"},
        {lasting(1e300), "9200000000000000000s, avg unavailable, Wh unavailable, battery delta unavailable, 0 samples"},
    };
    for (const auto& [summary, text] : cases) EXPECT_EQ(SessionCommand::formatSummary(summary), text);
}

TEST(SessionFormatting, SamplingConfidenceLine) {
    PowerSessionSamplingConfidence full;
    full.wallClockDurationSeconds = 3600.4;
    full.activeSampledDurationSeconds = 3500.6;
    full.sampleCount = 1800;
    full.medianIntervalSeconds = 2.04;
    full.gapsOver60Seconds = 2;
    full.totalGapSeconds = 300.2;
    full.flags = {"long-gaps", "low-sample-window"};
    EXPECT_EQ(SessionCommand::formatSamplingConfidence(PowerSessionSamplingConfidence::empty()),
              "Sampling: wall 0s · active 0s · 0 samples");
    EXPECT_EQ(SessionCommand::formatSamplingConfidence(full),
              "Sampling: wall 3600s · active 3501s · 1800 samples · median 2.0s · 2 gaps >60s (300s) · "
              "flags long-gaps,low-sample-window");
}

// Net change always carries a sign, so zero prints as "+0%" while -5 stays "-5%"; usable capacity
// (52.34 gives 52.3Wh) and reported health appear only when set, which is why the drained record's
// line stops after the net figure.
TEST(SessionFormatting, BatteryAndChargeLines) {
    PowerSessionBatteryCycleInsights drained;
    drained.totalPercentDischarged = 6;
    drained.totalPercentGained = 1;
    drained.netPercent = -5;
    PowerSessionBatteryCycleInsights level = drained;
    level.netPercent = 0;
    level.estimatedUsableFullBatteryWattHours = 52.34;
    level.reportedHealthPercent = 94;
    EXPECT_EQ(SessionCommand::formatBatteryInsights(drained), "Battery cycle: 6% discharged · 1% gained · net -5%");
    EXPECT_EQ(SessionCommand::formatBatteryInsights(level),
              "Battery cycle: 6% discharged · 1% gained · net +0% · usable 52.3Wh · reported health 94%");

    // A run with only its end percent prints "unknown %, input unavailable" in place of a range
    // and its input watts.
    PowerSessionChargeRun unknown;
    unknown.batteryPercentEnd = 40;  // one end alone is not a range
    PowerSessionChargeRun known;
    known.batteryPercentStart = 20;
    known.batteryPercentEnd = 80;
    known.averageChargeInputWatts = 45.04;
    PowerSessionChargeBehavior behavior;
    behavior.chargeRuns = {known};
    // One known run: start and end percent joined by an arrow, then its average input to one
    // decimal (45.04 gives 45.0W).
    EXPECT_EQ(SessionCommand::formatChargeBehavior(behavior), "Charge behavior: 20%→80%, 45.0W avg input");
    // Runs are joined by "; " in their stored order, and the taper milestones follow after " ·
    // taper ", each as percent and watts to one decimal (30.55 gives 30.6W) or "--" when it has no
    // watts; the milestone times are not shown.
    behavior.chargeRuns = {unknown, known};
    behavior.taperMilestones = {{80, at("2026-12-14T10:00:00Z"), 30.55}, {90, at("2026-12-14T10:30:00Z"), {}}};
    EXPECT_EQ(SessionCommand::formatChargeBehavior(behavior),
              "Charge behavior: unknown %, input unavailable; 20%→80%, 45.0W avg input · taper 80% 30.6W, 90% --");
}

// Each digest maps to one line: the peak rounded to whole degrees (85.4 gives 85, 100.6 gives 101)
// or "--" when unset, the verdict's display name (a default digest reads Cool), minutes above 80
// °C from seconds (180 gives 3 min, 600 gives 10 min), left out for a digest that does not set it,
// and the pressure level only when pressure was triggered.
TEST(SessionFormatting, ThermalLines) {
    using V = PowerSessionThermalDigest::Verdict;
    PowerSessionThermalDigest warm;
    warm.peakTemperatureCelsius = 85.4;
    warm.verdict = V::warm;
    warm.timeAbove80C = 180;
    PowerSessionThermalDigest throttled;
    throttled.peakTemperatureCelsius = 100.6;
    throttled.verdict = V::throttled;
    throttled.timeAbove80C = 600;
    throttled.maxThermalPressure = 3;
    throttled.thermalPressureWasTriggered = true;
    PowerSessionThermalDigest controlled;
    controlled.verdict = V::hotControlled;
    controlled.maxThermalPressure = 2;  // not triggered: not shown
    const std::vector<std::pair<PowerSessionThermalDigest, std::string>> digests{
        {{}, "Thermal: peak --, Cool"},
        {warm, "Thermal: peak 85°C, Warm · 3 min >80°C"},
        {throttled, "Thermal: peak 101°C, Throttling · 10 min >80°C · pressure level 3"},
        {controlled, "Thermal: peak --, Hot (controlled)"},
    };
    for (const auto& [digest, text] : digests) EXPECT_EQ(SessionCommand::formatThermalDigest(digest), text);

    // Thermal detail rounds the median 55.4 to 55 and the p95 70.6 to 71 and writes each unset
    // reading as "--"; the empty summary's verdict reads "cool".
    PowerSessionThermalSummary detail;
    detail.medianMaxSensorTemperatureCelsius = 55.4;
    detail.p95MaxSensorTemperatureCelsius = 70.6;
    detail.maxFanRPM = 3000;
    // The verdict text is copied into the line, but its escape byte becomes a space, so only the
    // visible "[2J" is left.
    detail.verdict = "warm-not-constrained\x1b[2J";
    EXPECT_EQ(SessionCommand::formatThermalSummary(PowerSessionThermalSummary::empty()),
              "Thermal detail: median -- · p95 -- · fan -- · cool");
    EXPECT_EQ(SessionCommand::formatThermalSummary(detail),
              "Thermal detail: 55°C median · 71°C p95 · 3000 RPM max fan · warm-not-constrained [2J");
}

// Rows are indented two spaces, the time range is padded to a fixed column, the phase is cut to 28
// characters ("far too" becomes "far to") and followed by two spaces, and each highlight gets its
// own line indented four spaces; the last line has no trailing newline.
TEST(SessionFormatting, StoryColumnsLineUp) {
    PowerSessionStory story;
    story.headline = "8m 2-phase session: peak 40W";
    story.episodes = {
        {"08:00 – 08:01", "Battery draw", "Moderate workload (12W avg)", {"Peak ~40W"}},
        {"08:01 – 08:08", "A phase label that is far too long to fit", "Charged 19%", {}},
    };
    EXPECT_EQ(SessionCommand::formatStory(story),
              "Story: 8m 2-phase session: peak 40W\n"
              "  08:00 – 08:01           Battery draw                  Moderate workload (12W avg)\n"
              "    Peak ~40W\n"
              "  08:01 – 08:08           A phase label that is far to  Charged 19%");
    // A name from outside cannot move the cursor or reorder the line.
    story.episodes = {{"\x1b[H08:00", "Battery\u202E draw", "ok\r", {"\x07x"}}};
    // Each control character shows as a space while the direction override is dropped: the escape
    // byte leaves " [H08:00", the override vanishes from "Battery draw", the carriage return
    // leaves a space after "ok", and the bell before "x" adds a space to the four-space highlight
    // indent.
    EXPECT_EQ(SessionCommand::formatStory(story),
              "Story: 8m 2-phase session: peak 40W\n"
              "   [H08:00                Battery draw                  ok \n"
              "     x");
}

// Builds a session with a fixed id, title, start and 0.5 s sample interval; status and source go
// in as raw stored strings so a test can feed values the command does not know, and an empty
// endedAt gives a session with no end.
PowerSession sessionWith(std::optional<std::string> status, std::optional<std::string> source,
                         std::optional<Date> endedAt) {
    PowerSession session;
    session.id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    session.title = "Bench";
    session.startedAt = at("2026-12-14T18:20:31Z");
    session.endedAt = endedAt;
    session.statusRaw = std::move(status);
    session.sourceRaw = std::move(source);
    session.sampleInterval = 0.5;
    return session;
}

// The lowercase id comes back in uppercase, dates are written in UTC with a Z, endedAt is left out
// rather than written as null while the session has no end, and the summary nests as an object
// even when empty.
TEST(SessionJson, SessionObject) {
    const Json active = SessionCommand::sessionDictionary(sessionWith("active", "cli", {}), PowerSessionSummary::empty());
    EXPECT_EQ(active["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(active["status"], "active");
    EXPECT_EQ(active["source"], "cli");
    EXPECT_EQ(active["startedAt"], "2026-12-14T18:20:31Z");
    EXPECT_EQ(active["sampleInterval"], 0.5);
    EXPECT_FALSE(active.contains("endedAt"));
    EXPECT_TRUE(active["summary"].is_object());

    // Unknown stored texts read as active and app.
    const Json odd = SessionCommand::sessionDictionary(
        sessionWith("paused", "widget", at("2026-12-14T19:00:00Z")), PowerSessionSummary::empty());
    EXPECT_EQ(odd["status"], "active");
    EXPECT_EQ(odd["source"], "app");
    EXPECT_EQ(odd["endedAt"], "2026-12-14T19:00:00Z");
}

// An empty summary still writes each list as an empty array and each nested record as an object,
// while optional single values and the absent battery insights are left out rather than written as
// null. The channel notes come from the analysis's own list, so their count does not depend on any
// samples.
TEST(SessionJson, EmptySummaryKeepsItsListsAndObjects) {
    const Json d = SessionCommand::summaryDictionary(PowerSessionSummary::empty());
    for (const char* key : {"telemetryChannelNotes", "processFamilies", "telemetryConsistencyChecks", "topNetworkApps",
                            "powerSegments", "topContributors"})
        EXPECT_TRUE(d[key].is_array()) << key;
    for (const char* key :
         {"samplingConfidence", "chargeBehavior", "measurementOverhead", "networkSummary", "thermalSummary"})
        EXPECT_TRUE(d[key].is_object()) << key;
    for (const char* key : {"batteryInsights", "averageWatts", "totalWattHours", "maxFanRPM", "effectiveSampleInterval"})
        EXPECT_FALSE(d.contains(key)) << key;
    EXPECT_EQ(d["telemetryChannelNotes"].size(), PowerSessionAnalysis::telemetryChannelNotes().size());
    EXPECT_EQ(d["sampleCount"], 0);
    EXPECT_EQ(d["samplingConfidence"]["denseWindows"], Json::array());
    EXPECT_FALSE(d["samplingConfidence"].contains("medianIntervalSeconds"));
}

// The effective interval is the duration divided by the steps between samples: 3 samples over 10 s
// give 10 / 2 = 5.0, and 2 samples over 0.5 s give 0.5. One sample, a zero duration or a NaN
// duration leave the key out.
TEST(SessionJson, EffectiveSampleInterval) {
    struct Case {
        std::int64_t samples;
        double duration;
        std::optional<double> effective;
    };
    for (const auto& c : std::vector<Case>{{3, 10, 5.0}, {1, 10, {}}, {3, 0, {}}, {3, kNaN, {}}, {2, 0.5, 0.5}}) {
        PowerSessionSummary summary;
        summary.sampleCount = c.samples;
        summary.durationSeconds = c.duration;
        const Json d = SessionCommand::summaryDictionary(summary);
        if (c.effective)
            EXPECT_EQ(d["effectiveSampleInterval"], *c.effective);
        else
            EXPECT_FALSE(d.contains("effectiveSampleInterval"));
    }
}

// One row of each kind with only a few values set, to check that unset optional values are omitted
// rather than written as false, zero or null.
TEST(SessionJson, RowsLeaveAbsentValuesOut) {
    PowerSessionSummary summary;
    PowerSessionPowerSegment segment;
    segment.sourceKind = "batteryDischarge";
    segment.averageWatts = 11.25;
    summary.powerSegments = {segment};
    summary.chargeBehavior.taperMilestones = {{80, at("2026-12-14T10:00:00Z"), {}}};
    // The largest unsigned 64-bit value, which neither a signed 64-bit integer nor a double can
    // hold exactly.
    summary.totalBytesIn = 18'446'744'073'709'551'615u;
    // An app row whose byte count, 9.3e18, lies above the largest signed 64-bit value; the same
    // row goes into both the top-apps list and the network summary's movers, and both must be
    // written alike.
    PowerSessionNetworkAppUsage app{"firefox", "nettop", 9'300'000'000'000'000'000u, 1, 2.5, 0, 3};
    summary.topNetworkApps = {app};
    summary.networkSummary.topMovers = {app};
    PowerSessionBatteryCycleInsights insights;
    insights.confidence = "low";
    summary.batteryInsights = insights;

    const Json d = SessionCommand::summaryDictionary(summary);
    const Json& row = d["powerSegments"][0];
    EXPECT_FALSE(row.contains("acConnected"));  // not written as false
    EXPECT_EQ(row["averageWatts"], 11.25);
    EXPECT_FALSE(row.contains("minWatts"));
    // A milestone without watts keeps only its percent and timestamp.
    EXPECT_EQ(d["chargeBehavior"]["taperMilestones"][0],
              (Json{{"percent", 80}, {"timestamp", "2026-12-14T10:00:00Z"}}));
    EXPECT_EQ(d["topNetworkApps"], d["networkSummary"]["topMovers"]);
    // Insights holding only a confidence still write their run list as an empty array, and the
    // unset note is left out.
    EXPECT_EQ(d["batteryInsights"]["dischargeRuns"], Json::array());
    EXPECT_FALSE(d["batteryInsights"].contains("note"));

    // Byte totals above 2^63 stay exact.
    const auto text = SessionCommand::jsonText(d);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\"totalBytesIn\": 18446744073709551615"), std::string::npos);
    EXPECT_NE(text->find("\"totalBytesIn\": 9300000000000000000"), std::string::npos);
}

// jsonText sorts keys at every depth, indents by two spaces and ends without a newline. A summary
// with an infinite segment maximum, or a digest with a NaN time, gives no text at all, since JSON
// has no way to write those numbers.
TEST(SessionJson, TextIsSortedAndRefusesNonFiniteNumbers) {
    EXPECT_EQ(SessionCommand::jsonText(Json{{"b", 1}, {"a", Json{{"d", 0.1}, {"c", true}}}}),
              "{\n  \"a\": {\n    \"c\": true,\n    \"d\": 0.1\n  },\n  \"b\": 1\n}");
    PowerSessionSummary summary;
    summary.powerSegments = {PowerSessionPowerSegment{}};
    summary.powerSegments[0].maxWatts = std::numeric_limits<double>::infinity();
    EXPECT_EQ(SessionCommand::jsonText(SessionCommand::summaryDictionary(summary)), std::nullopt);
    PowerSessionThermalDigest digest;
    digest.timeAbove70C = kNaN;
    EXPECT_EQ(SessionCommand::jsonText(SessionCommand::thermalDigestDictionary(digest)), std::nullopt);
}

// The whole object of `session show --story`, every member and row present,
// to the byte: the command writes what the records' own coding gives, plus
// what it adds.
TEST(SessionJson, ShownObjectHasItsPinnedText) {
    // A completed session whose title carries a quote, a slash, a stray lead byte and a two-byte
    // character, so the pinned text fixes how each of them is written.
    PowerSession session = sessionWith("completed", "cli", at("2026-12-14T19:00:00Z"));
    session.title = "Bench \"all\" \xC3 / Caf\xC3\xA9";
    PowerSessionThermalDigest digest{91.5, 600.5, 300.25, 12.0, 0.0, 0.0, 2, true,
                                     PowerSessionThermalDigest::Verdict::hotControlled};
    PowerSessionStory story{"Headline", {{"1 \xE2\x80\x93 2", "Battery draw", "Idle", {"one", "two"}}}};
    Json object = SessionCommand::sessionDictionary(session, fixtures::everyMemberSummary());
    object["thermalDigest"] = SessionCommand::thermalDigestDictionary(digest);
    object["story"] = SessionCommand::storyDictionary(story);
    // The file is read whole; jsonText ends without a newline, so one is added before comparing,
    // and value_or("") turns a refused object into a plain mismatch.
    std::ifstream file(std::string(PYLONIX_FIXTURES_DIR) + "/sessions/cli-show.json");
    std::stringstream pinned;
    pinned << file.rdbuf();
    EXPECT_EQ(SessionCommand::jsonText(object).value_or("") + "\n", pinned.str());
}

// In JSON the verdict is its enum name, "hotControlled", not the display text "Hot (controlled)",
// and an unset peak is left out until a value is given. A story keeps an empty highlights list as
// an array, and a default story writes an empty episodes array.
TEST(SessionJson, DigestAndStory) {
    PowerSessionThermalDigest digest;
    digest.verdict = PowerSessionThermalDigest::Verdict::hotControlled;
    digest.timeAbove90C = 12.5;
    Json d = SessionCommand::thermalDigestDictionary(digest);
    EXPECT_EQ(d["verdict"], "hotControlled");
    EXPECT_EQ(d["timeAbove90C"], 12.5);
    EXPECT_FALSE(d.contains("peakTemperatureCelsius"));
    digest.peakTemperatureCelsius = 91.0;
    EXPECT_EQ(SessionCommand::thermalDigestDictionary(digest)["peakTemperatureCelsius"], 91.0);

    PowerSessionStory story{"Headline", {{"1 – 2", "Battery draw", "Idle", {}}}};
    EXPECT_EQ(SessionCommand::storyDictionary(story),
              (Json{{"headline", "Headline"},
                    {"episodes", Json::array({Json{{"timeRange", "1 – 2"},
                                                   {"phase", "Battery draw"},
                                                   {"narrative", "Idle"},
                                                   {"highlights", Json::array()}}})}}));
    EXPECT_EQ(SessionCommand::storyDictionary({})["episodes"], Json::array());
}

// positionalArguments(after) returns the non-option words after the first `after` word: --interval
// and --output take the next word as their value, --json and --story take none, and a single-dash
// word such as -x stays positional. A value option as the last word takes nothing, and a missing
// `after` word gives an empty list.
TEST(SessionArguments, OnlyValueOptionsTakeTheNextWord) {
    struct Case {
        std::vector<std::string> args;
        std::string after;
        std::vector<std::string> positional;
    };
    const std::vector<Case> cases{
        {{"session", "record", "--json", "Bench"}, "record", {"Bench"}},
        {{"session", "record", "--interval", "5", "Bench"}, "record", {"Bench"}},
        {{"session", "record", "Bench", "--json"}, "record", {"Bench"}},
        {{"session", "record", "-x"}, "record", {"-x"}},
        {{"session", "record", "--interval"}, "record", {}},
        {{"--json", "session", "show", "--story", "abc"}, "show", {"abc"}},
        {{"session", "export", "--output", "~/s.jsonl", "abc"}, "export", {"abc"}},
        {{"session", "list"}, "show", {}},
        {{"--output", "session", "session", "list"}, "session", {"list"}},
    };
    // In the last case --output takes the first "session" as its value, so the search finds the
    // second one and leaves only "list".
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(SessionCommand(c.args, {}, "0.14.0").positionalArguments(c.after), c.positional);
    }
    // optionValue returns the word after the option even when it starts with "--", and gives
    // nothing both for an option not given and for one that is the last word.
    const SessionCommand command({"session", "export", "x", "--output", "--json"}, {}, "0.14.0");
    EXPECT_EQ(command.optionValue("--output"), "--json");
    EXPECT_EQ(command.optionValue("--interval"), std::nullopt);
    EXPECT_EQ(SessionCommand({"session", "export", "--output"}, {}, "0.14.0").optionValue("--output"), std::nullopt);
}

}  // namespace
}  // namespace pylonix
