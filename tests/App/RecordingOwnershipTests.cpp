// One recording at a time across processes: `pylonix session record` runs
// started together, a recorder killed outright, a disk that fills up, a store
// held busy, and the app's recorder beside a live command-line recording.
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "App/PylonixProcess.h"
#include "Recording/PowerSessionRecorder.h"
#include "Recording/SessionRecordingCoordinator.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "Sessions/Store/RecordingLock.h"
#include "Sessions/Store/SessionDatabase.h"
#include "Utilities/Date.h"
#include "Utilities/Executor.h"
#include "support/DateArithmetic.h"
#include "support/StoreAlone.h"
#include "support/TemporaryDirectory.h"

namespace pylonix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls `done` until it holds or 20 s pass.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Processes held until release(): each waits for the end of one pipe
// before it executes, so all of them start at the same moment.
class Barrier {
public:
    Barrier() {
        if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    }
    ~Barrier() {
        release();
        ::close(fds_[0]);
    }
    int waitEnd() const { return fds_[0]; }
    int releaseEnd() const { return fds_[1]; }
    void release() {
        if (fds_[1] >= 0) ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2];
};

// A program run in the background, its output going to files.
class Background {
public:
    Background(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
               const fs::path& outputs, const Barrier* barrier = nullptr)
        : out_(outputs.string() + ".out"), err_(outputs.string() + ".err") {
        std::vector<std::string> argv{program.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> envv = env;
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        for (auto& e : envv) envp.push_back(e.data());
        argp.push_back(nullptr);
        envp.push_back(nullptr);
        const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int wait = barrier ? barrier->waitEnd() : -1;
        const int release = barrier ? barrier->releaseEnd() : -1;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (wait >= 0) {
                ::close(release);  // else this copy would hold the barrier shut
                char byte;
                while (::read(wait, &byte, 1) > 0) {
                }
            }
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
    }
    ~Background() {
        if (!status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Background(Background&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)),
          status_(std::exchange(other.status_, 0)),
          out_(std::move(other.out_)),
          err_(std::move(other.err_)) {}

    std::string out() const { return fileText(out_); }
    std::string err() const { return fileText(err_); }
    void signal(int number) const { ::kill(pid_, number); }
    // Whether it has ended (reaped here).
    bool ended() {
        if (status_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
    }
    // The exit status, -1 when a signal ended it; waits at most 20 s.
    int exitStatus() {
        if (!eventually([&] { return ended(); })) return -2;
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    fs::path out_, err_;
};

class RecordingOwnership : public ::testing::Test {
protected:
    fs::path dataPath() const { return dir_ / "data"; }
    fs::path storePath() const { return dataPath() / "Pylonix" / "PylonixSessions.store"; }
    PowerSessionStore store() const { return PowerSessionStore("0.14.0", storePath(), false); }

    std::vector<std::string> environment() const {
        return environmentWithChanges({{"HOME", (dir_ / "home").string()},
                                       {"XDG_DATA_HOME", dataPath().string()},
                                       {"TZ", "UTC"},
                                       {"LC_ALL", "C"},
                                       {"NO_COLOR", std::nullopt}});
    }
    Background record(const std::vector<std::string>& args, const std::string& name,
                      const Barrier* barrier = nullptr) const {
        std::vector<std::string> all{"session", "record"};
        all.insert(all.end(), args.begin(), args.end());
        return Background(PYLONIX_BINARY, all, environment(), dir_ / name, barrier);
    }
    PylonixRun run(const std::vector<std::string>& args, PylonixRunOptions options = {}) const {
        options.environment = environment();
        return runPylonix(args, options);
    }

    static std::string refusal(const PowerSession& recorded) {
        return "A session is already active: " + recorded.title + " (" + recorded.id.string() + ").";
    }
    static constexpr const char* byTerminal =
        "It is recorded by `pylonix session record`: press Ctrl-C in the terminal that records it.";

    TemporaryDirectory dir_{"pylonix-ownership"};

    void SetUp() override {
        fs::create_directories(dir_ / "home");
        fs::create_directories(storePath().parent_path());
        store();  // the file exists before the processes race for it
    }
};

// Started at the same moment, exactly one records; every other one refuses
// with the recorder's session and how to stop it, and writes nothing.
TEST_F(RecordingOwnership, ProcessesStartedTogetherGetExactlyOneRecorder) {
    std::size_t recorded = 0;
    for (const int count : {2, 8}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(::testing::Message() << count << " processes, round " << round);
            Barrier barrier;
            std::vector<Background> processes;
            for (int i = 0; i < count; ++i)
                processes.push_back(record({"P" + std::to_string(i), "--interval", "0.2"},
                                           "p" + std::to_string(i), &barrier));
            barrier.release();
            const auto running = [&] {
                std::vector<Background*> left;
                for (auto& p : processes)
                    if (!p.ended()) left.push_back(&p);
                return left;
            };
            ASSERT_TRUE(eventually([&] {
                const auto left = running();
                return left.size() == 1 && left.front()->out().find("Press Ctrl-C to stop.") != std::string::npos;
            })) << running().size() << " still running";
            Background& recorder = *running().front();
            recorder.signal(SIGINT);
            ASSERT_EQ(recorder.exitStatus(), 0) << recorder.err();
            ++recorded;

            auto s = store();
            const auto sessions = s.sessions();
            ASSERT_EQ(sessions.size(), recorded);
            const PowerSession& session = sessions.front();
            EXPECT_EQ(session.status(), PowerSessionStatus::completed);
            EXPECT_THAT(recorder.out(), StartsWith("Recording session \"" + session.title + "\". Press Ctrl-C"));
            for (auto& p : processes) {
                if (&p == &recorder) continue;
                EXPECT_EQ(p.exitStatus(), 1);
                EXPECT_EQ(p.out(), "");
                EXPECT_EQ(p.err(), "Error: " + refusal(session) + " Stop it before starting a CLI recording.\n" +
                                       byTerminal + "\n");
            }
        }
    }
}

// kill -9 leaves the session active with nobody recording it: the next
// recording marks it interrupted at its last sample, keeping every sample.
TEST_F(RecordingOwnership, ARecordingWhoseProcessDiedIsRecoveredAsInterrupted) {
    auto crashed = record({"Crashed", "--interval", "0.1"}, "crashed");
    std::optional<PowerSession> active;
    ASSERT_TRUE(eventually([&] {
        auto s = store();
        active = s.activeSession();
        return active && s.samples(*active).size() >= 3;
    }));
    crashed.signal(SIGKILL);
    EXPECT_EQ(crashed.exitStatus(), -1);
    const auto kept = store().samples(*active);

    PylonixRunOptions options;
    options.interruptAfter = "Press Ctrl-C to stop.";
    const auto next = run({"session", "record", "Next"}, options);
    EXPECT_EQ(next.exitStatus, 0);
    EXPECT_EQ(next.err, "Marked Crashed (" + active->id.string() +
                            ") as interrupted: the recording process had stopped.\n");

    auto s = store();
    const auto recovered = s.session(active->id);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->status(), PowerSessionStatus::interrupted);
    EXPECT_EQ(recovered->endedAt, kept.back().timestamp);
    EXPECT_EQ(s.samples(*recovered), kept);
    EXPECT_EQ(s.sessions().front().title, "Next");
    EXPECT_EQ(s.sessions().front().status(), PowerSessionStatus::completed);
}

// Another writer holding the store past the busy wait costs samples, not
// the recording; they are not lost without a word. Held for 8 s at 0.5 s,
// the first sample taken in the hold is left out after the 5 s wait and the
// next one waits some 2 s for the hold's end, stored late: a user finds the
// stretch from the last sample before the hole to the one after that late
// sample, with one sample in it. Once a sample is stored on time again,
// standard error says that stretch: how long, from when to when, and how
// many samples were due in it and stored.
TEST_F(RecordingOwnership, ABusyStoreDoesNotEndTheRecording) {
    auto recording = record({"Busy", "--json", "--interval", "0.5"}, "busy");
    ASSERT_TRUE(eventually([&] { return countOf(recording.out(), "\"sample\"") >= 1; }));
    {
        SQLite::Database writer(storePath().string(), SQLite::OPEN_READWRITE);
        // The recording may be in the middle of an append: wait for it as the
        // program's own connections do, instead of failing at once.
        writer.setBusyTimeout(SessionDatabase::busyTimeoutMilliseconds);
        SQLite::Transaction held(writer, SQLite::TransactionBehavior::IMMEDIATE);
        std::this_thread::sleep_for(std::chrono::milliseconds(SessionDatabase::busyTimeoutMilliseconds + 3000));
    }
    const std::size_t before = countOf(recording.out(), "\"sample\"");
    ASSERT_TRUE(eventually([&] { return countOf(recording.out(), "\"sample\"") >= before + 2 || recording.ended(); }));
    recording.signal(SIGINT);
    EXPECT_EQ(recording.exitStatus(), 0) << recording.err();
    const auto sessions = store().sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.front().status(), PowerSessionStatus::completed);
    // The hole: the first step between stored samples longer than the wait.
    const auto samples = store().samples(sessions.front());
    std::size_t after = 1;
    while (after < samples.size() &&
           secondsBetween(samples[after - 1].timestamp, samples[after].timestamp) <
               SessionDatabase::busyTimeoutMilliseconds / 1000.0)
        ++after;
    ASSERT_LT(after + 1, samples.size());
    const Date from = samples[after - 1].timestamp;
    const Date to = samples[after + 1].timestamp;
    const double stretch = secondsBetween(from, to);
    EXPECT_GE(stretch, 8.0);
    // The recording runs in UTC: its clock times are those of the ISO 8601 form.
    const auto clock = [](Date date) { return iso8601(date).substr(11, 8); };
    EXPECT_EQ(recording.err(), "No sample could be stored on time for " + std::to_string(std::llround(stretch)) +
                                   " s (" + clock(from) + "\u2013" + clock(to) + "; 1 of " +
                                   std::to_string(std::llround(stretch / 0.5) - 1) +
                                   " samples due stored): the session store \"" + storePath().string() +
                                   "\" stayed busy past the wait (another program was writing to it).\n");
}

// A disk that fills up ends the recording: the session is marked interrupted
// as soon as there is room again, with every sample the recording
// acknowledged, ending at the last of them. (A recording stopped before that leaves the mark to the next
// one, as after a crash.)
TEST_F(RecordingOwnership, ARecordingThatFillsTheDiskEndsInterruptedOnceThereIsRoom) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private tmpfs needs root";
    const fs::path mountPoint = dir_ / "small";
    fs::create_directories(mountPoint);
    const std::string binary = PYLONIX_BINARY;
    // The store lives on a 640 KB tmpfs, filled by a file once the first
    // sample is stored; the file goes once the recording has said the disk
    // is full.
    const std::string script =
        "mount -t tmpfs -o size=640k tmpfs \"$1\" || exit 90\n"
        "XDG_DATA_HOME=\"$1\" timeout -s KILL 15 \"$2\" session record Full --json --interval 0.5 "
        "  > \"$3/full.out\" 2> \"$3/full.err\" &\n"
        "for i in $(seq 300); do grep -q '\"sample\"' \"$3/full.out\" && break; sleep 0.02; done\n"
        "cat /dev/zero > \"$1/filler\" 2> /dev/null\n"
        "for i in $(seq 300); do grep -q 'disk is full: ' \"$3/full.err\" && break; sleep 0.02; done\n"
        "rm \"$1/filler\"\n"
        "wait $!; echo $? > \"$3/full.status\"\n"
        "cp -a \"$1/Pylonix\" \"$3/copy\"\n";
    Background namespaced("/usr/bin/unshare",
                          {"-m", "--propagation", "private", "sh", "-c", script, "sh", mountPoint.string(), binary,
                           dir_.path().string()},
                          environment(), dir_ / "script");
    const int status = namespaced.exitStatus();
    if (status == 90 || status == 1) GTEST_SKIP() << "no private tmpfs here: " << namespaced.err();
    ASSERT_EQ(status, 0) << namespaced.err();

