#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <SQLiteCpp/Database.h>

#include "RecordingTestSupport.h"
#include "support/ManualClock.h"
#include "support/SessionFixtures.h"
#include "support/StoreAlone.h"
#include "Sessions/Records/LocalDateText.h"
#include "Sessions/Records/PowerSessionCoders.h"

namespace pylonix::testing {
namespace {

class RecorderTest : public ::testing::Test, public RecorderFixture {
protected:
    std::vector<PowerSessionSample> stored(PowerSessionRecorder& recorder) {
        return recorder.store().samples(**recorder.activeSession());
    }
};

TEST_F(RecorderTest, ProcessTicksFollowStateTimeAndStaleStatesAreDropped) {
    auto recorder = makeRecorder(10);
    recorder->start(std::nullopt, PowerSessionSource::app, 2, at(0));
    // Every 2 s from 0, with one state at 9.9 that is no tick; repeats and
    // older states are dropped.
    for (double t : {0.0, 2.0, 2.0, 1.0, 4.0, 6.0, 8.0, 9.9, 10.0, 12.0, 19.0, 20.0}) record(*recorder, liveState(t));

    const auto samples = stored(*recorder);
    std::vector<double> times, ticks;
    for (const auto& s : samples) {
        times.push_back(secondsBetween(at(0), s.timestamp));
        if (s.processActivityData) ticks.push_back(times.back());
    }
    EXPECT_EQ(times, (std::vector<double>{0, 2, 4, 6, 8, 9.9, 10, 12, 19, 20}));
    EXPECT_EQ(ticks, (std::vector<double>{0, 10, 20}));
    EXPECT_EQ(reads->processReads, 3);
    EXPECT_EQ(recorder->activeSummary()->sampleCount, 10);
    EXPECT_EQ(recorder->activeSummary()->topContributors.at(0).name, "builder");
}

TEST_F(RecorderTest, WithoutActiveSessionRecordTouchesNothing) {
    auto recorder = makeRecorder();
    bool done = false;
    recorder->record(liveState(0), std::nullopt, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(recorder->lastError()->has_value());
    EXPECT_TRUE(recorder->sessions().empty());
    EXPECT_EQ(reads->processReads, 0);
}

TEST_F(RecorderTest, HelperSnapshotIsStoredOnceAndReplacesTheProcessSample) {
    auto recorder = makeRecorder(10);
    recorder->start(std::nullopt, PowerSessionSource::app, 2, at(0));
    record(*recorder, liveState(0), helperSnapshot(0));           // tick, helper available: no process sample
    record(*recorder, liveState(2), helperSnapshot(0));           // same snapshot: not stored again
    record(*recorder, liveState(4), helperSnapshot(3));           // newer: stored
    record(*recorder, liveState(10), helperSnapshot(3));          // tick, available but old: no processes, no helper
    record(*recorder, liveState(20), helperSnapshot(19, false));  // tick, unavailable: processes, no helper

    const auto samples = stored(*recorder);
    ASSERT_EQ(samples.size(), 5u);
    std::vector<bool> helper, processes;
    for (const auto& s : samples) {
        helper.push_back(s.proTelemetryData.has_value());
        processes.push_back(s.processActivityData && *s.processActivityData != "[]");
    }
    EXPECT_EQ(helper, (std::vector<bool>{true, false, true, false, false}));
    EXPECT_EQ(processes, (std::vector<bool>{false, false, false, false, true}));
    EXPECT_EQ(reads->processReads, 1);
    // The live summary took the helper rows of the two stored snapshots.
    const auto& top = recorder->activeSummary()->topContributors;
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].name, "compiler");
    EXPECT_DOUBLE_EQ(top[0].score, 60);
}

TEST_F(RecorderTest, FailedAppendIsReportedAndTheStateAndSnapshotCanBeOfferedAgain) {
    auto recorder = makeRecorder(10);
    recorder->start(std::nullopt, PowerSessionSource::app, 2, at(0));
    auto broken = liveState(0);
    broken.sensors[0].temperature = std::numeric_limits<double>::quiet_NaN();  // cannot be encoded
    record(*recorder, broken, helperSnapshot(0));
    ASSERT_TRUE(recorder->lastError()->has_value());
    EXPECT_EQ(recorder->activeSummary()->sampleCount, 0);
    EXPECT_TRUE(stored(*recorder).empty());

    // The same time stamp is open again, and the helper snapshot still counts as new.
    record(*recorder, liveState(0), helperSnapshot(0));
    EXPECT_FALSE(recorder->lastError()->has_value());
    const auto samples = stored(*recorder);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_TRUE(samples[0].proTelemetryData.has_value());
    EXPECT_EQ(recorder->activeSummary()->sampleCount, 1);
}

// Another program holding the store past the busy wait costs the states
// offered meanwhile, not the recording, and not without a word: lastError
// says the span the session has no samples for, how long and when (from
// the last state stored to the last one tried, then to the next one
// stored), with the samples due in it, and keeps saying so while the
// recording lasts.
TEST_F(RecorderTest, TheSpanABusyStoreLeftWithoutSamplesIsSaidUntilTheRecordingEnds) {
    auto recorder = makeRecorder(10);
    recorder->start(std::nullopt, PowerSessionSource::app, 2, at(0));
    record(*recorder, liveState(0));
    ASSERT_EQ(stored(*recorder).size(), 1u);
    const auto leftOut = [&](const char* span, double from, double to) {
        return "No sample could be stored on time for " + std::string(span) + " (" +
               LocalDateText::clockTime(at(from)) + "\u2013" + LocalDateText::clockTime(at(to)) +
               "; 0 of 32 samples due stored): the session store \"" + path.string() +
               "\" stayed busy past the wait (another program was writing to it).";
    };
    {
        SQLite::Database writer(path.string(), SQLite::OPEN_READWRITE);
        writer.exec("BEGIN IMMEDIATE");
        record(*recorder, liveState(64));
        EXPECT_EQ(*recorder->lastError(), leftOut("1 min 4 s", 0, 64));
        writer.exec("ROLLBACK");
    }
    record(*recorder, liveState(66));
    EXPECT_EQ(stored(*recorder).size(), 2u);
    EXPECT_EQ(recorder->activeSummary()->sampleCount, 2);
    EXPECT_EQ(*recorder->lastError(), leftOut("1 min 6 s", 0, 66)) << "said while the recording lasts";
    record(*recorder, liveState(68));
    EXPECT_EQ(*recorder->lastError(), leftOut("1 min 6 s", 0, 66));

    recorder->stop(at(6));
    EXPECT_FALSE(recorder->lastError()->has_value());
    // A new recording starts its own count.
    recorder->start(std::nullopt, PowerSessionSource::app, 2, at(10));
    record(*recorder, liveState(10));
    EXPECT_FALSE(recorder->lastError()->has_value());
}

// A 10 s lock at 0.5 s: the sample taken first in it is left out after the
// wait, the next one waits for the lock's end and is stored late, and the
// one after is taken with the store free. A user finds the whole stretch
// from the last sample stored on time to that one with a single sample in
// it, and that is what is said (not the span to the late sample), with how
// many samples were due and how many were stored; the manual clock tells
// how long each append waited.
TEST_F(RecorderTest, TheWholeStretchABusyStoreHeldUpIsToldWithItsCounts) {
    ManualClock clock(at(0));
    PowerSessionRecorder recorder(openStore(), owner, 10, FakeReads::bind(reads), clock);
    recorder.start(std::nullopt, PowerSessionSource::app, 0.5, at(0));
    record(recorder, liveState(0));
    const auto told = [&](const char* span, double to, const char* counts) {
        return "No sample could be stored on time for " + std::string(span) + " (" +
               LocalDateText::clockTime(at(0)) + "\u2013" + LocalDateText::clockTime(at(to)) + "; " + counts +
               "): the session store \"" + path.string() +
               "\" stayed busy past the wait (another program was writing to it).";
    };
    std::optional<SQLite::Database> writer(std::in_place, path.string(), SQLite::OPEN_READWRITE);
    writer->exec("BEGIN IMMEDIATE");
    clock.advanceSeconds(0.5);
    record(recorder, liveState(0.5));
    EXPECT_EQ(recorder.lastError()->value_or(""), told("1 s", 0.5, "0 of 1 sample due stored"));
    // The lock ends 4 s into the next append's wait.
    clock.advanceSeconds(5.5);
    std::jthread unlock([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        clock.advanceSeconds(4);
        writer.reset();
    });
    record(recorder, liveState(6));
    unlock.join();
    EXPECT_EQ(stored(recorder).size(), 2u);
    EXPECT_EQ(recorder.lastError()->value_or(""), told("6 s", 6, "1 of 12 samples due stored"));
    clock.advanceSeconds(0.5);
    record(recorder, liveState(10.5));
    EXPECT_EQ(recorder.lastError()->value_or(""), told("11 s", 10.5, "1 of 20 samples due stored"));
    clock.advanceSeconds(0.5);
    record(recorder, liveState(11));
    EXPECT_EQ(stored(recorder).size(), 4u);
    EXPECT_EQ(recorder.lastError()->value_or(""), told("11 s", 10.5, "1 of 20 samples due stored"));
}

// Completed by another process, or deleted through another connection (as
// the app's own delete runs), the session ends here too: no sample goes to
// it, no error is left, and a new session can start.
TEST_F(RecorderTest, ASessionEndedElsewhereEndsTheRecordingCleanly) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "completed");
        auto recorder = makeRecorder();
        const auto session = recorder->start(std::nullopt, PowerSessionSource::app, 2, at(0));
        ASSERT_TRUE(session);
        record(*recorder, liveState(0));
        auto other = openStore();  // the command line ends it behind the recorder's back
        auto copy = *session;
        if (deleted)
            other->deleteSession(copy, true);
        else
            other->stopSession(copy, at(1));
        record(*recorder, liveState(2));
        EXPECT_FALSE(recorder->lastError()->has_value()) << **recorder->lastError();
        EXPECT_FALSE(recorder->activeSession()->has_value());
        EXPECT_EQ(recorder->activeSummary()->sampleCount, 0);
        EXPECT_EQ(other->samples(*session).size(), deleted ? 0u : 1u);
        EXPECT_TRUE(recorder->start("next", PowerSessionSource::app, 2, at(3)));
        recorder->stop(at(4));
    }
}

