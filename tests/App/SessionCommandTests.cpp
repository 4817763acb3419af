// `pylonix session ...` run as a user runs it, against a store in a private
// home: recording stopped by a signal, and the commands that read, export and
// delete what the store holds.
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "App/PylonixProcess.h"
#include "App/TestAllocations.h"
#include "CLI/Commands/SessionCommand.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Store/RecordingLock.h"
#include "Sessions/StoreTestSupport.h"
#include "support/DateArithmetic.h"
#include "support/StoreFaults.h"
#include "support/PacedLaptopSources.h"
#include "support/SessionFixtures.h"
#include "support/TemporaryDirectory.h"
#include "support/ThreadIo.h"
#include "Utilities/ChildProcess.h"
#include "Utilities/Format.h"

namespace pylonix::testing {
namespace session_command_tests {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A command's arguments and all that it prints and returns.
struct TextCase {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exitStatus;
};

// The JSON objects of a stream of pretty-printed objects.
std::vector<Json> objectsOf(const std::string& text) {
    std::vector<Json> objects;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find("\n}\n", at);
        if (end == std::string::npos) break;
        objects.push_back(Json::parse(text.substr(at, end + 2 - at)));
        at = end + 3;
    }
    EXPECT_EQ(at, text.size()) << "not only JSON objects: " << text;
    return objects;
}

// This process's standard output (and its standard error too, when
// `withStandardError`, the two interleaved as a terminal shows them) goes to
// `file` while the object lives, for a command run in the test itself.
class CapturedOutput {
public:
    explicit CapturedOutput(const fs::path& file, bool withStandardError = false)
        : savedOut_(::dup(STDOUT_FILENO)), savedErr_(withStandardError ? ::dup(STDERR_FILENO) : -1) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        if (withStandardError) ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~CapturedOutput() {
        ::dup2(savedOut_, STDOUT_FILENO);
        ::close(savedOut_);
        if (savedErr_ < 0) return;
        ::dup2(savedErr_, STDERR_FILENO);
        ::close(savedErr_);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

private:
    int savedOut_;
    int savedErr_;
};

// `session record <title> --interval <interval>` (with `--json` when `json`) run in this process
// by `record`, its output written to `output` (with its standard error when `withStandardError`);
// the exit status.
int recordInProcess(const std::string& title, double interval, const fs::path& output,
                    const std::function<int(const SessionCommand&)>& record, bool json = true,
                    bool withStandardError = false) {
    CLIRunner::Options options;
    options.json = json;
    options.interval = interval;
    const CapturedOutput captured(output, withStandardError);
    return record(SessionCommand({"session", "record", title}, options, "0.14.0"));
}

// What a command run in a forked copy of the test printed, its exit status,
// the bytes its thread read meanwhile (the kernel's count) and the largest
// block it allocated.
struct ChildRun {
    int exitStatus = -1;
    std::string out;
    std::string err;
    long long bytesRead = -1;
    std::size_t largestAllocation = 0;
    std::size_t allocations = 0;
};

class SessionCommandLine : public ::testing::Test {
protected:
    fs::path storePath() const { return home_ / "data" / "Pylonix" / "PylonixSessions.store"; }
    fs::path homePath() const { return home_ / "home"; }

    // Runs `args` ("session" and what follows) in a forked copy of the test
    // against its store, as the program would; `withoutCapabilities` drops
    // those that let root write anywhere.
    ChildRun runInChild(const std::vector<std::string>& args, CLIRunner::Options options = {},
                        bool withoutCapabilities = false) const {
        const fs::path out = home_ / "child.out", err = home_ / "child.err", bytes = home_ / "child.bytes";
        const pid_t child = ::fork();
        if (child == 0) {
            if (withoutCapabilities) {
                __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
                __user_cap_data_struct none[2]{};
                if (::syscall(SYS_capset, &header, none) != 0) ::_exit(90);
            }
            for (const auto& [name, value] : {std::pair<const char*, std::string>{"XDG_DATA_HOME", (home_ / "data").string()},
                                              {"HOME", homePath().string()}, {"TZ", "UTC"}, {"LC_ALL", "C"}})
                ::setenv(name, value.c_str(), 1);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, STDOUT_FILENO);
            ::dup2(e, STDERR_FILENO);
            std::size_t largest = 0, allocations = 0;
            const long long before = threadIoCount("rchar:");
            test_allocations::largest = &largest;
            test_allocations::counter = &allocations;
            const int status = SessionCommand(args, options, "0.14.0").run();
            test_allocations::largest = nullptr;
            test_allocations::counter = nullptr;
            const long long read = threadIoCount("rchar:") - before;
            std::ofstream(bytes) << read << ' ' << largest << ' ' << allocations;
            ::_exit(status);
        }
        ChildRun result;
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return result;
        result.exitStatus = WEXITSTATUS(status);
        result.out = fileText(out);
        result.err = fileText(err);
        std::ifstream(bytes) >> result.bytesRead >> result.largestAllocation >> result.allocations;
        return result;
    }

    // Starts `args` ("session" and what follows) in a child against the
    // test's store, its standard output going to `out` and its standard
    // error to `err`: the program itself when `program`, else a forked copy
    // of the test as in runInChild(), which runs `prepare` first (the test
    // must hold no store open then: SQLite's state does not survive a fork).
    // The child's pid.
    pid_t startInChild(const std::vector<std::string>& args, CLIRunner::Options options, int out,
                       const fs::path& err, bool program, const std::function<void()>& prepare = {}) const {
        const pid_t child = ::fork();
        if (child != 0) return child;
        for (const auto& [name, value] : {std::pair<const char*, std::string>{"XDG_DATA_HOME", (home_ / "data").string()},
                                          {"HOME", homePath().string()}, {"TZ", "UTC"}, {"LC_ALL", "C"}})
            ::setenv(name, value.c_str(), 1);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        ::close_range(3, ~0U, 0);
        if (program) {
            std::vector<std::string> words{PYLONIX_BINARY};
            words.insert(words.end(), args.begin(), args.end());
            if (options.json) words.push_back("--json");
            std::vector<char*> argv;
            for (auto& word : words) argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (prepare) prepare();
        ::_exit(SessionCommand(args, options, "0.14.0").run());
    }

    // The store as the command line sees it, opened from the test.
    PowerSessionStore store() const { return PowerSessionStore("0.14.0", storePath(), false); }

    PylonixRun run(const std::vector<std::string>& args, PylonixRunOptions options = {}) const {
        options.environment.insert(options.environment.end(),
                                   {"HOME=" + homePath().string(), "XDG_DATA_HOME=" + (home_ / "data").string(),
                                    "TZ=UTC", "LC_ALL=C"});
        return runPylonix(args, options);
    }

    // Runs each case's command, which must print and return what the case says.
    void expectRuns(const std::vector<TextCase>& cases) const {
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::PrintToString(c.args));
            const auto result = run(c.args);
            EXPECT_EQ(result.out, c.out);
            EXPECT_EQ(result.err, c.err);
            EXPECT_EQ(result.exitStatus, c.exitStatus);
        }
    }

    // Seeds sessions an hour apart until `sessions` are stored (`seeded`
    // counts them across calls), keeps their summaries, then lists them in a
    // child that counts what it reads and allocates.
    ChildRun listAfterSeeding(int& seeded, int sessions, int samples, CLIRunner::Options options = {}) {
        for (; seeded < sessions; ++seeded)
            seed("Session " + std::to_string(seeded), samples,
                 addSeconds(fixtures::at("2026-12-14T08:00:00Z"), 3600.0 * seeded));
        EXPECT_EQ(run({"session", "list"}).exitStatus, 0);  // the summaries are computed and kept
        return runInChild({"session", "list"}, options);
    }

    // A finished session of `count` laptop samples two seconds apart,
    // discharging one percent per sample, with top processes in the first.
    PowerSession seed(const std::string& title, int count, Date start = fixtures::at("2026-12-14T08:00:00Z")) {
        auto s = store();
        PowerSession session = s.startSession(title, PowerSessionSource::app, 2.0, start);
        for (int i = 0; i < count; ++i) {
            SystemPowerState state = fixtures::realisticState();
            state.timestamp = addSeconds(start, 2.0 * i);
            state.battery->chargePercent = 80 - i;
            const std::vector<ProcessActivityInfo> processes =
                i == 0 ? std::vector<ProcessActivityInfo>{{101, "compiler\x1b[2J", 80, 10, 2048, {}, 9.5},
                                                          {102, "indexer", 20, 5, 0, {}, 2.25}}
                       : std::vector<ProcessActivityInfo>{};
            s.appendSample(session, state, processes, std::nullopt);
        }
        s.stopSession(session, addSeconds(start, 2.0 * count));
        return session;
    }

    TemporaryDirectory home_{"pylonix-session"};

    void SetUp() override {
        fs::create_directories(homePath());
        fs::create_directories(storePath().parent_path());
    }
};

