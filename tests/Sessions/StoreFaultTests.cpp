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

// What a listing of the store shows of each session, by its id.
std::map<std::string, PowerSessionListFigures> listedFigures(const fs::path& file) {
    std::map<std::string, PowerSessionListFigures> figures;
    openFaultStore(file).listSessions(false, [&](std::span<const ListedSession> block) {
        for (const auto& listed : block) figures.emplace(listed.session.id.string(), listed.figures);
    });
    return figures;
}

struct FaultRun {
    const fs::path& file;
    bool completed;  // the command returned
    std::string error;
};

// Runs `command` on a copy of the store `setUp` made, under every fault in
// turn, and hands what is left to `check` with the disk whole again. The
// common checks follow: intact, and after one more opening (as the next
// command would make) nothing active and no lock file left.
void underEveryFault(const std::function<void(const fs::path&)>& setUp,
                     const std::function<void(const fs::path&)>& command,
                     const std::function<void(const FaultRun&)>& check) {
    // In memory when the machine has it: every run syncs, and there are many.
    const fs::path scratch = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    TemporaryDirectory templateDir;
    const fs::path original = templateDir / "PylonixSessions.store";
    setUp(original);
    ASSERT_FALSE(fs::exists(original.string() + "-wal") && fs::file_size(original.string() + "-wal") > 0)
        << "the set-up leaves its log checkpointed";
    for (const bool persistent : {false, true}) {
        for (const Call call : {Call::read, Call::write, Call::sync, Call::truncate}) {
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
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(StoreFaults, ARecordingLosesNoAcknowledgedSample) {
    std::vector<Date> acknowledged;
    underEveryFault(
        [](const fs::path& file) {
            PowerSessionStore store = openFaultStore(file);
            recordedSession(store, "kept", 3, t0);
        },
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
            EXPECT_EQ(store.samples(sessionTitled(store, "kept")).size(), 3u);
            const auto sessions = store.sessions();
            if (!acknowledged.empty()) {
                ASSERT_EQ(sessions.size(), 2u);
            }
            if (sessions.size() == 2) {
                const PowerSession recorded = sessionTitled(store, "recorded");
                std::set<Date> stored;
                for (const auto& sample : store.samples(recorded)) stored.insert(sample.timestamp);
                for (const Date at : acknowledged) EXPECT_TRUE(stored.contains(at)) << "an acknowledged sample is lost";
                if (run.completed) {
                    EXPECT_EQ(recorded.status(), PowerSessionStatus::completed);
                }
            }
        });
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
        });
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
        });
}

TEST(StoreFaults, TheMigrationOfAnEarlierStoreEndsAsACleanOneDoes) {
    // What the store an earlier build kept lists once migrated with nothing failing.
    const auto listing = listedFigures;
    TemporaryDirectory cleanDir;
    fs::copy_file(earlierStore, cleanDir / "PylonixSessions.store");
    const auto expected = listing(cleanDir / "PylonixSessions.store");
    ASSERT_EQ(expected.size(), 5u);

    underEveryFault([](const fs::path& file) { fs::copy_file(earlierStore, file); },
                    [&](const fs::path& file) { (void)listing(file); },
                    [&](const FaultRun& run) { EXPECT_EQ(listing(run.file), expected); });
}

// A first listing that keeps more than one block of summaries, under every
// fault: what it lists once the disk is whole again is what a clean run
// lists, whichever block the fault met. The command reads, writes and syncs
// the store, and each of those fails in turn.
TEST(StoreFaults, AFirstListingOfMoreThanABlockEndsAsACleanOneDoes) {
    const auto listing = listedFigures;
    const std::size_t sessions = PowerSessionStore::keepingBlockSize + 1;
    TemporaryDirectory madeDir, cleanDir;
    const fs::path made = madeDir / "PylonixSessions.store";
    {
        PowerSessionStore store = openFaultStore(made);
        for (std::size_t i = 0; i < sessions; ++i)
            recordedSession(store, "kept " + std::to_string(i), 1 + static_cast<int>(i % 3),
                            addSeconds(t0, 10.0 * static_cast<double>(i)), true);
    }
    const auto setUp = [&](const fs::path& file) { fs::copy_file(made, file); };
    setUp(cleanDir / "PylonixSessions.store");
    const auto expected = listing(cleanDir / "PylonixSessions.store");
    ASSERT_EQ(expected.size(), sessions);
    ASSERT_EQ(countIn(cleanDir / "PylonixSessions.store", "SELECT count(*) FROM sessionSummaries"),
              static_cast<long long>(sessions));

    std::set<int> failedKinds;
    underEveryFault(
        setUp,
        [&](const fs::path& file) {
            struct Seen {
                std::set<int>& kinds;
                ~Seen() {
                    if (StoreFaults::fired()) kinds.insert(StoreFaults::detail::state().armedCall.load());
                }
            } seen{failedKinds};
            (void)listing(file);
        },
        [&](const FaultRun& run) { EXPECT_EQ(listing(run.file), expected); });
    for (const Call call : {Call::read, Call::write, Call::sync})
        EXPECT_TRUE(failedKinds.contains(static_cast<int>(call))) << "no " << StoreFaults::name(call) << " failed";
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
        });
}

}  // namespace
}  // namespace pylonix