    EXPECT_EQ(fileText(dir_ / "full.status"), "1\n");
    const std::size_t acknowledged = countOf(fileText(dir_ / "full.out"), "\"event\": \"sample\"");
    EXPECT_GT(acknowledged, 0u);

    PowerSessionStore copy("0.14.0", dir_ / "copy" / "PylonixSessions.store", false);
    const auto sessions = copy.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(fileText(dir_ / "full.err"),
              "Error: Cannot record the session " + sessions.front().id.string() + " in the session store \"" +
                  (mountPoint / "Pylonix" / "PylonixSessions.store").string() +
                  "\": database or disk is full\n"
                  "The disk is full: the session is marked interrupted once there is room (Ctrl-C leaves that to the "
                  "next recording).\n");
    EXPECT_EQ(sessions.front().title, "Full");
    EXPECT_EQ(sessions.front().status(), PowerSessionStatus::interrupted);
    const auto stored = copy.samples(sessions.front());
    ASSERT_EQ(stored.size(), acknowledged);
    // It ended where its recording did, not when the room came back.
    EXPECT_EQ(sessions.front().endedAt, stored.back().timestamp);
}

// A store on a disk that is full, opened by a command (its shared index made
// anew, a new store, or the log of a store whose log is gone): the error says
// the disk is full, not "disk I/O error".
TEST_F(RecordingOwnership, OpeningAStoreOnAFullDiskSaysTheDiskIsFull) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private tmpfs needs root";
    const fs::path mountPoint = dir_ / "small";
    fs::create_directories(mountPoint);
    // A store made and closed (its log and index gone with its last
    // connection), then the disk filled; and a disk filled before any store
    // was made.
    const std::string script =
        "mount -t tmpfs -o size=1m tmpfs \"$1\" || exit 90\n"
        "XDG_DATA_HOME=\"$1/kept\" \"$2\" session list > /dev/null || exit 91\n"
        "[ -e \"$1/kept/Pylonix/PylonixSessions.store-shm\" ] && exit 92\n"
        "mkdir -p \"$1/new\"\n"
        "cat /dev/zero > \"$1/filler\" 2> /dev/null\n"
        "for data in kept new; do for command in list record; do\n"
        "  XDG_DATA_HOME=\"$1/$data\" \"$2\" session $command > /dev/null 2> \"$3/$data-$command.err\"\n"
        "done; done\n"
        "exit 0\n";
    Background namespaced("/usr/bin/unshare",
                          {"-m", "--propagation", "private", "sh", "-c", script, "sh", mountPoint.string(),
                           std::string(PYLONIX_BINARY), dir_.path().string()},
                          environment(), dir_ / "script");
    const int status = namespaced.exitStatus();
    if (status == 90 || status == 1) GTEST_SKIP() << "no private tmpfs here: " << namespaced.err();
    ASSERT_EQ(status, 0) << namespaced.err();
    for (const char* data : {"kept", "new"})
        for (const char* command : {"list", "record"}) {
            SCOPED_TRACE(std::string(data) + " " + command);
            EXPECT_EQ(fileText(dir_ / (std::string(data) + "-" + command + ".err")),
                      "Error: Cannot open the session store \"" +
                          (mountPoint / data / "Pylonix" / "PylonixSessions.store").string() +
                          "\": the disk is full.\n");
        }
}