// A recording stopped by Ctrl-C or by a service manager's SIGTERM is
// completed, summed up and left in the store; the interval's own pause does
// not hold the stop back.
TEST_F(SessionCommandLine, RecordingStopsOnASignalAndCompletesTheSession) {
    struct Case {
        int signal;
        bool json;
    };
    for (const auto& c : {Case{SIGINT, false}, Case{SIGTERM, false}, Case{SIGINT, true}, Case{SIGTERM, true}}) {
        SCOPED_TRACE(::testing::Message() << "signal " << c.signal << (c.json ? " json" : " text"));
        fs::remove_all(storePath().parent_path());
        PylonixRunOptions options;
        options.interruptSignal = c.signal;
        if (c.json) {
            options.interruptAfter = "\"event\": \"sample\"";
            options.interruptAfterCount = 3;
        } else {
            options.interruptAfter = "Press Ctrl-C to stop.";
            options.interruptDelay = std::chrono::milliseconds(1500);
            // The text shows no samples: a slow machine may take longer than the delay for two.
            options.interruptOnceTrue = [this] {
                try {
                    auto s = store();
                    const auto sessions = s.sessions();
                    return !sessions.empty() && s.samples(sessions.front()).size() >= 2;
                } catch (const std::exception&) {
                    return false;  // busy: looked at again
                }
            };
        }
        // "--json" takes no value: the title is not lost.
        const std::vector<std::string> args = c.json
                                                  ? std::vector<std::string>{"session", "record", "--json", "Bench",
                                                                             "--interval", "0.5"}
                                                  : std::vector<std::string>{"session", "record", "Bench", "--interval",
                                                                             "0.5"};
        const auto started = std::chrono::steady_clock::now();
        const auto result = run(args, options);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");

        auto s = store();
        const auto sessions = s.sessions();
        ASSERT_EQ(sessions.size(), 1u);
        const PowerSession& session = sessions.front();
        EXPECT_EQ(session.title, "Bench");
        EXPECT_EQ(session.status(), PowerSessionStatus::completed);
        EXPECT_EQ(session.source(), PowerSessionSource::cli);
        EXPECT_EQ(session.sampleInterval, 0.5);
        const auto stored = s.samples(session);
        EXPECT_GE(stored.size(), c.json ? 3u : 2u);
        // Per-process network counts are not measured here: no rows, no attribution, no reason.
        for (const auto& sample : stored) {
            const Json network = Json::parse(sample.snapshotData)["network"];
            EXPECT_EQ(network["processes"], Json::array());
            EXPECT_EQ(network["attributionSource"], "none");
            EXPECT_FALSE(network.contains("attributionUnavailableReason")) << network.dump();
        }

        if (c.json) {
            const auto events = objectsOf(result.out);
            ASSERT_GE(events.size(), 5u);
            EXPECT_EQ(events.front(), (Json{{"event", "started"}, {"id", session.id.string()}, {"title", "Bench"}}));
            for (std::size_t i = 1; i + 1 < events.size(); ++i) {
                EXPECT_EQ(events[i]["event"], "sample");
                EXPECT_EQ(events[i]["id"], session.id.string());
                EXPECT_EQ(events[i]["timestamp"], iso8601(stored[i - 1].timestamp));
            }
            const Json& completed = events.back();
            EXPECT_EQ(completed["event"], "completed");
            EXPECT_EQ(completed["summary"]["sampleCount"], stored.size());
            EXPECT_EQ(events.size(), stored.size() + 2);
        } else {
            EXPECT_THAT(result.out, StartsWith("Recording session \"Bench\". Press Ctrl-C to stop.\n"));
            const auto completed = result.out.find("\nCompleted Bench: ");
            ASSERT_NE(completed, std::string::npos) << result.out;
            EXPECT_EQ(result.out.substr(completed + 1),
                      "Completed Bench: " + SessionCommand::formatSummary(s.summary(session)) + "\n");
        }
    }
}

// Ctrl-C while the top processes are sampled (a third of a second on a real
// machine) cuts the sample short: the pass's state is kept and the session
// completes. The sampler here blocks until stopped, for at most 20 s.
TEST_F(SessionCommandLine, AStopDuringTheProcessSampleCutsItShort) {
    bool sampleStopped = false;
    const auto sampleUntilStopped = [&](std::stop_token stop) {
        std::raise(SIGINT);
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; });
        sampleStopped = stop.stop_requested();
        return std::vector<ProcessActivityInfo>{};
    };
    auto s = store();
    const fs::path output = home_ / "output.json";
    EXPECT_EQ(recordInProcess("Cut short", 60, output,
                              [&](const SessionCommand& command) { return command.record(s, sampleUntilStopped); }),
              0);
    EXPECT_TRUE(sampleStopped);

    const auto sessions = s.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.front().status(), PowerSessionStatus::completed);
    EXPECT_EQ(s.samples(sessions.front()).size(), 1u);
    const auto events = objectsOf(fileText(output));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1]["event"], "sample");
    EXPECT_EQ(events[2]["event"], "completed");
}

// As the app's recording does, `session record` stores the power over the time since the last
// sample, so a pass wakes once and not again 0.1 s later to close a window of its own; the first
// sample, with no reading before it, is measured over a 0.1 s window.
TEST_F(SessionCommandLine, RecordedPowerIsMeasuredBetweenSamplesAfterTheFirst) {
    ManualClock clock;
    PacedLaptopSources sources(clock);
    sources.onPass = [](int pass) {
        if (pass == 3) std::raise(SIGINT);  // the third sample is the last
    };
    auto s = store();
    const auto noProcesses = [](std::stop_token) { return std::vector<ProcessActivityInfo>{}; };
    EXPECT_EQ(recordInProcess("Paced", 0.5, home_ / "output.json",
                              [&](const SessionCommand& command) {
                                  return command.record(s, noProcesses, sources, clock);
                              }),
              0);
    const auto sessions = s.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    std::vector<double> cpuWatts;
    for (const auto& sample : s.samples(sessions.front()))
        cpuWatts.push_back(Json::parse(sample.snapshotData)["power"]["cpuPower"].get<double>());
    using Paced = PacedLaptopSources;
    EXPECT_THAT(cpuWatts, ::testing::Pointwise(::testing::DoubleEq(),
                                               std::vector{Paced::windowWatts, Paced::pauseWatts, Paced::pauseWatts}));
    EXPECT_EQ(clock.sleepCount(), 1u);  // the first sample's window, and no other
}

// Left active, the session would block every later recording.
TEST_F(SessionCommandLine, AFailedAppendEndsTheRecordingAsInterrupted) {
    store();  // creates the file
    {
        SQLite::Database raw(storePath().string(), SQLite::OPEN_READWRITE);
        raw.exec("CREATE TRIGGER full BEFORE INSERT ON samples BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    }
    const auto result = run({"session", "record", "Doomed", "--json", "--interval", "0.5"});
    EXPECT_EQ(result.exitStatus, 1);
    const auto events = objectsOf(result.out);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front()["event"], "started");

    const auto sessions = store().sessions();
    ASSERT_EQ(sessions.size(), 1u);
    // The error names the session and the store, as the store's own errors do.
    EXPECT_EQ(result.err, "Error: Cannot record the session " + sessions.front().id.string() +
                              " in the session store \"" + storePath().string() + "\": disk is full\n");
    EXPECT_EQ(sessions.front().status(), PowerSessionStatus::interrupted);
    EXPECT_TRUE(sessions.front().endedAt.has_value());
    EXPECT_FALSE(store().activeSession());
}

// On a terminal the progress line has no line feed of its own: a recording that ends on an error
// (a sample or the stop that the store refuses) ends that line first, so that the error starts a
// line of its own rather than running on after "samples 2".
TEST_F(SessionCommandLine, ARecordingErrorStartsALineOfItsOwn) {
    struct Case {
        const char* name;
        std::string trigger;  // what the store refuses
        std::string error;    // the start of the error
    };
    const std::vector<Case> cases{
        {"append", "BEFORE INSERT ON samples WHEN (SELECT COUNT(*) FROM samples) >= 1",
         "Error: Cannot record the session "},
        {"stop", "BEFORE UPDATE OF statusRaw ON sessions WHEN NEW.statusRaw = 'completed'",
         "Error: Cannot stop the session "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storePath().parent_path());
        fs::create_directories(storePath().parent_path());
        auto s = store();
        SQLite::Database(storePath().string(), SQLite::OPEN_READWRITE)
            .exec("CREATE TRIGGER refusing " + c.trigger + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
        ManualClock clock;
        PacedLaptopSources sources(clock);
        sources.onPass = [](int pass) {
            if (pass == 2) std::raise(SIGINT);  // the second sample is the last
        };
        const auto noProcesses = [](std::stop_token) { return std::vector<ProcessActivityInfo>{}; };
        const fs::path screen = home_ / "screen.txt";
        EXPECT_EQ(recordInProcess(
                      "Ended", 0.5, screen,
                      [&](const SessionCommand& command) { return command.record(s, noProcesses, sources, clock); },
                      false, true),
                  1);
        const std::string text = fileText(screen);
        const auto error = text.find(c.error);
        ASSERT_NE(error, std::string::npos) << text;
        EXPECT_THAT(text.substr(0, error), HasSubstr(" samples 1")) << "no progress line was shown";
        EXPECT_EQ(text[error - 1], '\n') << text;
        // Nothing more of the progress line follows.
        EXPECT_EQ(text.find('\r', error), std::string::npos) << text;
    }
}

// A typo must not fill the disk, nor a huge value record one sample and sleep for ever: the
// interval is kept between the half second the app's loop keeps and an hour, the session stores
// the interval used, and standard error says when it was moved. Zero, negative and what is not a
// number still mean the default 2 s, as standard error says.
TEST_F(SessionCommandLine, RecordingKeepsItsIntervalBetweenHalfASecondAndAnHour) {
    const std::string raised = "Using an interval of 0.5 s, the shortest session record allows.\n";
    const std::string lowered = "Using an interval of 3600 s, the longest session record allows.\n";
    struct Case {
        std::string interval;
        double stored;
        std::string note;
    };
    const std::vector<Case> cases{
        {"1e-9", 0.5, raised}, {"0.2", 0.5, raised}, {"1e308", 3600, lowered},
        {"inf", 3600, lowered}, {"1e400", 3600, lowered}, {"0.75", 0.75, ""},
        {"-1", 2.0, "Using the default interval of 2 s: '-1' is not a positive number of seconds.\n"},
        {"1,5", 2.0, "Using the default interval of 2 s: '1,5' is not a number of seconds.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        fs::remove_all(storePath().parent_path());
        PylonixRunOptions options;
        options.interruptAfter = "\"event\": \"sample\"";
        options.interruptDelay = std::chrono::milliseconds(1000);
        const auto result = run({"session", "record", "Paced", "--json", "--interval", c.interval}, options);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, c.note);
        auto s = store();
        const auto sessions = s.sessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions.front().sampleInterval, c.stored);
        // A second after the first sample.
        EXPECT_LE(s.samples(sessions.front()).size(), 1 + static_cast<std::size_t>(1.0 / c.stored) + 1);
    }
}

// Output nobody can take (`> /dev/full`, a pipe closed already): the recording ends at its first
// line, without dying of SIGPIPE, and a session that stored no sample is not left behind.
TEST_F(SessionCommandLine, ARecordingThatStoredNoSampleLeavesNoSession) {
    struct Case {
        StandardOutput output;
        bool json;
        std::string reason;
    };
    for (const auto& c : {Case{StandardOutput::full, false, "No space left on device"},
                          Case{StandardOutput::full, true, "No space left on device"},
                          Case{StandardOutput::brokenPipe, false, "Broken pipe"}}) {
        SCOPED_TRACE(c.reason + (c.json ? ", json" : ", text"));
        PylonixRunOptions options;
        options.standardOutput = c.output;
        std::vector<std::string> args{"session", "record", "Unseen"};
        if (c.json) args.push_back("--json");
        const auto result = run(args, options);
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "Error: Cannot write the output: " + c.reason + "\n");
        EXPECT_TRUE(store().sessions().empty());
    }
}

