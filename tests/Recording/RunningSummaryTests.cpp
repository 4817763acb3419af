/*
 * Tests RunningSummary, which ingests live states one by one and materializes a session summary on
 * demand. The first test runs a table of cases through summaries with and without a gap limit and
 * compares average watts, watt-hours and their notes. The second builds battery, network and
 * contributor figures step by step, starting from a summary with nothing ingested.
 */
#include <gtest/gtest.h>

#include "RecordingTestSupport.h"
#include "Sessions/Analysis/RunningSummary.h"

namespace pylonix::testing {
namespace {

// Only the start time varies; the other session fields stay fixed for every case.
PowerSession sessionFrom(double startSeconds) {
    return PowerSession::make(Uuid{}, "s", at(startSeconds), std::nullopt, PowerSessionStatus::active,
                              PowerSessionSource::app, "0.14.0", 6, 2);
}

TEST(RunningSummaryTest, EnergyAverageAndNotesFollowTheGapLimit) {
    const std::string sparse(PowerSessionMetrics::sparsePowerCoverageNote);
    struct Case {
        const char* name;
        std::optional<double> limit;
        std::vector<std::pair<double, double>> samples;  // (seconds, watts)
        double start;
        std::optional<double> average, total;
        std::optional<std::string> note;
    };
    // Energy is expected as the trapezoid between samples, averaged over the time since the
    // session start: for "60 s apart", (10 + 20) / 2 W over 60 s is 900 J = 0.25 Wh, and 900 J
    // over the 120 s from start 0 gives 7.5 W. A gap equal to the limit still counts; one second
    // past it drops both figures and sets the note instead.
    const Case cases[] = {
        {"one sample", 120, {{10, 12.5}}, 0, 12.5, std::nullopt, std::nullopt},
        {"60 s apart", 120, {{60, 10}, {120, 20}}, 0, 7.5, 0.25, std::nullopt},
        {"exactly the limit", 120, {{0, 10}, {120, 20}}, 0, 15, 0.5, std::nullopt},
        {"beyond the limit", 120, {{0, 10}, {121, 20}}, 0, std::nullopt, std::nullopt, sparse},
        {"no limit", std::nullopt, {{0, 10}, {3600, 20}}, 0, 15, 15, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunningSummary running(c.limit);
        // Each state comes with no sampled processes and no helper snapshot.
        for (const auto& [t, w] : c.samples) running.ingest(liveState(t, w), {}, std::nullopt);
        const auto summary = running.materialize(sessionFrom(c.start));
        EXPECT_EQ(summary.averageWatts, c.average);
        EXPECT_EQ(summary.totalWattHours, c.total);
        EXPECT_EQ(summary.averageWattsNote, c.note);
        EXPECT_EQ(summary.totalWattHoursNote, c.note);
        // Every ingested sample is counted, even when the gap drops the energy figures.
        EXPECT_EQ(summary.wattSampleCount, static_cast<std::int64_t>(c.samples.size()));
    }
}

TEST(RunningSummaryTest, EmptyBatteryNetworkAndContributorFigures) {
    RunningSummary running(120);
    // Nothing ingested yet must give exactly the empty summary.
    EXPECT_EQ(running.materialize(sessionFrom(0)), PowerSessionSummary::empty());

    running.ingest(liveState(0, 10, 80, 1000.0), {{1, "sampled", 0, 0, 0, std::nullopt, 2}}, std::nullopt);
    auto first = running.materialize(sessionFrom(0));
    EXPECT_EQ(first.peakBytesInPerSec, 1000);
    EXPECT_EQ(first.totalBytesIn, 0u);  // the first network sample only sets the peaks

    running.ingest(liveState(10, 10, 76), {}, std::nullopt);  // no network part: spanned by the next step
    // An unavailable helper snapshot leaves the contributors to the sampled processes.
    running.ingest(liveState(20, 10, 72, 500.0), {{1, "sampled", 0, 0, 0, std::nullopt, 3}},
                   helperSnapshot(20, false));
    running.ingest(liveState(22, 10, 72), {{1, "sampled", 0, 0, 0, std::nullopt, 9}}, helperSnapshot(22));
    const auto summary = running.materialize(sessionFrom(0));
    // Battery delta runs from the first state's 80 % to the last state's 72 %.
    EXPECT_EQ(summary.batteryPercentDelta, -8);
    EXPECT_EQ(summary.totalBytesIn, 10000u);  // 500 B/s over the 20 s since the last network sample
    EXPECT_EQ(summary.peakBytesInPerSec, 1000);
    ASSERT_EQ(summary.topContributors.size(), 2u);
    EXPECT_EQ(summary.topContributors[0].name, "compiler");  // the helper's row replaced the sampled 9
    EXPECT_EQ(summary.topContributors[1].name, "sampled");
    EXPECT_DOUBLE_EQ(summary.topContributors[1].score, 5);
    EXPECT_EQ(running.lastProTelemetrySampledAt(), at(22));
    EXPECT_EQ(summary.networkSummary.totalBytesIn, 10000u);
}

}  // namespace
}  // namespace pylonix::testing
