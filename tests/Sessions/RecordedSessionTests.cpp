// A small recorded session carried through the summary: ten samples on
// battery, the adapter plugged in, a tapering charge, a pause longer than the
// reliable gap and a thermal episode, with process rows every fifth sample.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Sessions/Records/PowerSessionCoders.h"
#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Analysis/PowerSessionReport.h"
#include "SessionTestSupport.h"
#include "support/DateArithmetic.h"

namespace pylonix {
namespace {

using namespace test;

struct Recorded {
    PowerSession session;
    std::vector<PowerSessionSample> samples;
};

// Converts an ISO time text to seconds after `at(0)`, the offset form that `makeSession` and
// `makeSample` take.
double fixtureSeconds(const Json& text) {
    return secondsSinceEpoch(*parseIso8601(text.get<std::string>())) - secondsSinceEpoch(at(0));
}

// Reads the session and its samples from the JSON fixture, copying each row's columns into a
// `SamplePlan` and keeping the snapshot as its dumped JSON text.
Recorded loadRecordedSession() {
    std::ifstream file(std::string(PYLONIX_FIXTURES_DIR) + "/sessions/recorded-session.json");
    std::stringstream text;
    text << file.rdbuf();
    const Json doc = Json::parse(text.str());
    const Json& s = doc["session"];
    Recorded r{makeSession(s["sampleInterval"], fixtureSeconds(s["startedAt"]), fixtureSeconds(s["endedAt"])), {}};
    for (const Json& row : doc["samples"]) {
        SamplePlan plan{
            .seconds = fixtureSeconds(row["timestamp"]),
            .rawSnapshot = row["snapshot"].dump(),
            .totalWatts = row["totalWatts"].get<double>(),
            .batteryPercent = row["batteryPercent"].get<std::int64_t>(),
            .acConnected = row["acConnected"].get<bool>(),
            .thermalPressure = row["thermalPressure"],
            .maxFanRPM = row["maxFanRPM"].get<std::int64_t>(),
            .maxTemperature = row["maxTemperature"].get<double>(),
        };
        // Process rows are optional per sample; a row without them leaves the plan's default.
        if (row.contains("processActivity")) plan.processActivity = row["processActivity"];
        r.samples.push_back(makeSample(plan));
    }
    return r;
}

TEST(RecordedSession, SummaryKeyFigures) {
    const auto recorded = loadRecordedSession();
    ASSERT_EQ(recorded.samples.size(), 30u);
    const auto s = PowerSessionMetrics::summary(recorded.session, recorded.samples);

    // The wall clock from start to end spans 480 s, the basis of the later fractions.
    EXPECT_EQ(s.durationSeconds, 480);
    EXPECT_EQ(s.sampleCount, 30);
    EXPECT_EQ(s.wattSampleCount, 30);
    // Battery then charge input: no session-wide average or energy.
    EXPECT_EQ(s.averageWatts, std::nullopt);
    EXPECT_EQ(s.totalWattHours, std::nullopt);
    EXPECT_EQ(s.averageWattsNote, "Mixed power sources; use powerSegments for per-source averages.");
    EXPECT_EQ(s.minWatts, 3);
    EXPECT_EQ(s.maxWatts, 40);
    EXPECT_EQ(s.batteryPercentStart, 80);
    EXPECT_EQ(s.batteryPercentEnd, 97);
    EXPECT_EQ(s.batteryPercentDelta, 17);
    EXPECT_EQ(s.maxThermalPressure, 2);
    EXPECT_EQ(s.maxTemperature, 92);
    EXPECT_EQ(s.maxFanRPM, 2880);

    ASSERT_EQ(s.powerSegments.size(), 2u);
    const auto& onBattery = s.powerSegments[0];
    EXPECT_EQ(onBattery.sourceKind, "batteryDischarge");
    EXPECT_EQ(onBattery.sampleCount, 10);
    // 0.3 Wh is 12 W held for 90 s: 12 × 90 = 1080 Ws, divided by 3600.
    EXPECT_DOUBLE_EQ(*onBattery.totalWattHours, 0.3);
    EXPECT_DOUBLE_EQ(*onBattery.averageWatts, 12);
    EXPECT_EQ(onBattery.batteryPercentDelta, -2);
    const auto& charge = s.powerSegments[1];
    EXPECT_EQ(charge.sourceLabel, "Battery charge input");
    EXPECT_EQ(charge.acConnected, true);
    EXPECT_EQ(charge.totalWattHours, std::nullopt);  // the 200 s pause
    EXPECT_DOUBLE_EQ(*charge.averageWatts, 17.5);    // plain mean after a gap

    ASSERT_EQ(s.topContributors.size(), 3u);
    EXPECT_EQ(s.topContributors[0].name, "Safari");
    // The contributor ranking puts Safari first, with its score taken from the `/proc` source.
    EXPECT_EQ(s.topContributors[0].score, 180);
    EXPECT_EQ(s.topContributors[0].source, "/proc");
    EXPECT_EQ(s.topContributors[2].name, "pylonix");

    EXPECT_EQ(s.totalBytesIn, 560000u);  // 28 steps of 10 s at 2000 B/s; the pause adds nothing
    EXPECT_EQ(s.totalBytesOut, 140000u);
    EXPECT_EQ(s.peakBytesInPerSec, 2000);
    EXPECT_TRUE(s.topNetworkApps.empty());
    EXPECT_EQ(s.networkSummary.note,
              "Network totals and per-process rows are observed counter deltas/maxes; this report does not infer "
              "network power causality.");

    const auto& c = s.samplingConfidence;
    EXPECT_EQ(c.wallClockDurationSeconds, 480);
    // 280 s sampled is the 480 s wall clock minus the 200 s gap.
    EXPECT_EQ(c.activeSampledDurationSeconds, 280);
    EXPECT_EQ(c.gapsOver60Seconds, 1);
    EXPECT_EQ(c.totalGapSeconds, 200);
    EXPECT_EQ(c.medianIntervalSeconds, 10);
    // The single long gap raises only the `long-gaps` flag.
    EXPECT_EQ(c.flags, (std::vector<std::string>{"long-gaps"}));
    // The gap splits the samples into two dense windows; the second, on charge, has no battery
    // draw average.
    ASSERT_EQ(c.denseWindows.size(), 2u);
    EXPECT_EQ(c.denseWindows[0].sampleCount, 20);
    EXPECT_EQ(c.denseWindows[0].averageBatteryDrawWatts, 12);
    // The first window's energy matches the battery segment's 0.3 Wh.
    EXPECT_DOUBLE_EQ(*c.denseWindows[0].totalWattHours, 0.3);
    EXPECT_EQ(c.denseWindows[1].averageBatteryDrawWatts, std::nullopt);

    const auto& b = s.batteryInsights.value();
    // 19 gained minus 2 discharged gives the net 17, which matches 97 − 80; the lowest reading,
    // 78, is 80 − 2.
    EXPECT_EQ(b.totalPercentGained, 19);
    EXPECT_EQ(b.totalPercentDischarged, 2);
    EXPECT_EQ(b.netPercent, 17);
    EXPECT_EQ(b.lowestPercent, 78);
    ASSERT_EQ(b.dischargeRuns.size(), 1u);
    EXPECT_EQ(b.dischargeRuns[0].confidence, "low");  // 90 s is too short
    EXPECT_EQ(b.confidence, "insufficient-continuous-discharge");
    EXPECT_NEAR(*b.reportedFullChargeCapacityWattHours, (10 * 11.9 + 20 * 12.4) / 30 * 5, 1e-9);
    EXPECT_EQ(b.reportedHealthPercent, 89);

    const auto& charging = s.chargeBehavior;
    ASSERT_EQ(charging.chargeRuns.size(), 2u);
    // The first charge run's average input; the second run starts at 93%.
    EXPECT_DOUBLE_EQ(*charging.chargeRuns[0].averageChargeInputWatts, 29.1);
    EXPECT_EQ(charging.chargeRuns[1].batteryPercentStart, 93);
    std::vector<std::int64_t> milestones;
    for (const auto& m : charging.taperMilestones) milestones.push_back(m.percent);
    // Milestones are reported at 70, 80, 90 and 95 percent.
    EXPECT_EQ(milestones, (std::vector<std::int64_t>{70, 80, 90, 95}));
    EXPECT_EQ(charging.taperMilestones[3].inputWatts, 8);  // tapered

    ASSERT_EQ(s.processFamilies.size(), 3u);
    EXPECT_EQ(s.processFamilies[0].family, "browser/WebKit");
    EXPECT_FALSE(s.measurementOverhead.observed);
    // An overhead fraction is still computed from the listed process names, even though `observed`
    // is false.
    EXPECT_NEAR(*s.measurementOverhead.overheadFraction, 0.1, 1e-12);
    EXPECT_EQ(s.measurementOverhead.processNames, (std::vector<std::string>{"pylonix"}));

    const auto& t = s.thermalSummary;
    EXPECT_EQ(t.verdict, "thermally-constrained");
    EXPECT_EQ(t.medianMaxSensorTemperatureCelsius, 66);
    EXPECT_EQ(t.p95MaxSensorTemperatureCelsius, 91);
    ASSERT_EQ(t.pressureStates.size(), 3u);
    EXPECT_EQ(t.pressureStates[2].state, "serious");
    // Three pressure states appear, with serious held for 3 samples.
    EXPECT_EQ(t.pressureStates[2].sampleCount, 3);
    EXPECT_TRUE(s.telemetryConsistencyChecks.empty());
    EXPECT_EQ(s.telemetryChannelNotes.size(), 5u);
}

TEST(RecordedSession, Report) {
    const auto recorded = loadRecordedSession();
    // Building the report from observations or from the raw samples must give the same result.
    const auto observations = observeSession(recorded.samples);
    const auto summary = PowerSessionMetrics::summary(recorded.session, observations);
    const auto report = PowerSessionReportBuilder::report(recorded.session, summary, observations, 240);
    EXPECT_EQ(report, PowerSessionReportBuilder::report(recorded.session, summary, recorded.samples, 240));
    EXPECT_EQ(report.status, "active");
    EXPECT_EQ(report.source, "app");
    ASSERT_EQ(report.timeline.size(), 30u);
    // Timeline ids are sample indices, 0 to 29.
    EXPECT_EQ(report.timeline[29].id, 29);
    EXPECT_EQ(report.timeline[0].sourceLabel, "Battery draw");
    EXPECT_EQ(report.timeline[0].bytesInPerSec, 2000);
    ASSERT_EQ(report.phases.size(), 2u);
    // The phases' fractions, 90/480 and 380/480, add to 470/480, so together they need not cover
    // the whole wall clock.
    EXPECT_DOUBLE_EQ(report.phases[0].durationFraction, 90.0 / 480);
    EXPECT_DOUBLE_EQ(report.phases[1].durationFraction, 380.0 / 480);
    EXPECT_TRUE(report.hasMixedPowerSources());
    // A 17% net gain over 480 s (0.1333 h) gives 17 × 7.5 = 127.5% per hour.
    EXPECT_DOUBLE_EQ(*report.batteryPercentPerHourForTesting(), 127.5);
    EXPECT_EQ(report.actionableContributors.size(), 3u);
    EXPECT_TRUE(report.aggregateContributors.empty());
    // The 200 s pause counts for nothing in the time above thresholds.
    EXPECT_EQ(report.thermalDigest.timeAbove70C, 110);
    EXPECT_EQ(report.thermalDigest.timeAbove80C, 50);
    EXPECT_EQ(report.thermalDigest.timeAbove90C, 10);
    EXPECT_EQ(report.thermalDigest.peakTemperatureCelsius, 92);
    EXPECT_EQ(report.thermalDigest.verdict, PowerSessionThermalDigest::Verdict::throttled);

    // With room for only 10 points the timeline keeps the first and last samples, ids 0 and 29.
    const auto short10 = PowerSessionReportBuilder::report(recorded.session, summary, observations, 10);
    ASSERT_EQ(short10.timeline.size(), 10u);
    EXPECT_EQ(short10.timeline.front().id, 0);
    EXPECT_EQ(short10.timeline.back().id, 29);

    // With the empty summary and no samples, the report is empty and its story names a
    // zero-length, zero-phase session.
    const auto empty = PowerSessionReportBuilder::report(recorded.session, PowerSessionSummary::empty(),
                                                         std::span<const PowerSessionSample>{}, 240);
    EXPECT_TRUE(empty.timeline.empty());
    EXPECT_TRUE(empty.phases.empty());
    EXPECT_EQ(empty.thermalDigest, PowerSessionThermalDigest{});
    EXPECT_EQ(empty.story(), (PowerSessionStory{"0m 0-phase session", {}}));
}

TEST(RecordedSession, Story) {
    const auto recorded = loadRecordedSession();
    const auto summary = PowerSessionMetrics::summary(recorded.session, recorded.samples);
    const auto report = PowerSessionReportBuilder::report(recorded.session, summary, recorded.samples, 240);
    // The time zone and locale are pinned so the episode times format the same wherever the test
    // runs.
    const ScopedEnv zone("TZ", "UTC0");
    const ScopedEnv locale("LC_ALL", "C");
    const auto story = report.story();
    // 0.3 Wh on battery is too little to tell; the charge has no total across its pause.
    EXPECT_EQ(story.headline, "8m 2-phase session: peak 40W");
    // Episode time ranges are joined by an en dash; the battery episode carries no detail lines,
    // while the charge episode carries two.
    EXPECT_EQ(story.episodes,
              (std::vector<PowerSessionStory::Episode>{
                  {"08:00 \u2013 08:01", "Battery draw", "Moderate workload (12W avg)", {}},
                  {"08:01 \u2013 08:08", "Battery charge input", "Charged 19%", {"Charged 19%", "Peak ~40W"}},
              }));
}

TEST(RecordedSession, SameSamplesGiveTheSameEncodedSummary) {
    const auto recorded = loadRecordedSession();
    // The same samples in reverse order.
    std::vector<PowerSessionSample> shuffled(recorded.samples.rbegin(), recorded.samples.rend());
    const auto first = PowerSessionCoders::encode(PowerSessionMetrics::summary(recorded.session, recorded.samples));
    const auto again = PowerSessionCoders::encode(PowerSessionMetrics::summary(recorded.session, recorded.samples));
    const auto reordered = PowerSessionCoders::encode(PowerSessionMetrics::summary(recorded.session, shuffled));
    EXPECT_EQ(first, again);
    // Reversing the samples leaves the encoded summary unchanged, so the summary does not depend
    // on sample order.
    EXPECT_EQ(first, reordered);
}

}  // namespace
}  // namespace pylonix