// The store's file moved under the app's recording: the recording ends
// where that is found (an append or the stop), saying where its samples
// are, instead of offering every later state to the moved file again. The
// session ends there too (interrupted at its last sample when an append
// found it), so the app opening the file again, moved back, resumes nothing.
// Another connection reads across the move: the samples are in the moved
// file and its log, which go together, until the app quits after that read
// ended; the moved file alone then holds them, and moved back alone it is
// what the app finds at its next start.
TEST_F(RecorderTest, AStoreMovedUnderTheRecordingEndsItSayingWhereTheSamplesAre) {
    namespace fs = std::filesystem;
    const fs::path moved = dir / "moved.store";
    for (const bool byStop : {false, true}) {
        SCOPED_TRACE(byStop ? "found by the stop" : "found by an append");
        for (const auto& file : {path, moved})
            for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
        auto recorder = makeRecorder();
        const auto session = recorder->start(std::nullopt, PowerSessionSource::app, 2, at(0));
        ASSERT_TRUE(session);
        record(*recorder, liveState(0));
        // Another connection reads the state of the first sample across the move.
        std::optional<SQLite::Database> reader(std::in_place, path.string(), SQLite::OPEN_READONLY);
        reader->exec("BEGIN");
        EXPECT_EQ(reader->execAndGet("SELECT count(*) FROM samples").getInt(), 1);
        record(*recorder, liveState(2));
        fs::rename(path, moved);
        if (byStop)
            recorder->stop(at(3));
        else
            record(*recorder, liveState(4));
        const std::size_t samples = byStop ? 2 : 3;
        EXPECT_EQ(recorder->lastError()->value_or(""), "The session store was moved to \"" + moved.string() +
                                                           "\" during the recording; the " +
                                                           std::to_string(samples) +
                                                           " samples recorded so far are in it and in its log \"" +
                                                           moved.string() + "-wal\": keep the two together.");
        EXPECT_FALSE(recorder->activeSession()->has_value());
        EXPECT_EQ(recorder->activeSummary()->sampleCount, 0);
        record(*recorder, liveState(6));  // goes nowhere
        // As the reader still reads, the moved file alone is as it was, whole.
        EXPECT_EQ(integrity(copyAlone(moved, dir / (byStop ? "stopped" : "appended"))), "ok");
        reader->exec("COMMIT");
        reader.reset();
        recorder.reset();  // the app quits
        EXPECT_FALSE(fs::exists(moved.string() + "-wal"));
        {
            const fs::path alone = copyAlone(moved, dir / (byStop ? "stopped-closed" : "appended-closed"));
            EXPECT_EQ(integrity(alone), "ok");
            PowerSessionStore kept("0.14.0", alone, false);
            EXPECT_EQ(kept.samples(*session).size(), samples);
            const auto ended = kept.session(session->id);
            ASSERT_TRUE(ended);
            EXPECT_EQ(ended->status(), byStop ? PowerSessionStatus::completed : PowerSessionStatus::interrupted);
            EXPECT_EQ(ended->endedAt, at(byStop ? 3 : 4));
        }
        fs::rename(moved, path);
        auto restarted = makeRecorder();
        EXPECT_FALSE(restarted->activeSession()->has_value());
        EXPECT_EQ(restarted->store().session(session->id)->endedAt, at(byStop ? 3 : 4));
    }
}

