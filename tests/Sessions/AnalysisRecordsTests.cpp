/*
 * Tests the JSON coding of the analysis records. One fully filled value of each record must decode
 * back to an equal value and re-encode to the same text, with no "null" in it. Further checks
 * cover the fixed empty values, absent optionals being left out while required members are always
 * written, decoding refusing missing or mistyped required members, equality and ids, and the
 * low-confidence energy rule. The helpers build the shared values through the fixtures' `at` time
 * parser and each record's static `fromJson`.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Sessions/Analysis/PowerSessionAnalysisResult.h"
#include "Sessions/Records/PowerSessionCoders.h"
#include "support/DateArithmetic.h"
#include "support/SessionFixtures.h"

using namespace pylonix;
using fixtures::at;
using json::Json;

namespace {

// Collects keys in the order `items()` yields them. Every expected key list below is alphabetical,
// so those checks also pin that order.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Parses the text and hands the tree to the record's static `fromJson`. Any parse or decode error
// reaches the caller.
template <class T>
T fromText(const std::string& text) {
    return T::fromJson(json::parse(text));
}

// Only a `json::DecodeError` turns into false. Any other exception escapes and fails the test, so
// a wrong error type is caught too.
template <class T>
bool reads(const std::string& text) {
    try {
        fromText<T>(text);
        return true;
    } catch (const json::DecodeError&) {
        return false;
    }
}

// The numbers agree with each other: 1800 s sampled every 2 s gives 901 samples counting both
// ends, 88 to 71 percent is a delta of -17, and 11.5 W over half an hour is 5.75 Wh.
PowerSessionDenseWindow denseWindow() {
    return {0, at("2026-03-01T10:00:00Z"), at("2026-03-01T10:30:00Z"), 1800.0, 901, 2.0, 88, 71, -17, 11.5, 5.75,
            "dense"};
}

// Another consistent set: 3600 s at 2 s gives 1801 samples, and 90 to 70 percent gives -20.
PowerSessionBatteryRun batteryRun() {
    return {1, at("2026-03-01T10:00:00Z"), at("2026-03-01T11:00:00Z"), 3600.0, 1801, 90, 70, -20, 9.25, 9.25, 46.25,
            "strong"};
}

// One fully filled value of every record, for the round trips.
auto everyRecord() {
    // Several of these values hold `std::nullopt`, for example the charge run's watts and one
    // milestone's input. The round trip forbids "null" in the text, so those optionals must be
    // left out rather than written as null.
    return std::tuple{
        PowerSessionSamplingConfidence{5400.0, 5300.0, 2700, 2.0, 1, 95.0, 0,
                                       {"long-gaps", "low-active-coverage"}, {denseWindow()}},
        denseWindow(),
        PowerSessionBatteryCycleInsights{4, 22, -18, 68, 90, {batteryRun()}, 46.25, 52.6, 58.0, 91,
                                         "derived-from-continuous-discharge", "Measured over one run."},
        batteryRun(),
        PowerSessionChargeBehavior{
            {{0, at("2026-03-01T12:00:00Z"), at("2026-03-01T12:40:00Z"), 2400.0, 1201, 70, 96, 27.5, "observed"}},
            {{80, at("2026-03-01T12:20:00Z"), 31.0}, {95, at("2026-03-01T12:38:00Z"), std::nullopt}},
            "Battery charge input is separate from discharge/system draw."},
        PowerSessionChargeRun{2, at("2026-03-01T12:00:00Z"), at("2026-03-01T12:00:04Z"), 4.0, 2, std::nullopt,
                              std::nullopt, std::nullopt, "low-sample"},
        PowerSessionChargeMilestone{100, at("2026-03-01T13:00:00Z"), 4.5},
        PowerSessionProcessFamilySummary{"browser", 412.5, 37, "relative-observed-impact", "Grouped by name."},
        PowerSessionMeasurementOverhead{true, 12.0, 400.0, 0.03, {"htop", "pylonix"}, "Monitoring was visible."},
        PowerSessionNetworkSummary{5000, 1200, {{"curl", "nettop", 5000, 1200, 2500.0, 600.0, 2}}, "note"},
        PowerSessionThermalSummary{88.5, 61.0, 84.25, 5400, 2, {{"fair", 10}, {"nominal", 90}}, true,
                                   "thermally-constrained", "macOS thermal pressure reported constraint."},
        PowerSessionThermalPressureState{"serious", 3},
        PowerSessionTelemetryConsistencyCheck{"incomplete-silicon-channels", "info", "Some samples were partial.", 4},
        PowerSessionAnalysis::telemetryChannelNotes()[2],
    };
}

}  // namespace

// The fold expression runs the immediately called lambda once per tuple element, so each record
// type gets its own `Record` and its own decode instantiation.
TEST(AnalysisRecords, EveryRecordRoundTripsToTheSameJson) {
    std::apply(
        [](const auto&... record) {
            (
                [&] {
                    using Record = std::decay_t<decltype(record)>;
                    const std::string text = PowerSessionCoders::encode(record);
                    const auto back = PowerSessionCoders::decode<Record>(text);
                    EXPECT_EQ(back, record) << text;
                    // Re-encoding the decoded value must reproduce the text exactly, so the output
                    // has one stable form and not merely an equivalent one.
                    EXPECT_EQ(PowerSessionCoders::encode(back), text);
                    EXPECT_EQ(text.find("null"), std::string::npos) << text;
                }(),
                ...);
        },
        everyRecord());
}

TEST(AnalysisRecords, FixedEmptyValues) {
    const Json thermal = PowerSessionThermalSummary::empty().toJson();
    // Only five keys appear in the empty thermal summary, so its optional temperature and sample
    // members are absent rather than zero.
    EXPECT_EQ(keysOf(thermal), (std::vector<std::string>{"maxThermalPressure", "note", "pressureStates",
                                                          "thermalPressureWasTriggered", "verdict"}));
    EXPECT_EQ(thermal["maxThermalPressure"], 0);
    EXPECT_EQ(thermal["pressureStates"], Json::array());
    EXPECT_EQ(thermal["thermalPressureWasTriggered"], false);
    EXPECT_EQ(thermal["verdict"], "cool");
    EXPECT_EQ(thermal["note"], "No thermal samples were captured.");

    const auto& sampling = PowerSessionSamplingConfidence::empty();
    // The empty value equals a default-constructed one. The next check then shows that the default
    // leaves `medianIntervalSeconds` unset.
    EXPECT_EQ(sampling, PowerSessionSamplingConfidence{});
    EXPECT_FALSE(json::Json(sampling.toJson()).contains("medianIntervalSeconds"));

    EXPECT_TRUE(PowerSessionChargeBehavior::empty().chargeRuns.empty());
    EXPECT_EQ(PowerSessionChargeBehavior::empty().note, "Battery charge input is separate from discharge/system draw.");
    // Comparing addresses shows `empty()` returns the same object on every call.
    EXPECT_EQ(&PowerSessionThermalSummary::empty(), &PowerSessionThermalSummary::empty()) << "built once";

    const auto& notes = PowerSessionAnalysis::telemetryChannelNotes();
    std::vector<std::string> channels;
    for (const auto& note : notes) channels.push_back(note.channel);
    // Five channels in this order; `everyRecord` takes index 2, the "RAPL silicon power" note.
    EXPECT_EQ(channels, (std::vector<std::string>{"Battery terminal draw", "Battery charge input",
                                                  "RAPL silicon power", "Helper process impact",
                                                  "Unattributed power"}));
}

TEST(AnalysisRecords, AbsentOptionalsAreLeftOutAndRequiredOnesAlwaysWritten) {
    PowerSessionDenseWindow window = denseWindow();
    window.batteryPercentStart = window.batteryPercentEnd = window.batteryPercentDelta = std::nullopt;
    window.averageBatteryDrawWatts = window.totalWattHours = std::nullopt;
    // With all five optionals cleared, the seven required members remain, including
    // `medianIntervalSeconds`. This window therefore writes it as required, unlike the sampling
    // confidence's optional member of the same name.
    EXPECT_EQ(keysOf(window.toJson()),
              (std::vector<std::string>{"confidence", "durationSeconds", "endedAt", "index",
                                        "medianIntervalSeconds", "sampleCount", "startedAt"}));

    PowerSessionMeasurementOverhead overhead = PowerSessionMeasurementOverhead::notObserved();
    EXPECT_FALSE(overhead.toJson().contains("overheadFraction"));
    // Zero is a present value: once set to 0.0 the member is written, whereas the unset member is
    // left out.
    overhead.overheadFraction = 0.0;
    EXPECT_EQ(overhead.toJson()["overheadFraction"], 0.0);
    // An empty list is still written as `[]`.
    EXPECT_EQ(overhead.toJson()["processNames"], Json::array());
}

TEST(AnalysisRecords, ReadingRequiresEveryNonOptionalMember) {
    const std::string run = R"({"index":0,"startedAt":"2026-03-01T12:00:00Z","endedAt":"2026-03-01T12:10:00Z",)"
                            R"("sampleCount":3,"confidence":"observed")";
    // The same fields plus `elapsedSeconds` decode below. So this failure comes from that one
    // missing required member alone.
    EXPECT_FALSE(reads<PowerSessionChargeRun>(run + "}")) << "no elapsedSeconds";
    const auto charge = fromText<PowerSessionChargeRun>(run + R"(,"elapsedSeconds":600})");
    EXPECT_FALSE(charge.averageChargeInputWatts);

    Json battery = batteryRun().toJson();
    // An explicit null on the optional `totalWattHours` decodes as absent. The same null on the
    // required `averageDrawWatts` throws instead.
    battery["totalWattHours"] = nullptr;
    EXPECT_FALSE(PowerSessionBatteryRun::fromJson(battery).totalWattHours);
    battery["averageDrawWatts"] = nullptr;
    EXPECT_THROW(PowerSessionBatteryRun::fromJson(battery), json::DecodeError);

    // A number given as a string is refused, not converted.
    EXPECT_FALSE(reads<PowerSessionThermalPressureState>(R"({"state":"fair","sampleCount":"3"})"));
    // A negative byte total is refused even though it is valid JSON, because the counts are
    // unsigned.
    EXPECT_FALSE(reads<PowerSessionNetworkAppUsage>(
        R"({"name":"curl","source":"nettop","totalBytesIn":-5,"totalBytesOut":0,)"
        R"("peakBytesInPerSec":0,"peakBytesOutPerSec":0,"sampleCount":1})"));
}

TEST(AnalysisRecords, EqualityAndIdentity) {
    PowerSessionChargeMilestone a{80, at("2026-03-01T12:20:00Z"), std::nullopt};
    PowerSessionChargeMilestone b = a;
    EXPECT_EQ(a, b);
    b.inputWatts = 0.0;
    // Equality tells an absent optional apart from a present zero.
    EXPECT_NE(a, b) << "absent differs from present";
    // A milestone's id is its percent, 80 here.
    EXPECT_EQ(a.id(), 80);

    // Dates are written to the whole second, so a fraction does not survive.
    PowerSessionBatteryRun run = batteryRun();
    run.startedAt = addSeconds(run.startedAt, 0.25);
    EXPECT_NE(PowerSessionCoders::decode<PowerSessionBatteryRun>(PowerSessionCoders::encode(run)), run);

    const PowerSessionNetworkAppUsage curl{"curl", "nettop", 10, 20, 0, 0, 1};
    // The id joins name and source with a hyphen.
    EXPECT_EQ(curl.id(), "curl-nettop");
    EXPECT_EQ(curl.totalBytes(), 30u);
    // UINT64_MAX plus 5 would wrap to 4; `totalBytes` holds the sum at UINT64_MAX instead.
    EXPECT_EQ((PowerSessionNetworkAppUsage{"x", "nettop", UINT64_MAX, 5, 0, 0, 1}).totalBytes(), UINT64_MAX)
        << "saturates rather than wrapping";
}

TEST(AnalysisRecords, LowConfidenceEnergyFlags) {
    struct Case {
        std::vector<std::string> flags;
        bool low;
    };
    // An empty list and "low-active-coverage" alone are not low. Adding "long-gaps" to it makes
    // the energy low. "low-sample-window" or "flat-battery-high-draw" alone each suffice. The
    // capitalised "Long-Gaps" does not count, so matching is case-sensitive.
    const Case cases[] = {
        {{}, false},
        {{"low-active-coverage"}, false},
        {{"low-active-coverage", "long-gaps"}, true},
        {{"low-sample-window"}, true},
        {{"flat-battery-high-draw"}, true},
        {{"Long-Gaps"}, false},
    };
    for (const auto& c : cases) {
        // A fresh default value per case, so only `flags` differs between cases.
        PowerSessionSamplingConfidence confidence;
        confidence.flags = c.flags;
        EXPECT_EQ(confidence.hasLowConfidenceEnergyForTesting(), c.low) << ::testing::PrintToString(c.flags);
    }
}
