// `session record` itself, run in this process again and again with the Nth
// read, write, sync or truncate of the store's files failing (once, then
// from then on), as the command is run: the store opened, one sample, the
// session stopped and summed up. After each run, with the disk whole again:
// the store is intact, no sample the command announced is lost, every error
// names the store, and no empty session is left unless the command said so.
// The loop names the kinds of call the command makes and fails when one of
// them never met its fault.
#include <cstdint>
#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>

#include "CLI/Commands/SessionCommand.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Store/RecordingLock.h"
#include "Sessions/StoreTestSupport.h"
#include "support/DateArithmetic.h"
#include "support/ManualClock.h"
#include "support/PacedLaptopSources.h"
#include "support/StoreFaults.h"
#include "support/TemporaryDirectory.h"
#include "Utilities/ExceptionText.h"
#include "Utilities/Uuid.h"

namespace pylonix::testing {
namespace record_fault_tests {

namespace fs = std::filesystem;
using StoreFaults::Call;
using ::testing::HasSubstr;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Standard output and error of this process go to files while it lives.
class CapturedStreams {
public:
    CapturedStreams(const fs::path& out, const fs::path& err)
        : savedOut_(::dup(STDOUT_FILENO)), savedErr_(::dup(STDERR_FILENO)) {
        redirect(out, STDOUT_FILENO);
        redirect(err, STDERR_FILENO);
    }
    ~CapturedStreams() {
        ::dup2(savedOut_, STDOUT_FILENO);
        ::dup2(savedErr_, STDERR_FILENO);
        ::close(savedOut_);
        ::close(savedErr_);
    }
    CapturedStreams(const CapturedStreams&) = delete;
    CapturedStreams& operator=(const CapturedStreams&) = delete;

private:
    static void redirect(const fs::path& file, int stream) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, stream);
        ::close(fd);
    }
    int savedOut_;
    int savedErr_;
};

struct RecordRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
};

// `session record Recorded --json` on the store `file` as the command runs
// it, with one sample: `sources` send a Ctrl-C as each pass starts.
RecordRun recordOnce(const fs::path& file, TelemetrySources& sources, const Clock& clock) {
    const fs::path out = file.parent_path() / "record.out", err = file.parent_path() / "record.err";
    RecordRun run;
    {
        const CapturedStreams captured(out, err);
        CLIRunner::Options options;
        options.json = true;
        options.interval = 0.5;
        const SessionCommand command({"session", "record", "Recorded"}, options, "0.14.0");
        const auto noProcesses = [](std::stop_token) { return std::vector<ProcessActivityInfo>{}; };
        try {
            PowerSessionStore store("0.14.0", file, false);
            store.recoverAbandonedSessions();
            run.exitStatus = command.record(store, noProcesses, sources, clock);
        } catch (...) {
            // As the command's runner says it.
            const std::string line = "Error: " + exceptionText(std::current_exception()) + "\n";
            (void)!::write(STDERR_FILENO, line.data(), line.size());
            run.exitStatus = 1;
        }
    }
    run.out = fileText(out);
    run.err = fileText(err);
    return run;
}

std::size_t countOf(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
    return count;
}

// A store with a completed session, Kept, and one left active by a recorder
// that went without a word, Left: the command marks Left as it opens the
// store, so the log holds a commit when the start comes.
// Left's id.
Uuid seedStore(const fs::path& file) {
    PowerSessionStore store("0.14.0", file, false);
    PowerSession kept = store.startSession("Kept", PowerSessionSource::cli, 1, t0);
    for (int i = 0; i < 2; ++i) store.appendSample(kept, fullState(addSeconds(t0, i)), {}, std::nullopt);
    store.stopSession(kept, addSeconds(t0, 2));
    (void)store.summary(kept);  // kept in the file: the run writes only its own session
    PowerSession left = store.startSession("Left", PowerSessionSource::cli, 1, addSeconds(t0, 10));
    store.appendSample(left, fullState(addSeconds(t0, 10)), {}, std::nullopt);
    return left.id;
}