// Nothing on this system counts network bytes per process: the machine's
// own reads store a state's network snapshot as it came, with no rows, no
// attribution and no reason.
TEST_F(RecorderTest, TheMachinesReadsAddNoNetworkAttribution) {
    PowerSessionRecorder recorder(openStore(), owner, 10, RecorderReads::live());
    recorder.start(std::nullopt, PowerSessionSource::app, 2, at(0));
    record(recorder, liveState(0, 10, 80, 500.0));

    const auto samples = stored(recorder);
    ASSERT_EQ(samples.size(), 1u);
    const auto snapshot = PowerSessionCoders::decode<SystemPowerStateDTO>(samples[0].snapshotData);
    ASSERT_TRUE(snapshot.network);
    EXPECT_TRUE(snapshot.network->processes.empty());
    EXPECT_EQ(snapshot.network->attributionSource, "none");
    EXPECT_EQ(snapshot.network->attributionUnavailableReason, std::nullopt);
}

TEST_F(RecorderTest, StopDuringAProcessTickWritesNothing) {
    auto recorder = makeRecorder();
    recorder->start(std::nullopt, PowerSessionSource::app, 2, at(0));
    const PowerSession session = **recorder->activeSession();
    reads->hold();
    bool done = false;
    recorder->record(liveState(0, 10, 80, 500.0), std::nullopt, [&] { done = true; });
    recorder->stop(at(1));
    reads->release();
    ASSERT_TRUE(owner.runUntilForTesting([&] { return done; }, std::chrono::seconds(10)));
    EXPECT_TRUE(recorder->store().samples(session).empty());
    EXPECT_EQ(*recorder->activeSummary(), PowerSessionSummary::empty());
    EXPECT_FALSE(recorder->lastError()->has_value());

    // The same holds when a new session was started meanwhile.
    recorder->start("next", PowerSessionSource::app, 2, at(5));
    reads->hold();
    done = false;
    recorder->record(liveState(6), std::nullopt, [&] { done = true; });
    recorder->stop(at(7));
    const auto next = recorder->start("third", PowerSessionSource::app, 2, at(8));
    reads->release();
    ASSERT_TRUE(owner.runUntilForTesting([&] { return done; }, std::chrono::seconds(10)));
    EXPECT_TRUE(recorder->store().samples(*next).empty());
    EXPECT_EQ(recorder->store().sessions().size(), 3u);
    for (const auto& s : recorder->store().sessions()) EXPECT_TRUE(recorder->store().samples(s).empty());
}

