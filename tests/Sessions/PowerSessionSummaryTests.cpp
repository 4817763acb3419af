/*
 * Tests the JSON coding of the session summary and one derived value. The empty summary writes a
 * fixed set of keys. Decoding fills defaults for members that older summaries lack, and fails when
 * a required member is missing or any member has the wrong type. A filled summary round-trips,
 * with dates cut to whole seconds. The `read` and `readable` helpers wrap strict and tentative
 * decoding, and `filledSummary` sets every optional member so the round trip covers them all.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Sessions/Records/PowerSessionCoders.h"
#include "Sessions/Records/PowerSessionSummary.h"
#include "support/DateArithmetic.h"
#include "support/SessionFixtures.h"

using namespace pylonix;
using fixtures::at;
using json::Json;

namespace {

// The four members every summary must carry, left without a closing brace so each test can append
// further members before closing it.
constexpr const char* requiredOnly =
    R"({"durationSeconds":0,"sampleCount":0,"wattSampleCount":0,"maxThermalPressure":0)";

// `read` is for cases whose decoded value is compared; `readable` only reports whether `tryDecode`
// produced a value, for the cases meant to fail.
PowerSessionSummary read(const std::string& text) { return PowerSessionCoders::decode<PowerSessionSummary>(text); }

bool readable(const std::string& text) { return PowerSessionCoders::tryDecode<PowerSessionSummary>(text).has_value(); }

// The figures agree with one another: 11.25 W over 5400 s (1.5 h) gives 16.875 Wh, and 71 − 90
// gives the delta of −19.
PowerSessionSummary filledSummary() {
    PowerSessionSummary s = PowerSessionSummary::empty();
    s.durationSeconds = 5400;
    s.sampleCount = 2701;
    s.wattSampleCount = 2690;
    s.averageWatts = 11.25;
    s.minWatts = 3.5;
    s.maxWatts = 41.0;
    s.totalWattHours = 16.875;
    s.batteryPercentStart = 90;
    s.batteryPercentEnd = 71;
    s.batteryPercentDelta = -19;
    s.maxThermalPressure = 1;
    s.maxTemperature = 84.5;
    s.maxFanRPM = 5400;
    // The single segment repeats the session-wide figures, spanning the same 5400 s from start to
    // end.
    s.powerSegments = {{0, "batteryDischarge", "Battery draw", false, at("2026-03-01T10:00:00Z"),
                        at("2026-03-01T11:30:00Z"), 5400.0, 2701, 2690, 11.25, 3.5, 41.0, 16.875, 90, 71, -19}};
    // One aggregate contributor and one non-aggregate contributor, so both values of `isAggregate`
    // go through the coder.
    s.topContributors = {{"ALL_TASKS", "powermetrics", 900.0, "derived", true},
                         {"cc1plus", "proc_pid_rusage", 412.5, "estimated", false}};
    s.topNetworkApps = {{"curl", "nettop", 5000, 1200, 2500.0, 600.0, 2}};
    s.totalBytesIn = 5000;
    s.totalBytesOut = 1200;
    s.peakBytesInPerSec = 2500.0;
    s.peakBytesOutPerSec = 600.0;
    // Empty optionals and an empty list sit beside set values, so absent members must also survive
    // the round trip.
    s.batteryInsights = PowerSessionBatteryCycleInsights{0, 19, -19, 71, 90, {}, std::nullopt, 52.6, 58.0, 91,
                                                         "insufficient-continuous-discharge", std::nullopt};
    // The network summary reuses the totals and rows set just above, keeping it consistent with
    // the top-level network figures.
    s.networkSummary = {5000, 1200, s.topNetworkApps,
                        "Network totals and per-process rows are observed counter deltas/maxes; this report does "
                        "not infer network power causality."};
    return s;
}

}  // namespace

// Optional members left empty, such as `averageWatts` and `batteryInsights`, write no key at all;
// only these seventeen appear, compared in the order `items()` yields them.
TEST(PowerSessionSummary, EmptyWritesExactlyItsSeventeenKeys) {
    const Json object = json::parse(PowerSessionCoders::encode(PowerSessionSummary::empty()));
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    const std::vector<std::string> expected{
        "chargeBehavior",    "durationSeconds",       "maxThermalPressure",         "measurementOverhead",
        "networkSummary",    "powerSegments",         "processFamilies",            "sampleCount",
        "samplingConfidence", "telemetryChannelNotes", "telemetryConsistencyChecks", "thermalSummary",
        "topContributors",   "topNetworkApps",        "totalBytesIn",               "totalBytesOut",
        "wattSampleCount"};
    EXPECT_EQ(keys, expected);
    const auto& empty = PowerSessionSummary::empty();
    EXPECT_EQ(empty.measurementOverhead.note, "No process impact samples were captured.");
    EXPECT_EQ(empty.networkSummary.note, "Network totals are observed counter deltas/maxes, not power causality.");
    // The empty summary already carries five telemetry channel notes, so they are present even
    // with no samples.
    EXPECT_EQ(empty.telemetryChannelNotes.size(), 5u);
}

TEST(PowerSessionSummary, ReadingFillsTheDefaultsOfOlderSummaries) {
    // Only the four required members decode to exactly `empty()`, so every missing member takes
    // `empty()`'s default.
    EXPECT_EQ(read(std::string(requiredOnly) + "}"), PowerSessionSummary::empty());

    // An explicit null is treated like a missing member, for a scalar, a list and an object alike.
    const auto nulls = read(std::string(requiredOnly) + R"(,"averageWatts":null,"powerSegments":null,)"
                                                        R"("samplingConfidence":null,"batteryInsights":null})");
    EXPECT_EQ(nulls, PowerSessionSummary::empty());

    // The network summary's default is built from the totals and rows read.
    const auto older = read(std::string(requiredOnly) +
                            R"(,"totalBytesIn":5000,"topNetworkApps":[{"name":"curl","source":"nettop",)"
                            R"("totalBytesIn":5000,"totalBytesOut":0,"peakBytesInPerSec":900.5,)"
                            R"("peakBytesOutPerSec":0,"sampleCount":3}]})");
    // `totalBytesOut` was absent, so the built network summary takes 0 for it beside the 5000 that
    // was read.
    EXPECT_EQ(older.networkSummary.totalBytesIn, 5000u);
    EXPECT_EQ(older.networkSummary.totalBytesOut, 0u);
    ASSERT_EQ(older.networkSummary.topMovers.size(), 1u);
    // A row's id joins its name and source with a hyphen.
    EXPECT_EQ(older.networkSummary.topMovers[0].id(), "curl-nettop");
    // 70 is the length of the empty summary's network note, not of the longer note the filled
    // summary carries.
    EXPECT_EQ(older.networkSummary.note.size(), 70u);

    const auto contributor = read(std::string(requiredOnly) +
                                  R"(,"topContributors":[{"name":"mds","source":"powermetrics","score":3,)"
                                  R"("confidence":"derived"}]})");
    // A contributor without `isAggregate` reads as false, and encoding writes the false
    // explicitly.
    EXPECT_FALSE(contributor.topContributors[0].isAggregate);
    EXPECT_EQ(contributor.topContributors[0].toJson()["isAggregate"], false);
}

TEST(PowerSessionSummary, ReadingFailsOnMissingRequiredOrBrokenMembers) {
    // In order: `maxThermalPressure` missing, a fractional count, a count given as text, a
    // duration given as text, an optional double given as text, and a negative byte total.
    const char* cases[] = {
        R"({"durationSeconds":0,"sampleCount":0,"wattSampleCount":0})",
        R"({"durationSeconds":0,"sampleCount":2.5,"wattSampleCount":0,"maxThermalPressure":0})",
        R"({"durationSeconds":0,"sampleCount":"2","wattSampleCount":0,"maxThermalPressure":0})",
        R"({"durationSeconds":"0","sampleCount":0,"wattSampleCount":0,"maxThermalPressure":0})",
        R"({"durationSeconds":0,"sampleCount":0,"wattSampleCount":0,"maxThermalPressure":0,"averageWatts":"7"})",
        R"({"durationSeconds":0,"sampleCount":0,"wattSampleCount":0,"maxThermalPressure":0,"totalBytesIn":-1})",
        // Present analysis members that lack a field fail the whole summary.
        R"({"durationSeconds":0,"sampleCount":0,"wattSampleCount":0,"maxThermalPressure":0,)"
        R"("samplingConfidence":{"sampleCount":0}})",
        R"({"durationSeconds":0,"sampleCount":0,"wattSampleCount":0,"maxThermalPressure":0,)"
        R"("thermalSummary":{"maxThermalPressure":0,"pressureStates":[],"verdict":"cool","note":"x"}})",
        R"({"durationSeconds":0,"sampleCount":0,"wattSampleCount":0,"maxThermalPressure":0,)"
        R"("powerSegments":[{"index":0}]})",
        R"({"durationSeconds":0,"sampleCount":0,"wattSampleCount":0,"maxThermalPressure":0,)"
        R"("topNetworkApps":[{"name":"curl","source":"nettop"}]})",
    };
    // Each failing case prints its own text, so the broken input is named in the output.
    for (const char* text : cases) EXPECT_FALSE(readable(text)) << text;
}

TEST(PowerSessionSummary, RoundTripsWithWholeSecondDates) {
    const auto summary = filledSummary();
    const std::string text = PowerSessionCoders::encode(summary);
    EXPECT_EQ(read(text), summary);
    // Encoding the decoded summary reproduces the text byte for byte, so encoding is stable across
    // a round trip.
    EXPECT_EQ(PowerSessionCoders::encode(read(text)), text);

    auto fractional = summary;
    // Adding 0.6 s still reads back as the whole second, so fractions are dropped rather than
    // rounded up.
    fractional.powerSegments[0].startedAt = addSeconds(fractional.powerSegments[0].startedAt, 0.6);
    EXPECT_EQ(read(PowerSessionCoders::encode(fractional)).powerSegments[0].startedAt, at("2026-03-01T10:00:00Z"));
}

TEST(PowerSessionSummary, EffectiveSampleInterval) {
    struct Case {
        double duration;
        std::int64_t samples;
        std::optional<double> interval;
    };
    // The interval is duration / (samples − 1): 90 / 9 = 10 and 3 / 1 = 3. One sample, or a zero,
    // negative or NaN duration, gives no interval.
    const Case cases[] = {
        {90, 10, 10.0}, {90, 1, std::nullopt}, {0, 10, std::nullopt}, {-5, 10, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), 10, std::nullopt}, {3, 2, 3.0},
    };
    for (const auto& c : cases) {
        PowerSessionSummary s;
        s.durationSeconds = c.duration;
        s.sampleCount = c.samples;
        EXPECT_EQ(s.effectiveSampleInterval(), c.interval) << c.duration << " s, " << c.samples << " samples";
    }
    EXPECT_EQ((PowerSessionContributor{"mds", "powermetrics", 1, "derived", false}).id(), "mds-powermetrics");
    // A segment's id is its index.
    EXPECT_EQ(filledSummary().powerSegments[0].id(), 0);
}
