// The live summary's cost per recorded sample: one ingest, and the ingest
// with the materialize the recorder publishes after it. Both must stay flat
// as the session grows (the figure at 100k samples equals the one at 1k).
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "LiveStates.h"
#include "Sessions/Analysis/RunningSummary.h"
#include "support/DateArithmetic.h"

namespace pylonix {
namespace {

const Date start = dateFromSecondsSinceEpoch(1'800'000'000);

// States every 2 s with a slowly moving draw and attributed processes whose
// counters grow; processes on every 5th state, a helper snapshot on every
// 10th. One state is built and then moved along, so the loop times the
// summary, not the making of states.
struct LiveFeed {
    SystemPowerState state = bench::laptopState(start);
    std::vector<ProcessActivityInfo> processes = bench::topProcesses();
    std::vector<ProcessActivityInfo> none;
    ProTelemetrySnapshot helper;
    std::int64_t n = 0;

    LiveFeed() {
        helper.isAvailable = true;
        helper.source = "powermetrics";
        helper.sampleIntervalMilliseconds = 1000;
        helper.cpuPowerWatts = 3.5;
        for (int i = 0; i < 8; ++i)
            helper.processes.push_back(ProProcessEnergy{500 + i, "helper-" + std::to_string(i), 10.0 * i, 4.0, 2.0,
                                                        std::nullopt, false});
    }

    void feed(RunningSummary& summary) {
        const Date at = addSeconds(start, 2.0 * static_cast<double>(n));
        state.timestamp = at;
        state.network->timestamp = at;
        state.battery->wattage = -(9.0 + 4.0 * std::sin(static_cast<double>(n) * 0.1));
        for (auto& process : state.network->processes) process.bytesIn += 4096;
        std::optional<ProTelemetrySnapshot> snapshot;
        if (n % 10 == 0) {
            helper.sampledAt = at;
            snapshot = helper;
        }
        summary.ingest(state, n % 5 == 0 ? processes : none, snapshot);
        ++n;
    }
};

PowerSession liveSession() {
    PowerSession session;
    session.startedAt = start;
    session.sampleInterval = 2.0;
    return session;
}

// Ingest only, after `range(0)` samples already taken in.
void BM_RunningSummaryIngest(benchmark::State& state) {
    RunningSummary summary(120.0);
    LiveFeed feed;
    for (std::int64_t i = 0; i < state.range(0); ++i) feed.feed(summary);
    for (auto _ : state) feed.feed(summary);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunningSummaryIngest)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// What the recorder does per stored sample: ingest, then materialize.
void BM_RunningSummaryIngestAndMaterialize(benchmark::State& state) {
    RunningSummary summary(120.0);
    LiveFeed feed;
    const PowerSession session = liveSession();
    for (std::int64_t i = 0; i < state.range(0); ++i) feed.feed(summary);
    for (auto _ : state) {
        feed.feed(summary);
        benchmark::DoNotOptimize(summary.materialize(session));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunningSummaryIngestAndMaterialize)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace pylonix
