/*
 * Tests of the PowerSessionMetrics functions and RunningSummary over fixture-built samples: energy
 * integration with a gap limit, splitting power points into segments, inferring a stored sample's
 * power source, ranking contributors, accumulating network app usage, and the session summary.
 * Samples come from SamplePlan values through makeSample, and each test checks the fields one
 * metric function returns. The last test folds the same samples through M::summary and through a
 * live RunningSummary. It blanks the stored result's analysis with withAnalysisOf, applies each
 * case's known differences, and then requires the two summaries to be equal.
 */
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Analysis/RunningSummary.h"
#include "SessionTestSupport.h"
#include "support/SessionFixtures.h"

namespace pylonix {
namespace {

using namespace test;
namespace M = PowerSessionMetrics;

// Builds a point `seconds` after the at() origin with defaults of a battery discharge kind, the
// "Battery draw" label, AC off and no percentage, so each test overrides only the fields it
// checks.
PowerSamplePoint point(double seconds, std::optional<double> watts, std::string kind = "batteryDischarge",
                       std::optional<bool> ac = false, std::optional<std::int64_t> percent = std::nullopt) {
    return {.timestamp = at(seconds), .watts = watts, .sourceKind = std::move(kind), .sourceLabel = "Battery draw",
            .acConnected = ac, .batteryPercent = percent};
}

// ---- energy and segments -----------------------------------------------------

TEST(EnergyIntegration, WithAndWithoutGapLimit) {
    // Given in reverse order, 10 W at 0 s and 20 W at 60 s give the trapezoid (10 + 20) / 2 × 60 s
    // = 900 J = 0.25 Wh, so the points are taken in time order.
    const std::vector<TimedWatts> outOfOrder{{at(60), 20}, {at(0), 10}};
    EXPECT_DOUBLE_EQ(*M::wattHours(outOfOrder), 0.25);
    // The 60 s step is within the 120 s limit, so the limited form returns the same 0.25 Wh.
    EXPECT_DOUBLE_EQ(*M::wattHours(outOfOrder, 120).wattHours, 0.25);
    // One point spans no interval and yields no energy.
    EXPECT_EQ(M::wattHours(std::vector<TimedWatts>{{at(0), 10}}), std::nullopt);

    // Two readings at one instant: the unlimited form gives 0 Wh, while the limited form gives no
    // energy but still reports no gap.
    const std::vector<TimedWatts> sameTime{{at(5), 10}, {at(5), 30}};
    EXPECT_EQ(M::wattHours(sameTime), 0.0);
    const auto skipped = M::wattHours(sameTime, 120);
    EXPECT_EQ(skipped.wattHours, std::nullopt);
    EXPECT_FALSE(skipped.hasGap);

    // A step exactly at the limit still counts: 36 W × 120 s = 4320 J = 1.2 Wh, so the limit is
    // inclusive.
    const std::vector<TimedWatts> atLimit{{at(0), 36}, {at(120), 36}};
    EXPECT_DOUBLE_EQ(*M::wattHours(atLimit, 120).wattHours, 1.2);
    // The first step is 1 ms over the limit and is flagged; the 10 s step after it adds 36 × 10 /
    // 3600 = 0.1 Wh.
    const std::vector<TimedWatts> beyond{{at(0), 36}, {at(120.001), 36}, {at(130.001), 36}};
    const auto gapped = M::wattHours(beyond, 120);
    EXPECT_TRUE(gapped.hasGap);
    EXPECT_DOUBLE_EQ(*gapped.wattHours, 0.1);  // energy after the gap still counts
}

// Point b differs only in its label, so it joins the first segment, which keeps the first point's
// label; the third point's unknown AC state differs from false and opens segment 1.
TEST(PowerSegments, CutByKindAndAcStateNotLabel) {
    auto b = point(10, 5.0);
    b.sourceLabel = "Another label";
    const std::vector<PowerSamplePoint> points{point(0, 5.0), b, point(20, 5.0, "batteryDischarge", std::nullopt)};
    const auto segments = M::powerSegments(points, 120);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].sampleCount, 2);
    EXPECT_EQ(segments[0].sourceLabel, "Battery draw");
    EXPECT_EQ(segments[1].index, 1);
    EXPECT_EQ(segments[1].acConnected, std::nullopt);
}