TEST_F(RecorderTest, DestroyingTheRecorderDuringATickEndsTheReadAndDropsTheSample) {
    auto recorder = makeRecorder();
    recorder->start(std::nullopt, PowerSessionSource::app, 2, at(0));
    reads->hold();
    recorder->record(liveState(0), std::nullopt, [] { ADD_FAILURE() << "dropped records do not call back"; });
    recorder.reset();  // the held read sees its stop request
    owner.runPendingForTesting();
    auto store = openStore();
    EXPECT_TRUE(store->samples(*store->activeSession()).empty());
}

TEST_F(RecorderTest, ResumeAfterRestartRebuildsTheLiveSummary) {
    PowerSessionSummary before;
    {
        auto recorder = makeRecorder();
        recorder->start("desk", PowerSessionSource::app, 2, at(0));
        record(*recorder, liveState(0, 10, 80), helperSnapshot(0));
        record(*recorder, liveState(2, 12, 79));
        record(*recorder, liveState(4, 14, 78));
        before = *recorder->activeSummary();
    }
    auto recorder = makeRecorder();
    ASSERT_TRUE(recorder->activeSession()->has_value());
    EXPECT_EQ((*recorder->activeSession())->title, "desk");
    // Rebuilt on the recorder's worker, then published on the owner's thread.
    ASSERT_TRUE(owner.runUntilForTesting([&] { return !*recorder->resumingForTesting(); }, std::chrono::seconds(10)));
    EXPECT_EQ(*recorder->activeSummary(), before);
    // The last recorded time and the last helper snapshot are restored.
    record(*recorder, liveState(4));
    record(*recorder, liveState(6), helperSnapshot(0));
    const auto samples = stored(*recorder);
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_FALSE(samples.back().proTelemetryData.has_value());
    EXPECT_EQ(recorder->activeSummary()->sampleCount, 4);
}

