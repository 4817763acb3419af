#include <gtest/gtest.h>

#include <utility>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include "Sessions/Store/KeptRows.h"
#include "Sessions/Store/KeptSummaries.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Store/SessionDigests.h"
#include "Sessions/Store/StoreSampleScans.h"
#include "Sessions/StoreTestSupport.h"
#include "Utilities/JsonCoding.h"
#include "support/DateArithmetic.h"
#include "support/SampleRows.h"
#include "support/SessionFixtures.h"
#include "support/ThreadIo.h"

namespace pylonix {
namespace {

using namespace testing;

// An ended session whose samples fall between whole seconds, with processes
// and a gap, so the kept summary and report carry fractions of a second.
class DigestTest : public StoreTest {
public:
    PowerSession session;
    std::vector<Uuid> ids;

    void SetUp() override {
        PowerSessionStore store = open();
        session = store.startSession("Kept", PowerSessionSource::app, 2.0, addSeconds(t0, 0.125));
        for (int i = 0; i < 6; ++i) {
            const Date at = addSeconds(t0, 0.375 + 2.0 * i + (i >= 4 ? 30.0 : 0.0));
            ids.push_back(store.appendSample(session, fullState(at, 10.0 + i), i % 2 ? someProcesses() : std::vector<ProcessActivityInfo>{},
                                             std::nullopt).id);
        }
        store.stopSession(session, addSeconds(t0, 48.5));
    }

protected:

    long long digests() { return count("SELECT COUNT(*) FROM sessionDigests"); }
    long long summaries() { return count("SELECT COUNT(*) FROM sessionSummaries"); }

    // Ended sessions of these lengths after the fixture's, their samples
    // written after them in one transaction through a second connection (a
    // recorder's appends of a few thousand take seconds), nothing kept of
    // any session.
    std::vector<PowerSession> unkeptSessionsOf(const std::vector<std::size_t>& lengths) {
        std::vector<PowerSession> sessions;
        PowerSessionStore store = open();
        double from = 1000;
        for (const std::size_t length : lengths) {
            PowerSession& s = sessions.emplace_back(
                store.startSession("Of " + std::to_string(length), PowerSessionSource::cli, 2.0, addSeconds(t0, from)));
            from += 2.0 * static_cast<double>(length) + 10;
            store.stopSession(s, addSeconds(t0, from - 5));
        }
        {
            SQLite::Database raw(file.string(), SQLite::OPEN_READWRITE);
            SQLite::Transaction write(raw);
            for (std::size_t k = 0; k < sessions.size(); ++k) {
                testing::SampleRows rows(raw, sessions[k].id);
                for (std::size_t i = 0; i < lengths[k]; ++i)
                    rows.add(PowerSessionSample::record(
                        sessions[k],
                        fullState(addSeconds(sessions[k].startedAt, 0.25 + 2.0 * static_cast<double>(i)),
                                  5.0 + static_cast<double>(i % 7)),
                        i % 3 ? someProcesses() : std::vector<ProcessActivityInfo>{}, std::nullopt));
            }
            write.commit();
        }
        rawExec("DELETE FROM sessionDigests");
        return sessions;
    }