TEST(PowerSegments, AveragesAndGaps) {
    // 10 W at 0 s and 20 W at 60 s: 0.25 Wh, 15 W; a watt-less point at 120 s halves the average.
    auto twoPoints = M::powerSegments(std::vector{point(0, 10.0), point(60, 20.0)}, 120).at(0);
    // Average = 0.25 Wh × 3600 / 60 s = 15 W.
    EXPECT_DOUBLE_EQ(*twoPoints.totalWattHours, 0.25);
    EXPECT_DOUBLE_EQ(*twoPoints.averageWatts, 15);
    // The watt-less point at 120 s stretches the duration to 120 s without adding energy: 0.25 ×
    // 3600 / 120 = 7.5 W.
    auto trailing = M::powerSegments(std::vector{point(0, 10.0), point(60, 20.0), point(120, std::nullopt, "batteryDischarge", false, 70)}, 120).at(0);
    EXPECT_EQ(trailing.durationSeconds, 120);
    EXPECT_DOUBLE_EQ(*trailing.averageWatts, 7.5);
    EXPECT_EQ(trailing.batteryPercentDelta, 0);  // one percentage: start = end

    // A lone reading is its own average; there is no interval to integrate.
    auto single = M::powerSegments(std::vector{point(0, 12.0)}, 120).at(0);
    EXPECT_EQ(single.averageWatts, 12);
    EXPECT_EQ(single.totalWattHours, std::nullopt);

    // Without watts there is no average, yet duration (0 to 30 s) and the battery change (50 to
    // 52) are still taken.
    auto noWatts = M::powerSegments(std::vector{point(0, std::nullopt, "unavailable", true, 50),
                                                point(30, std::nullopt, "unavailable", true, 52)}, 120).at(0);
    EXPECT_EQ(noWatts.averageWatts, std::nullopt);
    EXPECT_EQ(noWatts.durationSeconds, 30);
    EXPECT_EQ(noWatts.batteryPercentDelta, 2);

    // A step 1 ms beyond the limit: plain mean, no energy.
    auto gap = M::powerSegments(std::vector{point(0, 10.0), point(120.001, 20.0)}, 120).at(0);
    // Once the only step exceeds the limit, energy is dropped and the average falls back to the
    // mean of the readings.
    EXPECT_EQ(gap.totalWattHours, std::nullopt);
    EXPECT_EQ(gap.averageWatts, 15);

    // A zero-length step gives 0.0 Wh here, and the average is the plain mean (10 + 30) / 2 = 20
    // W.
    auto sameTime = M::powerSegments(std::vector{point(5, 10.0), point(5, 30.0)}, 120).at(0);
    EXPECT_EQ(sameTime.totalWattHours, 0.0);
    EXPECT_EQ(sameTime.averageWatts, 20);
}

