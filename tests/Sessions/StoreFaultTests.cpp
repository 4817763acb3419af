// Every command that writes the store, run again and again with the Nth
// read, write, sync or truncate of its files failing (N = 1, 2, ... until it
// completes without meeting the failure), once with the failure passing and
// once with every later call of that kind failing too. After each run, with
// the disk whole again: the store is intact, nothing committed is lost, a
// failure was said in words, and once the next command has looked, nothing
// is left active or locked.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Store/RecordingLock.h"
#include "Sessions/StoreTestSupport.h"
#include "support/StoreFaults.h"
#include "support/TemporaryDirectory.h"

namespace pylonix {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using StoreFaults::Call;

PowerSessionStore openFaultStore(const fs::path& file) { return PowerSessionStore("0.14.0", file, false); }

long long countIn(const fs::path& file, const std::string& sql) {
    SQLite::Database raw(file.string(), SQLite::OPEN_READONLY);
    return raw.execAndGet(sql).getInt64();
}

// A completed session of `samples` samples, one a second from `from`; bare
// ones take fewer pages, so fewer calls to fail one at a time.
PowerSession recordedSession(PowerSessionStore& store, const std::string& title, int samples, Date from,
                             bool bare = false) {
    PowerSession session = store.startSession(title, PowerSessionSource::cli, 1, from);
    for (int i = 0; i < samples; ++i) {
        const Date at = addSeconds(from, i);
        if (bare)
            store.appendSample(session, bareState(at), {}, std::nullopt);
        else
            store.appendSample(session, fullState(at), someProcesses(), std::nullopt);
    }
    store.stopSession(session, addSeconds(from, samples));
    return session;
}

PowerSession sessionTitled(PowerSessionStore& store, const std::string& title) {
    for (const auto& session : store.sessions())
        if (session.title == title) return session;
    throw std::runtime_error("no session titled " + title);
}

// The lock files beside the store.
std::set<std::string> lockFiles(const fs::path& file) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().extension() == ".lock") found.insert(entry.path().filename().string());
    return found;
}

const std::set<Call> everyCall{Call::read, Call::write, Call::sync, Call::truncate};

struct FaultRun {
    const fs::path& file;
    bool completed;  // the command returned
    std::string error;
};

