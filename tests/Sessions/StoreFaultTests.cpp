// Every command that writes the store, run again and again with the Nth
// call of each kind it makes failing (N = 1, 2, ... until it completes
// without meeting the failure): SQLite's reads, writes, syncs and truncates
// of its files, and the command's own opens, writes, syncs, locks, renames,
// links and unlinks of its other files (lock files, an export's target), as
// an I/O error and, where a disk can be full, as a full disk; once with the
// failure passing and once with every later call of that kind failing too.
// After each run, with the disk whole again: the store is intact, nothing
// committed is lost, a failure was said in words, and once the next command
// has looked, nothing is left active or locked. Each loop names the kinds
// of call its command makes, and each must have failed at least once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Store/RecordingLock.h"
#include "Sessions/StoreTestSupport.h"
#include "support/DateArithmetic.h"
#include "support/OtherProgram.h"
#include "support/StoreFaults.h"
#include "support/TemporaryDirectory.h"

namespace pylonix {
namespace {

using namespace testing;
namespace fs = std::filesystem;
using StoreFaults::Call;
using StoreFaults::Failure;

// What SQLite does to its files, for the commands that make no other file calls.
constexpr std::initializer_list<Call> sqliteCalls{Call::read, Call::write, Call::sync, Call::truncate};
// And what a command that takes a recording lock adds: the lock file made or
// opened, locked, and removed with the session's recording.
constexpr std::initializer_list<Call> lockingCalls{Call::read,     Call::write,    Call::sync,      Call::truncate,
                                                   Call::fileOpen, Call::fileLock, Call::fileUnlink};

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

// Runs `command` on a copy of the store `setUp` made, under every fault of
// the `calls` it makes in turn, and hands what is left to `check` with the
// disk whole again. The common checks follow: intact, and after one more
// opening (as the next command would make) nothing active and no lock file
// left; and at the end, that each of `calls` did fail.
void underEveryFault(const std::function<void(const fs::path&)>& setUp,
                     const std::function<void(const fs::path&)>& command,
                     const std::function<void(const FaultRun&)>& check,
                     std::initializer_list<Call> calls = sqliteCalls) {
    // In memory when the machine has it: every run syncs, and there are many.
    const fs::path scratch = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    TemporaryDirectory templateDir;
    const fs::path original = templateDir / "PylonixSessions.store";
    setUp(original);
    ASSERT_FALSE(fs::exists(original.string() + "-wal") && fs::file_size(original.string() + "-wal") > 0)
        << "the set-up leaves its log checkpointed";
    const StoreFaults::Reach reach(calls);
    std::vector<std::pair<Call, Failure>> faults;
    for (const Call call : calls)
        for (const Failure failure : {Failure::io, Failure::full})
            if (StoreFaults::meets(call, failure)) faults.emplace_back(call, failure);
    for (const bool persistent : {false, true}) {
        for (const auto& [call, failure] : faults) {
            for (std::int64_t n = 1;; ++n) {
                ASSERT_LT(n, 5000) << "the command never completes";
                SCOPED_TRACE(std::string(persistent ? "every " : "one ") + StoreFaults::name(call) + " failing with " +
                             StoreFaults::name(failure) + " from call " + std::to_string(n));
                TemporaryDirectory dir((scratch / "pylonix-faults").string());
                const fs::path file = dir / "PylonixSessions.store";
                fs::copy_file(original, file);
                bool completed = true;
                std::string error;
                bool fired = false;
                {
                    StoreFaults::Armed armed(call, n, persistent, failure);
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
    EXPECT_EQ(reach.missed(), "") << "calls the command never made, so never failed";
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
        lockingCalls);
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
        lockingCalls);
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
        {Call::read, Call::write, Call::sync, Call::truncate, Call::fileOpen, Call::fileWrite, Call::fileSync,
         Call::fileLock, Call::fileLink, Call::fileRename});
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
// the store, and each of those fails in turn. It runs in both orders: the
// writes through a second connection on a pool thread and the checkpoints
// through a third, with a log so short that passive checkpoints and restarts
// come at every block; and the writes between the reads on one connection.
// With another connection's read held open through the listing, every
// restart is refused; the clean run shows the checkpoints reached (restarts
// taken, or refused and none taken). Sessions of three samples are read on
// as long ones.
// Each order is a loop of its own (a third of the time each, which a
// sanitizer multiplies).
struct ListingOrder {
    const char* name;
    bool oneConnection;
    bool readHeld;  // by another connection, from before the listing to after it
};

void PrintTo(const ListingOrder& order, std::ostream* out) { *out << order.name; }

class FirstListingFaults : public ::testing::TestWithParam<ListingOrder> {};

TEST_P(FirstListingFaults, AFirstListingOfMoreThanABlockEndsAsACleanOneDoes) {
    const ListingOrder order = GetParam();
    // Blocks of a few sessions: every fault is a listing of its own, so the
    // loop's cost grows with the square of the store's size.
    constexpr std::size_t block = 3;
    const std::size_t sessions = 2 * block + 1;
    TemporaryDirectory madeDir;
    const fs::path made = madeDir / "PylonixSessions.store";
    {
        PowerSessionStore store = openFaultStore(made);
        for (std::size_t i = 0; i < sessions; ++i)
            recordedSession(store, "kept " + std::to_string(i), 1 + static_cast<int>(i % 3),
                            addSeconds(t0, 10.0 * static_cast<double>(i)), true);
        // Nothing kept, as in an earlier version's store.
        SQLite::Database raw(made.string(), SQLite::OPEN_READWRITE);
        raw.exec("DELETE FROM sessionDigests; DELETE FROM sessionSummaries");
    }
    const auto setUp = [&](const fs::path& file) { fs::copy_file(made, file); };

    PowerSessionStore::KeepingCheckpoints checkpoints;  // of the last listing
    const auto listing = [&](const fs::path& file) {
        std::optional<SQLite::Database> reader;
        if (order.readHeld) {
            reader.emplace(file.string(), SQLite::OPEN_READONLY);
            reader->exec("BEGIN");
            (void)reader->execAndGet("SELECT count(*) FROM samples").getInt();
        }
        std::map<std::string, PowerSessionListFigures> figures;
        PowerSessionStore store = openFaultStore(file);
        store.setKeepingBlockSizeForTesting(block);
        // A restart refused by the read held waits no longer than it must.
        store.setKeepingCheckpointsForTesting(1, 2, std::chrono::milliseconds(order.readHeld ? 1 : 250));
        store.setKeepingSampleBlockSizeForTesting(2);
        store.setKeepingOnOneConnectionForTesting(order.oneConnection);
        store.listSessions(false, [&](std::span<const ListedSession> listed) {
            for (const auto& one : listed) figures.emplace(one.session.id.string(), one.figures);
        });
        checkpoints = store.keepingCheckpointsForTesting();
        return figures;
    };
    TemporaryDirectory cleanDir;
    setUp(cleanDir / "PylonixSessions.store");
    const auto expected = listing(cleanDir / "PylonixSessions.store");
    ASSERT_EQ(expected.size(), sessions);
    ASSERT_EQ(countIn(cleanDir / "PylonixSessions.store", "SELECT count(*) FROM sessionSummaries"),
              static_cast<long long>(sessions));
    if (order.oneConnection) {
        EXPECT_EQ(checkpoints.passiveStarted + checkpoints.restartsTaken + checkpoints.restartsRefused, 0);
    } else {
        EXPECT_GT(checkpoints.passiveStarted, 0);
        EXPECT_EQ(checkpoints.restartsTaken > 0, !order.readHeld);
        EXPECT_EQ(checkpoints.restartsRefused > 0, order.readHeld);
    }

    // The held read closes last, so the store's closing checkpoints nothing and truncates no log.
    underEveryFault(
        setUp,
        [&](const fs::path& file) {
            (void)listing(file);
            if (order.readHeld) {
                EXPECT_EQ(checkpoints.restartsTaken, 0);
            }
        },
        [&](const FaultRun& run) { EXPECT_EQ(listing(run.file), expected); },
        order.readHeld ? std::initializer_list<Call>{Call::read, Call::write, Call::sync} : sqliteCalls);
}

INSTANTIATE_TEST_SUITE_P(StoreFaults, FirstListingFaults,
                         ::testing::Values(ListingOrder{"twoConnections", false, false},
                                           ListingOrder{"oneConnection", true, false},
                                           ListingOrder{"twoConnectionsAnotherReadHeld", false, true}),
                         [](const ::testing::TestParamInfo<ListingOrder>& info) { return std::string(info.param.name); });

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
        lockingCalls);
}

// A recording in the loops that move the store under it: each sample
// acknowledged, or said kept by the error that tells of the move, is noted,
// and so is that error; the append that finds the move must be the one
// after it.
struct RecordingUnderAMove {
    RecordingUnderAMove(PowerSessionStore& to, std::vector<Date>& noted)
        : store(to),
          acknowledged(noted),
          session(store.startSession("recorded", PowerSessionSource::cli, 1, addSeconds(t0, 100))) {}
    void append() {
        const Date at = addSeconds(t0, 100 + stored++);
        try {
            store.appendSample(session, fullState(at), someProcesses(), std::nullopt);
        } catch (const SessionStoreMoved& found) {
            if (found.kept) acknowledged.push_back(at);
            said = found.what();
            throw;
        }
        acknowledged.push_back(at);
    }
    void appendFindingTheMove() {
        try {
            append();
            ADD_FAILURE() << "the move went unnoticed";
        } catch (const SessionStoreMoved&) {
        }
    }

