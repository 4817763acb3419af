#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>

#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Store/PowerSessionStoreError.h"
#include "Sessions/StoreTestSupport.h"
#include "Utilities/Format.h"
#include "support/DateArithmetic.h"

namespace pylonix {
namespace {

using namespace testing;
using Json = nlohmann::json;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "text after the last line feed";
    return lines;
}

class ExportTest : public StoreTest {
protected:
    PowerSessionStore store = open();
    PowerSession session = store.startSession("Export me", PowerSessionSource::cli, 2.0, t0);

    ProTelemetrySnapshot helper() const {
        ProTelemetrySnapshot snapshot;
        snapshot.isAvailable = true;
        snapshot.source = "powermetrics";
        snapshot.sampledAt = addSeconds(t0, 3);
        snapshot.cpuPowerWatts = 4.5;
        return snapshot;
    }

    // A completed session of `copies` + 1 samples with 30 processes each
    // (two pages of the file a sample), exported once to `output`: that
    // export keeps the summary and starts the worker threads.
    static constexpr int copies = 9000;
    void fillLongSession(const std::filesystem::path& output) {
        std::vector<ProcessActivityInfo> processes;
        for (int i = 0; i < 30; ++i)
            processes.push_back(
                ProcessActivityInfo{100 + i, "worker " + std::to_string(i), 5.0, 1.0, 1024.0, std::nullopt, 0.5});
        const auto first = store.appendSample(session, fullState(addSeconds(t0, 1)), processes, helper());
        rawExec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(copies) +
                ") INSERT INTO samples SELECT printf('%08X-0000-4000-8000-000000000000', i), sessionID,"
                " timestamp + i * 2000000, elapsedSeconds + i * 2, snapshotData, processActivityData, proTelemetryData,"
                " totalWatts, batteryPercent, acConnected, thermalPressure, maxFanRPM, maxTemperature, createdAt"
                " FROM n JOIN samples ON samples.id = '" + first.id.string() + "'");
        store.stopSession(session, addSeconds(t0, 2 * copies + 4));
        ASSERT_EQ(store.exportJSONL(session, t0, output).sampleLines, std::size_t{copies + 1});
    }
};

// The process's read calls so far (every thread's), from /proc.
long readCalls() {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        long value = 0;
        io >> value;
        if (key == "syscr:") return value;
    }
    return -1;
}

TEST_F(ExportTest, EnvelopeThenEverySampleInTimeOrder) {
    // Appended out of order; the export follows the time stamps.
    std::vector<Uuid> byTime(3);
    byTime[2] = store.appendSample(session, fullState(addSeconds(t0, 6), 9), {}, std::nullopt).id;
    byTime[0] = store.appendSample(session, fullState(addSeconds(t0, 2), 11), someProcesses(), helper()).id;
    byTime[1] = store.appendSample(session, bareState(addSeconds(t0, 4)), {}, std::nullopt).id;
    store.stopSession(session, addSeconds(t0, 8));

    const Date exportedAt = dateFromSecondsSinceEpoch(1'800'000'100.75);
    const auto exported = store.exportJSONL(session, exportedAt);
    EXPECT_EQ(exported.counts.sampleLines, 3u);
    EXPECT_EQ(exported.counts.skippedSamples, 0u);

    const auto lines = linesOf(exported.text);
    ASSERT_EQ(lines.size(), 4u);
    std::vector<Json> records;
    for (const auto& line : lines) records.push_back(Json::parse(line));  // every line is one JSON value

    const Json& envelope = records[0];
    EXPECT_EQ(envelope["recordType"], "session");
    EXPECT_EQ(envelope["schemaVersion"], 6);
    EXPECT_EQ(envelope["appVersion"], "0.14.0");
    EXPECT_EQ(envelope["exportedAt"], "2027-01-15T08:01:40Z");
    EXPECT_EQ(envelope["session"]["id"], session.id.string());
    EXPECT_EQ(envelope["session"]["title"], "Export me");
    EXPECT_EQ(envelope["session"]["status"], "completed");
    EXPECT_EQ(envelope["session"]["source"], "cli");
    EXPECT_EQ(envelope["session"]["endedAt"], "2027-01-15T08:00:08Z");
    EXPECT_EQ(envelope["session"]["sampleInterval"], 2.0);
    EXPECT_EQ(PowerSessionSummary::fromJson(envelope["summary"]), store.summary(session));

    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Json& line = records[i + 1];
        EXPECT_EQ(line["recordType"], "sample");
        EXPECT_EQ(line["sample"]["id"], byTime[i].string());
        EXPECT_EQ(line["sample"]["elapsedSeconds"], 2.0 * (i + 1));
        EXPECT_TRUE(line["sample"]["snapshot"].is_object());
        EXPECT_TRUE(line["sample"]["processActivities"].is_array());
    }
    EXPECT_EQ(records[1]["sample"]["processActivities"].size(), 1u);
    EXPECT_EQ(records[1]["sample"]["processActivities"][0]["name"], "compiler");
    EXPECT_EQ(records[1]["sample"]["proTelemetry"]["cpuPowerWatts"], 4.5);
    EXPECT_TRUE(records[2]["sample"]["processActivities"].empty());
    EXPECT_FALSE(records[2]["sample"].contains("proTelemetry"));
}