// The store's folder removed under a recording, and a new recording starting
// a new store there meanwhile: the first recording ends with an error saying
// its samples since then could not be kept, instead of completing into a file
// nobody can open; the new one records as usual.
TEST_F(RecordingOwnership, ARecordingWhoseStoreIsRemovedEndsWithAnError) {
    auto first = record({"First", "--json", "--interval", "0.5"}, "first");
    ASSERT_TRUE(eventually([&] { return countOf(first.out(), "\"sample\"") >= 2; }));
    fs::remove_all(storePath().parent_path());
    auto second = record({"Second", "--json", "--interval", "0.5"}, "second");
    ASSERT_TRUE(eventually([&] { return countOf(second.out(), "\"sample\"") >= 1 || second.ended(); }))
        << second.err();
    const std::size_t before = countOf(first.out(), "\"sample\"");
    EXPECT_TRUE(eventually([&] { return first.ended() || countOf(first.out(), "\"sample\"") >= before + 5; }));
    first.signal(SIGINT);
    EXPECT_EQ(first.exitStatus(), 1);
    // Every sample it printed, and the one whose append found the store gone.
    EXPECT_EQ(first.err(), "Error: The session store \"" + storePath().string() +
                               "\" was removed during the recording; the " +
                               std::to_string(countOf(first.out(), "\"sample\"") + 1) +
                               " samples recorded so far could not be kept.\n");
    EXPECT_EQ(countOf(first.out(), "\"completed\""), 0u);

    second.signal(SIGINT);
    EXPECT_EQ(second.exitStatus(), 0) << second.err();
    const auto sessions = store().sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.front().title, "Second");
    EXPECT_EQ(sessions.front().status(), PowerSessionStatus::completed);
}