TEST(PowerPoints, StoredKindAndLabelInference) {
    // Each case lists the snapshot parts to add (battery figures, a power section, a stored kind)
    // and the kind and label expected back.
    struct Case {
        std::optional<BatterySpec> battery;
        bool power;
        std::optional<std::string> storedKind;
        const char* kind;
        const char* label;
    };
    // The battery sign with AC and charging state picks the kind: negative on AC is a supplement,
    // negative off AC a discharge even with a power section, and positive while charging a charge
    // input. With no battery, a power section gives silicon power; an idle battery on AC and an
    // empty snapshot both give "unavailable" with different labels.
    const std::vector<Case> cases{
        {BatterySpec{.wattage = -3, .acConnected = true}, false, std::nullopt, "batterySupplement", "Battery supplement"},
        {BatterySpec{.wattage = -3}, true, std::nullopt, "batteryDischarge", "Battery draw"},
        {BatterySpec{.wattage = 20, .acConnected = true, .isCharging = true}, false, std::nullopt, "batteryChargeInput",
         "Battery charge input"},
        {std::nullopt, true, std::nullopt, "ioReportSiliconPower", "RAPL silicon power"},
        {BatterySpec{.wattage = 0, .acConnected = true}, false, std::nullopt, "unavailable", "On AC, battery idle"},
        {std::nullopt, false, std::nullopt, "unavailable", "Unavailable"},
        // A stored kind keeps its text; the missing label comes from the inferred kind.
        {BatterySpec{.wattage = -3}, false, "batteryChargeInput", "batteryChargeInput", "Battery draw"},
    };
    for (const auto& c : cases) {
        Json snap = snapshotJson(0);
        if (c.battery) snap["battery"] = batteryJson(*c.battery);
        if (c.power) snap["power"] = powerJson(4);
        if (c.storedKind) snap["powerSourceKind"] = *c.storedKind;
        // The columns hold 7 W, 1 % and AC off, so each check can show whether a figure came from
        // the column or from the snapshot.
        const auto sample = makeSample({.seconds = 0, .snapshot = snap, .totalWatts = 7, .batteryPercent = 1,
                                        .acConnected = false});
        const auto p = M::storedPowerPoint(sample);
        EXPECT_EQ(p.sourceKind, c.kind) << c.label;
        EXPECT_EQ(p.sourceLabel, c.label);
        // Watts always come from the totalWatts column, whatever the snapshot holds.
        EXPECT_EQ(p.watts, 7);
        // With a snapshot battery its figures replace the columns.
        EXPECT_EQ(p.batteryPercent, c.battery ? std::optional<std::int64_t>(c.battery->percent) : 1);
    }
    // "[]" is not an object, so nothing is read from the snapshot: the column's AC off gives a
    // discharge and the column's 40 % is kept.
    const auto unreadable = makeSample({.seconds = 0, .rawSnapshot = "[]", .batteryPercent = 40, .acConnected = false});
    EXPECT_EQ(M::storedPowerPoint(unreadable).sourceKind, "batteryDischarge");
    EXPECT_EQ(M::storedPowerPoint(unreadable).sourceLabel, "Battery draw");
    EXPECT_EQ(M::storedPowerPoint(unreadable).batteryPercent, 40);
    // With the snapshot unreadable and the column on AC, the label is "Unavailable".
    const auto unreadableOnAc = makeSample({.seconds = 0, .rawSnapshot = "[]", .acConnected = true});
    EXPECT_EQ(M::storedPowerPoint(unreadableOnAc).sourceLabel, "Unavailable");
}

// ---- contributors and network apps ---------------------------------------------

TEST(Contributors, HelperRowsSumByNameAndRankTopFive) {
    // Each sample carries helper rows as its pro telemetry and, optionally, sampled process rows.
    auto sample = [](double seconds, Json rows, std::optional<Json> activity = std::nullopt) {
        return makeSample({.seconds = seconds, .snapshot = snapshotJson(seconds), .processActivity = activity,
                           .proTelemetry = helperSnapshot(rows)});
    };
    // Sample 0 repeats "mail" (2 and 3), adds an ALL_TASKS aggregate of 50, a zero row and a "cpu"
    // row with no power, and also has a sampled row "ignored" at 99. Sample 30 has only sampled
    // rows.
    std::vector<PowerSessionSample> samples{
        sample(0, Json::array({helperRow("mail", 2), helperRow("mail", 3), helperRow("ALL_TASKS", 50),
                               helperRow("zero", 0, 5), helperRow("cpu", std::nullopt, 5)}),
               Json::array({activityRow("ignored", 99)})),
        sample(10, Json::array({helperRow("mail", 4), helperRow("a", 1), helperRow("b", 6), helperRow("c", 0.5)})),
        sample(20, Json::array()),
        makeSample({.seconds = 30, .snapshot = snapshotJson(30), .processActivity = Json::array({activityRow("mail", 1)})}),
    };
    const auto observations = observeSession(samples);
    const auto top = M::topContributors(observations);
    // Only five entries come back, so "c" (0.5) and "zero" drop out. "ignored" (99) is absent as
    // well, so sampled rows in a sample that has helper rows do not score.
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(top[0].name, "ALL_TASKS");
    EXPECT_TRUE(top[0].isAggregate);
    EXPECT_EQ(top[1].name, "mail");
    // The helper rows for "mail" add up across samples: 2 + 3 + 4 = 9.
    EXPECT_EQ(top[1].score, 9);
    EXPECT_EQ(top[1].source, "powermetrics");
    EXPECT_EQ(top[1].confidence, "derived");
    EXPECT_EQ(top[2].name, "b");
    // "cpu" has no power reading yet ranks fourth, ahead of "a" at 1.
    EXPECT_EQ(top[3].name, "cpu");
    EXPECT_EQ(top[4].name, "a");  // "mail" from sampled rows (1) ties and loses on name
    EXPECT_FALSE(top[4].isAggregate);
}

// A nettop-attributed row with a cumulative inbound byte counter and an optional rate.
NetworkProcessInfo netRow(std::int32_t pid, const std::string& name, std::uint64_t in, double inRate = 0) {
    return {.id = pid, .name = name, .bytesIn = in, .bytesInPerSec = inRate,
            .attributionSource = NetworkAttributionSource::nettop};
}