    PowerSessionReport expectedReport(PowerSessionStore& store) {
        const auto samples = store.samples(session);
        return PowerSessionReportBuilder::report(session, expectedSummary(session, samples), samples,
                                                 PowerSessionStore::reportTimelinePoints);
    }
};

TEST_F(DigestTest, AnEndedSessionIsKeptExactlyAndReadBackByOtherStores) {
    PowerSessionStore first = open();
    const PowerSessionReport expected = expectedReport(first);
    EXPECT_EQ(digests(), 0);
    EXPECT_EQ(first.summary(session), expected.summary);
    EXPECT_EQ(digests(), 1);
    EXPECT_EQ(summaries(), 1);
    // Another process reads the kept one: the same values to the microsecond.
    PowerSessionStore second = open();
    EXPECT_EQ(second.summary(session), expected.summary);
    EXPECT_EQ(second.report(session), expected);

    // They are really read: a changed digest (no sample touched) is what a
    // new store's report serves; a kept summary changed by other hands,
    // its checksum no longer matching, is not believed: its summary is the
    // digest's.
    PowerSessionSummary marked = expected.summary;
    marked.maxFanRPM = 1;
    const auto digest = SessionDigests::decode(SessionDigests::encode({marked, expected.timeline, expected.thermalDigest}));
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest->summary, marked);
    marked.maxFanRPM = 2;
    {
        SQLite::Database raw(file.string(), SQLite::OPEN_READWRITE);
        SQLite::Statement update(raw, "UPDATE sessionDigests SET digestData = ?");
        const std::string data = SessionDigests::encode(*digest);
        update.bind(1, data.data(), static_cast<int>(data.size()));
        update.exec();
        SQLite::Statement summary(raw, "UPDATE sessionSummaries SET summaryData = ?");
        std::string summaryData;
        pylonix::json::write(summaryData, marked, {.exactDates = true});  // as the digest's own summary is written
        summary.bind(1, summaryData.data(), static_cast<int>(summaryData.size()));
        summary.exec();
    }
    EXPECT_EQ(open().report(session).summary.maxFanRPM, 1);
    EXPECT_EQ(open().summary(session).maxFanRPM, 1);
}

// A digest and the summary beside it are kept in the bytes their coders
// write, the summary's the same in both.
TEST_F(DigestTest, AKeptDigestAndItsSummaryAreTheirCodersBytes) {
    PowerSessionStore store = open();
    const PowerSessionReport expected = expectedReport(store);
    ASSERT_EQ(store.summary(session), expected.summary);
    SQLite::Database raw(file.string(), SQLite::OPEN_READONLY);
    const std::string digest = raw.execAndGet("SELECT CAST(digestData AS TEXT) FROM sessionDigests").getString();
    const std::string summary = raw.execAndGet("SELECT CAST(summaryData AS TEXT) FROM sessionSummaries").getString();
    EXPECT_EQ(digest, SessionDigests::encode({expected.summary, expected.timeline, expected.thermalDigest}));
    EXPECT_EQ(summary, KeptSummaries::encodeSummary(expected.summary));
}

// A listing shows each ended session as its kept summary says, from what is
// kept beside it for a list (or, where a figure would not read back exactly,
// from the summary itself): the figures of its line, and the object the
// session command prints of it.
TEST_F(DigestTest, AListingShowsWhatTheKeptSummarySays) {
    PowerSessionReport computed;
    {
        PowerSessionStore store = open();
        computed = expectedReport(store);
    }
    struct Case {
        const char* name;
        std::function<void(PowerSessionSummary&)> change;
    };
    const std::vector<Case> cases{
        {"as computed", [](PowerSessionSummary&) {}},
        {"notes, no figures", [](PowerSessionSummary& s) {
             s.averageWatts.reset();
             s.totalWattHours.reset();
             s.averageWattsNote = "sparse \"samples\"";
             s.totalWattHoursNote = "°C · →";
             s.batteryPercentDelta.reset();
         }},
        {"segments, unreadable samples, a delta", [](PowerSessionSummary& s) {
             s.powerSegments.resize(3);
             s.unreadableSampleCount = 2;
             s.batteryPercentDelta = -7;
             s.averageWatts = 0.1 + 0.2;
         }},
        {"negative zero", [](PowerSessionSummary& s) {
             s.averageWatts = -0.0;
             s.totalWattHours = -0.0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PowerSessionSummary summary = computed.summary;
        c.change(summary);
        {
            SQLite::Database raw(file.string(), SQLite::OPEN_READWRITE);
            SessionDigests::write(raw, session, {summary, computed.timeline, computed.thermalDigest});
        }
        ASSERT_EQ(summaries(), 1);
        PowerSessionStore store = open();
        for (const bool printed : {false, true}) {
            std::vector<ListedSession> listed;
            store.listSessions(printed, [&](std::span<const ListedSession> block) {
                listed.insert(listed.end(), block.begin(), block.end());
            });
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_EQ(listed[0].figures, PowerSessionListFigures::of(summary));
            EXPECT_EQ(listed[0].printedSummary, printed ? pylonix::json::dump(summary.printedObject()) : "");
        }
    }
}

// A kept summary row changed in any column is not believed: what the
// listing hands out is the session's, and the row is kept again.
TEST_F(DigestTest, AKeptSummaryRowChangedIsKeptAgainByTheListingThatFindsIt) {
    const PowerSessionSummary summary = open().summary(session);  // kept
    const auto expected = std::vector{std::pair(pylonix::json::dump(summary.printedObject()), PowerSessionListFigures::of(summary))};
    // The figures are checked as the rows are read, and kept again before
    // any is handed out; the printed summary as it is read to be handed out,
    // its row dropped once the listing is over, for the next to keep again.
    const std::pair<const char*, bool> cases[] = {{"printedSummary = CAST('{}' AS BLOB)", false},
                                                  {"sampleCount = sampleCount - 1", true},
                                                  {"durationSeconds = durationSeconds - 1.0", true}};
    for (const auto& [damage, keptAgainAtOnce] : cases) {
        SCOPED_TRACE(damage);
        rawExec(std::string("UPDATE sessionSummaries SET ") + damage);
        PowerSessionStore store = open();
        std::vector<std::pair<std::string, PowerSessionListFigures>> printed;
        const auto list = [&] {
            printed.clear();
            store.listSessions(true, [&](std::span<const ListedSession> block) {
                for (const auto& listed : block) printed.emplace_back(listed.printedSummary, listed.figures);
            });
        };
        list();
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(summaries(), keptAgainAtOnce ? 1 : 0);
        list();
        EXPECT_EQ(printed, expected);
        EXPECT_EQ(summaries(), 1);
    }
}

// An interrupted session without an end has no span to hold its figures to:
// any duration kept for it is within what it can hold, and is seen only
// beside the printed summary, which a printed list computes again.
TEST_F(DigestTest, AnyDurationKeptForASessionWithoutAnEndIsCheckedBesideItsPrintedSummary) {
    PowerSession open_;
    {
        PowerSessionStore store = open();
        open_ = store.startSession("No end", PowerSessionSource::cli, 2.0, addSeconds(t0, 500));
        for (int i = 0; i < 3; ++i) store.appendSample(open_, fullState(addSeconds(t0, 500 + 2 * i)), {}, std::nullopt);
    }
    rawExec("UPDATE sessions SET statusRaw = 'interrupted' WHERE id = '" + open_.id.string() + "'");
    PowerSessionStore store = open();
    const auto printedOf = [&] {
        std::vector<std::string> printed;
        store.listSessions(true, [&](std::span<const ListedSession> block) {
            for (const auto& listed : block) printed.push_back(listed.printedSummary);
        });
        return printed;
    };
    const auto expected = printedOf();  // kept
    ASSERT_EQ(summaries(), 2);
    for (const char* duration : {"0.5", "1e6", "durationSeconds * 3"}) {
        SCOPED_TRACE(duration);
        rawExec(std::string("UPDATE sessionSummaries SET durationSeconds = ") + duration + " WHERE sessionID = '" +
                open_.id.string() + "'");
        EXPECT_EQ(printedOf(), expected);
        EXPECT_EQ(printedOf(), expected);
        EXPECT_EQ(summaries(), 2);
    }
}

// A first listing keeps, for each ended session it summarises, what the
// session's report computes from its samples (one without samples too).
TEST_F(DigestTest, AFirstListingKeepsWhatTheReportComputes) {
    PowerSession empty;
    {
        PowerSessionStore store = open();
        empty = store.startSession("Empty", PowerSessionSource::cli, 2.0, addSeconds(t0, 100));
        store.stopSession(empty, addSeconds(t0, 104));
        std::size_t listed = 0;
        store.listSessions(true, [&](std::span<const ListedSession> block) { listed += block.size(); });
        EXPECT_EQ(listed, 2u);
    }
    EXPECT_EQ(digests(), 2);
    EXPECT_EQ(summaries(), 2);
    PowerSessionStore store = open();
    EXPECT_EQ(store.report(session), expectedReport(store));
    const std::vector<PowerSessionSample> none;
    EXPECT_EQ(store.report(empty), PowerSessionReportBuilder::report(empty, expectedSummary(empty, none), none,
                                                                     PowerSessionStore::reportTimelinePoints));
}

// Sessions of every length beside one another, summarised a few at a time
// on the pool (a longer one than a block as it is read), each keep their
// own report: a block of sessions that fills up, one longer than a block
// between short ones, and the empty and one-sample ones.
TEST_F(DigestTest, AFirstListingKeepsEachSessionsOwnWhateverItsLength) {
    const std::vector<std::size_t> lengths{0, 1, observedBlockSize + 1, 3, observedBlockSize * 2 / 3,
                                           observedBlockSize * 2 / 3, 2};
    std::vector<PowerSession> sessions;
    {
        PowerSessionStore store = open();
        double at = 100;
        for (const std::size_t length : lengths) {
            PowerSession s = store.startSession("Of " + std::to_string(length), PowerSessionSource::cli, 2.0,
                                                addSeconds(t0, at));
            for (std::size_t i = 0; i < length; ++i)
                store.appendSample(s, fullState(addSeconds(t0, at + 0.25 + 2.0 * static_cast<double>(i)),
                                                5.0 + static_cast<double>(i % 7)),
                                   i % 3 ? someProcesses() : std::vector<ProcessActivityInfo>{}, std::nullopt);
            at += 2.0 * static_cast<double>(length) + 10;
            store.stopSession(s, addSeconds(t0, at - 5));
            sessions.push_back(s);
        }
        store.listSessions(false, [](std::span<const ListedSession>) {});
    }
    EXPECT_EQ(digests(), static_cast<long long>(lengths.size()) + 1);
    PowerSessionStore store = open();
    for (const PowerSession& s : store.sessions()) {
        const auto samples = store.samples(s);
        EXPECT_EQ(store.report(s), PowerSessionReportBuilder::report(s, expectedSummary(s, samples), samples,
                                                                     PowerSessionStore::reportTimelinePoints))
            << s.title;
    }
}

// What the connections a test opens do, seen from inside their statements:
// every row a statement over one session's samples steps to, with the connection's
// transaction at that moment. Connections opened while `watching` is set
// are watched (SQLite hands every new connection to an auto extension).
namespace sampleRowWatch {

std::atomic<bool> watching{false};
std::function<void(sqlite3*)> onRow;
// The same rows, with the statement's text as bound (which names the session).
std::function<void(std::string_view)> onRowOf;

int traced(unsigned, void*, void* statement, void*) {
    auto* const row = static_cast<sqlite3_stmt*>(statement);
    const char* const sql = sqlite3_sql(row);
    if (!sql || std::string_view(sql).find("FROM samples WHERE sessionID") == std::string_view::npos) return 0;
    if (onRow) onRow(sqlite3_db_handle(row));
    if (onRowOf) {
        char* const bound = sqlite3_expanded_sql(row);
        onRowOf(bound ? bound : "");
        sqlite3_free(bound);
    }
    return 0;
}

int attach(sqlite3* db, const char**, const sqlite3_api_routines*) {
    if (watching) sqlite3_trace_v2(db, SQLITE_TRACE_ROW, traced, nullptr);
    return SQLITE_OK;
}

void (*const entry)() = reinterpret_cast<void (*)()>(attach);

// A store whose connection is watched while this lives; `onRow` is called
// on every sample row it reads.
struct Watched {
    explicit Watched(const std::function<PowerSessionStore()>& open) {
        if (sqlite3_auto_extension(entry) != SQLITE_OK) throw std::runtime_error("cannot watch connections");
        watching = true;
        store.emplace(open());
        watching = false;
    }
    ~Watched() {
        sqlite3_cancel_auto_extension(entry);
        onRow = nullptr;
        onRowOf = nullptr;
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
    std::optional<PowerSessionStore> store;
};

}  // namespace sampleRowWatch

// A first listing summarises what was not kept without holding the store's
// write lock: a recording beside it appends at once, from inside the very
// step that reads the samples, and what the listing kept is the sessions'
// own (the recording's new sample changes none of them).
TEST_F(DigestTest, AFirstListingSummarisesWithoutTheWriteLock) {
    // A keeping block's worth and two more: bare sessions of a few samples.
    std::vector<PowerSession> ended{session};
    {
        PowerSessionStore store = open();
        for (std::size_t i = 0; i < PowerSessionStore::keepingBlockSize + 1; ++i) {
            const Date from = addSeconds(t0, 1000.0 + 10.0 * static_cast<double>(i));
            PowerSession more = store.startSession("More", PowerSessionSource::cli, 1.0, from);
            for (int k = 0; k < 3; ++k) store.appendSample(more, bareState(addSeconds(from, k)), {}, std::nullopt);
            store.stopSession(more, addSeconds(from, 3));
            ended.push_back(more);
        }
    }
    PowerSessionStore recorder = open();
    const Date recordingFrom = addSeconds(t0, 5000);
    PowerSession recording = recorder.startSession("Recording", PowerSessionSource::cli, 0.5, recordingFrom);
    recorder.appendSample(recording, bareState(recordingFrom), {}, std::nullopt);

    sampleRowWatch::Watched watched([&] { return open(); });
    PowerSessionStore& lister = *watched.store;

    int rows = 0, underWriteLock = 0, appended = 0;
    std::string refused;
    sampleRowWatch::onRow = [&](sqlite3* db) {
        ++rows;
        if (sqlite3_txn_state(db, "main") == SQLITE_TXN_WRITE) ++underWriteLock;
        if (rows % 50 != 1) return;
        try {
            recorder.appendSample(recording, bareState(addSeconds(recordingFrom, 0.5 * (appended + 1))), {}, std::nullopt);
            ++appended;
        } catch (const std::exception& failure) {
            refused = failure.what();
        }
    };
    std::size_t listed = 0;
    lister.listSessions(true, [&](std::span<const ListedSession> block) { listed += block.size(); });
    sampleRowWatch::onRow = nullptr;

    EXPECT_EQ(listed, ended.size() + 1);
    EXPECT_GT(rows, 0);
    EXPECT_EQ(underWriteLock, 0) << "of " << rows << " sample rows read while summarising";
    EXPECT_GT(appended, 1);
    EXPECT_EQ(refused, "");
    EXPECT_EQ(recorder.samples(recording).size(), static_cast<std::size_t>(appended) + 1);
    EXPECT_EQ(summaries(), static_cast<long long>(ended.size()));
    EXPECT_EQ(digests(), static_cast<long long>(ended.size()));
    PowerSessionStore reader = open();
    for (const auto& one : ended) EXPECT_EQ(reader.summary(one), expectedSummary(one, reader.samples(one)));
}

// A sample changed while a first listing summarises its session leaves that
// session unkept: what was computed from the samples before is not kept as
// theirs.
TEST_F(DigestTest, ASampleChangedWhileAListingSummarisesLeavesItsSessionUnkept) {
    sampleRowWatch::Watched watched([&] { return open(); });
    PowerSessionStore& lister = *watched.store;
    bool changed = false;
    std::string refused;
    sampleRowWatch::onRow = [&](sqlite3*) {
        if (changed) return;
        changed = true;
        try {
            rawExec("UPDATE samples SET totalWatts = 99 WHERE id = '" + ids.front().string() + "'");
        } catch (const std::exception& failure) {
            refused = failure.what();
        }
    };
    std::vector<ListedSession> listed;
    lister.listSessions(false, [&](std::span<const ListedSession> block) { listed.insert(listed.end(), block.begin(), block.end()); });
    sampleRowWatch::onRow = nullptr;
    ASSERT_TRUE(changed);
    EXPECT_EQ(refused, "");
    EXPECT_EQ(summaries(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessionDigests WHERE format = " + std::to_string(KeptRows::format)), 0);
    // The next listing keeps what the samples are now.
    PowerSessionStore next = open();
    next.listSessions(false, [](std::span<const ListedSession>) {});
    EXPECT_EQ(summaries(), 1);
    EXPECT_EQ(next.summary(session), expectedSummary(session, next.samples(session)));
}

// A sample changed while a first listing of several blocks goes on, in the
// session being read, in one of the block read before (its digests being
// written meanwhile) or in one not read yet: nothing is kept that is not
// what the samples are now, and every other session is kept.
TEST_F(DigestTest, ASampleChangedWhileSeveralBlocksAreSummarisedIsNeverKeptAsItWas) {
    constexpr std::size_t block = 3;
    std::vector<PowerSession> ended{session};
    {
        PowerSessionStore store = open();
        for (std::size_t i = 0; i < 4 * block; ++i) {
            const Date from = addSeconds(t0, 1000.0 + 10.0 * static_cast<double>(i));
            PowerSession more = store.startSession("More", PowerSessionSource::cli, 1.0, from);
            for (int k = 0; k < 4; ++k) store.appendSample(more, bareState(addSeconds(from, k)), {}, std::nullopt);
            store.stopSession(more, addSeconds(from, 4));
            ended.push_back(more);
        }
    }
    enum class Changed { beingRead, ofTheBlockBefore, notReadYet };
    for (const Changed changed : {Changed::beingRead, Changed::ofTheBlockBefore, Changed::notReadYet}) {
        SCOPED_TRACE(static_cast<int>(changed));
        rawExec("DELETE FROM sessionDigests");
        ASSERT_EQ(summaries(), 0);
        sampleRowWatch::Watched watched([&] { return open(); });
        PowerSessionStore& lister = *watched.store;
        lister.setKeepingBlockSizeForTesting(block);
        // The sessions in the order they are read; the change at the first
        // row of the first session of the third block.
        std::vector<Uuid> read;
        std::optional<Uuid> target;
        std::string refused;
        sampleRowWatch::onRowOf = [&](std::string_view sql) {
            const auto of = std::find_if(ended.begin(), ended.end(), [&](const PowerSession& s) {
                return sql.find(s.id.string()) != std::string_view::npos;
            });
            if (of == ended.end() || std::find(read.begin(), read.end(), of->id) != read.end()) return;
            read.push_back(of->id);
            if (read.size() != 2 * block + 1 || target) return;
            if (changed == Changed::beingRead) target = read.back();
            if (changed == Changed::ofTheBlockBefore) target = read[block];
            for (const PowerSession& s : ended)
                if (changed == Changed::notReadYet && std::find(read.begin(), read.end(), s.id) == read.end())
                    target = s.id;
            try {
                // Waits for the listing's own write, if one is under way.
                SQLite::Database raw(file.string(), SQLite::OPEN_READWRITE, 5000);
                raw.exec("UPDATE samples SET totalWatts = 99 WHERE rowid = (SELECT min(rowid) FROM samples"
                         " WHERE sessionID = '" + target->string() + "')");
            } catch (const std::exception& failure) {
                refused = failure.what();
            }
        };
        std::vector<ListedSession> listed;
        lister.listSessions(false, [&](std::span<const ListedSession> some) {
            listed.insert(listed.end(), some.begin(), some.end());
        });
        sampleRowWatch::onRowOf = nullptr;
        ASSERT_TRUE(target);
        EXPECT_EQ(refused, "");
        EXPECT_EQ(read.size(), ended.size());
        EXPECT_GE(summaries(), static_cast<long long>(ended.size()) - 1);
        PowerSessionStore reader = open();
        ASSERT_EQ(listed.size(), ended.size());
        for (const ListedSession& one : listed) {
            const PowerSessionSummary now = expectedSummary(one.session, reader.samples(one.session));
            EXPECT_EQ(one.figures, PowerSessionListFigures::of(now)) << one.session.id.string();
            EXPECT_EQ(reader.summary(one.session), now) << one.session.id.string();
        }
    }
}

// Two first listings at once on one store, each from its own process's
// store (here two stores in two threads), each keeping what it finds
// missing: the log stays bounded by the lengths at which a listing restarts
// it, though each one's restart meets the other's reads. Its file never
// shrinks while the store is open, so its size after is the longest it was.
TEST_F(DigestTest, TheLogStaysBoundedWithTwoFirstListingsAtOnce) {
    constexpr int passiveFrames = 16;
    constexpr int restartFrames = 128;
    (void)unkeptSessionsOf(std::vector<std::size_t>(240, 6));
    rawExec("PRAGMA wal_checkpoint(TRUNCATE)");
    PowerSessionStore one = open(), other = open();
    std::atomic<int> ready{0};
    const auto list = [&](PowerSessionStore& store) {
        store.setKeepingBlockSizeForTesting(2);
        store.setKeepingCheckpointsForTesting(passiveFrames, restartFrames);
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        store.listSessions(false, [](std::span<const ListedSession>) {});
    };
    std::thread first([&] { list(one); });
    list(other);
    first.join();
    EXPECT_EQ(summaries(), 241);
    const long long page = count("PRAGMA page_size");
    // Past its length by the writes of a few blocks at most (each about a
    // tenth of it here): the ones under way as each listing looks, and the
    // other listing's meanwhile. Restarts refused turn by turn would leave
    // it growing by the whole store's digests, several times this.
    const auto bound = static_cast<std::uintmax_t>(32 + 2 * restartFrames * (page + 24));
    EXPECT_LE(std::filesystem::file_size(file.string() + "-wal"), bound);
}

// What refuses a first listing's restart of the log beside another
// listing, each with real connections: another connection's read open as
// the first restart begins and ended 50 ms later, and another connection's
// checkpoint under way then (waiting here for a write to end), which SQLite
// refuses at once rather than wait for. Either way the restart is taken
// within its wait, here far longer than those 50 ms; and while it waits for
// the read, it holds no write back (a recorder's append beside goes on).
TEST_F(DigestTest, ARestartIsTakenOnceAnotherConnectionsReadOrCheckpointEnds) {
    (void)unkeptSessionsOf(std::vector<std::size_t>(8, 6));
    enum class Other { read, checkpoint };
    for (const Other other : {Other::read, Other::checkpoint}) {
        SCOPED_TRACE(other == Other::read ? "a read" : "a checkpoint");
        rawExec("DELETE FROM sessionDigests");
        rawExec("PRAGMA wal_checkpoint(TRUNCATE)");
        SQLite::Database reader(file.string(), SQLite::OPEN_READONLY);
        SQLite::Database writer(file.string(), SQLite::OPEN_READWRITE);
        SQLite::Database checkpointer(file.string(), SQLite::OPEN_READWRITE);
        // A connection that never read has not opened the log, and checkpoints nothing.
        (void)checkpointer.execAndGet("SELECT count(*) FROM sqlite_master").getInt();
        // The other checkpoint's busy handler: tells that it waits, and waits on.
        std::atomic<bool> waiting{false}, checkpointed{false};
        sqlite3_busy_handler(
            checkpointer.getHandle(),
            [](void* flag, int tries) {
                static_cast<std::atomic<bool>*>(flag)->store(true);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return tries < 10000 ? 1 : 0;
            },
            &waiting);
        std::thread ending, checkpointing;
        int otherCheckpoint = SQLITE_OK;
        bool wrote = other != Other::read;
        std::string writeRefused;
        PowerSessionStore lister = open();
        lister.setKeepingBlockSizeForTesting(2);
        lister.setKeepingCheckpointsForTesting(1, 2, std::chrono::seconds(10));
        lister.setKeepingBeforeRestartForTesting([&] {
            if (ending.joinable()) return;  // the first restart alone
            if (other == Other::read) {
                reader.exec("BEGIN");
                (void)reader.execAndGet("SELECT count(*) FROM samples").getInt();
                ending = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    try {
                        // Waits a second at most, a tenth of the restart's wait.
                        writer.setBusyTimeout(1000);
                        writer.exec("BEGIN IMMEDIATE; COMMIT");
                        wrote = true;
                    } catch (const std::exception& refused) {
                        writeRefused = refused.what();
                    }
                    reader.exec("COMMIT");
                });
                return;
            }
            writer.exec("BEGIN IMMEDIATE");
            checkpointing = std::thread([&] {
                otherCheckpoint = sqlite3_wal_checkpoint_v2(checkpointer.getHandle(), "main", SQLITE_CHECKPOINT_FULL,
                                                            nullptr, nullptr);
                checkpointed.store(true);
            });
            while (!waiting.load() && !checkpointed.load()) std::this_thread::yield();
            ASSERT_TRUE(waiting.load()) << "the other checkpoint ended at once: " << otherCheckpoint;
            ending = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                writer.exec("COMMIT");
            });
        });
        lister.listSessions(false, [](std::span<const ListedSession>) {});
        ASSERT_TRUE(ending.joinable());
        ending.join();
        if (checkpointing.joinable()) checkpointing.join();
        EXPECT_EQ(otherCheckpoint, SQLITE_OK);
        EXPECT_TRUE(wrote) << writeRefused;
        const PowerSessionStore::KeepingCheckpoints checkpoints = lister.keepingCheckpointsForTesting();
        EXPECT_GT(checkpoints.restartsTaken, 0);
        EXPECT_EQ(checkpoints.restartsRefused, 0);
        EXPECT_EQ(summaries(), 9);
    }
}

// A session longer than a block is read by a first listing as a short one
// is, each of its rows stepped to once (the row past a block's end begins
// the next block), and what is kept of it is what its report computes from
// all its samples at once: lengths on either side of a block's edge and over
// several blocks, between short sessions.
TEST_F(DigestTest, AFirstListingReadsEachRowOfALongSessionOnce) {
    const std::vector<std::size_t> lengths{observedBlockSize, 2, observedBlockSize + 1, 2 * observedBlockSize + 5, 1};
    const std::vector<PowerSession> sessions = unkeptSessionsOf(lengths);
    sampleRowWatch::Watched watched([&] { return open(); });
    std::map<std::string, std::size_t> rows;  // stepped to, by session id
    sampleRowWatch::onRowOf = [&](std::string_view sql) {
        if (sql.find("snapshotData") == std::string_view::npos) return;
        for (const PowerSession& s : sessions)
            if (sql.find(s.id.string()) != std::string_view::npos) ++rows[s.id.string()];
    };
    std::size_t listed = 0;
    watched.store->listSessions(false, [&](std::span<const ListedSession> block) { listed += block.size(); });
    sampleRowWatch::onRowOf = nullptr;
    EXPECT_EQ(listed, sessions.size() + 1);
    EXPECT_EQ(digests(), static_cast<long long>(sessions.size()) + 1);
    PowerSessionStore store = open();
    for (std::size_t k = 0; k < sessions.size(); ++k) {
        SCOPED_TRACE(lengths[k]);
        EXPECT_EQ(rows[sessions[k].id.string()], lengths[k]);
        const auto samples = store.samples(sessions[k]);
        ASSERT_EQ(samples.size(), lengths[k]);
        EXPECT_EQ(store.report(sessions[k]),
                  PowerSessionReportBuilder::report(sessions[k], expectedSummary(sessions[k], samples), samples,
                                                    PowerSessionStore::reportTimelinePoints));
    }
}

// A step that fails in the middle of a long session's rows (interrupted
// here; a damaged page fails so too, while a failed read is made again by
// the store's read-ahead), while its blocks before are decoded on other
// threads, ends the first listing's read of its keeping block: nothing of
// that block is kept, every session is still listed with its own figures,
// and the next listing keeps them all.
TEST_F(DigestTest, AStepFailingInsideALongSessionLeavesItsBlockUnkept) {
    const std::vector<std::size_t> lengths{3, 3 * observedBlockSize, 2};
    const std::vector<PowerSession> sessions = unkeptSessionsOf(lengths);
    const std::string longID = sessions[1].id.string();
    sampleRowWatch::Watched watched([&] { return open(); });
    sqlite3* reading = nullptr;
    std::size_t longRows = 0;
    sampleRowWatch::onRow = [&](sqlite3* db) { reading = db; };
    sampleRowWatch::onRowOf = [&](std::string_view sql) {
        if (sql.find("snapshotData") == std::string_view::npos || sql.find(longID) == std::string_view::npos) return;
        // Two blocks in: the next step fails.
        if (++longRows == 2 * observedBlockSize + 10) sqlite3_interrupt(reading);
    };
    std::map<std::string, PowerSessionListFigures> listed;
    watched.store->listSessions(false, [&](std::span<const ListedSession> block) {
        for (const ListedSession& one : block) listed.emplace(one.session.id.string(), one.figures);
    });
    sampleRowWatch::onRow = nullptr;
    sampleRowWatch::onRowOf = nullptr;
    ASSERT_GE(longRows, 2 * observedBlockSize + 10);
    EXPECT_EQ(summaries(), 0);
    PowerSessionStore reader = open();
    ASSERT_EQ(listed.size(), sessions.size() + 1);
    for (const PowerSession& s : sessions)
        EXPECT_EQ(listed.at(s.id.string()), PowerSessionListFigures::of(expectedSummary(s, reader.samples(s))))
            << s.title;
    reader.listSessions(false, [](std::span<const ListedSession>) {});
    EXPECT_EQ(summaries(), static_cast<long long>(sessions.size()) + 1);
    for (const PowerSession& s : sessions) EXPECT_EQ(reader.summary(s), expectedSummary(s, reader.samples(s))) << s.title;
}

// A JSON list reads each kept printed summary once: the pages it reads do
// not pile up in the connection's cache (each fresh cache page is fresh
// memory, a page fault), and the cache is as it was once the reading ends.
TEST(KeptSummaries, ReadingEveryPrintedSummaryKeepsTheCacheSmall) {
    TemporaryDirectory dir;
    SQLite::Database db((dir / "summaries.store").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE sessionSummaries (sessionID TEXT PRIMARY KEY NOT NULL, printedSummary BLOB,"
            " summaryData BLOB NOT NULL)");
    constexpr int rows = 200;
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
            ") INSERT INTO sessionSummaries SELECT 'session ' || i, CAST(printf('{\"row\":%d,\"pad\":\"%9000s\"}', i, '')"
            " AS BLOB), zeroblob(6000) FROM n");
    const auto cacheSize = [&] { return db.execAndGet("PRAGMA cache_size").getInt(); };
    const int before = cacheSize();
    int highest = 0;
    {
        KeptSummaries::PrintedReader kept(db);
        std::string bytes;
        for (int row = 1; row <= rows; ++row) {
            kept.read(row, bytes);
            ASSERT_EQ(bytes.substr(0, 10 + std::to_string(row).size()), "{\"row\":" + std::to_string(row) + ",\"p")
                << "row " << row;
            int used = 0, unused = 0;
            sqlite3_db_status(db.getHandle(), SQLITE_DBSTATUS_CACHE_USED, &used, &unused, 0);
            highest = std::max(highest, used);
        }
    }
    EXPECT_LE(highest, 256 * 1024) << "bytes of cache after reading " << rows << " summaries of 9 kB";
    EXPECT_EQ(cacheSize(), before);
}

// A kept summary is read alone, as each row of the History list reads it:
// what reading it costs does not grow with the digest kept beside it (here
// every digest padded with 64 kB of white space, which whoever reads a
// digest reads through).
TEST_F(DigestTest, AKeptSummaryIsReadWithoutItsDigest) {
    if (threadIoCount("rchar:") < 0) GTEST_SKIP() << "no per-thread I/O counts here";
    std::vector<PowerSession> ended{session};
    std::vector<PowerSessionSummary> expected;
    {
        PowerSessionStore store = open();
        for (int i = 1; i < 6; ++i) {
            const Date start = addSeconds(t0, 1000.0 * i);
            PowerSession more = store.startSession("More " + std::to_string(i), PowerSessionSource::cli, 2.0, start);
            for (int j = 0; j < 3; ++j)
                store.appendSample(more, fullState(addSeconds(start, 2.0 * j), 8.0 + i), {}, std::nullopt);
            store.stopSession(more, addSeconds(start, 6));
            ended.push_back(more);
        }
        for (const auto& s : ended) expected.push_back(store.summary(s));  // kept
    }
    const auto bytesRead = [&] {
        PowerSessionStore store = open();
        std::vector<PowerSessionSummary> read;
        const long long before = threadIoCount("rchar:");
        for (const auto& s : ended) read.push_back(store.summary(s));
        const long long bytes = threadIoCount("rchar:") - before;
        EXPECT_EQ(read, expected);
        return bytes;
    };
    const long long plain = bytesRead();
    rawExec(padKeptDigestsSQL);
    const long long padded = bytesRead();
    EXPECT_LT(padded - plain, static_cast<long long>(ended.size()) * 4096) << plain << " bytes, then " << padded;
}

// Opening a store summarises nothing, however many summaries are missing
// (dropped, or rows an earlier build kept without what a list reads): the
// next listing that writes keeps them, saying how far it is, and lists what
// the summaries say, printed or not; a later listing finds them kept.
TEST_F(DigestTest, AListingNotTheOpeningKeepsTheSummariesThatAreMissing) {
    constexpr std::size_t sessions = 60;
    {
        PowerSessionStore store = open();
        for (std::size_t i = 1; i < sessions; ++i) {
            const Date start = addSeconds(t0, 1000.0 * static_cast<double>(i));
            PowerSession more = store.startSession("More " + std::to_string(i), PowerSessionSource::cli, 2.0, start);
            store.appendSample(more, fullState(start), {}, std::nullopt);
            store.stopSession(more, addSeconds(start, 2));
        }
    }
    using Line = std::tuple<Uuid, PowerSessionListFigures, std::string>;
    const auto listing = [&](bool printed, std::vector<std::pair<std::size_t, std::size_t>>* progress = nullptr) {
        std::vector<Line> lines;
        PowerSessionStore store = open();
        store.listSessions(
            printed,
            [&](std::span<const ListedSession> block) {
                for (const auto& listed : block)
                    lines.emplace_back(listed.session.id, listed.figures, listed.printedSummary);
            },
            nullptr,
            [&](std::size_t done, std::size_t of) {
                if (progress) progress->emplace_back(done, of);
            });
        return lines;
    };
    const std::vector<Line> expected[] = {listing(false), listing(true)};
    ASSERT_EQ(expected[0].size(), sessions);
    const auto keptWithFigures = [&] { return count("SELECT COUNT(*) FROM sessionSummaries WHERE sampleCount IS NOT NULL"); };
    ASSERT_EQ(keptWithFigures(), static_cast<long long>(sessions));

    std::string earlierRows = "UPDATE sessionSummaries SET printedSummary = NULL";
    for (const char* column : KeptSummaries::figureColumns) earlierRows += std::string(", ") + column + " = NULL";
    const std::pair<const char*, std::string> cases[] = {
        {"summaries dropped", "DELETE FROM sessionSummaries"},
        {"kept by an earlier build", earlierRows},
        {"kept before rows kept their checksum",
         "DROP INDEX keptListingFigures; ALTER TABLE sessionSummaries DROP COLUMN checksum"}};
    for (const auto& [what, sql] : cases)
        for (const bool printed : {false, true}) {
            SCOPED_TRACE(std::string(what) + (printed ? ", printed" : ""));
            rawExec(sql);
            {
                PowerSessionStore opened = open();
                EXPECT_EQ(opened.summary(session).sampleCount, 6);
            }
            EXPECT_EQ(keptWithFigures(), 0);
            std::vector<std::pair<std::size_t, std::size_t>> progress;
            EXPECT_EQ(listing(printed, &progress), expected[printed]);
            ASSERT_FALSE(progress.empty());
            EXPECT_EQ(progress.back(), std::pair(sessions, sessions));
            EXPECT_EQ(keptWithFigures(), static_cast<long long>(sessions));
            progress.clear();
            EXPECT_EQ(listing(printed, &progress), expected[printed]);
            EXPECT_TRUE(progress.empty());
        }
}

// The export's envelope is the kept summary, kept by the export itself when
// nothing had read the session before.
TEST_F(DigestTest, AnExportKeepsTheSummaryItWrites) {
    PowerSessionStore store = open();
    const auto lines = store.exportJSONL(session, t0).text;
    EXPECT_EQ(digests(), 1);
    const auto envelope = nlohmann::json::parse(lines.substr(0, lines.find('\n')));
    EXPECT_EQ(envelope["summary"], expectedSummary(session, store.samples(session)).toJson());
}

TEST_F(DigestTest, ActiveSessionsAreNeverKept) {
    PowerSessionStore store = open();
    PowerSession active = store.startSession("Live", PowerSessionSource::cli, 2.0, addSeconds(t0, 100));
    store.appendSample(active, fullState(addSeconds(t0, 101)), {}, std::nullopt);
    (void)store.summary(active);
    (void)store.report(active);
    EXPECT_EQ(digests(), 0);
    EXPECT_EQ(summaries(), 0);
    store.appendSample(active, fullState(addSeconds(t0, 103), 30), {}, std::nullopt);
    EXPECT_EQ(store.summary(active), expectedSummary(active, store.samples(active)));
}

// Whatever changes a kept session's samples, by whichever connection, drops
// its digest; the next read computes the summary of the samples as they are.
TEST_F(DigestTest, ChangedSamplesDropTheKeptDigest) {
    struct Case {
        const char* name;
        std::function<std::string(const DigestTest&)> sql;
    };
    const std::vector<Case> cases = {
        {"sample changed",
         [](const DigestTest& t) {
             return "UPDATE samples SET totalWatts = 99, snapshotData = CAST('[' AS BLOB) WHERE id = '" +
                    t.ids[2].string() + "'";
         }},
        {"sample removed",
         [](const DigestTest& t) { return "DELETE FROM samples WHERE id = '" + t.ids[0].string() + "'"; }},
        {"sample added",
         [](const DigestTest& t) {
             return "INSERT INTO samples SELECT 'AAAAAAAA-0000-4000-8000-000000000000', sessionID,"
                    " timestamp + 1000000, elapsedSeconds + 1, snapshotData, processActivityData,"
                    " proTelemetryData, 50, batteryPercent, acConnected, thermalPressure, maxFanRPM,"
                    " maxTemperature, createdAt FROM samples WHERE id = '" +
                    t.ids[5].string() + "'";
         }},
        {"sample moved to another session",
         [](const DigestTest& t) {
             return "UPDATE samples SET sessionID = (SELECT id FROM sessions WHERE id <> '" + t.session.id.string() +
                    "') WHERE id = '" + t.ids[1].string() + "'";
         }},
    };
    PowerSessionStore store = open();
    PowerSession other = store.startSession("Other", PowerSessionSource::cli, 2.0, addSeconds(t0, 200));
    store.stopSession(other, addSeconds(t0, 300));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)store.summary(session);
        (void)store.summary(other);
        ASSERT_EQ(digests(), 2);
        ASSERT_EQ(summaries(), 2);
        rawExec(c.sql(*this));
        EXPECT_EQ(count("SELECT COUNT(*) FROM sessionDigests WHERE sessionID = '" + session.id.string() + "'"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM sessionSummaries WHERE sessionID = '" + session.id.string() + "'"), 0);
        PowerSessionStore fresh = open();
        EXPECT_EQ(fresh.report(session), expectedReport(fresh));
        EXPECT_EQ(store.summary(session), expectedSummary(session, store.samples(session)));
    }
    // Deleting the session takes its digest and summary along.
    ASSERT_EQ(count("SELECT COUNT(*) FROM sessionSummaries WHERE sessionID = '" + session.id.string() + "'"), 1);
    store.deleteSession(session);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessionDigests WHERE sessionID = '" + session.id.string() + "'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessionSummaries WHERE sessionID = '" + session.id.string() + "'"), 0);
}

// A digest is only used for the session as it was computed for: a caller
// holding other start, end or interval values gets them computed.
TEST_F(DigestTest, ADigestServesOnlyTheSessionItWasComputedFor) {
    PowerSessionStore store = open();
    (void)store.summary(session);
    PowerSession longer = session;
    longer.endedAt = addSeconds(*session.endedAt, 600);
    EXPECT_EQ(open().summary(longer), expectedSummary(longer, store.samples(session)));
    EXPECT_NE(open().summary(longer), open().summary(session));
}

// A store written before digests existed: the same tables without the
// digest table, version 1.0.0.
TEST_F(DigestTest, AnEarlierStoreIsUpgradedKeepingEverySession) {
    rawExec("DROP TRIGGER sampleAddedDropsDigest; DROP TRIGGER sampleChangedDropsDigest;"
            " DROP TRIGGER sampleRemovedDropsDigest; DROP TABLE sessionDigests; PRAGMA user_version = 1000000");
    const std::string samplesBefore = std::to_string(count("SELECT COUNT(*) FROM samples"));
    PowerSessionStore store = open();
    EXPECT_EQ(count("PRAGMA user_version"), 1'001'000);
    ASSERT_EQ(store.sessions().size(), 1u);
    EXPECT_EQ(store.sessions()[0], session);
    EXPECT_EQ(std::to_string(count("SELECT COUNT(*) FROM samples")), samplesBefore);
    EXPECT_EQ(store.report(session), expectedReport(store));
    EXPECT_EQ(digests(), 1);
    rawExec("DELETE FROM samples WHERE id = '" + ids[3].string() + "'");
    EXPECT_EQ(digests(), 0);
    // Opening again changes nothing more.
    EXPECT_EQ(open().sessions().size(), 1u);
    EXPECT_EQ(count("PRAGMA user_version"), 1'001'000);
}

// A store an earlier build kept gains the summary of every session, once, at
// its first listing that writes, not as it opens (the damaged digest is
// computed anew); it keeps its schema version, so that build still opens it.
// A digest such a build keeps again comes without a summary: the summary
// kept before goes with the row it replaces, and the next listing keeps it
// anew.
TEST_F(StoreTest, AStoreAnEarlierBuildKeptGainsItsSummariesAtItsFirstListing) {
    std::filesystem::copy_file(earlierStore, file);
    const auto summaries = [&] { return count("SELECT COUNT(*) FROM sessionSummaries"); };
    const auto list = [](PowerSessionStore& store) {
        store.listSessions(false, [](std::span<const ListedSession>) {});
    };
    {
        // As kept, its digests are of an earlier computation: none lends a
        // summary, and each session's summary is computed anew.
        PowerSessionStore store = open();
        EXPECT_EQ(summaries(), 0);
        for (const auto& session : store.sessions())
            EXPECT_EQ(store.summary(session), expectedSummary(session, store.samples(session))) << session.title;
    }
    std::filesystem::remove(file);
    std::filesystem::copy_file(earlierStore, file);
    // Digests of the present computation, in the earlier build's layout.
    rawExec("UPDATE sessionDigests SET format = " + std::to_string(KeptRows::format));
    {
        PowerSessionStore store = open();
        EXPECT_EQ(count("PRAGMA user_version"), 1'001'000);
        EXPECT_EQ(summaries(), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM sessionDigests"), 4);
        list(store);
        EXPECT_EQ(summaries(), 5);
        const auto sessions = store.sessions();
        ASSERT_EQ(sessions.size(), 5u);
        for (const auto& session : sessions)
            EXPECT_EQ(store.summary(session), expectedSummary(session, store.samples(session))) << session.title;
    }
    (void)open();
    EXPECT_EQ(summaries(), 5);

    rawExec("PRAGMA foreign_keys = ON;"
            " INSERT OR REPLACE INTO sessionDigests (sessionID, format, startedAt, endedAt, sampleInterval, digestData)"
            " SELECT sessionID, format, startedAt, endedAt, sampleInterval, digestData FROM sessionDigests"
            " WHERE sessionID = (SELECT id FROM sessions WHERE title = 'Short 1')");
    EXPECT_EQ(summaries(), 4);
    PowerSessionStore store = open();
    EXPECT_EQ(summaries(), 4);
    list(store);
    EXPECT_EQ(summaries(), 5);
    for (const auto& session : store.sessions())
        EXPECT_EQ(store.summary(session), expectedSummary(session, store.samples(session))) << session.title;
}

// The printed summary a list keeps and prints is the session command's
// object as the tree's dump writes it, to the byte, for a summary with every
// member (texts to escape and repair, dates with fractions, numbers at the
// edges of their types) and its neighbours: without the derived interval, a
// negative zero, and a number that is not finite, which neither prints.
TEST(KeptSummaries, ThePrintedSummaryIsThePrintedObjectsDump) {
    const auto treeDump = [](const PowerSessionSummary& summary) -> std::optional<std::string> {
        try {
            return json::dump(summary.printedObject());
        } catch (const json::EncodeError&) {
            return std::nullopt;
        }
    };
    const PowerSessionSummary rich = fixtures::everyMemberSummary();
    const auto with = [&](auto change) {
        PowerSessionSummary s = rich;
        change(s);
        return s;
    };
    const std::vector<std::pair<const char*, PowerSessionSummary>> cases{
        {"every member", rich},
        {"the empty summary", PowerSessionSummary::empty()},
        {"one sample: no interval", with([](PowerSessionSummary& s) { s.sampleCount = 1; })},
        {"negative zero", with([](PowerSessionSummary& s) { s.averageWatts = -0.0; })},
        {"not finite", with([](PowerSessionSummary& s) { s.maxWatts = std::numeric_limits<double>::infinity(); })},
        {"not finite, deep", with([](PowerSessionSummary& s) { s.thermalSummary.maxTemperatureCelsius = std::nan(""); })},
    };
    for (const auto& [name, summary] : cases)
        EXPECT_EQ(KeptSummaries::printedSummary(summary), treeDump(summary)) << name;
    // The rich one's bytes pinned besides: 64-bit FNV-1a and size.
    const std::string printed = KeptSummaries::printedSummary(rich).value_or("");
    std::uint64_t fingerprint = 0xcbf29ce484222325;
    for (const char c : printed) fingerprint = (fingerprint ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    EXPECT_EQ(std::make_pair(printed.size(), fingerprint), std::make_pair(std::size_t{5186}, std::uint64_t{0x9f23d2fd2c1facc9}));
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 0);
    EXPECT_TRUE(treeDump(cases[4].second) == std::nullopt && treeDump(cases[5].second) == std::nullopt);
}

// Every kept summary is trusted only while its digest's format is this
// build's: new bytes for the pinned digest without a new format would have
// this build believe digests of the old form. The pinned file's fingerprint
// goes with the format it was pinned at; change both together.
TEST(SessionDigestCoding, ThePinnedBytesChangeOnlyWithTheFormat) {
    std::ifstream file(std::string(PYLONIX_FIXTURES_DIR) + "/sessions/digest.json", std::ios::binary);
    std::uint64_t fingerprint = 0xcbf29ce484222325;  // FNV-1a
    for (char c; file.get(c);) fingerprint = (fingerprint ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    EXPECT_EQ(std::make_pair(KeptRows::format, fingerprint), std::make_pair(3, std::uint64_t{0x7a57645ecf2f6a28}))
        << "sessions/digest.json changed: raise KeptRows::format with it, and pin both here";
}

// The kept form of every member, to the byte: digests written by an earlier
// build must read back, and this build's must be what an earlier one wrote.
TEST(SessionDigestCoding, EveryMemberHasItsPinnedBytes) {
    PowerSessionTimelinePoint full{7,    12.5,   addSeconds(fixtures::at("2026-12-14T18:00:12Z"), 0.5),
                                   14.25, 61,     90.5,
                                   5779, 1024.5, 0.0,
                                   "batteryDischarge", "Battery"};
    PowerSessionTimelinePoint bare{8, 14.0, fixtures::at("2026-12-14T18:00:14Z")};
    PowerSessionThermalDigest thermal{91.5, 600.5, 300.25, 12.0, 0.0, 0.0, 2, true,
                                      PowerSessionThermalDigest::Verdict::hotControlled};
    const SessionDigest digest{fixtures::everyMemberSummary(), {full, bare}, thermal};
    const std::string text = SessionDigests::encode(digest);
    std::ifstream file(std::string(PYLONIX_FIXTURES_DIR) + "/sessions/digest.json");
    std::stringstream pinned;
    pinned << file.rdbuf();
    EXPECT_EQ(text + "\n", pinned.str());
    // Read back whole (its texts come back repaired, so compare the bytes).
    const auto read = SessionDigests::decode(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(SessionDigests::encode(*read), text);
    EXPECT_EQ(read->timeline, digest.timeline);
    EXPECT_EQ(read->thermalDigest, digest.thermalDigest);
    // Each piece is required.
    for (const char* key : {"summary", "timeline", "thermalDigest"}) {
        auto object = nlohmann::json::parse(text);
        object.erase(key);
        EXPECT_EQ(SessionDigests::decode(object.dump()), std::nullopt) << key;
    }
}

// A listing that finds a summary missing where the session's digest is kept
// takes the summary from the digest: the samples are not read again (here
// they are gone, with the trigger that would have dropped the digest), and
// it still says how far it is.
TEST_F(DigestTest, AMissingSummaryIsKeptFromTheKeptDigestNotFromTheSamples) {
    const PowerSessionSummary summary = open().summary(session);  // digest and summary kept
    const auto expected =
        std::vector{std::pair(pylonix::json::dump(summary.printedObject()), PowerSessionListFigures::of(summary))};
    for (const bool printed : {false, true}) {
        SCOPED_TRACE(printed ? "printed" : "text");
        rawExec("DROP TRIGGER IF EXISTS sampleRemovedDropsDigest; DELETE FROM samples; DELETE FROM sessionSummaries");
        ASSERT_EQ(digests(), 1);
        PowerSessionStore store = open();
        std::vector<std::pair<std::string, PowerSessionListFigures>> listed;
        std::vector<std::pair<std::size_t, std::size_t>> progress;
        store.listSessions(
            printed,
            [&](std::span<const ListedSession> block) {
                for (const auto& one : block) listed.emplace_back(printed ? one.printedSummary : expected[0].first, one.figures);
            },
            nullptr, [&](std::size_t done, std::size_t of) { progress.emplace_back(done, of); });
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(summaries(), 1);
        EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}}));
    }
}

// A store missing a kept table (dropped by hand, the triggers that write to
// it left) gets it again at its opening: recording, deleting and listing
// work, a delete takes the session's samples with it, and a listing keeps
// what it computes.
TEST_F(DigestTest, AStoreMissingAKeptTableGetsItAgainAtItsOpening) {
    for (const char* dropped : {"DROP TABLE sessionDigests", "DROP TABLE sessionSummaries",
                                "DROP TABLE sessionSummaries; DROP TABLE sessionDigests"}) {
        SCOPED_TRACE(dropped);
        PowerSession recorded;
        {
            PowerSessionStore store = open();
            recorded = store.startSession("Recorded", PowerSessionSource::cli, 2.0, addSeconds(t0, 5000));
            store.appendSample(recorded, fullState(addSeconds(t0, 5000)), {}, std::nullopt);
            store.stopSession(recorded, addSeconds(t0, 5002));
            store.listSessions(false, [](std::span<const ListedSession>) {});  // kept
        }
        rawExec(dropped);
        PowerSessionStore store = open();
        // Recording.
        PowerSession more = store.startSession("More", PowerSessionSource::cli, 2.0, addSeconds(t0, 6000));
        EXPECT_NO_THROW(store.appendSample(more, fullState(addSeconds(t0, 6000)), {}, std::nullopt));
        EXPECT_NO_THROW(store.stopSession(more, addSeconds(t0, 6002)));
        // Deleting.
        EXPECT_NO_THROW(store.deleteSession(recorded, false));
        EXPECT_EQ(count("SELECT COUNT(*) FROM samples WHERE sessionID = '" + recorded.id.string() + "'"), 0);
        EXPECT_FALSE(store.session(recorded.id));
        // Listing keeps what it computes.
        std::size_t listed = 0;
        store.listSessions(true, [&](std::span<const ListedSession> block) { listed += block.size(); });
        EXPECT_EQ(listed, 2u);
        EXPECT_EQ(summaries(), 2);
        EXPECT_EQ(digests(), 2);
        store.deleteSession(more, false);
    }
}

}  // namespace
}  // namespace pylonix