// The store renamed under a recording: the recording ends at its next
// sample saying where the samples are, and the session ends there at its
// last sample, nobody recording it. With nothing else reading the store, the
// moved file alone holds every sample it printed (the one stored as it found
// the move too), nothing is left beside it, and moved back alone it is the
// store again. While another connection holds a read of an older state, the
// samples are in the moved file and the log it took along (whole without
// what is left at the old path), which the message says go together; the
// file alone stays as it was, whole; the next command makes a new store at
// the old path.
TEST_F(RecordingOwnership, ARecordingWhoseStoreIsMovedSaysWhereItsSamplesAre) {
    const fs::path moved = storePath().parent_path() / "moved.store";
    for (const bool reading : {false, true}) {
        SCOPED_TRACE(reading ? "another connection reads" : "nothing else reads");
        for (const auto& file : {storePath(), moved})
            for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
        fs::remove_all(dir_ / "alone");
        auto moving = record({"Moving", "--json", "--interval", "0.5"}, "moving");
        ASSERT_TRUE(eventually([&] { return countOf(moving.out(), "\"sample\"") >= 3; }));
        std::optional<SQLite::Database> reader;
        if (reading) {
            reader.emplace(storePath().string(), SQLite::OPEN_READONLY);
            reader->exec("BEGIN");
            (void)reader->execAndGet("SELECT count(*) FROM samples").getInt();
            const std::size_t read = countOf(moving.out(), "\"sample\"");
            ASSERT_TRUE(eventually([&] { return countOf(moving.out(), "\"sample\"") >= read + 3; }));
        }
        fs::rename(storePath(), moved);
        EXPECT_EQ(moving.exitStatus(), 1);
        const std::size_t samples = countOf(moving.out(), "\"sample\"");
        EXPECT_EQ(moving.err(), "Error: The session store was moved to \"" + moved.string() +
                                    "\" during the recording; the " + std::to_string(samples) +
                                    " samples recorded so far are in it" +
                                    (reading ? " and in its log \"" + moved.string() + "-wal\": keep the two together"
                                             : std::string()) +
                                    ".\n");

        const auto check = [&](const fs::path& file) {
            PowerSessionStore kept("0.14.0", file, false);
            const auto sessions = kept.sessions();
            ASSERT_EQ(sessions.size(), 1u);
            EXPECT_EQ(sessions.front().title, "Moving");
            const auto stored = kept.samples(sessions.front());
            ASSERT_EQ(stored.size(), samples);
            EXPECT_EQ(sessions.front().status(), PowerSessionStatus::interrupted);
            EXPECT_EQ(sessions.front().endedAt, stored.back().timestamp);
            // Nobody records it: no lock file is left behind at the old path.
            EXPECT_FALSE(fs::exists(RecordingLock::path(storePath(), sessions.front().id)));
        };
        const fs::path alone = copyAlone(moved, dir_ / "alone");
        EXPECT_EQ(integrity(alone), "ok");
        if (!reading) {
            EXPECT_FALSE(fs::exists(moved.string() + "-wal"));
            EXPECT_FALSE(fs::exists(moved.string() + "-shm"));
            check(alone);
            fs::rename(moved, storePath());
            const auto listed = run({"session", "list"});
            EXPECT_EQ(listed.exitStatus, 0) << listed.err;
            EXPECT_EQ(countOf(listed.out, "Moving"), 1u) << listed.out;
            continue;
        }
        const auto listed = run({"session", "list"});
        EXPECT_EQ(listed.exitStatus, 0) << listed.err;
        EXPECT_EQ(listed.out, "No sessions recorded.\n");
        reader.reset();
        EXPECT_EQ(integrity(moved), "ok");
        check(moved);
    }
}