// The app marks abandoned recordings interrupted, as the command line does:
// at start, once it has taken over the newest one (which it resumes), and when
// a recording it follows loses its process.
TEST_F(RecorderTest, AbandonedRecordingsAreMarkedInterruptedExceptTheOneResumed) {
    const auto leave = [&](const char* title, double start) {
        auto store = openStore();
        const PowerSession session = store->startSession(title, PowerSessionSource::app, 2, at(start));
        store->appendSample(session, liveState(start), {}, std::nullopt);
        return session;
    };
    const auto setStatus = [&](const std::string& sql) { SQLite::Database(path.string(), SQLite::OPEN_READWRITE).exec(sql); };
    // Two left active (as a crash in the middle of a start can leave them).
    const PowerSession older = leave("older", 0);
    setStatus("UPDATE sessions SET statusRaw = 'completed'");
    const PowerSession newer = leave("newer", 10);
    setStatus("UPDATE sessions SET statusRaw = 'active' WHERE title = 'older'");
    auto recorder = makeRecorder();
    ASSERT_TRUE(recorder->activeSession()->has_value());
    EXPECT_EQ((*recorder->activeSession())->id, newer.id);
    const auto marked = openStore()->session(older.id);
    EXPECT_EQ(marked->status(), PowerSessionStatus::interrupted);
    EXPECT_EQ(marked->endedAt, at(0));
    ASSERT_TRUE(owner.runUntilForTesting([&] { return !*recorder->resumingForTesting(); }, std::chrono::seconds(10)));
    recorder->stop(at(20));

    recorder->followStore();
    auto cli = openStore();
    const PowerSession followed = cli->startSession("cli", PowerSessionSource::cli, 2, at(30));
    recorder->followStore();
    ASSERT_TRUE(recorder->recordedElsewhere()->has_value());
    cli.reset();  // its process is killed
    recorder->followStore();
    EXPECT_FALSE(recorder->recordedElsewhere()->has_value());
    EXPECT_EQ(openStore()->session(followed.id)->status(), PowerSessionStatus::interrupted);
    EXPECT_FALSE(recorder->lastError()->has_value());
}