TEST(NetworkApps, DeltasBaselinesAndGaps) {
    // Steps longer than 120 s between batches are not counted.
    NetworkAppUsageAccumulator acc{.maxSampleGap = 120};
    acc.ingest(std::vector{netRow(1, "Mail", 1000, 5), netRow(2, "Mail", 100)}, "none", at(0));
    acc.ingest(std::vector{netRow(1, "Mail", 5000), netRow(2, "Mail", 600)}, "none", at(10));
    acc.ingest(std::vector{netRow(1, "Mail", 100)}, "none", at(20));     // went down: nothing
    acc.ingest(std::vector{netRow(1, "Mail", 300)}, "none", at(30));     // counts from 100
    acc.ingest(std::vector{netRow(1, "Mail", 9000)}, "none", at(151));   // 121 s: no delta, new baseline
    acc.ingest(std::vector{netRow(1, "Mail", 9100)}, "none", at(161));
    NetworkProcessInfo quiet{.id = 3, .name = "quiet"};
    NetworkProcessInfo blip{.id = 4, .name = "blip", .bytesOutPerSec = 1};
    acc.ingest(std::vector{quiet, blip}, "none", at(171));
    const auto rows = acc.materialize(5);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Mail");
    EXPECT_EQ(rows[0].source, "nettop");
    // Deltas per process: pid 1 gives 5000 − 1000 = 4000, 300 − 100 = 200 and 9100 − 9000 = 100;
    // pid 2 gives 600 − 100 = 500. The fall to 100 and the 121 s step only reset the baseline.
    EXPECT_EQ(rows[0].totalBytesIn, 4000u + 500u + 200u + 100u);
    // Mail rows per batch: 2 + 2 + 1 + 1 + 1 + 1 = 8.
    EXPECT_EQ(rows[0].sampleCount, 8);  // two Mail processes in the first two batches
    EXPECT_EQ(rows[0].peakBytesInPerSec, 5);
    // "quiet" has no bytes and no rate and is left out; "blip" has only an outbound rate, and its
    // unset attribution takes the batch's "none".
    EXPECT_EQ(rows[1].name, "blip");
    EXPECT_EQ(rows[1].source, "none");
    // A limit of zero returns no rows.
    EXPECT_TRUE(acc.materialize(0).empty());
}

// ---- summary -----------------------------------------------------------------------

PowerSessionSummary summarize(const PowerSession& session, const std::vector<SamplePlan>& plans) {
    // Turns the plans into samples and summarizes them for the given session.
    std::vector<PowerSessionSample> samples;
    for (const auto& plan : plans) samples.push_back(makeSample(plan));
    return M::summary(session, samples);
}

TEST(SessionSummary, EmptyAndSingleSample) {
    // No samples give exactly the empty summary.
    EXPECT_EQ(M::summary(makeSession(2, 0, std::nullopt), std::span<const PowerSessionSample>{}),
              PowerSessionSummary::empty());
    // One 12 W sample sets the average, minimum and maximum but gives no energy, one segment and
    // no battery change.
    auto one = summarize(makeSession(2, 0, std::nullopt), {discharging(0, 80, 12)});
    EXPECT_EQ(one.averageWatts, 12);
    EXPECT_EQ(one.minWatts, 12);
    EXPECT_EQ(one.maxWatts, 12);
    EXPECT_EQ(one.totalWattHours, std::nullopt);
    EXPECT_EQ(one.averageWattsNote, std::nullopt);
    EXPECT_EQ(one.batteryPercentDelta, 0);
    ASSERT_EQ(one.powerSegments.size(), 1u);
    EXPECT_EQ(one.powerSegments[0].wattSampleCount, 1);
}