// A start whose commit cannot be synced may reach the store all the same
// (the log keeps it for the next opening while the disk fails on): the
// command reads the store back and removes the empty session, rather than
// leaving it for the next command to take for a recording whose process
// stopped. Its error names the store.
TEST(RecordFaults, AFailedStartLeavesNoEmptySessionUnsaid) {
    ManualClock clock;
    PacedLaptopSources sources(clock);
    sources.onPass = [](int) { std::raise(SIGINT); };
    for (const bool persistent : {false, true}) {
        SCOPED_TRACE(persistent ? "every sync failing from the start's" : "the start's sync failing");
        TemporaryDirectory dir;
        const fs::path file = dir / "PylonixSessions.store";
        const Uuid left = seedStore(file);
        // The start takes its session's lock before its commit, and keeps it
        // only when the commit is made.
        const auto starting = [&] {
            for (const auto& entry : fs::directory_iterator(dir.path()))
                if (entry.path().extension() == ".lock" && entry.path() != RecordingLock::path(file, left)) return true;
            return false;
        };
        bool reached = false;
        const int syncsBefore = StoreFaults::failedSyncs();
        StoreFaults::failSyncsWhile([&] {
            reached = reached || starting();
            return reached && (persistent || StoreFaults::failedSyncs() == syncsBefore);
        });
        const RecordRun run = recordOnce(file, sources, clock);
        StoreFaults::failSyncsWhile({});
        EXPECT_TRUE(reached);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "") << "the recording started";
        const std::string failed =
            "Error: Cannot start a session in the session store \"" + file.string() + "\": disk I/O error\n";
        // With the disk whole again, as the next command finds the store.
        PowerSessionStore store("0.14.0", file, false);
        std::vector<std::string> titles;
        for (const auto& session : store.sessions()) titles.push_back(session.title);
        EXPECT_THAT(titles, ::testing::UnorderedElementsAre("Kept", "Left")) << run.err;
        EXPECT_EQ(run.err, "Error: Cannot start a session in the session store \"" + file.string() +
                               "\": disk I/O error\n");
    }
}

TEST(RecordFaults, ARecordingSaysWhatFailedWhereAndLeavesNoSessionUnsaid) {
    const fs::path scratch = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    TemporaryDirectory templateDir;
    const fs::path original = templateDir / "PylonixSessions.store";
    seedStore(original);
    ManualClock clock;
    PacedLaptopSources sources(clock);
    sources.onPass = [](int) { std::raise(SIGINT); };
    const std::vector<Call> kinds{Call::read, Call::write, Call::sync, Call::truncate};
    std::set<int> met;
    for (const bool persistent : {false, true}) {
        for (const Call call : kinds) {
            for (std::int64_t n = 1;; ++n) {
                ASSERT_LT(n, 2000) << "the command never completes";
                SCOPED_TRACE(std::string(persistent ? "every " : "one ") + StoreFaults::name(call) +
                             " failing from call " + std::to_string(n));
                TemporaryDirectory dir((scratch / "pylonix-record-faults").string());
                const fs::path file = dir / "PylonixSessions.store";
                fs::copy_file(original, file);
                RecordRun run;
                bool fired = false;
                {
                    StoreFaults::Armed armed(call, n, persistent);
                    run = recordOnce(file, sources, clock);
                    fired = StoreFaults::fired();
                }
                if (fired) met.insert(static_cast<int>(call));
                if (!fired) {
                    EXPECT_EQ(run.exitStatus, 0) << run.err;
                }
                // Every error names the store it failed in.
                for (std::size_t at = run.err.find("Error: "); at != std::string::npos;
                     at = run.err.find("Error: ", at + 1)) {
                    const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
                    EXPECT_THAT(line, HasSubstr("\"" + file.string() + "\"")) << run.err;
                }
                if (run.exitStatus != 0) {
                    EXPECT_THAT(run.err, HasSubstr("Error: "));
                }
                try {
                    EXPECT_EQ(SQLite::Database(file.string(), SQLite::OPEN_READWRITE)
                                  .execAndGet("PRAGMA integrity_check")
                                  .getString(),
                              "ok");
                    PowerSessionStore store("0.14.0", file, false);
                    std::size_t others = 0;
                    for (const auto& session : store.sessions()) {
                        const auto samples = store.samples(session);
                        if (session.title == "Kept" || session.title == "Left") {
                            EXPECT_EQ(samples.size(), session.title == "Kept" ? 2u : 1u);
                            continue;
                        }
                        ++others;
                        // No sample the command announced is lost.
                        EXPECT_GE(samples.size(), countOf(run.out, "\"event\": \"sample\""));
                        // A session with nothing in it is one the command
                        // said it left, never one it left unsaid.
                        if (samples.empty()) {
                            EXPECT_THAT(run.err, HasSubstr(session.id.string()))
                                << "an empty session is left without a word, " << session.statusRaw.value_or("?");
                        }
                        if (run.exitStatus == 0) {
                            EXPECT_EQ(session.status(), PowerSessionStatus::completed);
                        }
                    }
                    EXPECT_LE(others, 1u);
                    if (run.exitStatus == 0) {
                        EXPECT_EQ(others, 1u);
                        EXPECT_EQ(countOf(run.out, "\"event\": \"completed\""), 1u);
                    }
                    store.recoverAbandonedSessions();
                    EXPECT_FALSE(store.activeSession()) << "a session is left active";
                } catch (const std::exception& failure) {
                    ADD_FAILURE() << "the store after the failure: " << failure.what() << "\n" << run.err;
                }
                if (::testing::Test::HasFailure() || !fired) break;
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
    for (const Call call : kinds) EXPECT_TRUE(met.contains(static_cast<int>(call))) << StoreFaults::name(call) << " never failed";
}

}  // namespace record_fault_tests
}  // namespace pylonix::testing
