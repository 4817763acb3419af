/*
 * Checks the History report card's view models: formatSecondsAsMinutes, thermalSummaryModel,
 * samplingConfidenceModel and analysisFlagsModel, each of which turns a stored session digest into
 * display text and a Tone. The cases pin exact strings, including the degree sign and middle-dot
 * separators written as Unicode escapes. They also cover how NaN, infinite or missing values
 * become "--" or hide a line, and which values pick each tone. Dates go through minutesOf rather
 * than a locale formatter so row text compares exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "UI/ViewModels/ReportCardModels.h"

using namespace pylonix;
using namespace pylonix::history;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

TEST(FormatSecondsAsMinutes, TruncatedAndAtLeastOne) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Minutes are truncated but never below one: 119.9 s gives 1, 150 gives 2 and 7260 gives 121.
    // A huge value is capped at the figure shown, and NaN or infinity print "--".
    for (const auto& c : std::vector<Case>{{30, "1 min"},
                                           {59.9, "1 min"},
                                           {60, "1 min"},
                                           {119.9, "1 min"},
                                           {150, "2 min"},
                                           {200, "3 min"},
                                           {7260, "121 min"},
                                           {0.001, "1 min"},
                                           {1e300, "1000000000000000 min"},
                                           {nan, "-- min"},
                                           {inf, "-- min"}}) {
        EXPECT_EQ(formatSecondsAsMinutes(c.seconds), c.text) << c.seconds;
    }
}

TEST(ThermalSummary, PeakTextAndVerdict) {
    using Verdict = PowerSessionThermalDigest::Verdict;
    struct Case {
        std::optional<double> peak;
        bool fahrenheit;
        Verdict verdict;
        const char* peakText;
        const char* verdictText;
        Tone tone;
    };
    // The peak is rounded to a whole degree (41.6 to 42, 104.2 to 104). Fahrenheit converts first:
    // 95 × 9/5 + 32 = 203. Verdicts go from Cool in green through Warm yellow and Hot, controlled
    // orange to Throttling detected red.
    for (const auto& c : std::vector<Case>{
             {95, false, Verdict::hotControlled, "Peak 95\u00B0C", "Hot, controlled", Tone::orange},
             {95, true, Verdict::hotControlled, "Peak 203\u00B0F", "Hot, controlled", Tone::orange},
             {41.6, false, Verdict::cool, "Peak 42\u00B0C", "Cool", Tone::green},
             {72.4, false, Verdict::warm, "Peak 72\u00B0C", "Warm", Tone::yellow},
             {104.2, false, Verdict::throttled, "Peak 104\u00B0C", "Throttling detected", Tone::red},
         }) {
        PowerSessionThermalDigest d;
        d.peakTemperatureCelsius = c.peak;
        d.verdict = c.verdict;
        const auto m = thermalSummaryModel(d, c.fahrenheit);
        EXPECT_EQ(m.peakTempText, c.peakText);
        EXPECT_EQ(m.verdictText, c.verdictText);
        EXPECT_EQ(m.verdictTone, c.tone);
    }
}

TEST(ThermalSummary, TimeAboveParts) {
    struct Case {
        const char* name;
        double above70, above80, above90, above95, above100;
        std::optional<std::string> text;
    };
    // Only the 70, 80, 90 and 100 thresholds are listed, and a zero time drops its part. Parts use
    // the truncated minutes and join with a middle dot, so 90 s above 80 reads 1 min and 61 s
    // above 100 also reads 1 min.
    for (const auto& c : std::vector<Case>{
             {"30 s is one minute", 30, 0, 0, 0, 0, "1 min above 70\u00B0C"},
             {"150 s is two", 150, 0, 0, 0, 0, "2 min above 70\u00B0C"},
             {"95 is never listed", 200, 90, 0, 45, 0, "3 min above 70\u00B0C \u00B7 1 min above 80\u00B0C"},
             {"all four", 600, 400, 200, 150, 61,
              "10 min above 70\u00B0C \u00B7 6 min above 80\u00B0C \u00B7 3 min above 90\u00B0C \u00B7 "
              "1 min above 100\u00B0C"},
             {"nothing above 70 hides the line", 0, 0, 0, 0, 0, std::nullopt},
             {"a not-a-number time counts as none", nan, 0, 0, 0, 0, std::nullopt},
         }) {
        PowerSessionThermalDigest d;
        d.peakTemperatureCelsius = 101;
        d.timeAbove70C = c.above70;
        d.timeAbove80C = c.above80;
        d.timeAbove90C = c.above90;
        d.timeAbove95C = c.above95;
        d.timeAbove100C = c.above100;
        // The thresholds stay in Celsius with Fahrenheit on.
        EXPECT_EQ(thermalSummaryModel(d, true).timeAboveText, c.text) << c.name;
    }
}

TEST(ThermalSummary, PressureNote) {
    PowerSessionThermalDigest d;
    d.peakTemperatureCelsius = 50;
    auto m = thermalSummaryModel(d, false);
    EXPECT_EQ(m.pressureNote, "The system reported no thermal pressure");
    EXPECT_EQ(m.pressureTone, Tone::secondary);
    // A triggered pressure switches the note to name the maximum level and the tone from secondary
    // to orange.
    d.thermalPressureWasTriggered = true;
    d.maxThermalPressure = 2;
    m = thermalSummaryModel(d, false);
    EXPECT_EQ(m.pressureNote, "The system reported thermal pressure (level 2)");
    EXPECT_EQ(m.pressureTone, Tone::orange);
}

// Without a temperature or a pressure level in the whole session there is
// nothing to judge: the card says no thermal reading was captured instead
// of calling the session cool. A pressure level alone is a reading.
TEST(ThermalSummary, NoThermalReading) {
    using Verdict = PowerSessionThermalDigest::Verdict;
    struct Case {
        std::optional<double> peak;
        int pressure;
        Verdict verdict;
        const char* peakText;
        const char* verdictText;
        const char* note;
    };
    // A missing or NaN peak with pressure 0 gives "Thermal: --", an empty verdict and the
    // no-readings note. Pressure 2 alone still shows its verdict and pressure note.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, 0, Verdict::cool, "Thermal: --", "", "No thermal readings were captured for this session."},
             {nan, 0, Verdict::cool, "Thermal: --", "", "No thermal readings were captured for this session."},
             {std::nullopt, 2, Verdict::throttled, "Thermal: --", "Throttling detected",
              "The system reported thermal pressure (level 2)"},
             {41.6, 0, Verdict::cool, "Peak 42\u00B0C", "Cool", "The system reported no thermal pressure"},
         }) {
        PowerSessionThermalDigest d;
        d.peakTemperatureCelsius = c.peak;
        d.maxThermalPressure = c.pressure;
        d.thermalPressureWasTriggered = c.pressure > 0;
        d.verdict = c.verdict;
        const auto m = thermalSummaryModel(d, false);
        EXPECT_EQ(m.peakTempText, c.peakText);
        EXPECT_EQ(m.verdictText, c.verdictText);
        EXPECT_EQ(m.pressureNote, c.note);
    }
}

// Window n runs from minute 20n to 20n+15, with 40 samples unless given, so window 1 prints 20-35
// through minutesOf.
PowerSessionDenseWindow window(std::int64_t index, const char* confidence, std::int64_t samples = 40) {
    PowerSessionDenseWindow w;
    w.index = index;
    w.startedAt = Date{std::chrono::minutes(index * 20)};
    w.endedAt = Date{std::chrono::minutes(index * 20 + 15)};
    w.sampleCount = samples;
    w.confidence = confidence;
    return w;
}

// Minutes since the epoch, so the rows are checked without a locale.
std::string minutesOf(Date date) {
    return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(date.time_since_epoch()).count());
}

TEST(SamplingConfidence, BadgeFiguresAndGaps) {
    PowerSessionSamplingConfidence c;
    c.wallClockDurationSeconds = 3929;
    c.activeSampledDurationSeconds = 303;
    c.sampleCount = 1520;
    c.medianIntervalSeconds = 2.04;
    // 3929 s is 1 h 5 m 29 s and shows as "1h 5m" with the seconds dropped. 303 s shows "5m 3s",
    // and a 2.04 s median rounds to "2.0s".
    auto m = samplingConfidenceModel(c, minutesOf);
    EXPECT_EQ(m.badgeText, "Dense");
    EXPECT_EQ(m.badgeTone, Tone::green);
    EXPECT_EQ(m.figures, (std::vector<MiniFigure>{
                             {"1h 5m", "Wall clock"}, {"5m 3s", "Active sampled"}, {"1520", "Samples"},
                             {"2.0s", "Median gap"}}));
    EXPECT_EQ(m.gapsText, std::nullopt);
    EXPECT_TRUE(m.windows.empty());

    c.flags = {"long-gaps", "low-sample-window"};
    c.gapsOver60Seconds = 1;  // the word is not singularised
    c.totalGapSeconds = 75;
    for (auto median : {std::optional<double>{}, std::optional<double>{nan}}) {
        c.medianIntervalSeconds = median;
        m = samplingConfidenceModel(c, minutesOf);
        // With flags set, the badge lists them joined by a comma and turns orange instead of
        // "Dense" in green. A missing or NaN median shows "--", and 75 unsampled seconds read 1m
        // 15s.
        EXPECT_EQ(m.badgeText, "long-gaps, low-sample-window");
        EXPECT_EQ(m.badgeTone, Tone::orange);
        EXPECT_EQ(m.figures[3], (MiniFigure{"--", "Median gap"}));
        EXPECT_EQ(m.gapsText, "1 gaps over 60s, 1m 15s unsampled.");
    }
}

TEST(SamplingConfidence, FirstThreeDenseWindows) {
    PowerSessionSamplingConfidence c;
    c.denseWindows = {window(1, "dense"), window(2, "low-sample", 3), window(3, "Dense"), window(4, "dense"),
                      window(5, "dense")};
    const auto m = samplingConfidenceModel(c, minutesOf);
    // Only the first three of five windows become rows. The tone is green only for the exact word
    // "dense", so "Dense" and "low-sample" are orange.
    EXPECT_EQ(m.windows, (std::vector<DenseWindowRow>{{1, "20-35", "40 samples", "dense", Tone::green},
                                                      {2, "40-55", "3 samples", "low-sample", Tone::orange},
                                                      {3, "60-75", "40 samples", "Dense", Tone::orange}}));
}

PowerSessionTelemetryConsistencyCheck check(const char* code, const char* severity, std::int64_t samples) {
    // Fills code, severity, message and sample count in that order, with a message derived from
    // the code so rows can be checked.
    return {code, severity, std::string("Message of ") + code, samples};
}

TEST(AnalysisFlags, OverheadLinesAndChecks) {
    struct Case {
        const char* name;
        bool observed;
        std::optional<double> fraction;
        std::vector<std::string> names;
        std::optional<AnalysisFlagsModel::Overhead> overhead;
    };
    // The overhead line appears only when observed, even if a fraction is present. The fraction
    // shows as a whole percent (0.124 to 12%), missing or NaN shows "--", names join with a comma,
    // and an empty name list keeps the line.
    for (const auto& c : std::vector<Case>{
             {"unobserved hides both lines even with a fraction", false, 0.3, {"top"}, std::nullopt},
             {"observed without a fraction", true, std::nullopt, {"top", "htop"}, {{"--", "top, htop"}}},
             {"observed, fraction as percent", true, 0.124, {"top"}, {{"12%", "top"}}},
             {"observed, no names keeps the line", true, 0.5, {}, {{"50%", ""}}},
             {"a not-a-number fraction", true, nan, {"top"}, {{"--", "top"}}},
         }) {
        PowerSessionMeasurementOverhead overhead;
        overhead.observed = c.observed;
        overhead.overheadFraction = c.fraction;
        overhead.processNames = c.names;
        const auto m = analysisFlagsModel({}, overhead);
        EXPECT_EQ(m.overhead, c.overhead) << c.name;
        // With no checks passed, the model is empty exactly when there is no overhead line.
        EXPECT_EQ(m.isEmpty(), !c.overhead) << c.name;
    }

    const auto m = analysisFlagsModel({check("flat-battery", "warning", 12), check("no-fans", "info", 1)},
                                      PowerSessionMeasurementOverhead::notObserved());
    EXPECT_FALSE(m.isEmpty());
    EXPECT_EQ(m.overhead, std::nullopt);
    // Each row's detail is the severity, a middle dot and the sample count, and a count of 1 still
    // reads "1 samples".
    EXPECT_EQ(m.checks, (std::vector<CheckRow>{{"flat-battery", "Message of flat-battery", "warning \u00B7 12 samples"},
                                               {"no-fans", "Message of no-fans", "info \u00B7 1 samples"}}));
}

}  // namespace