    PowerSessionStore& store;
    std::vector<Date>& acknowledged;
    PowerSession session;
    int stored = 0;
    std::string said;
};

// The check of the loops that move the store under a recording, with the
// file that holds the samples put back at the store's path: the recorded
// session has every acknowledged sample and ends at its last one.
std::function<void(const FaultRun&)> movedRecordingKept(const std::vector<Date>& acknowledged) {
    return [&acknowledged](const FaultRun& run) {
        PowerSessionStore store = openFaultStore(run.file);
        store.recoverAbandonedSessions();
        if (const auto recorded = recordedWithEverySample(store, acknowledged)) {
            const auto samples = store.samples(*recorded);
            EXPECT_EQ(recorded->status(), PowerSessionStatus::interrupted);
            EXPECT_EQ(recorded->endedAt, samples.empty() ? recorded->startedAt : samples.back().timestamp);
        }
    };
}

// A store moved under a recording while another connection holds a read of
// an older state (a listing paged through `less`), which ends after the
// move, before the recorder finds it: once every connection has gone, the moved file holds
// every acknowledged sample, alone where the recorder said the samples are
// in it, else with the log it took beside it under its new name (whole
// without anything left at the old path), and the session ends at its last
// sample, by the recorder or by the next command. The checks see the moved
// file put back at the store's path, alone or with its log as said.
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
                bool alone = false;  // the recorder said its samples are in the file
                ~PutBack() {
                    if (!fs::exists(moved)) return;
                    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
                    fs::remove(moved.string() + "-shm");
                    if (alone) fs::remove(moved.string() + "-wal");
                    for (const char* suffix : {"", "-wal"})
                        if (fs::exists(moved.string() + suffix))
                            fs::rename(moved.string() + suffix, file.string() + suffix);
                }
            } putBack{file, moved};
            PowerSessionStore store = openFaultStore(file);
            std::optional<SQLite::Database> reader;
            RecordingUnderAMove recording(store, acknowledged);
            for (int i = 0; i < 3; ++i) recording.append();
            reader.emplace(file.string(), SQLite::OPEN_READONLY);
            reader->exec("BEGIN");
            (void)reader->execAndGet("SELECT count(*) FROM samples").getInt();
            for (int i = 0; i < 3; ++i) recording.append();
            fs::rename(file, moved);
            reader.reset();
            recording.appendFindingTheMove();
            putBack.alone = recording.said.ends_with(" are in it.");
        },
        movedRecordingKept(acknowledged),
        {Call::read, Call::write, Call::sync});
}