// `pylonix session record | head -1`: once nobody reads, the recording ends
// complete instead of the process dying with the session left active.
TEST_F(SessionCommandLine, AReaderThatGoesAwayCompletesTheRecording) {
    const std::string pipeline = "XDG_DATA_HOME=\"$1\" HOME=\"$2\" \"$0\" session record Piped --json --interval 0.5 "
                                 "| head -1; echo \"status ${PIPESTATUS[0]}\"";
    const auto result = runChildProcess("/bin/bash", {"-c", pipeline, PYLONIX_BINARY, (home_ / "data").string(),
                                                      homePath().string()},
                                        {.timeout = std::chrono::seconds(30)});
    EXPECT_EQ(result.standardOutput, "{\nstatus 1\n");
    EXPECT_EQ(result.standardError, "Error: Cannot write the output: Broken pipe\n");
    auto s = store();
    const auto sessions = s.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.front().status(), PowerSessionStatus::completed);
    EXPECT_GE(s.samples(sessions.front()).size(), 1u);
}

// The other commands end as filters do when their reader goes away: by
// SIGPIPE (status 141 in a shell), without a message.
TEST_F(SessionCommandLine, OtherCommandsEndBySigpipeWhenTheReaderGoesAway) {
    seed("Morning", 2);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"session", "list"}, {"session", "list", "--json"}, {"monitor", "--interval", "0.1"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        PylonixRunOptions options;
        options.standardOutput = StandardOutput::brokenPipe;
        const auto result = run(args, options);
        EXPECT_EQ(result.signal, SIGPIPE);
        EXPECT_EQ(result.err, "");
    }
}

// The app (here a store the test keeps open) records: the command line
// refuses and says how to stop that recording.
TEST_F(SessionCommandLine, RecordingIsRefusedWhileASessionIsActive) {
    auto app = store();
    PowerSession active = app.startSession("App \x1b]0;owned\x07run", PowerSessionSource::app, 2.0,
                                           fixtures::at("2026-12-14T08:00:00Z"));
    app.appendSample(active, fixtures::realisticState(), {}, std::nullopt);
    SQLite::Database(storePath().string(), SQLite::OPEN_READWRITE).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string before = fileText(storePath());

    const auto result = run({"session", "record", "Second"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Error: A session is already active: App  ]0;owned run (" + active.id.string() +
                              "). Stop it before starting a CLI recording.\n"
                              "It is recorded by the Pylonix app: press Stop in its Session controls.\n");
    auto s = store();
    ASSERT_EQ(s.sessions().size(), 1u);
    EXPECT_EQ(s.sessions().front(), active);
    EXPECT_EQ(s.samples(active).size(), 1u);
    EXPECT_EQ(fileText(storePath()), before);
}

TEST_F(SessionCommandLine, ListsNewestFirst) {
    const auto empty = run({"session"});
    EXPECT_EQ(empty.out, "No sessions recorded.\n");
    EXPECT_EQ(empty.exitStatus, 0);
    EXPECT_EQ(run({"session", "list", "--json"}).out, "{\n  \"sessions\": []\n}\n");

    const PowerSession older = seed("Morning", 3, fixtures::at("2026-12-14T08:00:00Z"));
    const PowerSession newer = seed("Evil\x1b[31m\u202Etitle", 0, fixtures::at("2026-12-14T09:00:00Z"));
    auto s = store();
    const auto text = run({"session", "list"});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.out, newer.id.string() + "  completed  Evil [31mtitle  " +
                            SessionCommand::formatSummary(s.summary(newer)) + "\n" + older.id.string() +
                            "  completed  Morning  " + SessionCommand::formatSummary(s.summary(older)) + "\n");

    // Options before the command word are the runner's too.
    for (const auto& args : {std::vector<std::string>{"session", "--json"}, {"--json", "session", "list"}}) {
        const auto json = run(args);
        EXPECT_EQ(json.exitStatus, 0);
        const Json listed = Json::parse(json.out);
        ASSERT_EQ(listed["sessions"].size(), 2u);
        EXPECT_EQ(listed["sessions"][0]["title"], "Evil\x1b[31m\u202Etitle");  // JSON keeps the data as stored
        EXPECT_EQ(listed["sessions"][1]["id"], older.id.string());
        EXPECT_EQ(listed["sessions"][1]["summary"]["sampleCount"], 3);
        EXPECT_EQ(listed["sessions"][1]["endedAt"], "2026-12-14T08:00:06Z");
    }
}

// The JSON list, written piece by piece, is byte for byte the object of
// every session's dictionary as printed whole: titles that need escaping or
// repair, an interval with a fraction, a session still recording.
TEST_F(SessionCommandLine, AJSONListIsEverySessionsDictionaryPrinted) {
    const std::vector<std::string> titles{"Quote \" and back\\slash", "Broken \xff\xfe UTF-8", "Tab\tbell\x07",
                                          "Ünïcode °C → 🔋", ""};
    Date start = fixtures::at("2026-12-14T08:00:00Z");
    for (const auto& title : titles) {
        seed(title, 3, start);
        start = addSeconds(start, 3600);
    }
    {
        auto s = store();
        PowerSession fine = s.startSession("Fine interval", PowerSessionSource::cli, 0.1, start);
        s.appendSample(fine, fixtures::realisticState(), {}, std::nullopt);
        s.stopSession(fine, addSeconds(start, 0.3));
        s.startSession("Still recording", PowerSessionSource::app, 2.0, addSeconds(start, 60));
    }
    for (int pass = 0; pass < 2; ++pass) {  // summaries computed, then read as kept
        SCOPED_TRACE(pass);
        const auto listed = run({"session", "list", "--json"});
        ASSERT_EQ(listed.exitStatus, 0) << listed.err;
        auto s = store();
        Json expected = {{"sessions", Json::array()}};
        for (const auto& session : s.sessions())
            expected["sessions"].push_back(SessionCommand::sessionDictionary(session, s.summary(session)));
        ASSERT_EQ(expected["sessions"].size(), titles.size() + 2);
        EXPECT_EQ(listed.out, SessionCommand::jsonText(expected).value() + "\n");
    }
}

