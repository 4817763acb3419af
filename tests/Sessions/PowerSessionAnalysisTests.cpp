/*
 * Checks each step of session power analysis against small timelines built from sample plans. Each
 * timeline becomes stored samples, which are sorted by time and decoded into observations. Those
 * observations feed the interval and statistics helpers, sampling confidence and dense windows,
 * battery discharge runs, charge runs and milestones, process families and measurement overhead,
 * thermal verdicts and consistency checks. The final test runs the whole driver on raw samples in
 * both orders. Times are seconds from a fixed start, so each expected number can be traced back to
 * the plans.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Sessions/Analysis/PowerSessionAnalysis.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "SessionTestSupport.h"

namespace pylonix {
namespace {

using namespace test;
namespace A = PowerSessionAnalysis;

// Owns the samples an observation list points into.
struct Observed {
    // Every sample is pushed before any observation is made, so the vector never grows while
    // observations refer into it; adding samples after construction could move them.
    std::vector<PowerSessionSample> samples;
    Observations observations;

    // The sort is stable, so samples that share a timestamp keep their plan order; the intervals
    // test relies on this for its two samples at 10 s.
    explicit Observed(const std::vector<SamplePlan>& plans) {
        for (const auto& plan : plans) samples.push_back(makeSample(plan));
        // Every sample, readable or not (a stored session passes only the
        // readable ones): the analysis copes with either.
        std::stable_sort(samples.begin(), samples.end(),
                         [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
        // One decoder observes every sample, in time order after the sort, so observation i always
        // matches samples[i].
        ObservationDecoder decoder;
        for (const auto& sample : samples) observations.push_back(decoder.observe(sample));
    }
    // The span is a view into this object and must not outlive it.
    std::span<const Observation> all() const { return observations; }
};

// ---- observations and statistics ------------------------------------------

TEST(AnalysisObservation, FallsBackToColumnsWhenTheSnapshotDoesNotDecode) {
    // The first raw snapshot is not JSON, so the columns decide: battery 42 and AC off give
    // "batteryDischarge". "{}" parses but lacks required keys and is dropped; an AC column alone
    // still leaves the kind "unavailable".
    Observed o({{.seconds = 0, .rawSnapshot = "{not json", .batteryPercent = 42, .acConnected = false},
                {.seconds = 1, .rawSnapshot = "{}", .acConnected = true},
                {.seconds = 2, .snapshot = snapshotJson(2)}});
    EXPECT_FALSE(o.observations[0].snapshot);
    EXPECT_EQ(o.observations[0].batteryPercent(), 42);
    EXPECT_EQ(o.observations[0].powerSourceKind(), "batteryDischarge");
    EXPECT_FALSE(o.observations[1].snapshot);  // required keys missing
    EXPECT_EQ(o.observations[1].powerSourceKind(), "unavailable");
    // A snapshot without a battery and no column: no percentage.
    EXPECT_TRUE(o.observations[2].snapshot);
    EXPECT_EQ(o.observations[2].batteryPercent(), std::nullopt);
    EXPECT_EQ(o.observations[2].powerSourceKind(), "unavailable");
}

// The snapshot's stored kind beats acConnected = false. A process blob that is an object rather
// than a list yields no rows but does not discard the decoded snapshot.
TEST(AnalysisObservation, StoredKindWinsOverTheAcColumnAndBadProcessBlobsStayEmpty) {
    SamplePlan plan = charging(0, 50, 30);
    plan.acConnected = false;
    plan.processActivity = Json{{"name", "not a list"}};
    Observed o({plan});
    EXPECT_EQ(o.observations[0].powerSourceKind(), "batteryChargeInput");
    EXPECT_TRUE(o.observations[0].activityRows.empty());
    EXPECT_TRUE(o.observations[0].snapshot);
    EXPECT_FALSE(o.observations[0].hasProTelemetry);
}

TEST(AnalysisStatistics, IntervalsMedianAndPercentile) {
    Observed o({{.seconds = 0, .snapshot = snapshotJson(0)},
                {.seconds = 10, .snapshot = snapshotJson(10)},
                {.seconds = 10, .snapshot = snapshotJson(10)},
                {.seconds = 25, .snapshot = snapshotJson(25)}});
    // Intervals are differences between neighbouring timestamps: 0, 10, 10, 25 give 10, 0, 15. A
    // repeated timestamp gives 0 rather than being skipped, and one observation gives none.
    EXPECT_EQ(A::intervalsForTesting(o.all()), (std::vector<double>{10, 0, 15}));
    EXPECT_TRUE(A::intervalsForTesting(o.all().first(1)).empty());

    EXPECT_EQ(A::median({3, 1, 2}), 2);
    // An even count averages the two middle values after sorting: 2 and 3 give 2.5.
    EXPECT_EQ(A::median({4, 1, 3, 2}), 2.5);
    EXPECT_EQ(A::median({}), std::nullopt);

    struct Case {
        std::vector<double> values;
        double p;
        std::optional<double> expected;
    };
    // Every expected result is an element of the list, never an interpolation: 0.95 of {50, 60}
    // gives 60, not 59.5. A p of 0 picks the smallest, 1 the largest, and NaN behaves like 0.
    for (const auto& c : std::vector<Case>{{{50, 60, 90}, 0.95, 90},
                                           {{50, 60}, 0.95, 60},
                                           {{7}, 0.95, 7},
                                           {{3, 1, 2}, 0, 1},
                                           {{3, 1, 2}, 1, 3},
                                           {{}, 0.95, std::nullopt},
                                           {{3, 1, 2}, std::nan(""), 1}})
        EXPECT_EQ(A::percentile(c.values, c.p), c.expected) << c.p;
}

TEST(AnalysisStatistics, ReliableGap) {
    struct Case {
        double interval, gap;
    };
    // The gap is never below 120 s and grows to four intervals above that: 45 gives 180 and 60
    // gives 240. Zero, negative and NaN intervals fall back to 120.
    for (const auto& c : std::vector<Case>{{2, 120}, {30, 120}, {45, 180}, {0.5, 120}, {0, 120}, {-5, 120},
                                           {60, 240}, {std::nan(""), 120}})
        EXPECT_EQ(PowerSessionMetrics::maxReliableSampleGap(c.interval), c.gap) << c.interval;
}

// ---- sampling confidence ---------------------------------------------------

TEST(SamplingConfidence, EmptyAndSingleObservation) {
    // No observations give exactly the empty value, whatever session length and gap are passed.
    EXPECT_EQ(A::samplingConfidence({}, 3600, 120), PowerSessionSamplingConfidence::empty());

    Observed one({onAC(0)});
    // One sample has no interval, so there is no median and no active time, but it still forms a
    // zero-length "low-sample" window.
    auto c = A::samplingConfidence(one.all(), 30, 120);
    EXPECT_EQ(c.sampleCount, 1);
    EXPECT_EQ(c.medianIntervalSeconds, std::nullopt);
    EXPECT_EQ(c.activeSampledDurationSeconds, 0);
    ASSERT_EQ(c.denseWindows.size(), 1u);
    EXPECT_EQ(c.denseWindows[0].confidence, "low-sample");
    EXPECT_EQ(c.denseWindows[0].durationSeconds, 0);
    EXPECT_EQ(c.flags, (std::vector<std::string>{"low-sample-window", "low-active-coverage"}));
    // Coverage is judged against the session length passed in, so a 0 s session drops
    // "low-active-coverage" and keeps only the sample-count flag.
    EXPECT_EQ(A::samplingConfidence(one.all(), 0, 120).flags, (std::vector<std::string>{"low-sample-window"}));
}

TEST(SamplingConfidence, DenseSessionCoverageAndPauses) {
    std::vector<SamplePlan> plans;
    // 301 samples every 2 s cover exactly 600 s, so the window spans the whole 600 s session.
    for (int i = 0; i <= 300; ++i) plans.push_back(onAC(2.0 * i));
    Observed dense(plans);
    auto c = A::samplingConfidence(dense.all(), 600, 120);
    ASSERT_EQ(c.denseWindows.size(), 1u);
    EXPECT_EQ(c.denseWindows[0].confidence, "dense");
    EXPECT_EQ(c.denseWindows[0].averageBatteryDrawWatts, std::nullopt);
    EXPECT_EQ(c.medianIntervalSeconds, 2);
    EXPECT_EQ(c.activeSampledDurationSeconds, 600);
    EXPECT_EQ(c.gapsOver60Seconds, 0);
    EXPECT_TRUE(c.flags.empty());
    // The same 600 s of samples set against a 1201 s session cover just under half of it (600 /
    // 1201 ≈ 0.4996), which raises the coverage flag.
    EXPECT_EQ(A::samplingConfidence(dense.all(), 1201, 120).flags,
              (std::vector<std::string>{"low-active-coverage"}));

    // Two stretches with a 300 s pause between them.
    std::vector<SamplePlan> paused;
    // The first stretch ends at 8 s and the second starts at 308 s, so the 300 s pause exceeds the
    // 120 s reliable gap and splits the windows.
    for (int i = 0; i < 5; ++i) paused.push_back(onAC(2.0 * i));
    for (int i = 0; i < 5; ++i) paused.push_back(onAC(308 + 2.0 * i));
    Observed p(paused);
    auto pc = A::samplingConfidence(p.all(), 316, 120);
    ASSERT_EQ(pc.denseWindows.size(), 2u);
    EXPECT_EQ(pc.denseWindows[1].index, 1);
    EXPECT_EQ(pc.gapsOver60Seconds, 1);
    EXPECT_EQ(pc.totalGapSeconds, 300);
    // Active time counts only the two window spans, 8 s each; the 300 s pause is counted in
    // totalGapSeconds instead.
    EXPECT_EQ(pc.activeSampledDurationSeconds, 16);
    EXPECT_EQ(pc.flags, (std::vector<std::string>{"long-gaps", "low-active-coverage"}));
}

TEST(SamplingConfidence, BoundariesOfLongAndUnreliableIntervals) {
    // 90 s with a 180 s reliable gap: active and long, no split.
    Observed o({onAC(0), onAC(90), onAC(150), onAC(330)});
    // The intervals are 90, 60 and 180 s. None exceeds the 180 s gap, so all 330 s count as
    // active. Two long intervals alone raise no "long-gaps" flag here.
    auto c = A::samplingConfidence(o.all(), 330, 180);
    EXPECT_EQ(c.denseWindows.size(), 1u);  // 180 s equals the gap: no split
    EXPECT_EQ(c.gapsOver60Seconds, 2);     // 90 and 180; exactly 60 is not long
    EXPECT_EQ(c.activeSampledDurationSeconds, 330);
    EXPECT_TRUE(c.flags.empty());

    Observed sixty({onAC(0), onAC(60), onAC(120)});
    // Two intervals of exactly 60 s count as no long gaps.
    EXPECT_EQ(A::samplingConfidence(sixty.all(), 120, 120).gapsOver60Seconds, 0);
}

TEST(SamplingConfidence, FlatBatteryWithHighDraw) {
    std::vector<SamplePlan> flat;
    // 121 samples every 10 s span 1200 s at a steady 80 % while drawing 20 W, so the energy is 20
    // × 1200 / 3600 ≈ 6.67 Wh.
    for (int i = 0; i <= 120; ++i) flat.push_back(discharging(10.0 * i, 80, 20));
    Observed o(flat);
    auto c = A::samplingConfidence(o.all(), 1200, 120);
    ASSERT_EQ(c.denseWindows.size(), 1u);
    EXPECT_EQ(c.denseWindows[0].confidence, "suspect-flat-battery");
    EXPECT_EQ(c.denseWindows[0].averageBatteryDrawWatts, 20);
    EXPECT_NEAR(*c.denseWindows[0].totalWattHours, 20.0 * 1200 / 3600, 1e-9);
    EXPECT_EQ(c.flags, (std::vector<std::string>{"flat-battery-high-draw"}));

    // Without any battery percentage: dense window, but the flag still fires.
    std::vector<SamplePlan> unknown;
    // With no percentage anywhere, flatness cannot be seen, so the window stays "dense". The flag
    // is still raised from the draw alone.
    for (int i = 0; i <= 120; ++i) {
        auto plan = discharging(10.0 * i, 80, 20);
        plan.snapshot->erase("battery");
        plan.batteryPercent.reset();
        unknown.push_back(plan);
    }
    Observed u(unknown);
    auto uc = A::samplingConfidence(u.all(), 1200, 120);
    EXPECT_EQ(uc.denseWindows[0].confidence, "dense");
    EXPECT_EQ(uc.denseWindows[0].batteryPercentStart, std::nullopt);
    EXPECT_EQ(uc.flags, (std::vector<std::string>{"flat-battery-high-draw"}));
}

TEST(SamplingConfidence, WindowBatteryFigures) {
    // First observation without a percentage; a single discharge point.
    Observed o({{.seconds = 0, .snapshot = snapshotJson(0)}, discharging(10, 70, 9), onAC(20), onAC(30)});
    // The first sample has no percentage, so the start is the 70 % from the discharge sample. The
    // end is 100 % from the AC samples, giving a delta of +30. One draw reading gives a 9 W
    // average but no energy total.
    const auto w = A::denseWindows(o.all(), 120).at(0);
    EXPECT_EQ(w.batteryPercentStart, 70);
    EXPECT_EQ(w.batteryPercentEnd, 100);
    EXPECT_EQ(w.batteryPercentDelta, 30);
    EXPECT_EQ(w.averageBatteryDrawWatts, 9);
    EXPECT_EQ(w.totalWattHours, std::nullopt);
}

// ---- battery ---------------------------------------------------------------

TEST(BatteryInsights, PercentMovementAndAbsence) {
    Observed none({{.seconds = 0, .snapshot = snapshotJson(0)}});
    // A timeline without any battery percentage has no battery insights at all.
    EXPECT_EQ(A::batteryInsights(none.all(), 120), std::nullopt);

    Observed single({onAC(0)});
    // A single AC sample at 100 % gives zero movement and no runs, so the confidence and note
    // report that there is too little discharge data.
    auto s = A::batteryInsights(single.all(), 120).value();
    EXPECT_EQ(s.totalPercentGained, 0);
    EXPECT_EQ(s.netPercent, 0);
    EXPECT_EQ(s.lowestPercent, 100);
    EXPECT_TRUE(s.dischargeRuns.empty());
    EXPECT_EQ(s.confidence, "insufficient-continuous-discharge");
    EXPECT_EQ(s.note, "Continuous unplugged data was too sparse or too short for usable full-battery Wh.");

    // 80 → 78 → 79 → 75: the rise of 1 is gained, the falls of 2 and 4 are discharged, and the net
    // is 1 − 6 = −5, which equals 75 − 80.
    Observed moves({discharging(0, 80, 10), discharging(10, 78, 10), discharging(20, 79, 10), discharging(30, 75, 10)});
    auto m = A::batteryInsights(moves.all(), 120).value();
    EXPECT_EQ(m.totalPercentGained, 1);
    EXPECT_EQ(m.totalPercentDischarged, 6);  // 2 + 4: falls add up, so net = gained - discharged
    EXPECT_EQ(m.netPercent, -5);
    EXPECT_EQ(m.lowestPercent, 75);
    EXPECT_EQ(m.highestPercent, 80);
}

TEST(BatteryInsights, StrongRunGivesTheFullBatteryEstimate) {
    std::vector<SamplePlan> plans;
    // Integer division steps the percent from 90 down to 85 at i = 60, so the run loses 5 % over
    // 600 s at 12 W.
    for (int i = 0; i <= 60; ++i) plans.push_back(discharging(10.0 * i, 90 - (i * 5) / 60, 12));
    Observed o(plans);
    auto insights = A::batteryInsights(o.all(), 120).value();
    ASSERT_EQ(insights.dischargeRuns.size(), 1u);
    const auto& run = insights.dischargeRuns[0];
    EXPECT_EQ(run.index, 0);
    EXPECT_EQ(run.durationSeconds, 600);
    EXPECT_EQ(run.sampleCount, 61);
    EXPECT_EQ(run.batteryPercentDelta, -5);
    EXPECT_EQ(run.averageDrawWatts, 12);
    // 12 W for 600 s is 12 × 600 / 3600 = 2 Wh. 2 Wh for 5 % scales to 2 / 0.05 = 40 Wh for a full
    // battery.
    EXPECT_NEAR(*run.totalWattHours, 2.0, 1e-12);
    EXPECT_EQ(run.confidence, "strong");
    EXPECT_NEAR(*run.estimatedUsableFullBatteryWattHours, 40.0, 1e-9);
    EXPECT_NEAR(*insights.estimatedUsableFullBatteryWattHours, 40.0, 1e-9);
    EXPECT_EQ(insights.confidence, "derived-from-continuous-discharge");
    EXPECT_EQ(insights.note, std::nullopt);
    // Capacities from the first reading at the mean voltage.
    EXPECT_NEAR(*insights.reportedFullChargeCapacityWattHours, 60.0, 1e-9);
    EXPECT_NEAR(*insights.reportedDesignCapacityWattHours, 72.0, 1e-9);
    EXPECT_EQ(insights.reportedHealthPercent, 90);
}

TEST(BatteryInsights, WeakRunsAreLow) {
    struct Case {
        const char* name;
        int count;
        double step;
        std::int64_t endPercent;
    };
    // "290 s" is 30 samples 10 s apart and too short. "two samples" is 400 s apart and too few.
    // "flat" lasts 600 s but never loses a percent. The 1000 s gap passed below keeps each case in
    // one run, so only these weaknesses matter.
    for (const auto& c : std::vector<Case>{{"290 s", 30, 10, 85}, {"two samples", 2, 400, 85}, {"flat", 61, 10, 90}}) {
        std::vector<SamplePlan> plans;
        for (int i = 0; i < c.count; ++i)
            plans.push_back(discharging(c.step * i, i == c.count - 1 ? c.endPercent : 90, 12));
        Observed o(plans);
        auto runs = A::dischargeRuns(o.all(), 1000);
        ASSERT_EQ(runs.size(), 1u) << c.name;
        EXPECT_EQ(runs[0].confidence, "low") << c.name;
        EXPECT_EQ(runs[0].estimatedUsableFullBatteryWattHours, std::nullopt) << c.name;
    }
}

TEST(BatteryInsights, RunsBreakAndKeepTheirCandidateIndex) {
    // The first candidate starts without a percentage and is dropped.
    auto noPercent = discharging(0, 90, 10);
    noPercent.snapshot->erase("battery");
    noPercent.batteryPercent.reset();
    auto noWatts = discharging(30, 88, 10);
    noWatts.snapshot->erase("batteryDischargeWatts");
    SamplePlan noSnapshot{.seconds = 60, .rawSnapshot = "garbage", .batteryPercent = 87, .acConnected = false};
    // onAC at 20 s ends candidate 0. The sample at 220 s comes 150 s after the one at 70 s, which
    // is over the 120 s gap, so it starts a new candidate.
    Observed o({noPercent, discharging(10, 89, 10), onAC(20),          // candidate 0 (dropped)
                discharging(25, 89, 10), noWatts,                      // candidate 1; broken by missing watts
                discharging(40, 88, 10), noSnapshot,                   // candidate 2; broken by no snapshot
                discharging(70, 87, 10), discharging(220, 86, 10)});  // candidates 3 and 4 (150 s pause)
    // Run indexes are candidate numbers, so the dropped candidate 0 leaves a hole rather than
    // shifting the rest down. Single-sample candidates 3 and 4 are still returned.
    auto runs = A::dischargeRuns(o.all(), 120);
    std::vector<std::int64_t> indexes;
    for (const auto& r : runs) indexes.push_back(r.index);
    EXPECT_EQ(indexes, (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST(BatteryInsights, EstimatesAverageOverStrongRunsOnly) {
    std::vector<SamplePlan> plans;
    // Strong runs at 12 W (40 Wh estimate) and 18 W (60 Wh), then a low one.
    for (int i = 0; i <= 60; ++i) plans.push_back(discharging(10.0 * i, 90 - (i * 5) / 60, 12));
    plans.push_back(onAC(700));
    // The second run loses 5 % in 600 s at 18 W: 3 Wh / 0.05 = 60 Wh. The AC samples on either
    // side end the runs.
    for (int i = 0; i <= 60; ++i) plans.push_back(discharging(800 + 10.0 * i, 80 - (i * 5) / 60, 18));
    plans.push_back(onAC(1500));
    plans.push_back(discharging(1510, 70, 18));
    Observed o(plans);
    auto insights = A::batteryInsights(o.all(), 120).value();
    ASSERT_EQ(insights.dischargeRuns.size(), 3u);
    // Only the two strong runs are averaged: (40 + 60) / 2 = 50. The single-sample run at 1510 s
    // is weak and is left out.
    EXPECT_NEAR(*insights.estimatedUsableFullBatteryWattHours, 50.0, 1e-9);
}

// ---- charge ----------------------------------------------------------------

TEST(ChargeBehavior, NothingChargingGivesTheEmptyValue) {
    // Neither discharge, idle AC, nor an undecodable snapshot with the AC column set counts as
    // charging, so no charging sample exists.
    Observed o({discharging(0, 80, 10), onAC(10), {.seconds = 20, .rawSnapshot = "x", .acConnected = true}});
    EXPECT_EQ(A::chargeBehavior(o.all(), 120), PowerSessionChargeBehavior::empty());
    EXPECT_EQ(A::chargeBehavior({}, 120), PowerSessionChargeBehavior::empty());
}

TEST(ChargeBehavior, RunsSplitOnlyByTimeBetweenChargingSamples) {
    std::vector<SamplePlan> plans;
    for (int i = 0; i < 3; ++i) plans.push_back(charging(10.0 * i, 50, 30));
    // The six discharge samples lie between charging samples at 20 s and 90 s. That is 70 s apart,
    // under the gap, so the discharge does not end the run.
    for (int i = 0; i < 6; ++i) plans.push_back(discharging(30 + 10.0 * i, 50, 10));  // 60 s on battery
    plans.push_back(charging(90, 51, 30));
    plans.push_back(charging(210, 52, 30));  // exactly the gap: same run
    plans.push_back(charging(331, 53, 30));  // gap + 1 s: a new run
    Observed o(plans);
    auto b = A::chargeBehavior(o.all(), 120);
    ASSERT_EQ(b.chargeRuns.size(), 2u);
    EXPECT_EQ(b.chargeRuns[0].sampleCount, 5);
    // The first run covers the samples at 0, 10, 20, 90 and 210 s, so it has 5 samples and 210 s
    // elapsed. The sample at 331 s stands alone with 0 s elapsed.
    EXPECT_EQ(b.chargeRuns[0].elapsedSeconds, 210);
    EXPECT_EQ(b.chargeRuns[0].confidence, "observed");
    EXPECT_EQ(b.chargeRuns[1].index, 1);
    EXPECT_EQ(b.chargeRuns[1].sampleCount, 1);
    EXPECT_EQ(b.chargeRuns[1].elapsedSeconds, 0);
    EXPECT_EQ(b.chargeRuns[1].confidence, "low-sample");
    EXPECT_EQ(b.chargeRuns[1].averageChargeInputWatts, 30);
    EXPECT_EQ(b.note, "Charge-input watts are battery charge flow, not discharge watts or total system load.");
}

TEST(ChargeBehavior, MilestonesComeFromChargingSamplesInThresholdOrder) {
    auto idleHigh = onAC(5);  // 100 % on AC without charge input: never a milestone
    auto noPercent = charging(20, 0, 20);
    noPercent.snapshot->erase("battery");
    noPercent.batteryPercent.reset();
    // The thresholds reached here come in rising order. 85 % at 0 s passes both 70 and 80, so both
    // are stamped at 0 s. 89 % misses 90, the percentless sample is skipped, and 92 % at 30 s sets
    // the 90 milestone with its 25 W.
    Observed o({charging(0, 85, 40), idleHigh, charging(10, 89, 35), noPercent, charging(30, 92, 25),
                charging(40, 94, 15)});
    auto b = A::chargeBehavior(o.all(), 120);
    std::vector<std::int64_t> thresholds;
    for (const auto& m : b.taperMilestones) thresholds.push_back(m.percent);
    EXPECT_EQ(thresholds, (std::vector<std::int64_t>{70, 80, 90}));
    EXPECT_EQ(b.taperMilestones[0].timestamp, at(0));
    EXPECT_EQ(b.taperMilestones[1].timestamp, at(0));
    EXPECT_EQ(b.taperMilestones[2].timestamp, at(30));
    EXPECT_EQ(b.taperMilestones[2].inputWatts, 25);
    ASSERT_EQ(b.chargeRuns.size(), 1u);
    // The idle AC sample at 100 % neither splits the run nor sets its percentages, so the run
    // reads 85 → 94 from charging samples alone.
    EXPECT_EQ(b.chargeRuns[0].batteryPercentStart, 85);
    EXPECT_EQ(b.chargeRuns[0].batteryPercentEnd, 94);
}

// ---- processes -------------------------------------------------------------

TEST(ProcessFamilies, KeywordsInGroupOrder) {
    struct Case {
        const char* name;
        const char* family;
    };
    // Each name maps to one family. Unmatched names, and the empty name, fall to "other".
    for (const auto& c : std::vector<Case>{{"Google Chrome Helper", "browser/WebKit"},
                                           {"Xcode", "dev/runtime/build"},
                                           {"pylonix", "monitoring overhead"},
                                           {"pylonix-helper", "monitoring overhead"},
                                           // Another platform's monitors do not run here.
                                           {"powermetrics", "other"},
                                           {"Activity Monitor", "other"},
                                           {"kernel_task", "other"},
                                           {"AVConferenceD", "media/network"},
                                           {"java", "dev/runtime/build"},
                                           {"mds_stores", "system security/indexing"},
                                           {"Claude Helper", "AI/dev assistants"},
                                           {"postgres", "database"},
                                           {"", "other"}})
        EXPECT_EQ(A::processFamily(c.name), c.family) << c.name;
}

TEST(ProcessFamilies, HelperRowsReplaceSampledRowsAndSkipAggregates) {
    SamplePlan emptyHelper = onAC(0);
    // A helper snapshot replaces the sampled rows even when its list is empty, so Safari's 50
    // never appears.
    emptyHelper.proTelemetry = helperSnapshot(Json::array());
    emptyHelper.processActivity = Json::array({activityRow("Safari", 50)});
    SamplePlan aggregates = onAC(10);
    aggregates.proTelemetry = helperSnapshot(Json::array(
        {helperRow("ALL_TASKS", 90), helperRow("DEAD_TASKS", 5), helperRow("grouped", 7, std::nullopt, true),
         helperRow("zero-first", 0, 12), helperRow("cpu-only", std::nullopt, 12)}));
    SamplePlan sampled = onAC(20);
    sampled.processActivity =
        Json::array({activityRow("pylonix", 10), activityRow("node", 30), activityRow("idle", 0)});
    Observed o({emptyHelper, aggregates, sampled});

    // Of the helper rows, only "cpu-only" contributes (12, "other"), and "idle" at 0 adds nothing.
    // The three families come out by falling score: node 30, cpu-only 12, pylonix 10.
    auto families = A::processFamilySummariesForTesting(o.all());
    ASSERT_EQ(families.size(), 3u);
    EXPECT_EQ(families[0].family, "dev/runtime/build");
    EXPECT_EQ(families[0].score, 30);
    EXPECT_EQ(families[1].family, "other");  // cpu-only, 12
    EXPECT_EQ(families[1].sampleCount, 1);
    EXPECT_EQ(families[2].family, "monitoring overhead");
    EXPECT_EQ(families[2].confidence, "relative-observed-impact");
    EXPECT_EQ(families[2].note, "Grouped helper and /proc process scores are relative attribution, not validated per-process Wh.");
}

TEST(MeasurementOverhead, ThresholdAndNames) {
    // The same monitoring process in three samples: one name, summed scores.
    std::vector<SamplePlan> plans;
    for (int i = 0; i < 3; ++i) {
        SamplePlan s = onAC(10.0 * i);
        s.processActivity = Json::array({activityRow("pylonix", 5)});
        // Total impact is 3 × 5 for pylonix plus 85 for zsh, which is 100, so the overhead
        // fraction is 15 / 100 = 0.15.
        if (i == 0) s.processActivity->push_back(activityRow("zsh", 85));
        plans.push_back(s);
    }
    Observed observed(plans);
    auto at15 = A::measurementOverheadSummaryForTesting({}, observed.all());
    EXPECT_TRUE(at15.observed);
    EXPECT_EQ(at15.overheadScore, 15);
    EXPECT_EQ(at15.overheadFraction, 0.15);
    // The name is listed once, although it appears in three samples.
    EXPECT_EQ(at15.processNames, (std::vector<std::string>{"pylonix"}));
    EXPECT_EQ(at15.note,
              "Measurement overhead observed in process impact; treat process rankings as affected by the observer.");
    EXPECT_EQ(A::processFamilySummariesForTesting(observed.all()).back().sampleCount, 3);

    SamplePlan below = onAC(0);
    below.processActivity = Json::array({activityRow("pylonix", 14.9), activityRow("zsh", 85.1)});
    Observed belowObserved({below});
    auto at149 = A::measurementOverheadSummaryForTesting({}, belowObserved.all());
    EXPECT_FALSE(at149.observed);
    // A fraction of 0.149 sits just below the 0.15 that counted above, so the overhead is not
    // observed.
    EXPECT_NEAR(*at149.overheadFraction, 0.149, 1e-12);

    Observed none({onAC(0)});
    auto empty = A::measurementOverheadSummaryForTesting({}, none.all());
    EXPECT_FALSE(empty.observed);
    // With no process rows there is no total to divide by, so the fraction is empty rather than
    // zero.
    EXPECT_EQ(empty.overheadFraction, std::nullopt);
    EXPECT_EQ(empty.totalObservedProcessScore, 0);
    EXPECT_EQ(empty.note, "No large share of Pylonix's own processes was observed in process impact.");
    EXPECT_TRUE(A::processFamilySummariesForTesting(none.all()).empty());
}

// ---- thermal and consistency -----------------------------------------------

TEST(ThermalSummary, VerdictTable) {
    struct Case {
        std::int64_t pressure;
        double temperature;
        const char* verdict;
        bool triggered;
    };
    // Pressure 2 means constrained. Pressure 1 counts as triggered but only warm. At pressure 0
    // the verdict turns warm at 80.0 inclusive, and 79.9 is cool. The note depends only on whether
    // pressure reaches 2.
    for (const auto& c : std::vector<Case>{{2, 40, "thermally-constrained", true},
                                           {1, 95, "warm-not-constrained", true},
                                           {0, 80.0, "warm-not-constrained", false},
                                           {0, 79.9, "cool", false}}) {
        SamplePlan s = onAC(0);
        s.thermalPressure = c.pressure;
        s.maxTemperature = c.temperature;
        Observed o({s});
        auto t = A::thermalSummary(o.all());
        EXPECT_EQ(t.verdict, c.verdict) << c.temperature;
        EXPECT_EQ(t.thermalPressureWasTriggered, c.triggered);
        EXPECT_EQ(t.note, c.pressure >= 2 ? "The system's thermal pressure reported constraint."
                                          : "Warm sensor readings are not treated as throttling without the "
                                            "system's pressure evidence.");
    }
}

TEST(ThermalSummary, ColumnsFirstThenSnapshotStatesInTextOrder) {
    // Builds a sample with one sensor and one 3000 RPM fan in its snapshot, plus an optional
    // max-temperature column.
    auto withSensor = [](double seconds, std::optional<double> column, double sensor, const std::string& state) {
        Json snap = snapshotJson(seconds, state);
        snap["sensors"] = Json::array({{{"key", "a"}, {"name", "A"}, {"temperature", sensor}}});
        snap["fans"] = Json::array({{{"id", 0}, {"name", "F"}, {"currentRPM", 3000}, {"minRPM", 0}, {"maxRPM", 6000}}});
        return SamplePlan{.seconds = seconds, .snapshot = snap, .maxTemperature = column};
    };
    // The column (70) is used instead of the sensor reading (85), and the fan column of 0 likewise
    // stands for this sample. The later snapshots supply the 3000 RPM maximum.
    auto fanColumn = withSensor(0, 70, 85, "nominal");
    fanColumn.maxFanRPM = 0;
    Observed o({fanColumn, withSensor(10, std::nullopt, 50, "nominal"), withSensor(20, std::nullopt, 90, "fair"),
                {.seconds = 30, .rawSnapshot = "bad"}});
    auto t = A::thermalSummary(o.all());
    // The per-sample maxima are 70, 50 and 90, so the maximum is 90, the median 70 and p95 90. The
    // undecodable sample adds nothing.
    EXPECT_EQ(t.maxTemperatureCelsius, 90);
    EXPECT_EQ(t.medianMaxSensorTemperatureCelsius, 70);
    EXPECT_EQ(t.p95MaxSensorTemperatureCelsius, 90);
    EXPECT_EQ(t.maxFanRPM, 3000);
    ASSERT_EQ(t.pressureStates.size(), 2u);
    // States are listed in text order, "fair" before "nominal", not by count.
    EXPECT_EQ(t.pressureStates[0].state, "fair");
    EXPECT_EQ(t.pressureStates[0].sampleCount, 1);
    EXPECT_EQ(t.pressureStates[1].state, "nominal");
    EXPECT_EQ(t.pressureStates[1].sampleCount, 2);

    // No observations still yield a verdict, "cool", with the no-pressure note.
    auto empty = A::thermalSummary({});
    EXPECT_EQ(empty.maxFanRPM, std::nullopt);
    EXPECT_EQ(empty.verdict, "cool");
    EXPECT_EQ(empty.note, "Warm sensor readings are not treated as throttling without the system's pressure evidence.");
}

TEST(ConsistencyChecks, ResidualDominatesTable) {
    struct Case {
        double draw;
        std::optional<double> silicon;
        std::optional<double> residual;
        bool counts;
    };
    // A sample counts only with draw ≥ 20 W, residual ≥ 15 W, and silicon below 1 W or absent.
    // 19.9 W, 14.9 W, a missing residual, or exactly 1.0 W silicon each fail.
    for (const auto& c : std::vector<Case>{{20.0, 0.5, 15.0, true},
                                           {19.9, 0.5, 15.0, false},
                                           {20.0, 1.0, 15.0, false},
                                           {20.0, 0.5, 14.9, false},
                                           {30.0, std::nullopt, 25.0, true},
                                           {30.0, std::nullopt, std::nullopt, false}}) {
        SamplePlan s = discharging(0, 50, c.draw);
        if (c.silicon) s.snapshot->operator[]("siliconWatts") = *c.silicon;
        if (c.residual) s.snapshot->operator[]("unattributedPower") = *c.residual;
        Observed o({s});
        auto checks = A::telemetryConsistencyChecks(o.all());
        EXPECT_EQ(checks.size(), c.counts ? 1u : 0u) << c.draw << " " << c.silicon.value_or(-1);
    }
}

TEST(ConsistencyChecks, SourceFallbackAndOrder) {
    // No stored kind: the AC column decides.
    auto unplugged = discharging(0, 50, 30);
    unplugged.snapshot->erase("powerSourceKind");
    unplugged.snapshot->operator[]("unattributedPower") = 25.0;
    unplugged.snapshot->operator[]("power") = powerJson(0.2, false);
    auto unknownAc = unplugged;
    // With the stored kind removed, only the AC column marks a sample as unplugged, so the copy
    // without that column is not counted and the warning has 1 sample.
    unknownAc.acConnected.reset();
    auto incomplete = onAC(10);
    incomplete.snapshot->operator[]("power") = powerJson(5, false);
    Observed o({unplugged, unknownAc, incomplete, onAC(20)});
    auto checks = A::telemetryConsistencyChecks(o.all());
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].code, "battery-draw-residual-dominates");
    EXPECT_EQ(checks[0].severity, "warning");
    EXPECT_EQ(checks[0].sampleCount, 1);
    EXPECT_EQ(checks[1].code, "incomplete-silicon-channels");
    EXPECT_EQ(checks[1].severity, "info");
    // Three samples carry powerJson(..., false), so the info check counts 3. It is listed after
    // the warning.
    EXPECT_EQ(checks[1].sampleCount, 3);
}

// ---- driver ------------------------------------------------------------------

TEST(AnalysisDriver, OrderAndWallClock) {
    std::vector<PowerSessionSample> samples;
    for (int i = 0; i < 40; ++i) samples.push_back(makeSample(discharging(10.0 * i, 90 - i / 8, 11)));
    // The driver is given the samples reversed to show that it orders them itself.
    std::vector<PowerSessionSample> reversed(samples.rbegin(), samples.rend());

    const auto session = makeSession(2, 0, std::nullopt);
    const auto forward = A::analyze(session, samples);
    const auto backward = A::analyze(session, reversed);
    EXPECT_EQ(forward.samplingConfidence, backward.samplingConfidence);
    EXPECT_EQ(forward.batteryInsights, backward.batteryInsights);
    // The session has no end value here, so the duration runs from 0 s to the last sample at 390
    // s.
    EXPECT_EQ(forward.samplingConfidence.wallClockDurationSeconds, 390);  // to the last sample
    EXPECT_FALSE(forward.networkSummary);

    EXPECT_EQ(A::analyze(makeSession(2, 100, 50.0), samples).samplingConfidence.wallClockDurationSeconds, 0);
    // No samples give the empty confidence and no battery insights, whatever the session says.
    auto empty = A::analyze(makeSession(2, 0, 30.0), std::span<const PowerSessionSample>{});
    EXPECT_EQ(empty.samplingConfidence, PowerSessionSamplingConfidence::empty());
    EXPECT_EQ(empty.batteryInsights, std::nullopt);
}

}  // namespace
}  // namespace pylonix