// A recorder killed between a move of its store and its next sample leaves
// the store's log at the old path, with nobody to move it: every command
// there says where the log is and what to do, rather than "try again", and
// makes no store that would take the log for its own. Doing as it says, the
// log beside the moved file under its name, or the file moved back, the
// recording's samples are all there, and the command at the old path works.
TEST_F(RecordingOwnership, ALogLeftByARecorderKilledAfterAMoveIsNamed) {
    const fs::path moved = storePath().parent_path() / "moved.store";
    const std::string log = storePath().string() + "-wal";
    const std::string named = "Error: The session store \"" + storePath().string() + "\" is not there, but its log \"" +
                              log + "\" is: it holds the store's last changes. If the store was moved, move the log " +
                              "beside it under its new name followed by \"-wal\", or move the store back; no new " +
                              "store is made here while the log is there.\n";
    for (const bool putBack : {false, true}) {
        SCOPED_TRACE(putBack ? "the file moved back" : "the log moved beside the file");
        for (const auto& file : {storePath(), moved})
            for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
        auto killed = record({"Killed", "--json", "--interval", "30"}, "killed");
        ASSERT_TRUE(eventually([&] { return countOf(killed.out(), "\"sample\"") >= 1; }));
        fs::rename(storePath(), moved);
        killed.signal(SIGKILL);
        EXPECT_EQ(killed.exitStatus(), -1);
        ASSERT_TRUE(fs::exists(log));

        for (const std::vector<std::string>& command : {std::vector<std::string>{"session", "list"},
                                                         std::vector<std::string>{"session", "record", "Next"}}) {
            const auto refused = run(command);
            EXPECT_EQ(refused.err, named) << command.back();
            EXPECT_NE(refused.exitStatus, 0);
        }
        EXPECT_FALSE(fs::exists(storePath()));

        if (putBack) {
            fs::rename(moved, storePath());
        } else {
            fs::rename(log, moved.string() + "-wal");
            const auto listed = run({"session", "list"});
            EXPECT_EQ(listed.exitStatus, 0) << listed.err;
            EXPECT_EQ(listed.out, "No sessions recorded.\n");
        }
        const fs::path holder = putBack ? storePath() : moved;
        PowerSessionStore kept("0.14.0", holder, false);
        kept.recoverAbandonedSessions();
        const auto sessions = kept.sessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions.front().title, "Killed");
        EXPECT_EQ(kept.samples(sessions.front()).size(), countOf(killed.out(), "\"sample\""));
    }
}