TEST_F(SessionCommandLine, ShowsTheReport) {
    const PowerSession session = seed("Morning", 3);
    auto s = store();
    const auto summary = s.summary(session);
    const std::string id = session.id.string();

    const auto text = run({"session", "show", id});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.err, "");
    const auto lines = linesOf(text.out);
    ASSERT_GE(lines.size(), 10u) << text.out;
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 7),
                ElementsAre("Morning", "ID: " + id, "Status: completed", "Started: 2026-12-14 08:00:00 +0000",
                            "Ended: 2026-12-14 08:00:06 +0000", SessionCommand::formatSummary(summary),
                            "Sample interval: configured 2.0s · effective 3.00s avg"));
    EXPECT_THAT(text.out, HasSubstr("\nSampling: wall 6s · active 4s · 3 samples · median 2.0s\n"));
    EXPECT_THAT(text.out, HasSubstr("\nBattery cycle: 2% discharged · 0% gained · net -2%"));
    EXPECT_THAT(text.out, HasSubstr("\nThermal: peak "));
    EXPECT_THAT(text.out, HasSubstr("\nThermal detail: "));
    // The process name cannot clear the screen.
    EXPECT_THAT(text.out, HasSubstr("\nTop contributors:\n  compiler [2J (/proc, estimated): "));
    EXPECT_THAT(text.out, HasSubstr("\nPeak network activity (observed counters, not power causality):\n  "));
    EXPECT_EQ(text.out.find("Story: "), std::string::npos);

    // An upper- or lower-case id, the story flag before or after it.
    const auto story = run({"session", "show", "--story", s.sessions().front().id.string()});
    EXPECT_EQ(story.exitStatus, 0);
    EXPECT_THAT(story.out, HasSubstr("\nStory: "));
    std::string lower = id;
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(run({"session", "show", lower, "--story"}).out, story.out);

    const auto json = run({"session", "show", lower, "--json", "--story"});
    EXPECT_EQ(json.exitStatus, 0);
    const Json shown = Json::parse(json.out);
    Json expected = SessionCommand::sessionDictionary(session, summary);
    expected.erase("status");
    expected.erase("endedAt");
    for (const auto& [key, value] : expected.items()) EXPECT_EQ(shown[key], value) << key;
    EXPECT_EQ(shown["status"], "completed");
    EXPECT_EQ(shown["thermalDigest"], SessionCommand::thermalDigestDictionary(s.report(session).thermalDigest));
    EXPECT_TRUE(shown["story"]["headline"].is_string());
    EXPECT_FALSE(Json::parse(run({"session", "show", id, "--json"}).out).contains("story"));
}

TEST_F(SessionCommandLine, ShowsASessionWithoutSamples) {
    const PowerSession session = seed("Nothing", 0);
    const auto result = run({"session", "show", session.id.string()});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_THAT(linesOf(result.out),
                ElementsAre("Nothing", "ID: " + session.id.string(), "Status: completed",
                            "Started: 2026-12-14 08:00:00 +0000", "Ended: 2026-12-14 08:00:00 +0000",
                            "0s, avg unavailable, Wh unavailable, battery delta unavailable, 0 samples",
                            "Sample interval: 2.0s", "Sampling: wall 0s · active 0s · 0 samples",
                            "Thermal: peak --, Cool", "Thermal detail: median -- · p95 -- · fan -- · cool"));
}

TEST_F(SessionCommandLine, ExportsEveryLine) {
    const PowerSession session = seed("Morning", 3);
    const PowerSession empty = seed("Nothing", 0);
    const std::string id = session.id.string();
    fs::create_directories(home_ / "work");

    struct Case {
        std::vector<std::string> args;
        fs::path file;
        std::size_t samples;
    };
    const std::vector<Case> cases{
        {{"session", "export", id, "--output", (home_ / "work" / "a.jsonl").string()}, home_ / "work" / "a.jsonl", 3},
        // The option and its value are skipped when looking for the id; "~" is the home folder.
        {{"session", "export", "--output", "~/s.jsonl", id}, homePath() / "s.jsonl", 3},
        {{"session", "export", empty.id.string(), "--output", (home_ / "e.jsonl").string()}, home_ / "e.jsonl", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto result = run(c.args);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "");
        const auto lines = linesOf(fileText(c.file));
        ASSERT_EQ(lines.size(), c.samples + 1);
        const Json envelope = Json::parse(lines.front());
        EXPECT_EQ(envelope["recordType"], "session");
        EXPECT_EQ(envelope["summary"]["sampleCount"], c.samples);
        for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(Json::parse(lines[i])["recordType"], "sample");
        EXPECT_EQ(result.out, "Exported " + std::string(c.samples ? "Morning" : "Nothing") + " to " +
                                  c.file.lexically_normal().string() + "\n");
    }
    // Nothing but the file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "work"), fs::directory_iterator()), 1);

    const auto json = run({"session", "export", id, "--json", "--output", (home_ / "work" / "a.jsonl").string()});
    EXPECT_EQ(Json::parse(json.out),
              (Json{{"event", "exported"}, {"id", id}, {"path", (home_ / "work" / "a.jsonl").string()}}));
}

// One rule for every reader: a sample with a damaged column or snapshot is
// left out, and counted, by show, list and export alike, and the clean
// session beside it still counts all of its samples.
TEST_F(SessionCommandLine, DamagedSamplesAreLeftOutAlikeByEveryReader) {
    using Edit = std::function<void(Json&)>;
    struct Case {
        const char* name;
        std::string column;  // "column = value" for the second sample, or empty
        Edit edit;           // of its snapshot, or empty
        bool readable;
        std::string repeated{};  // a member put before the snapshot's own
    };
    const auto unchanged = [](Json&) {};
    const std::vector<Case> cases{
        {"watts not finite", "totalWatts = 9e999", {}, false},
        {"temperature not finite", "maxTemperature = -9e999", {}, false},
        {"battery below 0", "batteryPercent = -9223372036854775808", {}, false},
        {"battery above 100", "batteryPercent = 101", {}, false},
        {"time far out", "timestamp = 9223372036854775807", {}, false},
        {"elapsed not finite", "elapsedSeconds = 9e999", {}, false},
        {"snapshot not JSON", "snapshotData = x'7b00'", {}, false},
        {"fractional cycle count", "", [](Json& j) { j["battery"]["cycleCount"] = 5.5; }, false},
        {"fractional pressure", "", [](Json& j) { j["thermal"]["pressure"] = 1.5; }, false},
        {"fractional fan speed limit", "", [](Json& j) { j["fans"][0]["minRPM"] = 1.5; }, false},
        {"date that is not one", "", [](Json& j) { j["timestamp"] = "yesterday"; }, false},
        {"charge above 100", "", [](Json& j) { j["battery"]["chargePercent"] = 101; }, false},
        {"charge the lowest integer", "",
         [](Json& j) { j["battery"]["chargePercent"] = std::numeric_limits<std::int64_t>::min(); }, false},
        {"health above 100", "", [](Json& j) { j["battery"]["healthPercent"] = 250; }, false},
        {"key given twice", "", unchanged, false,
         R"("thermal":{"isLowPowerMode":false,"pressure":3,"state":"critical"},)"},
        {"unknown key", "", [](Json& j) { j["laterAddition"] = 1; }, true},
    };
    const PowerSession clean = seed("Clean", 3, fixtures::at("2026-12-14T06:00:00Z"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PowerSession session = seed("Damaged", 3);
        const std::string id = session.id.string();
        {
            SQLite::Database raw(storePath().string(), SQLite::OPEN_READWRITE);
            const std::string second =
                " WHERE rowid = (SELECT rowid FROM samples WHERE sessionID = '" + id + "' ORDER BY timestamp LIMIT 1 OFFSET 1)";
            if (!c.column.empty()) raw.exec("UPDATE samples SET " + c.column + second);
            if (c.edit) {
                Json snapshot = Json::parse(raw.execAndGet("SELECT snapshotData FROM samples" + second).getString());
                c.edit(snapshot);
                std::string edited = snapshot.dump();
                edited.insert(1, c.repeated);
                SQLite::Statement update(raw, "UPDATE samples SET snapshotData = ?" + second);
                update.bind(1, edited.data(), static_cast<int>(edited.size()));
                update.exec();
            }
        }
        const std::size_t expected = c.readable ? 3 : 2;
        const std::string warning = c.readable ? "" : "1 samples could not be read and were left out.";

        const auto shown = run({"session", "show", id, "--json"});
        EXPECT_EQ(shown.exitStatus, 0);
        EXPECT_EQ(Json::parse(shown.out)["summary"]["sampleCount"], expected);
        // As the export's envelope says too.
        EXPECT_EQ(Json::parse(shown.out)["summary"].value("unreadableSampleCount", 0), c.readable ? 0 : 1);
        EXPECT_EQ(shown.err, warning.empty() ? "" : "Warning: " + warning + "\n");

        const auto text = run({"session", "show", id});
        EXPECT_EQ(text.exitStatus, 0);
        EXPECT_THAT(text.out, HasSubstr(std::to_string(expected) + " samples"));
        EXPECT_THAT(text.out, Not(HasSubstr("nan")));

        const auto listed = run({"session", "list", "--json"});
        EXPECT_EQ(listed.exitStatus, 0);
        const Json sessions = Json::parse(listed.out)["sessions"];
        EXPECT_EQ(sessions.size(), 2u);
        if (sessions.size() == 2) {
            EXPECT_EQ(sessions[0]["summary"]["sampleCount"], expected);
            EXPECT_EQ(sessions[1]["summary"]["sampleCount"], 3);
        }
        EXPECT_EQ(listed.err, warning.empty() ? "" : "Warning: session " + id + ": " + warning + "\n");

        const fs::path file = home_ / "export.jsonl";
        const auto exported = run({"session", "export", id, "--output", file.string()});
        EXPECT_EQ(exported.exitStatus, 0);
        const auto lines = linesOf(fileText(file));
        EXPECT_EQ(lines.size(), expected + 1);
        EXPECT_EQ(Json::parse(lines.front())["summary"]["sampleCount"], expected);
        EXPECT_EQ(exported.err, warning.empty() ? "" : "Warning: " + warning + "\n");

        store().deleteSession(session);
    }
}

// `--output /dev/stdout` (here its other name, /dev/fd/1) streams the lines
// into the pipe; the confirmation goes to standard error, not among them.
TEST_F(SessionCommandLine, ExportsToStandardOutput) {
    const PowerSession session = seed("Morning", 3);
    const std::string id = session.id.string();
    const auto expected = linesOf(store().exportJSONL(session, currentDate()).text);
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::vector<std::string> args{"session", "export", id, "--output", "/dev/fd/1"};
        if (json) args.push_back("--json");
        const auto result = run(args);
        EXPECT_EQ(result.exitStatus, 0);
        const auto lines = linesOf(result.out);
        ASSERT_EQ(lines.size(), 4u) << result.out.substr(0, 200);
        EXPECT_EQ(Json::parse(lines.front())["recordType"], "session");
        EXPECT_EQ(std::vector(lines.begin() + 1, lines.end()), std::vector(expected.begin() + 1, expected.end()));
        if (json)
            EXPECT_EQ(Json::parse(result.err), (Json{{"event", "exported"}, {"id", id}, {"path", "/dev/fd/1"}}));
        else
            EXPECT_EQ(result.err, "Exported Morning to /dev/fd/1\n");
    }
}