// A store moved under a recording and opened by its new name by another
// program (which then has a log and an index of its own there) before the
// recorder finds the move; the other program stays open across the
// recorder's end, then closes. Every acknowledged sample is where the
// recorder said: in a whole copy beside the moved file, in the moved file
// alone, or in it with the log left at the old path to be moved beside it.
// The checks see that file (with that log) put back at the store's path.
// Where a moved store's recorder said its samples are, from its message
// (none said: the log stays at the old path, as when it says so).
std::string kindOf(const std::string& said) {
    if (said.find(" a whole copy ") != std::string::npos) return "copy";
    if (said.ends_with("keep the two together.")) return "together";
    if (said.ends_with(" in it.")) return "alone";
    return "log left";
}

TEST(StoreFaults, AStoreMovedAndOpenedByAnotherProgramKeepsEveryAcknowledgedSample) {
    std::vector<Date> acknowledged;
    // The kinds of the recorder's messages met: each way out it can give is reached.
    std::set<std::string> told;
    underEveryFault(
        withAKeptSession,
        [&](const fs::path& file) {
            acknowledged.clear();
            const fs::path moved = file.parent_path() / "moved.store";
            const fs::path copy = file.parent_path() / "moved (copy).store";
            // Where the recorder said the samples are, put back once every connection has closed.
            struct PutBack {
                const fs::path& file;
                const fs::path& moved;
                const fs::path& copy;
                std::string said;
                ~PutBack() {
                    if (!fs::exists(moved)) return;
                    const std::string kind = kindOf(said);
                    // Else the log stays at the old path, to go beside the moved file.
                    if (kind != "log left") fs::remove(file.string() + "-wal");
                    fs::remove(file.string() + "-shm");
                    // What is not where it was said to be is left out: the checks find it lost.
                    std::error_code missing;
                    if (kind == "together") fs::rename(moved.string() + "-wal", file.string() + "-wal", missing);
                    fs::rename(kind == "copy" ? copy : moved, file, missing);
                }
            } putBack{file, moved, copy, {}};
            OtherProgram other;
            {
                PowerSessionStore store = openFaultStore(file);
                RecordingUnderAMove recording(store, acknowledged);
                for (int i = 0; i < 3; ++i) recording.append();
                fs::rename(file, moved);
                other.open(moved);
                recording.appendFindingTheMove();
                putBack.said = recording.said;
                told.insert(kindOf(recording.said));
            }
            other.close();
        },
        movedRecordingKept(acknowledged),
        {Call::read, Call::write, Call::sync});
    // In a whole copy, or (where the copy could not be written) in the moved
    // file with the log left at the old path.
    EXPECT_EQ(told, (std::set<std::string>{"copy", "log left"}));
}