// The app's recorder and coordinator over the same file while the command
// line records: they show that recording, refuse to start, never write to
// it, and follow it until it ends.
TEST_F(RecordingOwnership, TheAppFollowsACommandLineRecordingWithoutWritingToIt) {
    auto terminal = record({"Terminal", "--interval", "0.2"}, "terminal");
    ASSERT_TRUE(eventually([&] { return terminal.out().find("Press Ctrl-C to stop.") != std::string::npos; }));

    QueueExecutor owner;
    const RecorderReads noReads{[](std::stop_token) { return std::vector<ProcessActivityInfo>{}; }};
    PowerSessionRecorder recorder(std::make_unique<PowerSessionStore>("0.14.0", storePath(), false), owner, 10,
                                  noReads);
    // The app's states carry a time of their own, to tell its samples apart.
    const Date appTime = dateFromSecondsSinceEpoch(1'900'000'000);
    int statesOffered = 0;
    RecordingHooks hooks{
        .stateProvider =
            [&](Date, std::function<void(SystemPowerState)> done) {
                SystemPowerState state;
                state.timestamp = addSeconds(appTime, ++statesOffered);
                done(state);
            },
        .ensureEngineRunning = [] {},
        .proTelemetryEnabled = [] { return false; },
        .proTelemetryProvider = [](auto done) { done(std::nullopt); },
    };
    SessionRecordingCoordinator coordinator(recorder, owner, hooks);
    coordinator.resumeIfNeeded();
    coordinator.watchStore();

    EXPECT_FALSE(recorder.activeSession()->has_value());
    ASSERT_TRUE(recorder.recordedElsewhere()->has_value());
    const PowerSession cli = (*recorder.recordedElsewhere())->session;
    EXPECT_EQ(cli.title, "Terminal");
    EXPECT_EQ(cli.source(), PowerSessionSource::cli);

    EXPECT_FALSE(coordinator.start("Mine", PowerSessionSource::app, 0.2, appTime));
    EXPECT_EQ(*recorder.lastError(), refusal(cli) + " Stop it before starting a new one.\n" + byTerminal);
    EXPECT_FALSE(*coordinator.isSampling());
    coordinator.recordSampleNowForTesting();
    owner.runPendingForTesting();

    // Followed as it grows, then until it ends.
    const auto seen = (*recorder.recordedElsewhere())->sampleCount;
    EXPECT_TRUE(owner.runUntilForTesting(
        [&] { return recorder.recordedElsewhere()->has_value() && (*recorder.recordedElsewhere())->sampleCount > seen; },
        std::chrono::seconds(20)));
    terminal.signal(SIGINT);
    ASSERT_EQ(terminal.exitStatus(), 0) << terminal.err();
    EXPECT_TRUE(owner.runUntilForTesting([&] { return !recorder.recordedElsewhere()->has_value(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(recorder.activeSession()->has_value());

    auto s = store();
    const auto sessions = s.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.front().status(), PowerSessionStatus::completed);
    for (const auto& sample : s.samples(sessions.front())) EXPECT_LT(sample.timestamp, appTime);
}

}  // namespace
}  // namespace pylonix::testing