TEST(SessionSummary, AverageOverWallClockFromStart) {
    std::vector<SamplePlan> plans;
    // 301 samples at 10 W every 2 s from 60 s to 660 s span 600 s: 10 × 600 / 3600 ≈ 1.667 Wh.
    for (int i = 0; i <= 300; ++i) plans.push_back(discharging(60 + 2.0 * i, 80, 10));
    auto s = summarize(makeSession(2, 0, 660.0), plans);
    EXPECT_NEAR(*s.totalWattHours, 10.0 * 600 / 3600, 1e-12);
    // The energy is spread over the 660 s from the session's start, so the average is about 9.09
    // W.
    EXPECT_NEAR(*s.averageWatts, 10.0 * 600 / 660, 1e-12);  // below the 10 W of every sample
    EXPECT_EQ(s.durationSeconds, 660);
    EXPECT_EQ(s.averageWattsNote, std::nullopt);

    // Plugged in half way: two kinds, so no session average or energy.
    for (int i = 150; i <= 300; ++i) plans[i] = charging(60 + 2.0 * i, 80, 25);
    // Samples from index 150 (at 360 s) onward are charging, which makes two kinds and two
    // segments. Only the session-wide figures are withheld; the second segment keeps its own
    // energy.
    auto mixed = summarize(makeSession(2, 0, 660.0), plans);
    EXPECT_EQ(mixed.averageWatts, std::nullopt);
    EXPECT_EQ(mixed.totalWattHours, std::nullopt);
    EXPECT_EQ(mixed.averageWattsNote, "Mixed power sources; use powerSegments for per-source averages.");
    EXPECT_EQ(mixed.totalWattHoursNote, mixed.averageWattsNote);
    ASSERT_EQ(mixed.powerSegments.size(), 2u);
    EXPECT_TRUE(mixed.powerSegments[1].totalWattHours);
}

TEST(SessionSummary, MixedKindsAndGaps) {
    // A snapshot with an idle battery on AC, or with no battery at all when `ac` is absent.
    auto onAcSpec = [](double seconds, std::optional<bool> ac) {
        Json snap = snapshotJson(seconds);
        if (ac) snap["battery"] = batteryJson({.percent = 90, .wattage = 0, .acConnected = *ac});
        return SamplePlan{.seconds = seconds, .snapshot = snap, .acConnected = ac};
    };
    // "unavailable" throughout, AC true and absent: not mixed.
    auto notMixed = summarize(makeSession(2, 0, std::nullopt), {onAcSpec(0, true), onAcSpec(2, std::nullopt), onAcSpec(4, true)});
    // AC true, unknown and true split into three segments, but the kind stays "unavailable"
    // throughout, so there is no mixed note.
    EXPECT_EQ(notMixed.powerSegments.size(), 3u);
    EXPECT_EQ(notMixed.averageWattsNote, std::nullopt);

    // A single point without a battery between two discharging ones changes the kind, which
    // already counts as mixed.
    auto oneUnavailable = summarize(makeSession(2, 0, std::nullopt),
                                    {discharging(0, 80, 10), {.seconds = 2, .snapshot = snapshotJson(2)}, discharging(4, 80, 10)});
    EXPECT_EQ(oneUnavailable.averageWattsNote, "Mixed power sources; use powerSegments for per-source averages.");

    // With a 2 s interval, a 200 s step is past the reliable gap, so energy is withheld and the
    // sparse-coverage note is set; the minimum and maximum still come from the readings.
    auto gap = summarize(makeSession(2, 0, std::nullopt), {discharging(0, 80, 10), discharging(200, 79, 12)});
    EXPECT_EQ(gap.averageWattsNote, M::sparsePowerCoverageNote);
    EXPECT_EQ(gap.totalWattHours, std::nullopt);
    EXPECT_EQ(gap.minWatts, 10);
    EXPECT_EQ(gap.maxWatts, 12);

    // A 60 s interval raises the limit past 200 s: 10 W × 200 s / 3600 ≈ 0.556 Wh.
    auto withinLongerLimit = summarize(makeSession(60, 0, std::nullopt), {discharging(0, 80, 10), discharging(200, 79, 10)});
    EXPECT_DOUBLE_EQ(*withinLongerLimit.totalWattHours, 10.0 * 200 / 3600);

    // endedAt before the last sample: the last sample ends the session.
    auto early = summarize(makeSession(2, 0, 5.0), {discharging(0, 80, 10), discharging(20, 80, 10)});
    EXPECT_EQ(early.durationSeconds, 20);
}

