// Summary and report of long synthetic sessions: every sample carries a full snapshot
// blob (battery, power with channels, 12 sensors, 2 fans, 3 interfaces, a
// few attributed processes), every 5th one process rows; the session runs
// on battery for its first half and charges for the second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Sessions/Analysis/PowerSessionMetrics.h"
#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Analysis/PowerSessionThermalDigest.h"
#include "Utilities/ParallelFor.h"
#include "Utilities/Date.h"
#include "Utilities/JsonCoding.h"
#include "support/DateArithmetic.h"

namespace pylonix {
namespace {

using Json = nlohmann::json;

// Seconds between samples. It sets both the timestamps and elapsedSeconds and is passed to the
// thermal digest, so a session of count samples spans interval * count seconds; for example,
// 100,000 samples cover 200,000 s.
constexpr double interval = 2.0;

// Serializes a snapshot into the text kept in a sample's blob fields; the length of that text is
// what blobBytes sums.
std::string blob(const Json& value) { return json::dump(value); }

// Builds sample i's snapshot from its position in the session. For count = 1000: i = 250 gives
// phase 0.25, discharging, percent 100 - 35 = 65; i = 500 gives phase 0.5, charging, percent 30; i
// = 999 gives 30 + 69 = 99.
Json snapshotAt(std::int64_t i, std::int64_t count, Date timestamp) {
    // count / 2 is integer division, so for an odd count the charging half gets the extra sample;
    // with count = 5, samples 0 and 1 discharge and 2 to 4 charge.
    const bool charging = i >= count / 2;
    const double phase = static_cast<double>(i) / static_cast<double>(count);
    const std::int64_t percent =
        charging ? std::min<std::int64_t>(100, 30 + static_cast<std::int64_t>((phase - 0.5) * 140))
                 : 100 - static_cast<std::int64_t>(phase * 140);
    // While charging, watts falls from 45 W at the midpoint toward 22.5 W at the last sample;
    // while discharging it swings between 5 and 13 W around 9 W.
    const double watts = charging ? 45.0 * (1.0 - (phase - 0.5)) : 9.0 + 4.0 * std::sin(static_cast<double>(i) * 0.1);
    // Signed figure for the battery terminal: negative while discharging, positive while charging;
    // amperage below divides it by the fixed 12.1 V.
    const double wattage = charging ? watts : -watts;
    Json sensors = Json::array();
    // Twelve core sensors, each 1 °C above the previous one, drifting ±10 °C slowly with i.
    for (int s = 0; s < 12; ++s)
        sensors.push_back({{"key", "coretemp:Core " + std::to_string(s)},
                           {"name", "Core " + std::to_string(s)},
                           {"temperature", 45.0 + s + 10.0 * std::sin(static_cast<double>(i) * 0.01 + s)}});
    Json fans = Json::array();
    // Both fans report the same RPM, cycling from 1800 to 2790 every 100 samples.
    for (int f = 0; f < 2; ++f)
        fans.push_back({{"id", f}, {"name", f == 0 ? "Left" : "Right"}, {"currentRPM", 1800 + 10 * (i % 100)},
                        {"minRPM", 1200}, {"maxRPM", 6000}});
    Json interfaces = Json::array();
    const char* names[] = {"lo", "wlan0", "eth0"};
    // Byte counters grow linearly with i and with the interface index, so later samples carry
    // longer numbers in their blobs.
    for (int n = 0; n < 3; ++n)
        interfaces.push_back({{"id", n + 1}, {"name", names[n]}, {"bytesIn", 1'000'000u + 4096u * i * (n + 1)},
                              {"bytesOut", 500'000u + 1024u * i * (n + 1)}, {"bytesInPerSec", 2048.0 * n},
                              {"bytesOutPerSec", 512.0 * n}});
    Json processes = Json::array();
    const char* apps[] = {"firefox", "ssh"};
    for (int p = 0; p < 2; ++p)
        processes.push_back({{"pid", 3000 + p}, {"name", apps[p]}, {"bytesIn", 10'000u * i * (p + 1)},
                             {"bytesOut", 2'000u * i}, {"bytesInPerSec", 5000.0 * (p + 1)}, {"bytesOutPerSec", 1000.0},
                             {"attributionSource", "nettop"}});
    Json s{
        {"battery",
         {{"chargePercent", percent}, {"currentCapacity", 50 * percent}, {"maxCapacity", 5000},
          {"designCapacity", 5600}, {"healthPercent", 89}, {"cycleCount", 212}, {"voltage", 12.1},
          {"amperage", wattage / 12.1}, {"wattage", wattage}, {"temperature", 31.0}, {"isCharging", charging},
          {"isFullyCharged", false}, {"acConnected", charging}, {"health", "Good"},
          {"isPluggedInAndDraining", false}, {"timeRemaining", 95}, {"timeRemainingKind", charging ? "untilFull" : "untilEmpty"}}},
        {"power",
         {{"cpuPower", 3.1}, {"gpuPower", 0.6}, {"anePower", 0.0}, {"ramPower", 0.4}, {"systemPower", 4.1},
          {"cpuUsagePercent", 0.0}, {"siliconChannelsComplete", true}}},
        {"thermal", {{"state", "nominal"}, {"pressure", 0}, {"isLowPowerMode", false}}},
        {"fans", fans},
        {"sensors", sensors},
        {"timestamp", iso8601(timestamp)},
        {"batteryTerminalWatts", wattage},
        {"siliconWatts", 4.1},
        {"powerSourceKind", charging ? "batteryChargeInput" : "batteryDischarge"},
        {"powerSourceLabel", charging ? "Battery charge input" : "Battery draw"},
        {"powerSourceSummary", charging ? "Charging" : "On battery"},
        {"totalWatts", watts},
        {"totalWattsConfidence", "batteryTerminal"},
        {"network",
         {{"interfaces", interfaces}, {"processes", processes}, {"attributionSource", "nettop"},
          {"totalBytesInPerSec", 6144.0}, {"totalBytesOutPerSec", 1536.0}}},
    };
    // Only one of the direction-specific fields is set. When discharging, the part above the 4.1 W
    // silicon figure, clamped at zero, goes to both unattributed and display-and-other power; for
    // example, 13 W gives 8.9 W.
    if (charging) {
        s["batteryChargeInputWatts"] = watts;
    } else {
        s["batteryDischargeWatts"] = watts;
        s["unattributedPower"] = std::max(0.0, watts - 4.1);
        s["displayAndOtherPower"] = std::max(0.0, watts - 4.1);
    }
    return s;
}

// Five process rows whose impactScore is 10 / (p + 1) + i % 7; for example, i = 12 and p = 1 give
// 5 + 5 = 10.
Json processRows(std::int64_t i) {
    Json rows = Json::array();
    const char* names[] = {"firefox", "pylonix", "python3", "Xorg", "kworker/0:1"};
    for (int p = 0; p < 5; ++p)
        rows.push_back({{"pid", 100 + p}, {"name", names[p]}, {"cpuPercent", 2.0 * (p + 1)},
                        {"wakeupsPerSecond", 40.0}, {"diskBytesPerSecond", 0.0},
                        {"impactScore", 10.0 / (p + 1) + static_cast<double>(i % 7)}, {"confidence", "estimated"}});
    return rows;
}

// One generated session: its metadata, its samples, and the total size of all their blobs for the
// bytes-processed rates.
struct SyntheticSession {
    PowerSession session;
    std::vector<PowerSessionSample> samples;
    std::size_t blobBytes = 0;
};

// Builds the session for a given count once and keeps it in a function-local map, so repetitions
// and the other benchmarks using the same argument reuse it. try_emplace returns the existing
// entry on a repeat count. The returned reference stays valid because std::map never moves its
// nodes when later counts are inserted.
const SyntheticSession& syntheticSession(std::int64_t count) {
    static std::map<std::int64_t, SyntheticSession> cache;
    auto [it, inserted] = cache.try_emplace(count);
    if (!inserted) return it->second;
    auto& s = it->second;
    const Date start = dateFromSecondsSinceEpoch(1'800'000'000);
    s.session.startedAt = start;
    // endedAt lies one interval past the last sample's timestamp.
    s.session.endedAt = addSeconds(start, interval * static_cast<double>(count));
    s.session.sampleInterval = interval;
    s.samples.reserve(count);
    for (std::int64_t i = 0; i < count; ++i) {
        const Date t = addSeconds(start, interval * static_cast<double>(i));
        const Json snap = snapshotAt(i, count, t);
        PowerSessionSample sample;
        sample.timestamp = t;
        sample.elapsedSeconds = interval * static_cast<double>(i);
        sample.snapshotData = blob(snap);
        // Only every fifth sample (i = 0, 5, 10, …) carries process rows; the rest leave
        // processActivityData empty.
        if (i % 5 == 0) sample.processActivityData = blob(processRows(i));
        // The scalar columns are read back from the snapshot just built, so they agree with the
        // blob.
        sample.totalWatts = snap["totalWatts"].get<double>();
        sample.batteryPercent = snap["battery"]["chargePercent"].get<std::int64_t>();
        sample.acConnected = snap["battery"]["acConnected"].get<bool>();
        sample.maxFanRPM = snap["fans"][0]["currentRPM"].get<std::int64_t>();
        // Fixed at 60 rather than taken from the sensors.
        sample.maxTemperature = 60.0;
        // value_or("") makes samples without process rows add nothing.
        s.blobBytes += sample.snapshotData.size() + sample.processActivityData.value_or("").size();
        s.samples.push_back(std::move(sample));
    }
    return s;
}

// Times the summary computed straight from the samples, which decodes every blob on each
// iteration.
void BM_SessionSummary(benchmark::State& state) {
    const auto& session = syntheticSession(state.range(0));
    for (auto _ : state) {
        auto summary = PowerSessionMetrics::summary(session.session, session.samples);
        benchmark::DoNotOptimize(summary);
    }
    // Items are samples and bytes are blob bytes per iteration, so the report shows samples and
    // blob megabytes per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(session.blobBytes));
}
BENCHMARK(BM_SessionSummary)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// What the store does on a cache miss: both from one reading of the blobs.
void BM_SessionSummaryAndReport(benchmark::State& state) {
    const auto& session = syntheticSession(state.range(0));
    for (auto _ : state) {
        // The observations are decoded once per iteration and shared by the summary and the
        // report, so both are timed together with that single decode.
        const auto observations = observeSession(session.samples);
        auto summary = PowerSessionMetrics::summary(session.session, observations);
        auto report = PowerSessionReportBuilder::report(session.session, summary, observations, 240);
        benchmark::DoNotOptimize(report);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SessionSummaryAndReport)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The summary, the timeline and the thermal digest of observations decoded
// beforehand, computed side by side (the store folds them block by block
// as it reads). The floor, measured in the same run, is one pass reading
// each observation's sample (the least any of them reads); `ratio_to_floor`
// is the analyses' time over it.
void BM_SessionAnalysesAfterDecoding(benchmark::State& state) {
    // Decoding happens once, outside the timed loop, so both measurements cover only work on
    // observations already built.
    const auto& session = syntheticSession(state.range(0));
    const auto observations = observeSession(session.samples);
    const std::span<const Observation> observed(observations);
    // Times one call on the steady clock and returns seconds.
    const auto time = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double analyses = 0, floor = 0;
    for (auto _ : state) {
        // The floor reads each observation's elapsedSeconds and totalWatts and sums them;
        // DoNotOptimize keeps the loop from being dropped.
        floor += time([&] {
            double sum = 0;
            for (const auto& o : observed) sum += o.sample->elapsedSeconds + o.sample->totalWatts.value_or(0);
            benchmark::DoNotOptimize(sum);
        });
        analyses += time([&] {
            PowerSessionSummary summary;
            std::vector<PowerSessionTimelinePoint> timeline;
            PowerSessionThermalDigest thermal;
            // The three analyses run through parallelInvokeForTesting, each writing only its own
            // local result.
            parallelInvokeForTesting([&] { summary = PowerSessionMetrics::summary(session.session, observed); },
                           [&] { timeline = PowerSessionReportBuilder::timeline(observed, 240); },
                           [&] { thermal = PowerSessionThermalDigestBuilder::digest(observed, interval); });
            benchmark::DoNotOptimize(summary);
            benchmark::DoNotOptimize(timeline);
            benchmark::DoNotOptimize(thermal);
        });
    }
    // Totals become per-iteration milliseconds; the ratio divides totals, so it does not depend on
    // the iteration count.
    const auto n = static_cast<double>(state.iterations());
    state.counters["analyses_ms"] = analyses / n * 1000;
    state.counters["floor_ms"] = floor / n * 1000;
    state.counters["ratio_to_floor"] = analyses / floor;
}
// Ten fixed iterations at 100,000 samples.
BENCHMARK(BM_SessionAnalysesAfterDecoding)->Arg(100'000)->Iterations(10)->Unit(benchmark::kMillisecond);

// The decoding share of the summary: each blob read once into observations.
void BM_SessionObserve(benchmark::State& state) {
    const auto& session = syntheticSession(state.range(0));
    for (auto _ : state) {
        // Times only the decoding of blobs into observations, without any analysis.
        auto observations = observeSession(session.samples);
        benchmark::DoNotOptimize(observations);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(session.blobBytes));
}
BENCHMARK(BM_SessionObserve)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pylonix