TEST_F(ExportTest, AnActiveSessionWithoutSamplesIsOneLine) {
    const auto exported = store.exportJSONL(session, t0);
    const auto lines = linesOf(exported.text);
    ASSERT_EQ(lines.size(), 1u);
    const Json envelope = Json::parse(lines[0]);
    EXPECT_EQ(envelope["session"]["status"], "active");
    EXPECT_FALSE(envelope["session"].contains("endedAt"));
    EXPECT_EQ(PowerSessionSummary::fromJson(envelope["summary"]), expectedSummary(session, {}));
}

TEST_F(ExportTest, DamagedBlobsAreSkippedOrEmptiedAndCounted) {
    const auto first = store.appendSample(session, fullState(addSeconds(t0, 1)), someProcesses(), helper());
    const auto broken = store.appendSample(session, fullState(addSeconds(t0, 2)), someProcesses(), helper());
    const auto last = store.appendSample(session, fullState(addSeconds(t0, 3)), someProcesses(), helper());
    rawExec("UPDATE samples SET snapshotData = CAST('{\"battery\": ' AS BLOB) WHERE id = '" + broken.id.string() + "'");
    rawExec("UPDATE samples SET processActivityData = CAST('[{}]' AS BLOB), proTelemetryData = CAST('nope' AS BLOB)"
            " WHERE id = '" + last.id.string() + "'");

    const auto exported = store.exportJSONL(session, t0);
    EXPECT_EQ(exported.counts.sampleLines, 2u);
    EXPECT_EQ(exported.counts.skippedSamples, 1u);
    const auto lines = linesOf(exported.text);
    ASSERT_EQ(lines.size(), 3u);
    // The envelope's summary still covers every stored sample.
    EXPECT_EQ(PowerSessionSummary::fromJson(Json::parse(lines[0])["summary"]),
              expectedSummary(session, store.samples(session)));
    const Json kept = Json::parse(lines[1])["sample"], damaged = Json::parse(lines[2])["sample"];
    EXPECT_EQ(kept["id"], first.id.string());
    EXPECT_EQ(kept["processActivities"].size(), 1u);
    EXPECT_TRUE(kept.contains("proTelemetry"));
    EXPECT_EQ(damaged["id"], last.id.string());
    EXPECT_TRUE(damaged["processActivities"].empty());
    EXPECT_FALSE(damaged.contains("proTelemetry"));
}

// Samples with and without process and helper blobs alternate over more
// rows than the store reads at once, one undecodable in the middle: buffers
// refilled between blocks must not carry an earlier row's blobs, and the
// export, summary and report must match reading every sample at once.
TEST_F(ExportTest, ALongSessionReadsInBlocksLikeAllAtOnce) {
    const auto full = store.appendSample(session, fullState(addSeconds(t0, 1)), someProcesses(), helper());
    const auto bare = store.appendSample(session, bareState(addSeconds(t0, 2)), {}, std::nullopt);
    constexpr int copies = 9000, broken = 4500;
    const auto copyID = [](int i) { return format("%08X-0000-4000-8000-000000000000", i); };
    rawExec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(copies) +
            ") INSERT INTO samples SELECT printf('%08X-0000-4000-8000-000000000000', i), sessionID,"
            " timestamp + i * 2000000, elapsedSeconds + i * 2, snapshotData, processActivityData, proTelemetryData,"
            " totalWatts, batteryPercent, acConnected, thermalPressure, maxFanRPM, maxTemperature, createdAt"
            " FROM n JOIN samples ON samples.id = CASE i % 2 WHEN 1 THEN '" + full.id.string() + "' ELSE '" +
            bare.id.string() + "' END");
    rawExec("UPDATE samples SET snapshotData = CAST('[' AS BLOB) WHERE id = '" + copyID(broken) + "'");
    store.stopSession(session, addSeconds(t0, 2 * copies + 4));

    const auto exported = store.exportJSONL(session, t0);
    EXPECT_EQ(exported.counts.sampleLines, std::size_t{copies + 1});
    EXPECT_EQ(exported.counts.skippedSamples, 1u);
    const auto lines = linesOf(exported.text);
    ASSERT_EQ(lines.size(), std::size_t{copies + 2});
    std::vector<std::pair<std::string, bool>> expected{{full.id.string(), true}, {bare.id.string(), false}};
    for (int i = 1; i <= copies; ++i)
        if (i != broken) expected.emplace_back(copyID(i), i % 2 == 1);
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const Json sample = Json::parse(lines[k + 1])["sample"];
        ASSERT_EQ(sample["id"], expected[k].first) << k;
        ASSERT_EQ(sample.contains("proTelemetry"), expected[k].second) << k;
        ASSERT_EQ(sample["processActivities"].size(), expected[k].second ? 1u : 0u) << k;
    }

    const auto all = store.samples(session);
    const auto summary = expectedSummary(session, all);
    EXPECT_EQ(PowerSessionSummary::fromJson(Json::parse(lines[0])["summary"]), summary);
    EXPECT_EQ(store.report(session),
              PowerSessionReportBuilder::report(session, summary, all, PowerSessionStore::reportTimelinePoints));
    EXPECT_EQ(store.summary(session), summary);

    const auto output = dir / "long.jsonl";
    EXPECT_EQ(store.exportJSONL(session, t0, output).sampleLines, std::size_t{copies + 1});
    EXPECT_EQ(fileBytes(output), exported.text);
}