// Runs `command` on a copy of the store `setUp` made, under every fault in
// turn, and hands what is left to `check` with the disk whole again. The
// common checks follow: intact, and after one more opening (as the next
// command would make) nothing active and no lock file left. Each call kind
// in `made` must meet its fault at least once: a loop whose command makes
// none of them would pass having tested nothing.
void underEveryFault(const std::function<void(const fs::path&)>& setUp,
                     const std::function<void(const fs::path&)>& command,
                     const std::function<void(const FaultRun&)>& check, const std::set<Call>& made) {
    // In memory when the machine has it: every run syncs, and there are many.
    const fs::path scratch = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    TemporaryDirectory templateDir;
    const fs::path original = templateDir / "PylonixSessions.store";
    setUp(original);
    ASSERT_FALSE(fs::exists(original.string() + "-wal") && fs::file_size(original.string() + "-wal") > 0)
        << "the set-up leaves its log checkpointed";
    for (const bool persistent : {false, true}) {
        for (const Call call : {Call::read, Call::write, Call::sync, Call::truncate}) {
            bool met = false;
            for (std::int64_t n = 1;; ++n) {
                ASSERT_LT(n, 5000) << "the command never completes";
                SCOPED_TRACE(std::string(persistent ? "every " : "one ") + StoreFaults::name(call) + " failing from call " +
                             std::to_string(n));
                TemporaryDirectory dir((scratch / "pylonix-faults").string());
                const fs::path file = dir / "PylonixSessions.store";
                fs::copy_file(original, file);
                bool completed = true;
                std::string error;
                bool fired = false;
                {
                    StoreFaults::Armed armed(call, n, persistent);
                    try {
                        command(file);
                    } catch (const std::exception& failure) {
                        completed = false;
                        error = failure.what();
                    }
                    fired = StoreFaults::fired();
                }
                met = met || fired;
                if (!completed) {
                    EXPECT_FALSE(error.empty()) << "a failure said nothing";
                }
                if (!fired) {
                    EXPECT_TRUE(completed) << error;
                }
                try {
                    // Read-write: a log left by the failure is recovered first.
                    EXPECT_EQ(SQLite::Database(file.string(), SQLite::OPEN_READWRITE)
                                  .execAndGet("PRAGMA integrity_check")
                                  .getString(),
                              "ok");
                    check(FaultRun{file, completed, error});
                    PowerSessionStore next = openFaultStore(file);
                    next.recoverAbandonedSessions();
                    EXPECT_FALSE(next.activeSession()) << "a session is left active";
                } catch (const std::exception& failure) {
                    ADD_FAILURE() << "the store after the failure: " << failure.what() << " (the failure: " << error << ")";
                }
                EXPECT_EQ(lockFiles(file), std::set<std::string>{}) << "a lock file is left";
                if (::testing::Test::HasFailure() || !fired) break;
            }
            if (made.contains(call)) {
                EXPECT_TRUE(met) << "the command made no " << StoreFaults::name(call) << " call to fail";
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// The set-up of the recording loops: a session recorded before.
void withAKeptSession(const fs::path& file) {
    PowerSessionStore store = openFaultStore(file);
    recordedSession(store, "kept", 3, t0);
}

// The checks the recording loops share: the session recorded before is
// whole, and the one recorded under the fault, when it is there, has every
// acknowledged sample; that one, for the loop's own checks.
std::optional<PowerSession> recordedWithEverySample(PowerSessionStore& store, const std::vector<Date>& acknowledged) {
    EXPECT_EQ(store.samples(sessionTitled(store, "kept")).size(), 3u);
    const auto sessions = store.sessions();
    EXPECT_TRUE(acknowledged.empty() || sessions.size() == 2) << "the recorded session is lost";
    if (sessions.size() != 2) return std::nullopt;
    const PowerSession recorded = sessionTitled(store, "recorded");
    std::set<Date> stored;
    for (const auto& sample : store.samples(recorded)) stored.insert(sample.timestamp);
    for (const Date at : acknowledged) EXPECT_TRUE(stored.contains(at)) << "an acknowledged sample is lost";
    return recorded;
}

TEST(StoreFaults, ARecordingLosesNoAcknowledgedSample) {
    std::vector<Date> acknowledged;
    underEveryFault(
        withAKeptSession,
        [&](const fs::path& file) {
            acknowledged.clear();
            PowerSessionStore store = openFaultStore(file);
            PowerSession session = store.startSession("recorded", PowerSessionSource::cli, 1, addSeconds(t0, 100));
            for (int i = 0; i < 3; ++i) {
                const Date at = addSeconds(t0, 100 + i);
                store.appendSample(session, fullState(at), someProcesses(), std::nullopt);
                acknowledged.push_back(at);
            }
            store.stopSession(session, addSeconds(t0, 103));
        },
        [&](const FaultRun& run) {
            PowerSessionStore store = openFaultStore(run.file);
            const auto recorded = recordedWithEverySample(store, acknowledged);
            if (recorded && run.completed) {
                EXPECT_EQ(recorded->status(), PowerSessionStatus::completed);
            }
        },
        everyCall);
}

TEST(StoreFaults, ADeleteTakesTheWholeSessionOrNothingElse) {
    constexpr int doomedSamples = PowerSessionStore::deleteBatchRows + 20;  // more than one batch
    underEveryFault(
        [](const fs::path& file) {
            PowerSessionStore store = openFaultStore(file);
            recordedSession(store, "kept", 3, t0);
            recordedSession(store, "doomed", doomedSamples, addSeconds(t0, 100), true);
            recordedSession(store, "spare", 1, addSeconds(t0, 1000));
        },
        [](const fs::path& file) {
            PowerSessionStore store = openFaultStore(file);
            store.deleteSession(sessionTitled(store, "doomed"));
        },
        [](const FaultRun& run) {
            {
                PowerSessionStore store = openFaultStore(run.file);
                EXPECT_EQ(store.samples(sessionTitled(store, "kept")).size(), 3u);
                const auto sessions = store.sessions();
                if (run.completed) {
                    EXPECT_EQ(sessions.size(), 2u);
                }
                // A session still listed still has every sample; deleted
                // again, what the failure left of it goes.
                if (sessions.size() == 3) {
                    EXPECT_EQ(store.samples(sessionTitled(store, "doomed")).size(), std::size_t(doomedSamples));
                    store.deleteSession(sessionTitled(store, "doomed"));
                }
                // Samples a delete cut short left behind go with the next delete.
                store.deleteSession(sessionTitled(store, "spare"));
            }
            EXPECT_EQ(countIn(run.file, "SELECT count(*) FROM samples"), 3);
        },
        everyCall);
}

TEST(StoreFaults, AnExportLeavesAWholeFileOrNone) {
    underEveryFault(
        [](const fs::path& file) {
            PowerSessionStore store = openFaultStore(file);
            recordedSession(store, "exported", 20, t0);
        },
        [](const fs::path& file) {
            PowerSessionStore store = openFaultStore(file);
            store.exportJSONL(sessionTitled(store, "exported"), addSeconds(t0, 500), file.parent_path() / "out.jsonl");
        },
        [](const FaultRun& run) {
            const fs::path out = run.file.parent_path() / "out.jsonl";
            if (!run.completed) {
                EXPECT_FALSE(fs::exists(out)) << "a failed export left a file";
            } else {
                std::ifstream in(out);
                std::size_t lines = 0;
                for (std::string line; std::getline(in, line);) ++lines;
                EXPECT_EQ(lines, 21u);  // the envelope and every sample
            }
            for (const auto& entry : fs::directory_iterator(run.file.parent_path()))
                EXPECT_TRUE(entry.path().filename().string().starts_with("PylonixSessions.store") ||
                            entry.path() == out)
                    << "left behind: " << entry.path();
            PowerSessionStore store = openFaultStore(run.file);
            EXPECT_EQ(store.samples(sessionTitled(store, "exported")).size(), 20u);
        },
        everyCall);
}

TEST(StoreFaults, TheMigrationOfAnEarlierStoreEndsAsACleanOneDoes) {
    // What the store an earlier build kept lists once migrated with nothing failing.
    const auto listing = [](const fs::path& file) {
        std::map<std::string, PowerSessionListFigures> figures;
        openFaultStore(file).listSessions(false, [&](std::span<const ListedSession> block) {
            for (const auto& listed : block) figures.emplace(listed.session.id.string(), listed.figures);
        });
        return figures;
    };
    TemporaryDirectory cleanDir;
    fs::copy_file(earlierStore, cleanDir / "PylonixSessions.store");
    const auto expected = listing(cleanDir / "PylonixSessions.store");
    ASSERT_EQ(expected.size(), 5u);

    underEveryFault([](const fs::path& file) { fs::copy_file(earlierStore, file); },
                    [&](const fs::path& file) { (void)listing(file); },
                    [&](const FaultRun& run) { EXPECT_EQ(listing(run.file), expected); }, everyCall);
}

TEST(StoreFaults, AnAbandonedSessionIsMarkedInterruptedWithItsSamples) {
    underEveryFault(
        [](const fs::path& file) {
            PowerSessionStore recorder = openFaultStore(file);
            PowerSession left = recorder.startSession("left", PowerSessionSource::cli, 1, t0);
            for (int i = 0; i < 2; ++i) recorder.appendSample(left, fullState(addSeconds(t0, i)), {}, std::nullopt);
            // The recorder goes without ending it, as a killed one does.
        },
        [](const fs::path& file) { openFaultStore(file).recoverAbandonedSessions(); },
        [](const FaultRun& run) {
            PowerSessionStore store = openFaultStore(run.file);
            const PowerSession left = sessionTitled(store, "left");
            EXPECT_EQ(store.samples(left).size(), 2u);
            if (left.status() != PowerSessionStatus::active) {
                EXPECT_EQ(left.status(), PowerSessionStatus::interrupted);
                EXPECT_EQ(left.endedAt, addSeconds(t0, 1));
            }
        },
        everyCall);
}

// A store moved under a recording while another connection holds a read of
// an older state (a listing paged through `less`): once every connection
// has gone, the moved file and what lies beside it under its new name hold
// every acknowledged sample, whole without anything left at the old path,
// and the session ends at its last sample, by the recorder or by the next
// command. The checks see the moved file, put back at the store's path
// alone.
TEST(StoreFaults, AStoreMovedUnderAReadTakesEveryAcknowledgedSampleAlong) {
    std::vector<Date> acknowledged;
    underEveryFault(
        withAKeptSession,
        [&](const fs::path& file) {
            acknowledged.clear();
            const fs::path moved = file.parent_path() / "moved.store";
            // However the command ends, after every connection has closed.
            struct PutBack {
                const fs::path& file;
                const fs::path& moved;
                ~PutBack() {
                    if (!fs::exists(moved)) return;
                    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
                    fs::remove(moved.string() + "-shm");
                    for (const char* suffix : {"", "-wal"})
                        if (fs::exists(moved.string() + suffix))
                            fs::rename(moved.string() + suffix, file.string() + suffix);
                }
            } putBack{file, moved};
            std::optional<SQLite::Database> reader;
            PowerSessionStore store = openFaultStore(file);
            PowerSession session = store.startSession("recorded", PowerSessionSource::cli, 1, addSeconds(t0, 100));
            int stored = 0;
            const auto append = [&] {
                const Date at = addSeconds(t0, 100 + stored++);
                try {
                    store.appendSample(session, fullState(at), someProcesses(), std::nullopt);
                } catch (const SessionStoreMoved& found) {
                    if (found.kept) acknowledged.push_back(at);
                    throw;
                }
                acknowledged.push_back(at);
            };
            for (int i = 0; i < 3; ++i) append();
            reader.emplace(file.string(), SQLite::OPEN_READONLY);
            reader->exec("BEGIN");
            (void)reader->execAndGet("SELECT count(*) FROM samples").getInt();
            for (int i = 0; i < 3; ++i) append();
            fs::rename(file, moved);
            try {
                append();
                ADD_FAILURE() << "the move went unnoticed";
            } catch (const SessionStoreMoved&) {
            }
        },
        [&](const FaultRun& run) {
            PowerSessionStore store = openFaultStore(run.file);
            store.recoverAbandonedSessions();
            if (const auto recorded = recordedWithEverySample(store, acknowledged)) {
                const auto samples = store.samples(*recorded);
                EXPECT_EQ(recorded->status(), PowerSessionStatus::interrupted);
                EXPECT_EQ(recorded->endedAt, samples.empty() ? recorded->startedAt : samples.back().timestamp);
            }
        },
        {Call::read, Call::write, Call::sync});
}

}  // namespace
}  // namespace pylonix
