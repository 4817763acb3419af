// The History tab's background reader over a real store file, written by a
// second connection as the app's recorder would.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <SQLiteCpp/Database.h>

#include "Sessions/Store/PowerSessionStore.h"
#include "UI/ViewModels/SessionReader.h"
#include "Utilities/WorkerPool.h"
#include "support/DateArithmetic.h"
#include "support/SessionFixtures.h"
#include "support/StoreAlone.h"
#include "support/TemporaryDirectory.h"

using namespace pylonix;
using namespace pylonix::history;
using pylonix::testing::copyAlone;
using pylonix::testing::integrity;

namespace {

struct RecordedStore {
    pylonix::testing::TemporaryDirectory dir;
    std::filesystem::path file = dir / "PylonixSessions.store";
    PowerSessionStore writer{"1.0.0", file, false};

    PowerSession record(const std::string& title, int samples) {
        const Date start = fixtures::at("2026-12-14T18:00:00Z");
        auto session = writer.startSession(title, PowerSessionSource::app, 2, start);
        for (int i = 0; i < samples; ++i) {
            auto state = fixtures::realisticState();
            state.timestamp = addSeconds(start, 2.0 * i);
            state.battery->chargePercent = 80 - i / 10;
            writer.appendSample(session, state, {}, std::nullopt);
        }
        return session;
    }
};

bool runUntil(QueueExecutor& owner, const std::function<bool()>& done) {
    return owner.runUntilForTesting(done, std::chrono::seconds(20));
}

TEST(SessionReader, ReadsWhatTheOtherConnectionWrote) {
    RecordedStore store;
    auto session = store.record("Evening", 30);
    store.writer.stopSession(session, fixtures::at("2026-12-14T18:01:00Z"));

    // The reader is handed the file the app's store uses; a store in memory has none.
    EXPECT_EQ(store.writer.file(), store.file);
    EXPECT_EQ(PowerSessionStore("1.0.0", std::nullopt, true).file(), std::nullopt);

    QueueExecutor owner;
    BackgroundSessionReader reader(store.file, "1.0.0", owner);
    std::optional<PowerSessionSummary> summary;
    std::optional<PowerSessionReport> report;
    reader.summary(session, [&](PowerSessionSummary s) { summary = std::move(s); });
    reader.report(session, [&](PowerSessionReport r) { report = std::move(r); });
    ASSERT_TRUE(runUntil(owner, [&] { return summary && report; }));

    EXPECT_EQ(*summary, store.writer.summary(session));
    EXPECT_EQ(report->summary, *summary);
    EXPECT_EQ(report->sessionID, session.id);
    EXPECT_EQ(report->title, "Evening");
    EXPECT_EQ(report->timeline.size(), 30u);
    EXPECT_EQ(report->summary.batteryPercentDelta, -2);
}

TEST(SessionReader, SeesSamplesAppendedSinceItsLastRead) {
    RecordedStore store;
    const auto session = store.record("Live", 5);
    QueueExecutor owner;
    BackgroundSessionReader reader(store.file, "1.0.0", owner);
    std::optional<PowerSessionSummary> first, second;
    reader.summary(session, [&](PowerSessionSummary s) { first = std::move(s); });
    ASSERT_TRUE(runUntil(owner, [&] { return first.has_value(); }));
    auto state = fixtures::realisticState();
    state.timestamp = fixtures::at("2026-12-14T18:00:20Z");
    store.writer.appendSample(session, state, {}, std::nullopt);
    reader.summary(session, [&](PowerSessionSummary s) { second = std::move(s); });
    ASSERT_TRUE(runUntil(owner, [&] { return second.has_value(); }));
    EXPECT_EQ(first->sampleCount, 5);
    EXPECT_EQ(second->sampleCount, 6);
}

TEST(SessionReader, UnreadableStoreGivesEmptyResults) {
    pylonix::testing::TemporaryDirectory dir;
    std::ofstream(dir / "broken.store") << "not a database";
    PowerSession session;
    session.id = Uuid::random();
    session.title = "Gone";
    QueueExecutor owner;
    BackgroundSessionReader reader(dir / "broken.store", "1.0.0", owner);
    std::optional<PowerSessionSummary> summary;
    std::optional<PowerSessionReport> report;
    reader.summary(session, [&](PowerSessionSummary s) { summary = std::move(s); });
    reader.report(session, [&](PowerSessionReport r) { report = std::move(r); });
    ASSERT_TRUE(runUntil(owner, [&] { return summary && report; }));
    EXPECT_EQ(*summary, PowerSessionSummary::empty());
    EXPECT_EQ(report->title, "Gone");
    EXPECT_TRUE(report->timeline.empty());
}

// The reader holds no connection while idle: the app's own History is not
// another program to a recording whose file is moved. With the tab read
// once, the recording that finds the move checkpoints its log into the moved
// file, which alone then holds every sample, and nothing is left under
// either name once the recorder closes. A read after the move finds no
// file at the old path and makes none there.
TEST(SessionReader, AnIdleReaderLeavesAMovedStoreWholeAtTheMove) {
    namespace fs = std::filesystem;
    pylonix::testing::TemporaryDirectory dir;
    const fs::path file = dir / "PylonixSessions.store";
    const fs::path moved = dir / "elsewhere.store";
    const Date start = fixtures::at("2026-12-14T18:00:00Z");
    std::optional<PowerSessionStore> writer(std::in_place, "1.0.0", file, false);
    const auto record = [&](PowerSession& session, int i) {
        auto state = fixtures::realisticState();
        state.timestamp = addSeconds(start, 2.0 * i);
        writer->appendSample(session, state, {}, std::nullopt);
    };
    auto before = writer->startSession("Before", PowerSessionSource::app, 2, start);
    for (int i = 0; i < 3; ++i) record(before, i);
    writer->stopSession(before, addSeconds(start, 10));

    QueueExecutor owner;
    BackgroundSessionReader reader(file, "1.0.0", owner);
    std::optional<PowerSessionSummary> read;
    reader.summary(before, [&](PowerSessionSummary s) { read = std::move(s); });
    ASSERT_TRUE(runUntil(owner, [&] { return read.has_value(); }));
    EXPECT_EQ(read->sampleCount, 3);
    // Delivered; the reader's thread goes idle right after.
    owner.runUntilForTesting([] { return false; }, std::chrono::milliseconds(100));

    auto recording = writer->startSession("Moved", PowerSessionSource::app, 2, start);
    for (int i = 0; i < 4; ++i) record(recording, i);
    fs::rename(file, moved);
    std::string error;
    try {
        record(recording, 4);
    } catch (const SessionStoreMoved& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "The session store was moved to \"" + moved.string() +
                         "\" during the recording; the 5 samples recorded so far are in it.");
    {
        const fs::path alone = copyAlone(moved, dir / "alone");
        EXPECT_EQ(integrity(alone), "ok");
        EXPECT_EQ(SQLite::Database(alone.string(), SQLite::OPEN_READONLY)
                      .execAndGet("SELECT count(*) FROM samples")
                      .getInt(),
                  3 + 5);
    }

    std::optional<PowerSessionSummary> after;
    reader.summary(before, [&](PowerSessionSummary s) { after = std::move(s); });
    ASSERT_TRUE(runUntil(owner, [&] { return after.has_value(); }));
    EXPECT_EQ(*after, PowerSessionSummary::empty());
    EXPECT_FALSE(fs::exists(file));

    writer.reset();  // the app quits
    for (const auto& name : {file, moved})
        for (const char* suffix : {"-wal", "-shm"}) EXPECT_FALSE(fs::exists(name.string() + suffix)) << name << suffix;
}

std::ptrdiff_t runningThreads() {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
}

// A reader that goes while it reads leaves nothing running behind it, and no
// result reaches the owner.
TEST(SessionReader, ResultsAfterTheReaderIsGoneAreDropped) {
    RecordedStore store;
    const auto session = store.record("Evening", 2000);
    WorkerPool::shared();  // the process's session threads stay for good; the reader's own must not
    const auto threads = runningThreads();
    QueueExecutor owner;
    bool called = false;
    for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(20)}) {
        {
            BackgroundSessionReader reader(store.file, "1.0.0", owner);
            reader.report(session, [&](PowerSessionReport) { called = true; });
            reader.summary(session, [&](PowerSessionSummary) { called = true; });
            std::this_thread::sleep_for(pause);  // the store opened and a read under way
        }
        EXPECT_EQ(runningThreads(), threads);
    }
    owner.runUntilForTesting([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(called);
}

// The History tab opens on its list: the summaries of ended sessions (rows
// drawn, read from what the store keeps) are served before a report asked
// for earlier, and the report before the summary of a session still
// recording, which reads every sample. All are asked while the reader's
// connection waits for a writer to finish, so none has started.
TEST(SessionReader, EndedRowsGoBeforeTheReportAndRecordingOnesAfter) {
    RecordedStore store;
    std::vector<PowerSession> ended;
    for (const char* title : {"Shown", "Row 1", "Row 2"}) {
        ended.push_back(store.record(title, 20));
        store.writer.stopSession(ended.back(), fixtures::at("2026-12-14T19:00:00Z"));
        (void)store.writer.summary(ended.back());  // kept
    }
    const auto live = store.record("Live", 20);
    SQLite::Database writer(store.file.string(), SQLite::OPEN_READWRITE);
    writer.exec("BEGIN IMMEDIATE");

    QueueExecutor owner;
    BackgroundSessionReader reader(store.file, "1.0.0", owner);
    std::vector<std::string> delivered;
    reader.report(ended[0], [&](PowerSessionReport r) { delivered.push_back("report " + r.title); });
    for (const auto& s : {live, ended[1], ended[2]})
        reader.summary(s, [&, title = s.title](PowerSessionSummary) { delivered.push_back("summary " + title); });
    writer.exec("COMMIT");
    ASSERT_TRUE(runUntil(owner, [&] { return delivered.size() == 4; }));
    EXPECT_EQ(delivered, (std::vector<std::string>{"summary Row 1", "summary Row 2", "report Shown", "summary Live"}));
}

TEST(SessionReader, ANewerReportRequestReplacesOneNotStarted) {
    RecordedStore store;
    std::vector<PowerSession> sessions;
    for (int i = 0; i < 4; ++i) {
        sessions.push_back(store.record("S" + std::to_string(i), 100));
        store.writer.stopSession(sessions.back(), fixtures::at("2026-12-14T19:00:00Z"));
    }
    QueueExecutor owner;
    BackgroundSessionReader reader(store.file, "1.0.0", owner);
    std::vector<std::string> delivered;
    for (const auto& s : sessions) reader.report(s, [&](PowerSessionReport r) { delivered.push_back(r.title); });
    ASSERT_TRUE(runUntil(owner, [&] { return !delivered.empty() && delivered.back() == "S3"; }));
    owner.runUntilForTesting([] { return false; }, std::chrono::milliseconds(100));
    // The first may have started before the others came; the middle ones never run.
    EXPECT_LE(delivered.size(), 2u);
    EXPECT_EQ(delivered.back(), "S3");
}

}  // namespace