// Memory touched for the first time costs a page fault per 4 KB, which on a
// virtual machine can cost more than the export's own work on those bytes:
// the blocks read and the lines built stay small and are refilled, so an
// export of a long session touches a fraction of its own size, not more.
TEST_F(ExportTest, ALongExportTouchesLittleFreshMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory aside and touches fresh memory for every block";
#endif
    const auto output = dir / "long.jsonl";
    fillLongSession(output);

    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto counts = store.exportJSONL(session, t0, output);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(counts.sampleLines, std::size_t{copies + 1});
    const auto bytes = std::filesystem::file_size(output);
    const long faults = after.ru_minflt - before.ru_minflt;
    EXPECT_LT(static_cast<std::uintmax_t>(faults) * 4096, bytes / 8)
        << faults << " page faults for an export of " << bytes << " bytes";
}

// SQLite reads the store a page at a time, a system call for each 4 KB; on
// a virtual machine those calls cost more than the export's own work on the
// bytes. A long export reads the file in runs of many pages, and the lines
// stay those of the session.
TEST_F(ExportTest, ALongExportReadsTheStoreInLongRuns) {
    const auto output = dir / "long.jsonl";
    fillLongSession(output);
    const std::string lines = fileBytes(output);
    // Every page in the store file, none left in the log.
    rawExec("PRAGMA wal_checkpoint(TRUNCATE)");
    const auto pages = std::filesystem::file_size(file) / 4096;

    const long before = readCalls();
    ASSERT_GE(before, 0) << "no read count in /proc/self/io";
    EXPECT_EQ(store.exportJSONL(session, t0, output).sampleLines, std::size_t{copies + 1});
    const long reads = readCalls() - before;
    EXPECT_LT(static_cast<std::uintmax_t>(reads), pages / 8) << reads << " read calls for " << pages << " pages";
    EXPECT_EQ(fileBytes(output), lines);
}

// The envelope takes the store's cached summary, never one that another
// store's append has made stale.
TEST_F(ExportTest, TheEnvelopeSumsUpTheRowsExported) {
    store.appendSample(session, fullState(addSeconds(t0, 2), 10), {}, std::nullopt);
    const auto cached = store.summary(session);
    PowerSessionStore cli = open();
    cli.appendSample(session, fullState(addSeconds(t0, 4), 20), {}, std::nullopt);

    const auto lines = linesOf(store.exportJSONL(session, t0).text);
    ASSERT_EQ(lines.size(), 3u);
    const auto envelope = PowerSessionSummary::fromJson(Json::parse(lines[0])["summary"]);
    EXPECT_NE(envelope, cached);
    EXPECT_EQ(envelope, expectedSummary(session, store.samples(session)));
}

TEST_F(ExportTest, AFileExportIsAllOrNothing) {
    for (int i = 0; i < 3; ++i) store.appendSample(session, fullState(addSeconds(t0, i)), {}, std::nullopt);
    const auto output = dir / "session.jsonl";
    const auto counts = store.exportJSONL(session, t0, output);
    EXPECT_EQ(counts.sampleLines, 3u);
    EXPECT_EQ(fileBytes(output), store.exportJSONL(session, t0).text);

    // A target that cannot be replaced (a folder) fails clearly and leaves
    // neither a partial file nor a temporary one.
    const auto folder = dir / "folder.jsonl";
    std::filesystem::create_directory(folder);
    EXPECT_THROW(store.exportJSONL(session, t0, folder), PowerSessionStoreError);
    EXPECT_THROW(store.exportJSONL(session, t0, dir / "missing" / "x.jsonl"), PowerSessionStoreError);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Beside the store: the lock of the session it records.
    EXPECT_EQ(names, (std::vector<std::string>{"PylonixSessions.store",
                                               "PylonixSessions.store-" + session.id.string() + ".lock",
                                               "PylonixSessions.store-shm", "PylonixSessions.store-wal",
                                               "folder.jsonl", "session.jsonl"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace pylonix