// A command that fails after making a session's lock file removes it itself,
// before any other command looks: whether locking the file failed, or what
// came after.
TEST(StoreFaults, ACommandThatFailsRemovesTheLockFileItMade) {
    struct Case {
        const char* name;
        bool start;  // else a delete of a completed session
        Call failing;
    };
    const std::vector<Case> cases{
        {"a start whose lock fails", true, Call::fileLock},
        {"a start whose session cannot be stored", true, Call::write},
        {"a delete whose lock fails", false, Call::fileLock},
        {"a delete that cannot be stored", false, Call::write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const fs::path file = dir / "PylonixSessions.store";
        PowerSessionStore store = openFaultStore(file);
        const PowerSession done = recordedSession(store, "done", 1, t0);
        ASSERT_EQ(lockFiles(file), std::set<std::string>{});
        {
            const StoreFaults::Armed armed(c.failing, 1, true);
            if (c.start)
                EXPECT_THROW(store.startSession("started", PowerSessionSource::cli, 1, addSeconds(t0, 100)),
                             std::exception);
            else
                EXPECT_THROW(store.deleteSession(done), std::exception);
            EXPECT_TRUE(StoreFaults::fired());
        }
        EXPECT_EQ(lockFiles(file), std::set<std::string>{});
    }
}

// A lock file that a failed command could not remove (its unlink failed)
// goes with the next command that may write the store (as an abandoned
// session is marked), as long as nobody holds it: a recorder starting
// elsewhere keeps its own, and files that merely look alike stay.
TEST(StoreFaults, TheNextWritingCommandRemovesLockFilesNobodyHolds) {
    TemporaryDirectory dir;
    const fs::path file = dir / "PylonixSessions.store";
    {
        PowerSessionStore store = openFaultStore(file);
        const StoreFaults::Armed armed(Call::fileUnlink, 1, true);
        recordedSession(store, "left", 1, t0);
    }
    const std::set<std::string> left = lockFiles(file);
    ASSERT_EQ(left.size(), 1u);
    const auto starting = RecordingLock::take(file, Uuid::random());
    ASSERT_TRUE(starting);
    const std::set<std::string> alike{"PylonixSessions.store-not-an-id.lock",
                                      "Other.store-" + Uuid::random().string() + ".lock"};
    for (const auto& name : alike) std::ofstream(dir / name) << "";
    std::set<std::string> kept = lockFiles(file);
    for (const auto& name : left) kept.erase(name);

    openFaultStore(file).recoverAbandonedSessions();
    EXPECT_EQ(lockFiles(file), kept);
}

}  // namespace
}  // namespace pylonix