TEST_F(SessionCommandLine, ExportRefusesUnsafeTargets) {
    const PowerSession session = seed("Morning", 2);
    const std::string id = session.id.string();
    const std::string storeBytes = fileText(storePath());

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases{
        {{"session", "export", id}, "Error: Missing --output <path>\n"},
        {{"session", "export", id, "--output"}, "Error: Missing --output <path>\n"},
        {{"session", "export", id, "--output", ""}, "Error: Missing --output <path>\n"},
        {{"session", "export", id, "--output", homePath().string()},
         "Error: Cannot export to " + homePath().string() + ": it is a directory.\n"},
        {{"session", "export", id, "--output", storePath().string()},
         "Error: Cannot export to " + storePath().string() + ": it is the session store itself.\n"},
        {{"session", "export", id, "--output", (home_ / "missing" / "x.jsonl").string()},
         "Error: Cannot write the export to \"" + (home_ / "missing" / "x.jsonl").string() +
             "\": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto result = run(c.args);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(fileText(storePath()), storeBytes);
    EXPECT_EQ(store().samples(session).size(), 2u);

}

// A session another process records is not deleted: the refusal names it
// and says how to stop it. Once its recorder is gone it goes, and its lock
// file with it.
TEST_F(SessionCommandLine, DeletesASessionOnlyWhenNobodyRecordsIt) {
    const PowerSession done = seed("Morning", 2);
    std::optional<PowerSessionStore> app = store();
    const PowerSession recording =
        app->startSession("Recording", PowerSessionSource::app, 2.0, fixtures::at("2026-12-14T10:00:00Z"));
    const auto refused = run({"session", "delete", recording.id.string()});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "Error: The session Recording (" + recording.id.string() +
                               ") is being recorded. Stop it before deleting it.\n"
                               "It is recorded by the Pylonix app: press Stop in its Session controls.\n");
    EXPECT_EQ(store().session(recording.id), recording);

    const auto text = run({"session", "delete", done.id.string()});
    EXPECT_EQ(text.exitStatus, 0);
    EXPECT_EQ(text.out, "Deleted Morning\n");
    EXPECT_EQ(text.err, "");

    app.reset();  // as when its process is killed
    const auto json = run({"session", "delete", recording.id.string(), "--json"});
    EXPECT_EQ(json.exitStatus, 0);
    EXPECT_EQ(Json::parse(json.out), (Json{{"event", "deleted"}, {"id", recording.id.string()}}));
    EXPECT_TRUE(store().sessions().empty());
    EXPECT_FALSE(fs::exists(RecordingLock::path(storePath(), recording.id)));
    EXPECT_EQ(run({"session", "show", done.id.string()}).err, "Error: Session not found: " + done.id.string() + "\n");
}

// A recording whose process died (kill -9) does not look live: each command
// that opens the store to write marks it interrupted at its last sample,
// keeps its samples and says so. A live recording is left alone.
TEST_F(SessionCommandLine, EveryCommandMarksARecordingWhoseProcessDied) {
    const PowerSession done = seed("Morning", 2);
    {
        auto app = store();
        PowerSession live =
            app.startSession("Live", PowerSessionSource::app, 2.0, fixtures::at("2026-12-14T10:00:00Z"));
        const auto listed = run({"session", "list"});
        EXPECT_EQ(listed.err, "");
        EXPECT_THAT(listed.out, HasSubstr(live.id.string() + "  active  Live  "));
        app.stopSession(live, fixtures::at("2026-12-14T10:00:01Z"));
    }
    const std::string exported = (home_ / "morning.jsonl").string();
    const std::vector<std::vector<std::string>> commands{
        {"session", "list"},
        {"session", "show", done.id.string()},
        {"session", "export", done.id.string(), "--output", exported},
        {"session", "delete", done.id.string()},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Date start = fixtures::at("2026-12-14T11:00:00Z");
        PowerSession left = store().startSession("Left", PowerSessionSource::cli, 2.0, start);
        for (int i = 0; i < 2; ++i) {
            SystemPowerState state = fixtures::realisticState();
            state.timestamp = addSeconds(start, 2.0 * i);
            store().appendSample(left, state, {}, std::nullopt);
        }
        const auto result = run(args);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.err, "Marked Left (" + left.id.string() +
                                  ") as interrupted: the recording process had stopped.\n");
        const auto marked = store().session(left.id);
        ASSERT_TRUE(marked);
        EXPECT_EQ(marked->status(), PowerSessionStatus::interrupted);
        EXPECT_EQ(marked->endedAt, addSeconds(start, 2.0));
        EXPECT_EQ(store().samples(*marked).size(), 2u);
        EXPECT_FALSE(fs::exists(RecordingLock::path(storePath(), left.id)));
        if (args[1] == "list") {
            EXPECT_THAT(result.out, HasSubstr(left.id.string() + "  interrupted  Left  "));
        }
    }
}

// In a data folder that cannot be written the store is only read: nothing
// is marked, and the listing warns that the session it shows as active is not
// being recorded. Run by a process without the capabilities that let root
// write anywhere.
TEST_F(SessionCommandLine, AReadOnlyListingSaysAnAbandonedRecordingIsNotRecorded) {
    const PowerSession left = store().startSession("Left", PowerSessionSource::cli, 2.0,
                                                   fixtures::at("2026-12-14T11:00:00Z"));
    const fs::path folder = storePath().parent_path();
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const auto listed = runInChild({"session", "list"}, {}, true);
    ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr(left.id.string() + "  active  Left  "));
    EXPECT_EQ(listed.err, "Warning: Left (" + left.id.string() +
                              ") is not being recorded: its recording process stopped, and the store cannot be "
                              "written here to mark it interrupted.\n");
    EXPECT_EQ(store().session(left.id)->status(), PowerSessionStatus::active);
}

// What a listing reads does not grow with the sessions' kept digests, nor
// with their kept summary records: a line and a printed summary come from
// what the store keeps for them (here every digest and every summary record
// is padded with 64 kB of white space, which whoever reads one reads
// through), and what it prints stays the same.
TEST_F(SessionCommandLine, AListingReadsNoKeptDigestNorSummaryRecord) {
    if (threadIoCount("rchar:") < 0) GTEST_SKIP() << "no per-thread I/O counts here";
    constexpr int sessions = 8;
    for (int i = 0; i < sessions; ++i)
        seed("Session " + std::to_string(i), 3, addSeconds(fixtures::at("2026-12-14T08:00:00Z"), 3600.0 * i));
    ASSERT_EQ(run({"session", "list"}).exitStatus, 0);  // the summaries are computed and kept
    std::vector<ChildRun> plain;
    for (const bool json : {false, true}) plain.push_back(runInChild({"session", "list"}, {.json = json}));
    {
        SQLite::Database raw(storePath().string(), SQLite::OPEN_READWRITE);
        raw.exec(padKeptDigestsSQL);
        raw.exec(padKeptSummariesSQL);
    }
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        const ChildRun& before = plain[json];
        const ChildRun padded = runInChild({"session", "list"}, {.json = json});
        ASSERT_EQ(padded.exitStatus, 0) << padded.err;
        EXPECT_EQ(padded.out, before.out);
        if (!json) {
            EXPECT_EQ(linesOf(padded.out).size(), std::size_t{sessions});
        }
        EXPECT_LT(padded.bytesRead - before.bytesRead, sessions * 4096)
            << before.bytesRead << " bytes, then " << padded.bytesRead;
    }
}

