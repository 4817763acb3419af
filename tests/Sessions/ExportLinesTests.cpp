/*
 * Tests JSONL export through the `StoreTest` fixture. A current-schema session copies the stored
 * sample blobs into lines. Lowering the schema version on a copy of the session forces the
 * decode-and-encode path over the same rows. Over samples of unusual values and blobs damaged with
 * raw SQL, both paths must give identical text and the same line and skip counts. The second test
 * damages each blob column into text that is not JSON and checks that every line produced is still
 * valid JSON.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Sessions/Records/PowerSessionExportRecords.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/StoreTestSupport.h"
#include "support/DateArithmetic.h"
#include "support/SessionFixtures.h"

namespace pylonix {
namespace {

using namespace testing;

// Lines of the current schema copy the stored blobs; lines of an older
// schema decode and encode them. Over samples of every shape, damaged
// blobs included, both must give the very same text.
TEST_F(StoreTest, CopiedLinesAreTheEncodedLinesByteForByte) {
    PowerSessionStore store = open();
    PowerSession session = store.startSession("Copies", PowerSessionSource::app, 2.0, t0);
    // The stored session must be at the current schema, or `exportJSONL(session, …)` would not
    // take the copying path.
    ASSERT_EQ(session.schemaVersion, PowerSessionExportFormat::schemaVersion);

    SystemPowerState odd = fixtures::realisticState();
    odd.timestamp = addSeconds(t0, 3.5);
    odd.network->timestamp = odd.timestamp;
    // Negative zero, a tiny voltage, and a sensor name with escapes, a right-to-left mark and a
    // control byte stress number and string writing on both paths.
    odd.battery->wattage = -0.0;
    odd.battery->voltage = 1e-7;
    odd.sensors[0].name = "Caf\xC3\xA9 \"quoted\" back\\slash\ttab \xE2\x80\x8F \x01";
    // A temperature with a large integer part and a fractional part.
    odd.sensors[1].temperature = 123456789012.25;
    std::vector<ProcessActivityInfo> processes = someProcesses();
    processes.push_back({7, "\xF0\x9F\x94\x8B emoji", 1e21, 0.1, 3.0, 0.000123, 2.5});
    ProTelemetrySnapshot helper;
    helper.isAvailable = true;
    helper.source = "powermetrics";
    helper.sampledAt = addSeconds(t0, 3);
    helper.processes = {{9, "helper row", 4.5, std::nullopt, 1.0, std::nullopt, true}};
    helper.gpuPowerWatts = 0.25;
    helper.rawSampleSummary = "line one\nline two";

    // Six samples: one without processes or helper, one bare state, the odd one, and three whose
    // blobs are altered below.
    store.appendSample(session, fullState(addSeconds(t0, 1)), {}, std::nullopt);
    store.appendSample(session, bareState(addSeconds(t0, 2)), someProcesses(), helper);
    store.appendSample(session, odd, processes, helper);
    const auto broken = store.appendSample(session, fullState(addSeconds(t0, 4)), someProcesses(), helper);
    const auto emptied = store.appendSample(session, fullState(addSeconds(t0, 5)), someProcesses(), helper);
    const auto unscored = store.appendSample(session, fullState(addSeconds(t0, 6)), someProcesses(), helper);
    // The snapshot is replaced by JSON of the wrong shape for a snapshot.
    rawExec("UPDATE samples SET snapshotData = CAST('{\"thermal\": 1}' AS BLOB) WHERE id = '" + broken.id.string() +
            "'");
    // The process list becomes one empty object, and the helper blob text is not JSON.
    rawExec("UPDATE samples SET processActivityData = CAST('[{}]' AS BLOB), proTelemetryData = CAST('nope' AS BLOB)"
            " WHERE id = '" + emptied.id.string() + "'");
    // Valid rows whose scores count for nothing in a summary are still exported whole.
    rawExec("UPDATE samples SET processActivityData = CAST(replace(CAST(processActivityData AS TEXT),"
            " '\"impactScore\":9.5', '\"impactScore\":0.0') AS BLOB) WHERE id = '" + unscored.id.string() + "'");
    store.stopSession(session, addSeconds(t0, 7));

    PowerSession older = session;
    older.schemaVersion = PowerSessionExportFormat::schemaVersion - 1;
    // Both exports get the same export time `t0`, so any difference in text comes from the sample
    // lines.
    const auto copied = store.exportJSONL(session, t0);
    const auto encoded = store.exportJSONL(older, t0);
    // Six samples give five lines and one skip on both paths.
    EXPECT_EQ(copied.counts.sampleLines, 5u);
    EXPECT_EQ(copied.counts.skippedSamples, 1u);
    EXPECT_EQ(encoded.counts.sampleLines, copied.counts.sampleLines);
    EXPECT_EQ(encoded.counts.skippedSamples, copied.counts.skippedSamples);
    EXPECT_EQ(copied.text, encoded.text);
    EXPECT_NE(copied.text.find("\"impactScore\":0.0"), std::string::npos);
}

// A stored blob damaged into text that is not JSON, where a summary reads only the type of a
// member or skips a member it does not know, is refused by every reader alike: the lines copied
// from the blobs are the lines written anew, and each is JSON.
TEST_F(StoreTest, BlobsThatAreNotJsonAreNeitherReadNorCopied) {
    struct Case {
        const char* name;
        const char* column;
        // An SQL expression in which the single word `blob` is replaced by the column's current
        // text before running the update.
        const char* damaged;  // the column's new text, from its text `blob`
    };
    // Each case is text a lenient reader might still take: a leading zero, a cut literal, an
    // unknown escape, a bad number inside a member no summary knows, or trailing text after the
    // object.
    const std::vector<Case> cases{
        {"number with a leading zero", "snapshotData", "replace(blob, '\"amperage\":-', '\"amperage\":-0')"},
        {"literal cut short", "snapshotData", "replace(blob, '\"isFullyCharged\":false', '\"isFullyCharged\":fals')"},
        {"unknown escape in a text", "snapshotData", "replace(blob, '\"key\":\"TC0c\"', '\"key\":\"\\qTC0c\"')"},
        {"bad number in a member not known", "snapshotData", "replace(blob, '{\"battery\":', '{\"later\":[01],\"battery\":')"},
        {"text after the object", "snapshotData", "blob || ' x'"},
        {"bracket after the object", "snapshotData", "blob || '}'"},
        {"number with a leading zero in a process row", "processActivityData",
         "replace(blob, '\"cpuPercent\":', '\"cpuPercent\":0')"},
        {"literal cut short in the helper snapshot", "proTelemetryData",
         "replace(blob, '\"isAvailable\":true', '\"isAvailable\":tru')"},
    };
    ProTelemetrySnapshot helper;
    helper.isAvailable = true;
    helper.source = "powermetrics";
    helper.sampledAt = addSeconds(t0, 2);
    helper.processes = {{9, "helper row", 4.5, std::nullopt, 1.0, std::nullopt, false}};
    PowerSessionStore store = open();
    // A new session per case with two samples, of which only the second is damaged.
    for (const auto& c : cases) {
        PowerSession session = store.startSession(c.name, PowerSessionSource::app, 2.0, t0);
        store.appendSample(session, fullState(addSeconds(t0, 1)), someProcesses(), helper);
        const auto damaged = store.appendSample(session, fullState(addSeconds(t0, 2)), someProcesses(), helper);
        store.stopSession(session, addSeconds(t0, 3));
        const std::string column = c.column, row = " WHERE id = '" + damaged.id.string() + "'";
        // Measuring the column before and after proves the `replace` pattern was found. An
        // unchanged length fails the assertion, so a stale pattern cannot pass silently.
        const auto length = [&] { return count("SELECT length(" + column + ") FROM samples" + row); };
        const auto before = length();
        std::string text = c.damaged;
        // Only the first `blob` is substituted; each expression holds exactly one.
        text.replace(text.find("blob"), 4, "CAST(" + column + " AS TEXT)");
        rawExec("UPDATE samples SET " + column + " = CAST(" + text + " AS BLOB)" + row);
        ASSERT_NE(length(), before) << c.name;

        PowerSession older = session;
        older.schemaVersion = PowerSessionExportFormat::schemaVersion - 1;
        const auto copied = store.exportJSONL(session, t0);
        const auto encoded = store.exportJSONL(older, t0);
        EXPECT_EQ(copied.text, encoded.text) << c.name;
        // Each line must be a complete JSON document on its own, so damaged text is never carried
        // into the output.
        std::istringstream lines(copied.text);
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(nlohmann::json::accept(line)) << c.name << ": " << line;
    }
}

}  // namespace
}  // namespace pylonix