// A start refused because another process records a session says how to
// stop that recording; the text goes once that recording is no longer live,
// however it ended, and stays while it goes on. (A refused delete is told
// where Delete was clicked, not by the recorder.)
TEST_F(RecorderTest, ARefusalGoesWhenTheRecordingItNamesEnds) {
    enum class Ending { completed, killed, deleted, replaced };
    for (const Ending ending : {Ending::completed, Ending::killed, Ending::deleted, Ending::replaced}) {
        SCOPED_TRACE(::testing::Message() << "ending " << static_cast<int>(ending));
        TemporaryDirectory storeDir{"pylonix-refusal"};
        path = storeDir / "sessions.store";
        auto recorder = makeRecorder();
        recorder->followStore();
        auto cli = openStore();
        PowerSession recording = cli->startSession("cli", PowerSessionSource::cli, 2, at(0));
        cli->appendSample(recording, liveState(0), {}, std::nullopt);
        EXPECT_FALSE(recorder->start("app", PowerSessionSource::app, 2, at(1)));
        ASSERT_TRUE(recorder->lastError()->has_value());
        const std::string refusal = **recorder->lastError();
        EXPECT_NE(refusal.find("Ctrl-C in the terminal that records it"), std::string::npos) << refusal;

        // It goes on, writing or not: the text stays.
        recorder->followStore();
        cli->appendSample(recording, liveState(2), {}, std::nullopt);
        recorder->followStore();
        EXPECT_EQ(*recorder->lastError(), refusal);

        std::unique_ptr<PowerSessionStore> next;
        switch (ending) {
            case Ending::completed: cli->stopSession(recording, at(3)); break;
            case Ending::killed: cli.reset(); break;
            case Ending::deleted: cli->deleteSession(recording, true); break;
            case Ending::replaced:  // another recording took its place before the app looked
                cli->stopSession(recording, at(3));
                next = openStore();
                next->startSession("next", PowerSessionSource::cli, 2, at(4));
                break;
        }
        recorder->followStore();
        EXPECT_FALSE(recorder->lastError()->has_value()) << **recorder->lastError();
        EXPECT_EQ(recorder->recordedElsewhere()->has_value(), ending == Ending::replaced);
    }
}

TEST_F(RecorderTest, StartOnAnActiveSessionKeepsItsStoredSamplesInTheLiveSummary) {
    auto recorder = makeRecorder();
    const auto first = recorder->start("one", PowerSessionSource::app, 60, at(0));
    record(*recorder, liveState(0));
    record(*recorder, liveState(2));
    const auto again = recorder->start("two", PowerSessionSource::app, 2, at(3));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, first->id);
    EXPECT_EQ(again->title, "one");
    EXPECT_EQ(recorder->activeSummary()->sampleCount, 2);
    record(*recorder, liveState(2));  // still known as recorded
    record(*recorder, liveState(4));
    EXPECT_EQ(recorder->activeSummary()->sampleCount, 3);
}

using fixtures::withAnalysisOf;