// A text listing reads a session's figures without the row that keeps its
// summary (which fills most of a page with the summary's own bytes): what it
// reads for each further session is about the size of its line, not of a
// page; and it makes the line without a string for each of its pieces.
TEST_F(SessionCommandLine, ATextListingReadsAndMakesLittleMoreForEachSession) {
    if (threadIoCount("rchar:") < 0) GTEST_SKIP() << "no per-thread I/O counts here";
    std::vector<ChildRun> runs;
    int seeded = 0;
    for (const int sessions : {48, 144}) {
        runs.push_back(listAfterSeeding(seeded, sessions, 2));
        ASSERT_EQ(runs.back().exitStatus, 0) << runs.back().err;
        ASSERT_EQ(linesOf(runs.back().out).size(), std::size_t(sessions));
    }
    const double perSession = double(runs[1].bytesRead - runs[0].bytesRead) / (144 - 48);
    EXPECT_LT(perSession, 800) << runs[0].bytesRead << " bytes for 48 sessions, " << runs[1].bytesRead << " for 144";
    const double allocations = double(runs[1].allocations - runs[0].allocations) / (144 - 48);
    EXPECT_LE(allocations, 2) << runs[0].allocations << " allocations for 48 sessions, " << runs[1].allocations
                              << " for 144";
}

// `list --json` writes its output as it makes it: the most it holds at once
// (its largest block) does not grow with the list, which here grows sixfold.
TEST_F(SessionCommandLine, AJSONListHoldsNoMoreOfItsOutputForMoreSessions) {
    std::vector<ChildRun> runs;
    int seeded = 0;
    for (const int sessions : {6, 36}) {
        runs.push_back(listAfterSeeding(seeded, sessions, 3, {.json = true}));
        ASSERT_EQ(runs.back().exitStatus, 0) << runs.back().err;
        EXPECT_EQ(Json::parse(runs.back().out)["sessions"].size(), std::size_t(sessions));
    }
    EXPECT_GT(runs[1].out.size(), 5 * runs[0].out.size());
    EXPECT_LE(runs[1].largestAllocation, runs[0].largestAllocation)
        << runs[1].out.size() << " bytes written";
}

