// Decoding and encoding of a stored snapshot blob: the hot path of every
// summary, report and export of a recorded session.
#include <benchmark/benchmark.h>

#include <string>

#include "Sessions/Records/PowerSessionCoders.h"
#include "support/SessionFixtures.h"

namespace {

using namespace pylonix;

const std::string& realisticBlob() {
    static const std::string blob = PowerSessionCoders::encode(SystemPowerStateDTO::from(fixtures::realisticState()));
    return blob;
}

void BM_DecodeSnapshotBlob(benchmark::State& state) {
    const std::string& blob = realisticBlob();
    for (auto _ : state) benchmark::DoNotOptimize(PowerSessionCoders::decode<SystemPowerStateDTO>(blob));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(blob.size()));
    state.SetItemsProcessed(state.iterations());
    state.counters["blobBytes"] = static_cast<double>(blob.size());
}
BENCHMARK(BM_DecodeSnapshotBlob)->Unit(benchmark::kMicrosecond);

// The same blob through nlohmann's DOM: the reader the fast one replaces.
void BM_DecodeSnapshotBlobWithDom(benchmark::State& state) {
    const std::string& blob = realisticBlob();
    for (auto _ : state) benchmark::DoNotOptimize(SystemPowerStateDTO::fromJson(json::parse(blob)));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(blob.size()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeSnapshotBlobWithDom)->Unit(benchmark::kMicrosecond);

void BM_EncodeSnapshotBlob(benchmark::State& state) {
    const SystemPowerState live = fixtures::realisticState();
    for (auto _ : state) benchmark::DoNotOptimize(PowerSessionCoders::encode(SystemPowerStateDTO::from(live)));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeSnapshotBlob)->Unit(benchmark::kMicrosecond);

// The same through nlohmann's DOM: the writer the direct one replaces.
void BM_EncodeSnapshotBlobWithDom(benchmark::State& state) {
    const SystemPowerState live = fixtures::realisticState();
    for (auto _ : state) benchmark::DoNotOptimize(json::dump(json::encodeValue(SystemPowerStateDTO::from(live))));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeSnapshotBlobWithDom)->Unit(benchmark::kMicrosecond);

}  // namespace
