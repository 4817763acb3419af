// Session store: one durable append (synchronous=FULL, so an fsync per
// sample), listing 1000 sessions, and the JSON-lines export of 100k samples.
// The store lives in a temporary directory on the real file system (not
// tmpfs, where a sync costs nothing).
#include <algorithm>
#include <cstdint>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "LiveStates.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "support/DateArithmetic.h"
#include "support/TemporaryDirectory.h"

namespace pylonix {
namespace {

using bench::laptopState;
using bench::topProcesses;

const Date start = dateFromSecondsSinceEpoch(1'800'000'000);

// Latency percentiles of one call, as counters.
template <class Call>
void measureLatency(benchmark::State& state, Call&& call) {
    // Every caller here runs 2000 iterations, so this reserve keeps push_back from reallocating
    // inside the timed loop.
    std::vector<double> latencies;
    latencies.reserve(100'000);
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        call();
        // Only the call itself is timed, in milliseconds, so the framework's own loop work stays
        // out of the percentiles.
        latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(latencies.begin(), latencies.end());
    // Nearest rank by truncated index q·(n − 1): with 2000 samples, p50 is element 999 and p99 is
    // element 1979 (0.99 · 1999 = 1979.01).
    const auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = latencies.back();
}

// The floor under an append on this disk: one small row per synced commit.
void BM_BareDurableInsert(benchmark::State& state) {
    testing::TemporaryDirectory dir("pylonix-bench");
    SQLite::Database db((dir / "floor.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // With WAL and synchronous = FULL, each commit syncs the log, and each insert outside a
    // transaction commits on its own, so every iteration pays one sync.
    db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; CREATE TABLE t (v INTEGER)");
    SQLite::Statement insert(db, "INSERT INTO t VALUES (1)");
    measureLatency(state, [&] {
        insert.exec();
        // Resetting lets the same prepared statement run again on the next iteration.
        insert.reset();
    });
}
BENCHMARK(BM_BareDurableInsert)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The disk's own floor under any durable write: 4 KB written and synced.
void BM_SyncedWrite4K(benchmark::State& state) {
    testing::TemporaryDirectory dir("pylonix-bench");
    const int fd = ::open((dir / "floor.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string page(4096, 'x');
    // The offset moves on by one page each time, so every write extends the file and never
    // rewrites a page that is already synced.
    off_t at = 0;
    measureLatency(state, [&] {
        // A short write or a failed sync marks the run as errored, but the loop goes on and the
        // latency is still recorded.
        if (::pwrite(fd, page.data(), page.size(), at) != static_cast<ssize_t>(page.size()) || ::fdatasync(fd) != 0)
            state.SkipWithError("write failed");
        at += static_cast<off_t>(page.size());
    });
    ::close(fd);
}
BENCHMARK(BM_SyncedWrite4K)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_AppendSampleDurable(benchmark::State& state) {
    testing::TemporaryDirectory dir("pylonix-bench");
    PowerSessionStore store("0.14.0", (dir / "PylonixSessions.store"), false);
    const PowerSession session = store.startSession("bench", PowerSessionSource::cli, 1.0, start);
    const auto processes = topProcesses();
    // Sample n is dated n seconds after start; samples 5, 10, 15 and so on carry the five
    // processes, the others an empty list, and none has a helper snapshot.
    int n = 0;
    measureLatency(state, [&] {
        ++n;
        store.appendSample(session, laptopState(addSeconds(start, n)),
                           n % 5 == 0 ? processes : std::vector<ProcessActivityInfo>{}, std::nullopt);
    });
}
BENCHMARK(BM_AppendSampleDurable)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Sessions recorded before, as a store kept for months holds them.
void addEndedSessions(const std::filesystem::path& file, std::int64_t count) {
    // Writes straight into the sessions table on a second connection, bypassing the store, so that
    // count sessions cost one statement and not count durable starts and stops.
    SQLite::Database raw(file.string(), SQLite::OPEN_READWRITE);
    // The recursive CTE yields i = 1..count; each id embeds i in hex, so ids are unique, and start
    // values step by 3,600,000,000, with each end 1,800,000,000 after its start.
    SQLite::Statement insert(raw, R"sql(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
        INSERT INTO sessions (id, title, startedAt, endedAt, statusRaw, sourceRaw, appVersion, schemaVersion,
                              sampleInterval, createdAt)
        SELECT printf('%08X-0000-4000-8000-000000000000', i), 'Session ' || i, 1700000000000000 + i * 3600000000,
               1700000000000000 + i * 3600000000 + 1800000000, 'completed', 'app', '0.14.0', 6, 2.0,
               1700000000000000 FROM n)sql");
    // The bound count is the CTE's upper limit, the ? in the first line.
    insert.bind(1, count);
    insert.exec();
}

// The append against its floor, the two taken in turns, so that both see
// the same disk and the same neighbours on a shared machine; the ratio of
// their medians is the figure. The argument: sessions the store already
// holds.
void BM_DurableAppendOverSyncedWrite4K(benchmark::State& state) {
    testing::TemporaryDirectory dir("pylonix-bench");
    PowerSessionStore store("0.14.0", (dir / "PylonixSessions.store"), false);
    // The extra sessions go in before the measured session starts, so every append sees a store
    // that already holds them.
    if (state.range(0) > 0) addEndedSessions(dir / "PylonixSessions.store", state.range(0));
    const PowerSession session = store.startSession("bench", PowerSessionSource::cli, 1.0, start);
    const auto processes = topProcesses();
    const int fd = ::open((dir / "floor.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string page(4096, 'x');
    off_t at = 0;
    // The two sets of timings are kept apart, so each median is taken over its own kind of write.
    std::vector<double> appends, floors;
    const auto since = [](std::chrono::steady_clock::time_point begin) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    };
    int n = 0;
    for (auto _ : state) {
        ++n;
        auto begin = std::chrono::steady_clock::now();
        store.appendSample(session, laptopState(addSeconds(start, n)),
                           n % 5 == 0 ? processes : std::vector<ProcessActivityInfo>{}, std::nullopt);
        appends.push_back(since(begin));
        // The floor write follows the append within the same iteration, so each pair sees nearly
        // the same disk state and load.
        begin = std::chrono::steady_clock::now();
        if (::pwrite(fd, page.data(), page.size(), at) != static_cast<ssize_t>(page.size()) || ::fdatasync(fd) != 0)
            state.SkipWithError("write failed");
        floors.push_back(since(begin));
        at += static_cast<off_t>(page.size());
    }
    ::close(fd);
    const auto median = [](std::vector<double>& values) {
        // nth_element reorders the vector only enough to place the element at index n/2, the upper
        // median: element 1000 of 2000.
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    state.counters["append_p50_ms"] = median(appends);
    state.counters["floor_p50_ms"] = median(floors);
    // For example, a 6 ms append over a 2 ms floor gives 3; a ratio near 1 means the append costs
    // little beyond its sync.
    state.counters["ratio"] = state.counters["append_p50_ms"] / state.counters["floor_p50_ms"];
}
BENCHMARK(BM_DurableAppendOverSyncedWrite4K)->Arg(0)->Arg(1000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_ListThousandSessions(benchmark::State& state) {
    testing::TemporaryDirectory dir("pylonix-bench");
    PowerSessionStore store("0.14.0", (dir / "PylonixSessions.store"), false);
    {
        // Filled through a second connection in one transaction: a thousand
        // durable starts and stops would only measure the disk.
        SQLite::Database raw((dir / "PylonixSessions.store").string(), SQLite::OPEN_READWRITE);
        // A single exec runs as one implicit transaction, so the thousand rows cost one commit.
        raw.exec(R"sql(
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
            INSERT INTO sessions (id, title, startedAt, endedAt, statusRaw, sourceRaw, appVersion, schemaVersion,
                                  sampleInterval, createdAt)
            SELECT printf('%08X-0000-4000-8000-000000000000', i), 'Session ' || i, 1800000000000000 + i * 3600000000,
                   1800000000000000 + i * 3600000000 + 1800000000, 'completed', 'app', '0.14.0', 6, 2.0,
                   1800000000000000 FROM n)sql");
    }
    // The setup above leaves a thousand rows, so each iteration counts as 1000 items.
    for (auto _ : state) benchmark::DoNotOptimize(store.sessions());
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ListThousandSessions)->Unit(benchmark::kMicrosecond);

void BM_ExportHundredThousandSamples(benchmark::State& state) {
    testing::TemporaryDirectory dir("pylonix-bench");
    PowerSessionStore store("0.14.0", (dir / "PylonixSessions.store"), false);
    PowerSession session = store.startSession("bench", PowerSessionSource::cli, 2.0, start);
    // One sample stored through the store, so its blobs are in the store's own format; the copies
    // below reuse them.
    store.appendSample(session, laptopState(start), topProcesses(), std::nullopt);
    {
        // Copies of the one durable sample, two seconds apart.
        SQLite::Database raw((dir / "PylonixSessions.store").string(), SQLite::OPEN_READWRITE);
        // Copies 1..99,999 shift the timestamp by i·2,000,000 and elapsed seconds by 2i, which
        // makes 100,000 samples with the original.
        raw.exec(R"sql(
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
            INSERT INTO samples (id, sessionID, timestamp, elapsedSeconds, snapshotData, processActivityData,
                                 proTelemetryData, totalWatts, batteryPercent, acConnected, thermalPressure,
                                 maxFanRPM, maxTemperature, createdAt)
            SELECT printf('%08X-0000-4000-8000-000000000001', i), s.sessionID, s.timestamp + i * 2000000,
                   s.elapsedSeconds + i * 2.0, s.snapshotData, s.processActivityData, s.proTelemetryData,
                   s.totalWatts, s.batteryPercent, s.acConnected, s.thermalPressure, s.maxFanRPM,
                   s.maxTemperature, s.createdAt
            FROM n, (SELECT * FROM samples LIMIT 1) AS s)sql");
    }
    // The stop time, 200,000 s after start, covers 100,000 samples at 2 s each.
    store.stopSession(session, addSeconds(start, 200'000));
    const auto output = dir.path() / "export.jsonl";
    // Each iteration writes the export to the same output path.
    for (auto _ : state) benchmark::DoNotOptimize(store.exportJSONL(session, start, output));
    state.SetItemsProcessed(state.iterations() * 100'000);
}
// Wall-clock time, because most of an export is spent writing the file, not on the CPU; three runs
// of 100k rows are enough.
BENCHMARK(BM_ExportHundredThousandSamples)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Deleting a 300k-sample session while a second process-like store records:
// how long the recorder's durable append waits at worst (compare with
// BM_AppendSampleDurable's max), and how much of the file the delete frees.
void BM_DeleteLongSessionWhileRecording(benchmark::State& state) {
    testing::TemporaryDirectory dir("pylonix-bench");
    const auto file = dir / "PylonixSessions.store";
    PowerSessionStore store("0.14.0", file, false);
    // The session to delete gets one real sample and is stopped before it is copied.
    PowerSession doomed = store.startSession("doomed", PowerSessionSource::cli, 1.0, start);
    store.appendSample(doomed, laptopState(start), topProcesses(), std::nullopt);
    store.stopSession(doomed, addSeconds(start, 1));
    {
        // This connection waits up to 5000 ms for a lock instead of failing at once.
        SQLite::Database raw(file.string(), SQLite::OPEN_READWRITE, 5000);
        // Each pass copies up to 150,000 of the existing rows with new random ids into the same
        // session: 1, 2, 4 and so on up to 262,144, then plus 150,000, which gives 412,144.
        while (raw.execAndGet("SELECT count(*) FROM samples").getInt64() < 300'000)
            raw.exec("INSERT INTO samples SELECT upper(hex(randomblob(16))), sessionID, timestamp + 1000000 * rowid,"
                     " elapsedSeconds, snapshotData, processActivityData, proTelemetryData, totalWatts, batteryPercent,"
                     " acConnected, thermalPressure, maxFanRPM, maxTemperature, createdAt FROM samples LIMIT 150000");
    }
    const auto bytesBefore = std::filesystem::file_size(file);
    // A second store on the same file opens its own connection, as a separate recorder process
    // would.
    PowerSessionStore recorderStore("0.14.0", file, false);
    const PowerSession recording = recorderStore.startSession("live", PowerSessionSource::cli, 1.0, start);
    std::atomic<bool> done{false};
    std::vector<double> waits;
    std::string failed;
    int retries = 0;
    std::thread recorder([&] {
        for (int i = 0; !done; ++i) {
            const auto begin = std::chrono::steady_clock::now();
            // A write that finds the file changed since its read began is
            // refused at once ("locked", no waiting): it is retried, as a
            // recorder retries a busy store, and the wait includes that.
            for (int attempt = 0;; ++attempt) try {
                recorderStore.appendSample(recording, laptopState(addSeconds(start, i)), topProcesses(), std::nullopt);
                break;
            } catch (const std::exception& error) {
                // After 1000 failed attempts the thread records the error and stops; that append's
                // wait is never pushed.
                if (attempt == 1000) {
                    failed = error.what();
                    return;
                }
                ++retries;
            }
            // The wait runs from the first attempt to the successful one, so it includes every
            // retry.
            waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
            // A 5 ms pause between appends, so the recorder takes turns with the delete and does
            // not starve it.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        store.deleteSession(doomed);
        // With one iteration this is the time of the single delete.
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    // Set only after the delete returns; the thread finishes its current append and then leaves
    // the loop.
    done = true;
    recorder.join();
    if (!failed.empty()) state.SkipWithError(("append failed: " + failed).c_str());
    std::sort(waits.begin(), waits.end());
    state.counters["delete_s"] = seconds;
    state.counters["appends"] = static_cast<double>(waits.size());
    state.counters["retries"] = retries;
    // The upper median of the sorted waits, element n/2.
    state.counters["append_p50_ms"] = waits[waits.size() / 2];
    state.counters["append_max_ms"] = waits.back();
    state.counters["MB_before"] = static_cast<double>(bytesBefore) / 1e6;
    SQLite::Database raw(file.string(), SQLite::OPEN_READWRITE, 5000);
    // The TRUNCATE checkpoint copies the log into the main file and empties the log, so the size
    // read next includes the delete's changes.
    raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    state.counters["MB_after"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}
// One iteration only, because after the first pass the session is gone and a later delete would
// have nothing to remove.
BENCHMARK(BM_DeleteLongSessionWhileRecording)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace pylonix