TEST(SessionSummary, NetworkTotalsAndThermalColumns) {
    // A snapshot whose network part has the given inbound rate and no outbound traffic, at thermal
    // pressure 1.
    auto withRate = [](double seconds, double inRate) {
        Json snap = snapshotJson(seconds);
        snap["network"] = {{"interfaces", Json::array()}, {"totalBytesInPerSec", inRate}, {"totalBytesOutPerSec", 0.0}};
        return SamplePlan{.seconds = seconds, .snapshot = snap, .thermalPressure = 1};
    };
    auto near = summarize(makeSession(2, 0, std::nullopt), {withRate(0, 0), withRate(10, 1000)});
    // The later sample's rate covers its step: 1000 B/s × 10 s = 10000 bytes. A zero outbound rate
    // leaves no outbound peak.
    EXPECT_EQ(near.totalBytesIn, 10000u);
    EXPECT_EQ(near.peakBytesInPerSec, 1000);
    EXPECT_EQ(near.peakBytesOutPerSec, std::nullopt);
    EXPECT_EQ(near.networkSummary.totalBytesIn, 10000u);
    EXPECT_EQ(near.maxThermalPressure, 1);
    EXPECT_EQ(near.maxTemperature, std::nullopt);

    // The 300 s step is past the limit, so no bytes are counted, yet the peak rate is still
    // reported.
    auto far = summarize(makeSession(2, 0, std::nullopt), {withRate(0, 0), withRate(300, 1000)});
    EXPECT_EQ(far.totalBytesIn, 0u);
    EXPECT_EQ(far.peakBytesInPerSec, 1000);

    // A huge stored rate saturates instead of overflowing the conversion.
    auto huge = summarize(makeSession(2, 0, std::nullopt), {withRate(0, 0), withRate(10, 1e300)});
    // 1e300 B/s × 10 s is far beyond the 64-bit range, so the total is clamped to its maximum.
    EXPECT_EQ(huge.totalBytesIn, std::numeric_limits<std::uint64_t>::max());
}


// ---- the stored summary and the live one over the same samples ------------------

// A stored sample on battery with a network part whose one process row is
// attributed by `rowSource` under the snapshot's `source`, and a sampled
// process row.
SamplePlan busy(double seconds, double watts, std::int64_t percent, std::uint64_t bytesIn,
                const std::string& source = "nettop", const std::string& rowSource = "nettop") {
    // Starts from a discharging sample, then adds a network part with an inbound rate of 100 B/s
    // per second of elapsed time and a browser row whose cumulative bytesIn is given.
    SamplePlan plan = discharging(seconds, percent, watts);
    (*plan.snapshot)["network"] = {
        {"interfaces", Json::array()},
        {"totalBytesInPerSec", 100.0 * seconds},
        {"totalBytesOutPerSec", 10.0},
        {"attributionSource", source},
        {"processes", Json::array({{{"pid", 7},
                                    {"name", "browser"},
                                    {"bytesIn", bytesIn},
                                    {"bytesOut", 0},
                                    {"bytesInPerSec", 50.0},
                                    {"bytesOutPerSec", 0.0},
                                    {"attributionSource", rowSource}}})},
    };
    // The sampled builder row, pressure, fan speed and temperature all rise with time, so every
    // running maximum changes across a run.
    plan.processActivity = Json::array({activityRow("builder", 2 + seconds)});
    plan.thermalPressure = seconds > 4 ? 2 : 1;
    plan.maxFanRPM = 1800 + static_cast<std::int64_t>(seconds);
    plan.maxTemperature = 40 + seconds / 10;
    return plan;
}

