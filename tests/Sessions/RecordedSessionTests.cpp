// A small recorded session carried through the summary: ten samples on
// battery, the adapter plugged in, a tapering charge, a pause longer than the
// reliable gap and a thermal episode, with process rows every fifth sample.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Sessions/PowerSessionCoders.h"
#include "Sessions/PowerSessionMetrics.h"
#include "SessionTestSupport.h"

namespace pylonix {
namespace {

using namespace test;

struct Recorded {
    PowerSession session;
    std::vector<PowerSessionSample> samples;
};

double fixtureSeconds(const Json& text) {
    return secondsSinceEpoch(*parseIso8601(text.get<std::string>())) - secondsSinceEpoch(at(0));
}

Recorded loadRecordedSession() {
    std::ifstream file(std::string(PYLONIX_FIXTURES_DIR) + "/sessions/recorded-session.json");
    std::stringstream text;
    text << file.rdbuf();
    const Json doc = Json::parse(text.str());
    const Json& s = doc["session"];
    Recorded r{makeSession(s["sampleInterval"], fixtureSeconds(s["startedAt"]), fixtureSeconds(s["endedAt"])), {}};
    for (const Json& row : doc["samples"]) {
        SampleSpec spec{
            .seconds = fixtureSeconds(row["timestamp"]),
            .rawSnapshot = row["snapshot"].dump(),
            .totalWatts = row["totalWatts"].get<double>(),
            .batteryPercent = row["batteryPercent"].get<std::int64_t>(),
            .acConnected = row["acConnected"].get<bool>(),
            .thermalPressure = row["thermalPressure"],
            .maxFanRPM = row["maxFanRPM"].get<std::int64_t>(),
            .maxTemperature = row["maxTemperature"].get<double>(),
        };
        if (row.contains("processActivity")) spec.processActivity = row["processActivity"];
        r.samples.push_back(makeSample(spec));
    }
    return r;
}

TEST(RecordedSession, SummaryKeyFigures) {
    const auto recorded = loadRecordedSession();
    ASSERT_EQ(recorded.samples.size(), 30u);
    const auto s = PowerSessionMetrics::summary(recorded.session, recorded.samples);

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
    EXPECT_EQ(s.topContributors[0].score, 180);
    EXPECT_EQ(s.topContributors[0].source, "proc_pid_rusage");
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
    EXPECT_EQ(c.activeSampledDurationSeconds, 280);
    EXPECT_EQ(c.gapsOver60Seconds, 1);
    EXPECT_EQ(c.totalGapSeconds, 200);
    EXPECT_EQ(c.medianIntervalSeconds, 10);
    EXPECT_EQ(c.flags, (std::vector<std::string>{"long-gaps"}));
    ASSERT_EQ(c.denseWindows.size(), 2u);
    EXPECT_EQ(c.denseWindows[0].sampleCount, 20);
    EXPECT_EQ(c.denseWindows[0].averageBatteryDrawWatts, 12);
    EXPECT_DOUBLE_EQ(*c.denseWindows[0].totalWattHours, 0.3);
    EXPECT_EQ(c.denseWindows[1].averageBatteryDrawWatts, std::nullopt);

    const auto& b = s.batteryInsights.value();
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
    EXPECT_DOUBLE_EQ(*charging.chargeRuns[0].averageChargeInputWatts, 29.1);
    EXPECT_EQ(charging.chargeRuns[1].batteryPercentStart, 93);
    std::vector<std::int64_t> milestones;
    for (const auto& m : charging.taperMilestones) milestones.push_back(m.percent);
    EXPECT_EQ(milestones, (std::vector<std::int64_t>{70, 80, 90, 95}));
    EXPECT_EQ(charging.taperMilestones[3].inputWatts, 8);  // tapered

    ASSERT_EQ(s.processFamilies.size(), 3u);
    EXPECT_EQ(s.processFamilies[0].family, "browser/WebKit");
    EXPECT_FALSE(s.measurementOverhead.observed);
    EXPECT_NEAR(*s.measurementOverhead.overheadFraction, 0.1, 1e-12);
    EXPECT_EQ(s.measurementOverhead.processNames, (std::vector<std::string>{"pylonix"}));

    const auto& t = s.thermalSummary;
    EXPECT_EQ(t.verdict, "thermally-constrained");
    EXPECT_EQ(t.medianMaxSensorTemperatureCelsius, 66);
    EXPECT_EQ(t.p95MaxSensorTemperatureCelsius, 91);
    ASSERT_EQ(t.pressureStates.size(), 3u);
    EXPECT_EQ(t.pressureStates[2].state, "serious");
    EXPECT_EQ(t.pressureStates[2].sampleCount, 3);
    EXPECT_TRUE(s.telemetryConsistencyChecks.empty());
    EXPECT_EQ(s.telemetryChannelNotes.size(), 5u);
}

TEST(RecordedSession, SameSamplesGiveTheSameEncodedSummary) {
    const auto recorded = loadRecordedSession();
    std::vector<PowerSessionSample> shuffled(recorded.samples.rbegin(), recorded.samples.rend());
    const auto first = PowerSessionCoders::encode(PowerSessionMetrics::summary(recorded.session, recorded.samples));
    const auto again = PowerSessionCoders::encode(PowerSessionMetrics::summary(recorded.session, recorded.samples));
    const auto reordered = PowerSessionCoders::encode(PowerSessionMetrics::summary(recorded.session, shuffled));
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, reordered);
}

}  // namespace
}  // namespace pylonix