// Recorded one way or another, the live summary ends where the stored one does.
TEST_F(RecorderTest, LiveSummaryMatchesTheStoredSummary) {
    for (const bool eventful : {false, true}) {
        SCOPED_TRACE(eventful ? "charger and gap" : "one continuous source");
        // Network rows such as older recordings stored, carried by the states themselves.
        NetworkProcessInfo browser{100, "browser", 1000, 200, 0, 0, NetworkAttributionSource::nettop};
        auto recorder = makeRecorder(10);
        recorder->start(std::nullopt, PowerSessionSource::app, 5, at(eventful ? 10000 : 0));
        double t = eventful ? 10000 : 0;
        for (int i = 0; i < 30; ++i, t += 5) {
            if (i % 4 == 0) browser.bytesIn += 5000, browser.bytesInPerSec = 1000;
            auto state =
                liveState(t, 8 + i % 7, 90 - i / 3, i % 5 ? std::optional<double>(100.0 * i) : std::nullopt);
            if (state.network) {
                state.network->processes = {browser};
                state.network->attributionSource = NetworkAttributionSource::nettop;
            }
            if (eventful && i == 20) state.battery->acConnected = true, state.battery->wattage = 20;  // on the charger
            if (eventful && i == 25) t += 200;  // a step beyond the limit
            record(*recorder, state, i % 6 == 0 ? std::optional(helperSnapshot(t, i % 12 == 0)) : std::nullopt);
        }
        const PowerSession session = **recorder->activeSession();
        const PowerSessionSummary live = *recorder->activeSummary();
        PowerSessionSummary storedSummary = recorder->store().summary(session);
        EXPECT_EQ(live.sampleCount, 30);
        EXPECT_FALSE(live.topContributors.empty());
        EXPECT_FALSE(live.topNetworkApps.empty());
        EXPECT_EQ(live.powerSegments.size(), eventful ? 3u : 1u);  // battery, charger, battery
        EXPECT_EQ(live.totalWattHours.has_value(), !eventful);
        EXPECT_EQ(live, withAnalysisOf(storedSummary, live));
        // A rebuild from the stored samples gives the same.
        EXPECT_EQ(RunningSummary(recorder->store().samples(session), 120).materialize(session), live);
        recorder->stop(at(t));
    }
}

// From the first sample on, for a steady draw: the live card and the stored
// summary read the same, and the average is the draw.
TEST_F(RecorderTest, LiveAndStoredSummariesAgreeOverTheFirstSamples) {
    auto recorder = makeRecorder(10);
    recorder->start(std::nullopt, PowerSessionSource::app, 2, at(0));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        record(*recorder, liveState(0.05 + 2 * i, 8.54));
        const PowerSession session = **recorder->activeSession();
        const PowerSessionSummary live = *recorder->activeSummary();
        EXPECT_EQ(live.sampleCount, i + 1);
        EXPECT_EQ(live, withAnalysisOf(recorder->store().summary(session), live));
        ASSERT_TRUE(live.averageWatts);
        EXPECT_NEAR(*live.averageWatts, 8.54, 8.54 * 0.03);
    }
}

TEST_F(RecorderTest, SummaryAndReportComeFromTheStoreAndNeverFail) {
    auto recorder = makeRecorder();
    const auto session = recorder->start(std::nullopt, PowerSessionSource::app, 2, at(0));
    for (double t : {0.0, 2.0, 4.0}) record(*recorder, liveState(t));
    EXPECT_EQ(recorder->report(*session), recorder->store().report(*session));
    EXPECT_EQ(recorder->report(*session).timeline.size(), 3u);

    // The samples table gone behind its back: the store throws, the recorder
    // answers with the summary and report of a session without samples.
    SQLite::Database(path.string(), SQLite::OPEN_READWRITE).exec("DROP TABLE samples");
    EXPECT_EQ(recorder->summary(*session), PowerSessionSummary::empty());
    const auto report = recorder->report(*session);
    EXPECT_EQ(report.sessionID, session->id);
    EXPECT_EQ(report.summary, PowerSessionSummary::empty());
    EXPECT_TRUE(report.timeline.empty());
    EXPECT_TRUE(report.phases.empty());
    EXPECT_FALSE(recorder->lastError()->has_value());
}

TEST_F(RecorderTest, DeleteOfTheActiveSessionMakesTheRecorderIdle) {
    auto recorder = makeRecorder();
    const auto session = recorder->start(std::nullopt, PowerSessionSource::app, 2, at(0));
    record(*recorder, liveState(0));
    // As the app deletes: on a connection of its own, then the recorder told.
    openStore()->deleteSession(*session, true);
    recorder->sessionDeleted(*session);
    EXPECT_FALSE(recorder->activeSession()->has_value());
    EXPECT_EQ(*recorder->activeSummary(), PowerSessionSummary::empty());
    EXPECT_TRUE(recorder->sessions().empty());
}

}  // namespace
}  // namespace pylonix::testing
