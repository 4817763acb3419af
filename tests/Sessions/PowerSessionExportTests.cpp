#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "Sessions/PowerSessionStore.h"
#include "Sessions/StoreTestSupport.h"

namespace pylonix {
namespace {

using namespace testing;
using nlohmann::json;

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
};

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
    std::vector<json> records;
    for (const auto& line : lines) records.push_back(json::parse(line));  // every line is one JSON value

    const json& envelope = records[0];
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
        const json& line = records[i + 1];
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
    const json envelope = json::parse(lines[0]);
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
    EXPECT_EQ(PowerSessionSummary::fromJson(json::parse(lines[0])["summary"]),
              expectedSummary(session, store.samples(session)));
    const json kept = json::parse(lines[1])["sample"], damaged = json::parse(lines[2])["sample"];
    EXPECT_EQ(kept["id"], first.id.string());
    EXPECT_EQ(kept["processActivities"].size(), 1u);
    EXPECT_TRUE(kept.contains("proTelemetry"));
    EXPECT_EQ(damaged["id"], last.id.string());
    EXPECT_TRUE(damaged["processActivities"].empty());
    EXPECT_FALSE(damaged.contains("proTelemetry"));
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
    EXPECT_EQ(names, (std::vector<std::string>{"PylonixSessions.store", "PylonixSessions.store-shm",
                                               "PylonixSessions.store-wal", "folder.jsonl", "session.jsonl"}));
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

}  // namespace
}  // namespace pylonix