// The stored summary folds the analysis in; the live one leaves it empty and
// keeps its own ways where the two have always differed. Each case states
// what the live summary reads instead of the stored one.
TEST(SessionSummary, LiveFoldOfStoredSamplesMatchesTheStoredSummary) {
    using S = PowerSessionSummary;
    // A case names a session, its sample plans, and an edit that turns the blanked stored summary
    // into what the live fold should produce.
    struct Case {
        const char* name;
        PowerSession session;
        std::vector<SamplePlan> plans;
        std::function<void(S& live)> differs;  // applied to the stored summary
    };
    // Samples 2 s apart with watts cycling 8, 9, 10, the battery falling 1 % per sample and
    // browser bytes of 1000 × i², plus one helper row on sample 1.
    auto steady = [](int count) {
        std::vector<SamplePlan> plans;
        for (int i = 0; i < count; ++i) plans.push_back(busy(2.0 * i, 8 + i % 3, 90 - i, 1000u * i * i));
        plans[1].proTelemetry = helperSnapshot(Json::array({helperRow("compiler", 30)}));
        return plans;
    };
    // Takes the plans by value, so the edit changes only this case's copy.
    auto withPlan = [](std::vector<SamplePlan> plans, auto edit) {
        edit(plans);
        return plans;
    };
    const Case cases[] = {
        {"one source, ended after the last sample", makeSession(2, 0, 30.0), steady(8), [](S&) {}},
        {"active, an unreadable sample left out", makeSession(2, 0, std::nullopt),
         withPlan(steady(6), [](auto& p) { p.push_back({.seconds = 11, .totalWatts = 99}); }),
         [](S& live) { live.unreadableSampleCount = 0; }},  // the live summary counts none
        {"a step beyond the limit and a charger", makeSession(2, 0, std::nullopt),
         withPlan(steady(8),
                  [](auto& p) {
                      // At 400 s the step after the last steady sample (14 s) exceeds the limit,
                      // and the charger that follows mixes the kinds.
                      p.push_back(discharging(400, 70, 9));
                      p.push_back(charging(402, 70, 20));
                  }),
         [](S&) {}},
        // The live summary ends at the session's end even before the last sample.
        {"ended before the last sample", makeSession(2, 0, 5.0), steady(8),
         [](S& live) {
             // The live fold ends at the session's 5 s end, so its average is the same energy
             // spread over 5 s.
             live.durationSeconds = 5;
             live.averageWatts = *live.totalWattHours * 3600 / 5;
         }},
        // No step moved forward (a wall clock set back during a recording):
        // no energy, and the average of the readings, not 0 W.
        {"two readings at one instant after the start", makeSession(2, 0, std::nullopt),
         {discharging(10, 80, 10), discharging(10, 80, 12)}, [](S&) {}},
        {"two readings at the start", makeSession(2, 10, std::nullopt),
         {discharging(10, 80, 10), discharging(10, 80, 12)}, [](S&) {}},
        {"a reading, then one from before it", makeSession(2, 0, std::nullopt),
         {discharging(10, 80, 10), discharging(8, 80, 12)}, [](S&) {}},
        // Of equal readings the stored summary keeps the first as its maximum, the live one the last.
        {"-0 W then +0 W", makeSession(2, 0, std::nullopt),
         {discharging(0, 80, -0.0), discharging(2, 80, 0.0)}, [](S& live) { live.maxWatts = 0.0; }},
        // The live maximum pressure starts at nominal.
        {"negative stored pressure", makeSession(2, 0, std::nullopt),
         withPlan(steady(3), [](auto& p) { for (auto& plan : p) plan.thermalPressure = -1; }),
         [](S& live) { live.maxThermalPressure = 0; }},
        // Rows not attributed take the stored source in the stored summary, "none" in the live one.
        {"another stored attribution source", makeSession(2, 0, std::nullopt),
         {busy(0, 8, 80, 0, "other", "none"), busy(2, 8, 80, 4000, "other", "none")},
         [](S& live) {
             live.topNetworkApps.at(0).source = "none";
             live.networkSummary.topMovers.at(0).source = "none";
         }},
    };
    // Each case summarizes the same samples twice: stored through M::summary, and live through
    // RunningSummary with the gap limit derived from the session's interval.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PowerSessionSample> samples;
        for (const auto& plan : c.plans) samples.push_back(makeSample(plan));
        const S stored = M::summary(c.session, samples);
        const S live =
            RunningSummary(samples, M::maxReliableSampleGap(c.session.sampleInterval)).materialize(c.session);

        // The stored summary's analysis fields are replaced with the empty summary's, so the live
        // fold, which leaves them empty, can be compared whole.
        S expected = fixtures::withAnalysisOf(stored, S::empty());
        c.differs(expected);
        EXPECT_EQ(live, expected);
        // == takes -0 for +0: the sign is pinned apart.
        ASSERT_EQ(live.maxWatts.has_value(), expected.maxWatts.has_value());
        if (live.maxWatts) {
            EXPECT_EQ(std::signbit(*live.maxWatts), std::signbit(*expected.maxWatts));
        }
        // The cases built from steady(6) or more have at least 6 plans; the two-sample and
        // three-sample cases are skipped. Two contributors are expected: the helper's compiler row
        // and the sampled builder rows.
        if (c.plans.size() >= 6) {  // the busy runs carry every running figure
            EXPECT_FALSE(live.topNetworkApps.empty());
            EXPECT_EQ(live.topContributors.size(), 2u);
            EXPECT_GT(live.totalBytesIn, 0u);
            EXPECT_TRUE(live.maxFanRPM && live.maxTemperature && live.batteryPercentDelta);
        }
    }
}

}  // namespace
}  // namespace pylonix