// A list holding a number that JSON cannot represent is refused whole, and
// nothing of it is written first, though the session that holds it is the
// last listed; the text list still lists it.
TEST_F(SessionCommandLine, AJSONListWithANumberItCannotPrintIsRefusedWhole) {
    struct Case {
        const char* name;
        std::function<void(SQLite::Database&, const PowerSession&)> spoil;
    };
    const std::vector<Case> cases{
        {"a summary whose energy overflows",
         [](SQLite::Database& raw, const PowerSession& session) {
             SQLite::Statement read(raw, "SELECT rowid, snapshotData FROM samples WHERE sessionID = ?");
             read.bind(1, session.id.string());
             std::vector<std::pair<std::int64_t, std::string>> edited;
             while (read.executeStep()) {
                 Json snapshot = Json::parse(read.getColumn(1).getString());
                 snapshot["batteryDischargeWatts"] = 1.5e308;
                 snapshot["power"]["systemPower"] = 1.5e308;
                 edited.emplace_back(read.getColumn(0).getInt64(), snapshot.dump());
             }
             for (const auto& [row, text] : edited) {
                 SQLite::Statement update(raw, "UPDATE samples SET snapshotData = ? WHERE rowid = ?");
                 update.bind(1, text.data(), static_cast<int>(text.size()));
                 update.bind(2, row);
                 update.exec();
             }
         }},
        {"a session whose interval is not finite",
         [](SQLite::Database& raw, const PowerSession& session) {
             raw.exec("UPDATE sessions SET sampleInterval = 9e999 WHERE id = '" + session.id.string() + "'");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(storePath().parent_path());
        fs::create_directories(storePath().parent_path());
        std::vector<PowerSession> sessions;
        for (int i = 0; i < 3; ++i)
            sessions.push_back(seed("Session " + std::to_string(i), 3,
                                    addSeconds(fixtures::at("2026-12-14T08:00:00Z"), 3600.0 * i)));
        ASSERT_EQ(run({"session", "list"}).exitStatus, 0);
        {
            SQLite::Database raw(storePath().string(), SQLite::OPEN_READWRITE);
            c.spoil(raw, *store().session(sessions.front().id));
        }
        const auto listed = run({"session", "list", "--json"});
        EXPECT_EQ(listed.exitStatus, 1);
        EXPECT_EQ(listed.out, "{}\n");
        EXPECT_EQ(listed.err, "Error: The session holds a number that JSON cannot represent.\n");
        const auto text = run({"session", "list"});
        EXPECT_EQ(text.exitStatus, 0);
        EXPECT_EQ(linesOf(text.out).size(), 3u);
    }
}

// A kept summary row damaged by hand or by a faulty writer is not believed:
// whatever was done to any of its columns, `list`, `list --json` and `show`
// say what they said before, the JSON list parses and agrees with `show`,
// and the row is dropped and kept again rather than read the next time.
TEST_F(SessionCommandLine, ADamagedKeptSummaryIsComputedAgainNotBelieved) {
    struct Case {
        const char* name;
        const char* set;  // assignments to the damaged session's kept summary row
    };
    const std::vector<Case> cases{
        {"printed summary as text that is not JSON", "printedSummary = '{not json'"},
        {"printed summary as bytes that are not JSON", "printedSummary = CAST('{not json' AS BLOB)"},
        {"printed summary cut short", "printedSummary = substr(printedSummary, 1, length(printedSummary) - 1)"},
        {"printed summary empty", "printedSummary = x''"},
        {"printed summary not an object", "printedSummary = CAST('[1,2]' AS BLOB)"},
        {"printed summary with a stray byte", "printedSummary = printedSummary || x'00'"},
        {"sample count as text", "sampleCount = 'thirty'"},
        {"sample count with a fraction", "sampleCount = 999.5"},
        {"sample count as bytes", "sampleCount = x'1e'"},
        {"duration as text", "durationSeconds = 'long'"},
        {"duration missing", "durationSeconds = NULL"},
        {"average as bytes", "averageWatts = x'00'"},
        {"note as a number", "averageWattsNote = 5"},
        {"battery delta as text", "batteryPercentDelta = 'down'"},
        {"segment count with a fraction", "powerSegmentCount = 1.5"},
        {"unreadable count as text", "unreadableSampleCount = 'none'"},
        {"kept summary that does not decode", "summaryData = x'7b'"},
        // Well-formed, of the types this build writes, and wrong.
        {"printed summary an empty object", "printedSummary = CAST('{}' AS BLOB)"},
        {"printed summary another session's",
         "printedSummary = (SELECT other.printedSummary FROM sessionSummaries AS other"
         " WHERE other.sessionID <> sessionSummaries.sessionID ORDER BY other.sampleCount DESC LIMIT 1)"},
        {"printed summary with its count written again",
         "printedSummary = CAST(substr(CAST(printedSummary AS TEXT), 1, length(printedSummary) - 1) || "
         "',\"sampleCount\":1}' AS BLOB)"},
        {"printed summary with white space", "printedSummary = CAST(replace(CAST(printedSummary AS TEXT), ',\"', ', \"') AS BLOB)"},
        {"printed summary with a number below a double's range",
         "printedSummary = CAST(substr(CAST(printedSummary AS TEXT), 1, length(printedSummary) - 1) || "
         "',\"zz\":1e-400}' AS BLOB)"},
        {"printed summary a 20 MB object", "printedSummary = CAST('{\"note\":\"' || printf('%20000000s', '') || '\"}' AS BLOB)"},
        {"sample count negative", "sampleCount = -1"},
        {"sample count past any store", "sampleCount = 9223372036854775807"},
        {"sample count above the store's samples", "sampleCount = 1000000"},
        {"unreadable samples above the samples", "unreadableSampleCount = sampleCount + 1"},
        {"segment count negative", "powerSegmentCount = -2"},
        {"duration negative", "durationSeconds = -5.0"},
        {"duration past the session's span", "durationSeconds = 1e308"},
        {"duration infinite", "durationSeconds = 1e999"},
        {"average negative", "averageWatts = -3.0"},
        {"energy negative", "totalWattHours = -0.5"},
        // Within what the session can hold, and not what the printed summary says.
        {"sample count one below the printed one", "sampleCount = sampleCount - 1"},
        {"duration a second below the printed one", "durationSeconds = durationSeconds - 1.0"},
        {"printed summary with another duration",
         "printedSummary = CAST(replace(CAST(printedSummary AS TEXT), '\"durationSeconds\":', "
         "'\"durationSeconds\":1') AS BLOB)"},
        // Count and duration right, the rest not the session's.
        {"printed summary with another average and a member of its own",
         "printedSummary = CAST(json_set(CAST(printedSummary AS TEXT), '$.averageWatts', 999.5, '$.title', 'FORGED')"
         " AS BLOB)"},
        {"average a double's largest", "averageWatts = 1e308"},
        {"coded summary with another average",
         "summaryData = CAST(json_set(CAST(summaryData AS TEXT), '$.averageWatts', 999.5) AS BLOB)"},
        {"row another session's", "(sampleCount, durationSeconds, averageWatts, averageWattsNote, totalWattHours,"
                                  " totalWattHoursNote, batteryPercentDelta, powerSegmentCount, unreadableSampleCount,"
                                  " printedSummary, summaryData) = (SELECT sampleCount, durationSeconds, averageWatts,"
                                  " averageWattsNote, totalWattHours, totalWattHoursNote, batteryPercentDelta,"
                                  " powerSegmentCount, unreadableSampleCount, printedSummary, summaryData FROM"
                                  " sessionSummaries AS other WHERE other.sessionID <> sessionSummaries.sessionID"
                                  " ORDER BY other.sampleCount DESC LIMIT 1)"},
        {"row another session's, its checksums too",
         "(sampleCount, durationSeconds, averageWatts, averageWattsNote, totalWattHours, totalWattHoursNote,"
         " batteryPercentDelta, powerSegmentCount, unreadableSampleCount, printedChecksum, dataChecksum, checksum,"
         " printedSummary, summaryData) = (SELECT sampleCount, durationSeconds, averageWatts, averageWattsNote,"
         " totalWattHours, totalWattHoursNote, batteryPercentDelta, powerSegmentCount, unreadableSampleCount,"
         " printedChecksum, dataChecksum, checksum, printedSummary, summaryData FROM sessionSummaries AS other"
         " WHERE other.sessionID <> sessionSummaries.sessionID ORDER BY other.sampleCount DESC LIMIT 1)"},
        {"checksum missing", "checksum = NULL"},
    };
    std::vector<PowerSession> sessions;
    for (int i = 0; i < 3; ++i)
        sessions.push_back(
            seed("Session " + std::to_string(i), 3 + 2 * i, addSeconds(fixtures::at("2026-12-14T08:00:00Z"), 3600.0 * i)));
    const PowerSession& damaged = sessions[1];
    ASSERT_EQ(runInChild({"session", "list"}).exitStatus, 0);  // computed and kept
    const ChildRun text = runInChild({"session", "list"});
    const ChildRun json = runInChild({"session", "list"}, {.json = true});
    ASSERT_EQ(text.exitStatus, 0);
    ASSERT_EQ(json.exitStatus, 0);
    ASSERT_EQ(text.err, "");
    std::vector<Json> shown;
    for (const auto& session : sessions) {
        const ChildRun show = runInChild({"session", "show", session.id.string()}, {.json = true});
        ASSERT_EQ(show.exitStatus, 0);
        shown.push_back(Json::parse(show.out)["summary"]);
    }
    const auto keptRows = [&] {
        SQLite::Database raw(storePath().string(), SQLite::OPEN_READONLY);
        SQLite::Statement count(raw, "SELECT COUNT(*) FROM sessionSummaries WHERE sessionID = ? AND printedSummary IS NOT NULL");
        count.bind(1, damaged.id.string());
        count.executeStep();
        return count.getColumn(0).getInt();
    };
    ASSERT_EQ(keptRows(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SQLite::Database(storePath().string(), SQLite::OPEN_READWRITE)
            .exec(std::string("UPDATE sessionSummaries SET ") + c.set + " WHERE sessionID = '" + damaged.id.string() + "'");
        {
            // Shown first, before any listing keeps it again.
            const ChildRun show = runInChild({"session", "show", damaged.id.string()}, {.json = true});
            EXPECT_EQ(Json::parse(show.out)["summary"], shown[1]);
        }
        {
            // A store that cannot be written computes it the same way, every time.
            const fs::path folder = storePath().parent_path();
            ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
            for (const bool asJSON : {false, true}) {
                const ChildRun readOnly = runInChild({"session", "list"}, {.json = asJSON}, true);
                EXPECT_EQ(readOnly.exitStatus, 0) << readOnly.err;
                EXPECT_EQ(readOnly.out, asJSON ? json.out : text.out);
            }
            ::chmod(folder.c_str(), 0755);
        }
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "damaged" : "after");
            const ChildRun listed = runInChild({"session", "list"});
            EXPECT_EQ(listed.exitStatus, 0);
            EXPECT_EQ(listed.out, text.out);
            EXPECT_EQ(listed.err, "");
            const ChildRun listedJSON = runInChild({"session", "list"}, {.json = true});
            EXPECT_EQ(listedJSON.exitStatus, 0);
            EXPECT_EQ(listedJSON.out, json.out);
            const Json parsed = Json::parse(listedJSON.out, nullptr, false);
            EXPECT_FALSE(parsed.is_discarded());
            if (!parsed.is_discarded() && parsed["sessions"].size() == sessions.size()) {
                for (std::size_t i = 0; i < sessions.size(); ++i)
                    EXPECT_EQ(parsed["sessions"][sessions.size() - 1 - i]["summary"], shown[i]) << i;
            }
            const ChildRun show = runInChild({"session", "show", damaged.id.string()}, {.json = true});
            EXPECT_EQ(Json::parse(show.out)["summary"], shown[1]);
        }
        // Kept again by then, from what the store computes.
        EXPECT_EQ(keptRows(), 1);
    }
}

// A store an earlier build kept lists exactly as that build listed it: read
// only (in a folder that cannot be written), then brought up to date, then
// from what it has kept since.
TEST_F(SessionCommandLine, AStoreAnEarlierBuildKeptListsAsItDid) {
    fs::copy_file(earlierStore, storePath());
    const std::string text = fileText(earlierStoreList), json = fileText(earlierStoreListJSON);
    const fs::path folder = storePath().parent_path();
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    for (const bool asJSON : {false, true}) {
        const auto listed = runInChild({"session", "list"}, {.json = asJSON}, true);
        EXPECT_EQ(listed.exitStatus, 0) << listed.err;
        EXPECT_EQ(listed.out, asJSON ? json : text);
    }
    ::chmod(folder.c_str(), 0755);
    for (int pass = 0; pass < 2; ++pass)
        for (const bool asJSON : {false, true}) {
            SCOPED_TRACE(std::to_string(pass) + (asJSON ? " --json" : " text"));
            const auto listed = run(asJSON ? std::vector<std::string>{"session", "list", "--json"}
                                           : std::vector<std::string>{"session", "list"});
            EXPECT_EQ(listed.exitStatus, 0) << listed.err;
            EXPECT_EQ(listed.out, asJSON ? json : text);
        }
    SQLite::Database raw(storePath().string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(raw.execAndGet("SELECT COUNT(*) FROM sessionSummaries").getInt(), 5);
}

// A stop that cannot be stored (a sync that fails, a full disk) ends the
// recording with the error and says what became of the session: marked
// interrupted when the store takes that instead, else active until the next
// command marks it.
TEST_F(SessionCommandLine, AFailedStopSaysWhatBecomesOfTheSession) {
    struct Case {
        const char* failingUpdate;  // the condition under which ending the session fails
        PowerSessionStatus after;
        bool staysActive;
    };
    for (const auto& c : {Case{"NEW.statusRaw = 'completed'", PowerSessionStatus::interrupted, false},
                          Case{"1", PowerSessionStatus::active, true}}) {
        SCOPED_TRACE(c.failingUpdate);
        fs::remove_all(storePath().parent_path());
        fs::create_directories(storePath().parent_path());
        store();
        SQLite::Database(storePath().string(), SQLite::OPEN_READWRITE)
            .exec(std::string("CREATE TRIGGER failing BEFORE UPDATE OF statusRaw ON sessions WHEN ") +
                  c.failingUpdate + " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
        PylonixRunOptions options;
        options.interruptAfter = "Press Ctrl-C to stop.";
        const auto result = run({"session", "record", "Stopped", "--interval", "0.5"}, options);
        EXPECT_EQ(result.exitStatus, 1);
        const auto sessions = store().sessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions.front().status(), c.after);
        EXPECT_EQ(result.err, "Error: Cannot stop the session " + sessions.front().id.string() +
                                  " in the session store \"" + storePath().string() + "\": disk I/O error\n" +
                                  (c.staysActive ? "The session " + sessions.front().id.string() +
                                                       " stays active until the next `pylonix session` command "
                                                       "marks it interrupted.\n"
                                                 : std::string()));
        EXPECT_THAT(result.out, Not(HasSubstr("Completed")));
        // Nobody records it any more: the next command finds it abandoned.
        EXPECT_FALSE(fs::exists(RecordingLock::path(storePath(), sessions.front().id)));
    }
    // The next command does.
    SQLite::Database(storePath().string(), SQLite::OPEN_READWRITE).exec("DROP TRIGGER failing");
    EXPECT_EQ(run({"session", "list"}).exitStatus, 0);
    EXPECT_EQ(store().sessions().front().status(), PowerSessionStatus::interrupted);
}

// A disk that refuses every sync from the stop on (an I/O error): neither
// the stop nor the interrupted mark can be committed, yet the log holds the
// mark, which whoever opens the store next reads. What the recording says
// of the session is what the store then shows, and its lock file goes.
TEST_F(SessionCommandLine, AFailedFinalCommitSaysWhatTheStoreShows) {
    const fs::path failing = home_ / "syncs-fail";
    const fs::path out = home_ / "record.out", err = home_ / "record.err";
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = startInChild({"session", "record", "Failing", "--interval", "0.5"}, {.json = true}, o, err,
                                     false, [&] { StoreFaults::failSyncsWhile([failing] { return fs::exists(failing); }); });
    ::close(o);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (countOf(fileText(out), "\"event\": \"sample\"") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ofstream{failing};
    ::kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);

    const auto sessions = store().sessions();
    ASSERT_EQ(sessions.size(), 1u);
    const PowerSession& session = sessions.front();
    EXPECT_EQ(session.status(), PowerSessionStatus::interrupted);
    EXPECT_EQ(fileText(err), "Error: Cannot stop the session " + session.id.string() + " in the session store \"" +
                                 storePath().string() + "\": disk I/O error\nThe store shows the session " +
                                 session.id.string() + " as interrupted.\n");
    EXPECT_FALSE(fs::exists(RecordingLock::path(storePath(), session.id)));
}

// A listing that reads a session as active while its recording stops says
// nothing of it: the recorder lets go of its lock only once the end is
// stored. One whose recorder went away meanwhile is marked interrupted
// then, as at the start of any command. The listing is held in the middle
// (its output, a pipe nobody reads yet, is full) while the recorder stops
// or goes.
TEST_F(SessionCommandLine, AListingBesideARecordingThatEndsDoesNotWarn) {
    for (int i = 0; i < 40; ++i)
        seed("Session " + std::to_string(i), 3, addSeconds(fixtures::at("2026-12-15T08:00:00Z"), 3600.0 * i));
    const auto full = run({"session", "list", "--json"});
    ASSERT_EQ(full.exitStatus, 0) << full.err;
    // More than the listing's chunk and the pipe before the oldest session.
    ASSERT_GT(full.out.size(), 80u * 1024);
    struct Case {
        const char* what;
        bool stops;  // else its process goes without a word
    };
    for (const auto& c : {Case{"stopped", true}, Case{"recorder gone", false}}) {
        SCOPED_TRACE(c.what);
        std::optional<PowerSessionStore> recorder = store();
        PowerSession live =
            recorder->startSession("Live", PowerSessionSource::cli, 2.0, fixtures::at("2026-12-14T08:00:00Z"));
        recorder->appendSample(live, fixtures::realisticState(), {}, std::nullopt);

        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        const int capacity = ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
        ASSERT_GT(capacity, 0);
        const fs::path err = home_ / "list.err";
        // The program itself: this process holds the recorder's store open.
        const pid_t child = startInChild({"session", "list"}, {.json = true}, pipe[1], err, true);
        ::close(pipe[1]);
        int queued = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((::ioctl(pipe[0], FIONREAD, &queued) != 0 || queued < capacity) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(queued, capacity);
        if (c.stops)
            recorder->stopSession(live, fixtures::at("2026-12-14T08:00:10Z"));
        else
            recorder.reset();
        std::string listed;
        char buffer[65536];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) listed.append(buffer, std::size_t(n));
        ::close(pipe[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(Json::accept(listed));
        EXPECT_EQ(fileText(err), c.stops ? std::string()
                                         : "Marked Live (" + live.id.string() +
                                               ") as interrupted: the recording process had stopped.\n");
        EXPECT_EQ(store().session(live.id)->status(),
                  c.stops ? PowerSessionStatus::completed : PowerSessionStatus::interrupted);
        store().deleteSession(*store().session(live.id));
    }
}

TEST_F(SessionCommandLine, RefusesBadWordsAndIds) {
    const std::string unknownId = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    const std::vector<TextCase> cases{
        {{"session", "bogus\x1b[2J"}, SessionCommand::usageText() + "\n",
         "Error: Unknown session command: bogus [2J\n", 2},
        {{"session", "show"}, "", "Error: Missing session id\n", 1},
        {{"session", "show", "not-a-uuid"}, "", "Error: Missing session id\n", 1},
        {{"session", "show", unknownId}, "", "Error: Session not found: E621E1F8-C36C-495A-93FC-0C247A3E6E5F\n", 1},
        {{"session", "delete"}, "", "Error: Missing session id\n", 1},
        {{"session", "delete", unknownId}, "", "Error: Session not found: E621E1F8-C36C-495A-93FC-0C247A3E6E5F\n", 1},
        {{"session", "export", "--output", "x.jsonl"}, "", "Error: Missing session id\n", 1},
        {{"session", "export", unknownId, "--output", "x.jsonl"}, "",
         "Error: Session not found: E621E1F8-C36C-495A-93FC-0C247A3E6E5F\n", 1},
    };
    expectRuns(cases);
    EXPECT_EQ(SessionCommand::usageText().size(), 288u);
    EXPECT_FALSE(fs::exists(homePath() / "x.jsonl"));
}

// Help for the session command is its own usage, whichever way it is asked for, and asking
// for it neither records nor creates the store.
TEST_F(SessionCommandLine, HelpPrintsTheSessionUsage) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"session", "--help"}, {"session", "-h"}, {"session", "help"}, {"--help", "session"},
             {"session", "record", "--help"}, {"session", "help", "--json"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto result = run(args);
        EXPECT_EQ(result.out, SessionCommand::usageText() + "\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitStatus, 0);
    }
    EXPECT_FALSE(fs::exists(storePath()));
}

// `session help <topic>` answers as `help <topic>` does: a sub-command's topic is the session usage,
// and a word that names none is refused with the session usage and the status of a misuse, however
// the help is asked for; either way the store is left alone.
TEST_F(SessionCommandLine, SessionHelpRefusesATopicItDoesNotKnow) {
    const std::string usage = SessionCommand::usageText() + "\n";
    const std::vector<TextCase> cases{
        {{"session", "help", "record"}, usage, "", 0},
        {{"session", "help", "delete", "--json"}, usage, "", 0},
        {{"session", "help", "help"}, usage, "", 0},
        {{"session", "help", "foo"}, usage, "Error: Unknown help topic: foo\n", 2},
        {{"session", "help", "Record"}, usage, "Error: Unknown help topic: Record\n", 2},
        {{"--json", "session", "help", "--interval", "5", "foo", "list"}, usage, "Error: Unknown help topic: foo\n",
         2},
        // As `help foo --help` does.
        {{"session", "help", "foo", "--help"}, usage, "Error: Unknown help topic: foo\n", 2},
        {{"session", "help", "\x1b[31mfoo"}, usage, "Error: Unknown help topic:  [31mfoo\n", 2},
    };
    expectRuns(cases);
    // The main help says the same of the same word.
    const auto main = run({"help", "foo", "--help"});
    EXPECT_EQ(main.err, "Error: Unknown help topic: foo\n");
    EXPECT_EQ(main.exitStatus, 2);
    EXPECT_FALSE(fs::exists(storePath()));
}

// A store that cannot be written is reported by its real cause: a data folder that is a file, or
// a store file that is read-only in a folder that can be written. Reading still works in the
// latter.
TEST_F(SessionCommandLine, AStoreThatCannotBeWrittenIsReportedByItsCause) {
    const fs::path folder = storePath().parent_path();
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"session", "record", "X"}, {"session", "list"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "Error: Cannot open the session store \"" + storePath().string() + "\": \"" +
                                  folder.string() + "\" is not a folder.\n");
    }

    fs::remove(folder);
    fs::create_directories(folder);
    seed("Kept", 2);
    // Root writes through permission bits: for root the file is made immutable instead.
    const std::string chattr = "chattr %si '" + storePath().string() + "' 2>/dev/null";
    if (::geteuid() != 0) fs::permissions(storePath(), fs::perms::owner_read);
    else if (std::system(format(chattr.c_str(), "+").c_str()) != 0) GTEST_SKIP() << "chattr +i is not available here";
    const auto recorded = run({"session", "record", "X"});
    const auto listed = run({"session", "list"});
    if (::geteuid() == 0) std::system(format(chattr.c_str(), "-").c_str());
    EXPECT_EQ(recorded.exitStatus, 1);
    EXPECT_EQ(recorded.err,
              "Error: Cannot open the session store \"" + storePath().string() + "\": the file is read-only.\n");
    EXPECT_EQ(listed.exitStatus, 0);
    EXPECT_THAT(listed.out, HasSubstr("Kept"));
}

// A data home (XDG_DATA_HOME) that is a file is named as what is wrong, not a folder under it.
TEST_F(SessionCommandLine, ADataHomeThatIsAFileIsNamed) {
    const fs::path dataHome = home_ / "data-file";
    std::ofstream(dataHome) << "not a folder";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"session", "record", "X"}, {"session", "list"}}) {
        SCOPED_TRACE(args[1]);
        PylonixRunOptions options;
        options.environment = {"HOME=" + homePath().string(), "XDG_DATA_HOME=" + dataHome.string()};
        const auto result = runPylonix(args, options);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "Error: Cannot open the session store \"" +
                                  (dataHome / "Pylonix" / "PylonixSessions.store").string() + "\": \"" +
                                  dataHome.string() + "\" is not a folder.\n");
    }
}

TEST_F(SessionCommandLine, AStoreThatCannotBeOpenedIsTheOnlyError) {
    fs::remove_all(storePath().parent_path());
    std::ofstream(storePath().parent_path()) << "not a folder";
    const auto result = run({"session", "bogus"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, StartsWith("Error: "));
    EXPECT_EQ(result.err.find("Unknown session command"), std::string::npos);
}

}  // namespace
}  // namespace pylonix::testing
