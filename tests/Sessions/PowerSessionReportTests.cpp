/*
 * Checks the thermal digest, timeline downsampling and phase digests against small hand-built
 * inputs. The hot, timelinePoint and segment helpers fill only the fields each builder reads, so
 * each expected number can be traced by hand from a few samples, points or segments.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Analysis/PowerSessionThermalDigest.h"
#include "SessionTestSupport.h"

namespace pylonix {
namespace {

using namespace test;
using Verdict = PowerSessionThermalDigest::Verdict;

// Builds a sample whose snapshot is keyed by its own time; pressure defaults to 0, which the
// digests below show as no thermal pressure.
PowerSessionSample hot(double seconds, std::optional<double> temperature, std::int64_t pressure = 0) {
    return makeSample({.seconds = seconds, .snapshot = snapshotJson(seconds), .thermalPressure = pressure,
                       .maxTemperature = temperature});
}

TEST(ThermalDigest, TimesAboveThresholdsAndVerdicts) {
    const std::vector samples{hot(0, 85), hot(10, 92), hot(20, 96)};
    const auto d = PowerSessionThermalDigestBuilder::digest(samples, 10);
    // Each neighbouring pair spans 10 s and counts toward a threshold only when both its samples
    // exceed it: both pairs clear 70 and 80 (20 s), only 92→96 clears 90 (10 s), and 92 keeps the
    // pair out of 95 (0 s).
    EXPECT_EQ(d.timeAbove70C, 20);
    EXPECT_EQ(d.timeAbove80C, 20);
    EXPECT_EQ(d.timeAbove90C, 10);
    EXPECT_EQ(d.timeAbove95C, 0);
    EXPECT_EQ(d.peakTemperatureCelsius, 96);
    EXPECT_EQ(d.verdict, Verdict::hotControlled);

    const std::vector pressured{hot(0, 85), hot(10, 92, 2), hot(20, 96)};
    const auto p = PowerSessionThermalDigestBuilder::digest(pressured, 10);
    EXPECT_EQ(p.maxThermalPressure, 2);
    EXPECT_TRUE(p.thermalPressureWasTriggered);
    // The same temperatures with pressure 2 on one sample turn hotControlled into throttled.
    EXPECT_EQ(p.verdict, Verdict::throttled);

    // 200 s apart: beyond a 120 s gap, within a 240 s one. Out of order on purpose.
    const std::vector apart{hot(200, 97), hot(0, 97)};
    // The two samples are sorted before pairing, so the pair spans 0 to 200 s whichever comes
    // first.
    EXPECT_EQ(PowerSessionThermalDigestBuilder::digest(apart, 10).verdict, Verdict::cool);
    const auto wide = PowerSessionThermalDigestBuilder::digest(apart, 60);
    EXPECT_EQ(wide.timeAbove95C, 200);
    EXPECT_EQ(wide.timeAbove100C, 0);
    // 200 s above 95 °C, and none above 100 °C, gives throttled.
    EXPECT_EQ(wide.verdict, Verdict::throttled);
}

TEST(ThermalDigest, EdgesOfPairsAndThresholds) {
    // A sample without a temperature removes both of its pairs.
    const std::vector holed{hot(0, 90), hot(10, std::nullopt), hot(20, 90), hot(30, 90)};
    // Pairs 0→10 and 10→20 both touch the missing reading, so only 20→30 counts.
    EXPECT_EQ(PowerSessionThermalDigestBuilder::digest(holed, 10).timeAbove90C, 10);

    struct Case {
        double seconds;
        Verdict verdict;
    };
    // At 95 °C throughout, a 60 s pair already gives throttled while 59.5 s only gives
    // hotControlled, so the 60 s boundary is inclusive.
    for (const auto& c : std::vector<Case>{{60, Verdict::throttled}, {59.5, Verdict::hotControlled}}) {
        const std::vector samples{hot(0, 95), hot(c.seconds, 95)};
        EXPECT_EQ(PowerSessionThermalDigestBuilder::digest(samples, 30).verdict, c.verdict) << c.seconds;
    }
    const std::vector lowPressure{hot(0, 60), hot(10, 60, 1), hot(20, 65)};
    const auto low = PowerSessionThermalDigestBuilder::digest(lowPressure, 10);
    EXPECT_TRUE(low.thermalPressureWasTriggered);
    // Pressure 1 sets the flag but leaves cool readings cool.
    EXPECT_EQ(low.verdict, Verdict::cool);

    const std::vector same{hot(5, 99), hot(5, 99)};
    // A zero-length pair adds no time; a single sample still sets the peak; no samples give the
    // default digest.
    EXPECT_EQ(PowerSessionThermalDigestBuilder::digest(same, 10).timeAbove70C, 0);
    EXPECT_EQ(PowerSessionThermalDigestBuilder::digest(std::vector{hot(0, 99)}, 10).peakTemperatureCelsius, 99);
    EXPECT_EQ(PowerSessionThermalDigestBuilder::digest(std::span<const PowerSessionSample>{}, 10), PowerSessionThermalDigest{});
    EXPECT_EQ(enumFromRaw<Verdict>("hotControlled"), Verdict::hotControlled);
    // Only an exact raw verdict name parses.
    EXPECT_EQ(enumFromRaw<Verdict>("hot"), std::nullopt);
}

PowerSessionTimelinePoint timelinePoint(std::int64_t id, double elapsed, std::optional<double> watts) {
    return {.id = id, .elapsedSeconds = elapsed, .watts = watts};
}

std::vector<std::int64_t> ids(const std::vector<PowerSessionTimelinePoint>& points) {
    std::vector<std::int64_t> out;
    for (const auto& p : points) out.push_back(p.id);
    return out;
}

TEST(Downsample, LimitsAndBuckets) {
    const std::vector unsorted{timelinePoint(0, 30, 1), timelinePoint(1, 10, 2), timelinePoint(2, 20, 3)};
    // A maxCount of zero, negative, or at least the point count returns the points untouched, in
    // their given order.
    for (const std::int64_t max : {0, -1, 3, 5})
        EXPECT_EQ(ids(PowerSessionReportBuilder::downsample(unsorted, max)), (std::vector<std::int64_t>{0, 1, 2}));
    // A maxCount of 1 keeps only the first point given.
    EXPECT_EQ(ids(PowerSessionReportBuilder::downsample(unsorted, 1)), (std::vector<std::int64_t>{0}));
    EXPECT_TRUE(PowerSessionReportBuilder::downsample({}, 2).empty());

    // maxCount 2: first, the most salient interior point, last; −30 W beats 20 W.
    std::vector<PowerSessionTimelinePoint> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(timelinePoint(i, i, 5));
    ten[4].watts = 20;
    ten[6].watts = -30;
    // The interior points 1 to 8 form one bucket here, so maxCount 2 still returns three points.
    EXPECT_EQ(ids(PowerSessionReportBuilder::downsample(ten, 2)), (std::vector<std::int64_t>{0, 6, 9}));

    // Equal salience: the earliest of each bucket; absent values weigh 0.
    std::vector<PowerSessionTimelinePoint> flat;
    for (int i = 0; i < 10; ++i) flat.push_back(timelinePoint(i, i, std::nullopt));
    // With maxCount 4 the interior splits into two buckets, 1–4 and 5–8, each giving its earliest
    // point.
    EXPECT_EQ(ids(PowerSessionReportBuilder::downsample(flat, 4)), (std::vector<std::int64_t>{0, 1, 5, 9}));

    std::vector<PowerSessionTimelinePoint> many;
    // 241 points in descending time; the result holds exactly 240, sorted, from the earliest to
    // the latest.
    for (int i = 240; i >= 0; --i) many.push_back(timelinePoint(i, i, 1));
    const auto reduced = PowerSessionReportBuilder::downsample(many, 240);
    ASSERT_EQ(reduced.size(), 240u);
    EXPECT_EQ(reduced.front().id, 0);
    EXPECT_EQ(reduced.back().id, 240);
    EXPECT_TRUE(std::is_sorted(reduced.begin(), reduced.end(),
                               [](const auto& a, const auto& b) { return a.elapsedSeconds < b.elapsedSeconds; }));
}

PowerSessionPowerSegment segment(std::int64_t index, std::int64_t samples, double duration) {
    return {.index = index, .sourceKind = "batteryDischarge", .durationSeconds = duration, .sampleCount = samples};
}

TEST(PhaseDigests, FractionsAndDroppedSegments) {
    PowerSessionSummary summary;
    summary.durationSeconds = 100;
    summary.powerSegments = {segment(0, 5, 30), segment(1, 1, 0), segment(2, 4, 20), segment(3, 3, -5),
                             segment(4, 2, 0), segment(5, 3, std::nan(""))};
    auto phases = PowerSessionReportBuilder::phaseDigests(summary);
    std::vector<std::int64_t> indexes;
    for (const auto& p : phases) indexes.push_back(p.index);
    // Segment 1, with a single sample, is dropped; segment 4 keeps its place with two samples and
    // no duration.
    EXPECT_EQ(indexes, (std::vector<std::int64_t>{0, 2, 3, 4, 5}));
    // The total is the larger of the session's 100 s and the segments' 30 + 20 = 50 s, so 30 / 100
    // = 0.3.
    EXPECT_DOUBLE_EQ(phases[0].durationFraction, 0.3);
    EXPECT_DOUBLE_EQ(phases[1].durationFraction, 0.2);
    EXPECT_EQ(phases[2].durationSeconds, 0);  // negative
    EXPECT_EQ(phases[2].durationFraction, 0);
    EXPECT_EQ(phases[4].durationSeconds, 0);  // not a number
    EXPECT_EQ(phases[4].durationFraction, 0);

    summary.durationSeconds = 10;  // shorter than the segments: they set the total
    phases = PowerSessionReportBuilder::phaseDigests(summary);
    // Now 50 s beats 10 s: 30 / 50 = 0.6 and 20 / 50 = 0.4.
    EXPECT_DOUBLE_EQ(phases[0].durationFraction, 0.6);
    EXPECT_DOUBLE_EQ(phases[1].durationFraction, 0.4);

    summary.durationSeconds = std::nan("");
    // A NaN session duration falls back to the segments' total.
    EXPECT_DOUBLE_EQ(PowerSessionReportBuilder::phaseDigests(summary)[0].durationFraction, 0.6);

    summary.durationSeconds = 0;
    summary.powerSegments = {segment(0, 2, 0)};
    phases = PowerSessionReportBuilder::phaseDigests(summary);
    ASSERT_EQ(phases.size(), 1u);
    // A zero total yields fraction 0 rather than dividing by it.
    EXPECT_EQ(phases[0].durationFraction, 0);
    EXPECT_TRUE(PowerSessionReportBuilder::phaseDigests(PowerSessionSummary{}).empty());
}

}  // namespace
}  // namespace pylonix
