/*
 * Tests runChildProcess, which launches a program by absolute path with verbatim arguments and
 * collects both output pipes. It enforces a time-out (SIGTERM, then SIGKILL after a grace), an
 * output limit and a stop token, and reports launch failures in the result instead of throwing.
 * The tests use small fixture programs under the fixtures directory, plus /bin tools. They cover
 * large outputs on both pipes, signals, inherited descriptors, interrupted system calls and
 * concurrent use. firstLineOf, which cuts the first line of output for messages, is tested
 * alongside.
 */
#include "Utilities/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace pylonix {
namespace {

using namespace std::chrono_literals;

// Fixture programs live under the bin folder of the directory given by PYLONIX_FIXTURES_DIR.
std::string fixture(const std::string& name) { return std::string(PYLONIX_FIXTURES_DIR) + "/bin/" + name; }

// Counts this process's open descriptors by listing /proc/self/fd. The listing's own descriptor is
// counted each time, so before/after comparisons still match.
size_t openDescriptorCount() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(ChildProcess, DrainsSeveralMegabytesOnBothPipes) {
    // Standard error is filled first: a reader that waits on standard output alone would block forever.
    const size_t errBytes = 3 << 20, outBytes = 5 << 20;
    auto r = runChildProcess(fixture("two-streams"), {std::to_string(errBytes), std::to_string(outBytes)},
                             {.timeout = 60s, .outputLimit = 16 << 20});
    ASSERT_TRUE(r.launched) << r.launchError;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_TRUE(r.succeeded());
    // Each stream ends with a 9-byte trailer, " end-out\n" or " end-err\n", after the filler
    // bytes.
    ASSERT_EQ(r.standardOutput.size(), outBytes + 9);
    ASSERT_EQ(r.standardError.size(), errBytes + 9);
    EXPECT_EQ(r.standardOutput.find_first_not_of('o'), outBytes);
    EXPECT_EQ(r.standardError.find_first_not_of('e'), errBytes);
    EXPECT_TRUE(r.standardOutput.ends_with(" end-out\n"));
    EXPECT_TRUE(r.standardError.ends_with(" end-err\n"));
}

TEST(ChildProcess, ReportsNonZeroExitWithBothOutputsAndPassesArgumentsVerbatim) {
    // Arguments go to the program as they are: no shell splits or expands them.
    auto r = runChildProcess(fixture("exit-with"), {"3", "a b", "$HOME", "*;", ""});
    ASSERT_TRUE(r.launched);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_FALSE(r.terminatingSignal);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.standardOutput, "args:3 a b $HOME *; \n");
    EXPECT_EQ(r.standardError, "failing\n");
}

TEST(ChildProcess, TimeOutSendsTermination) {
    // The 5 s grace is long enough that SIGTERM alone must end the sleeper.
    auto r = runChildProcess(fixture("sleep-then-print"), {"5"}, {.timeout = 200ms, .killGrace = 5s});
    ASSERT_TRUE(r.launched);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.exitStatus);
    EXPECT_EQ(r.terminatingSignal, SIGTERM);
    EXPECT_EQ(r.standardOutput, "");
    EXPECT_FALSE(r.succeeded());
}

TEST(ChildProcess, ChildIgnoringTerminationIsKilledAfterTheGrace) {
    // The time-out leaves the shell time to set its trap even on a loaded machine; a TERM
    // that came first would end it before it ignores anything.
    auto r = runChildProcess(fixture("ignore-term"), {}, {.timeout = 1500ms, .killGrace = 200ms});
    ASSERT_TRUE(r.launched);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.terminatingSignal, SIGKILL);
    EXPECT_EQ(r.standardOutput, "started\n");
}

TEST(ChildProcess, AFloodingChildIsEndedAtTheOutputLimit) {
    // Without the limit this collects until the deadline and overruns it.
    auto r = runChildProcess("/usr/bin/yes", {"flood"}, {.timeout = 60s, .outputLimit = 1 << 20});
    ASSERT_TRUE(r.launched);
    EXPECT_TRUE(r.outputOverflowed);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.terminatingSignal == SIGTERM || r.terminatingSignal == SIGPIPE) << r.terminatingSignal.value_or(0);
    EXPECT_EQ(r.standardOutput.size(), 1u << 20);
    EXPECT_TRUE(r.standardOutput.starts_with("flood\nflood\n"));
    EXPECT_FALSE(r.succeeded());

    // Standard error is written first, so it alone reaches the 2000-byte limit. Standard output
    // may have nothing or part of its bytes.
    auto both = runChildProcess(fixture("two-streams"), {"3000", "3000"}, {.outputLimit = 2000});
    EXPECT_TRUE(both.outputOverflowed);
    EXPECT_EQ(both.standardError, std::string(2000, 'e'));
    EXPECT_LE(both.standardOutput.size(), 2000u);
}

TEST(ChildProcess, AStopRequestEndsTheChild) {
    // The child leaves a marker once it runs; the stop comes after that.
    const auto marker = std::filesystem::temp_directory_path() / ("pylonix-started-" + std::to_string(::getpid()));
    std::filesystem::remove(marker);
    std::stop_source stop;
    // Waits for the marker so that the stop is requested only after the shell is running.
    std::jthread stopper([&] {
        while (!std::filesystem::exists(marker)) std::this_thread::sleep_for(5ms);
        stop.request_stop();
    });
    // With -c, the argument after the script becomes $0, so the shell touches the marker path and
    // then turns into a 30 s sleep.
    auto r = runChildProcess("/bin/sh", {"-c", "touch \"$0\"; exec sleep 30", marker.string()},
                             {.timeout = 60s, .stop = stop.get_token()});
    std::filesystem::remove(marker);
    ASSERT_TRUE(r.launched);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.terminatingSignal, SIGTERM);
    EXPECT_FALSE(r.succeeded());

    // Requested before the launch: nothing is started.
    auto late = runChildProcess(fixture("sleep-then-print"), {"30"}, {.stop = stop.get_token()});
    EXPECT_FALSE(late.launched);
    EXPECT_TRUE(late.stopped);
    EXPECT_EQ(late.launchErrorCode, ECANCELED);
}

TEST(ChildProcess, FirstLineOfOutputForMessages) {
    struct Case {
        std::string output;
        std::size_t maxBytes;
        std::string expected;
    } cases[] = {
        {"  helper failed: no sensors\nstack line 1\nstack line 2\n", 240, "helper failed: no sensors"},
        {"\n\n  first\r\nsecond", 240, "first"},
        {"one\xE2\x80\xA8two", 240, "one"},  // U+2028 is a line break too
        {"", 240, ""},
        {std::string(5000, 'x'), 10, "xxxxxxxxxx\u2026"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, "\xC3\xA9\u2026"},  // never inside a character
    };
    for (const auto& c : cases) EXPECT_EQ(firstLineOf(c.output, c.maxBytes), c.expected) << c.output.substr(0, 40);
}

TEST(ChildProcess, FinishesInTimeWithoutBeingSignalled) {
    auto r = runChildProcess(fixture("sleep-then-print"), {"0.1"}, {.timeout = 30s});
    EXPECT_TRUE(r.succeeded());
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.standardOutput, "awake\n");
}

TEST(ChildProcess, DoesNotWaitForGrandchildrenHoldingThePipes) {
    // The script exits at once; its background sleep keeps the pipes open for 20 s.
    auto r = runChildProcess(fixture("leave-grandchild"), {"20"}, {.timeout = 10s});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.standardOutput, "parent-done\n");
}

TEST(ChildProcess, LaunchFailuresAreReportedNotThrown) {
    struct Case {
        std::string path;
        int errorCode;
    };
    const Case cases[] = {
        {"/nonexistent/pylonix-no-such-program", ENOENT},
        {fixture("not-executable"), EACCES},
        {"bin/sh", EINVAL},  // relative paths are refused, never searched
        {"sh", EINVAL},
        {"", EINVAL},
        {std::string("/bin/sh\0x", 9), EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = runChildProcess(c.path, {});
        EXPECT_FALSE(r.launched);
        EXPECT_FALSE(r.launchError.empty());
        EXPECT_EQ(r.launchErrorCode, c.errorCode);
        EXPECT_FALSE(r.exitStatus);
        EXPECT_FALSE(r.succeeded());
    }
    // An argument containing a NUL byte cannot be passed to the program, so the launch is refused.
    auto r = runChildProcess("/bin/echo", {std::string("a\0b", 3)});
    EXPECT_FALSE(r.launched);
    EXPECT_EQ(r.launchErrorCode, EINVAL);
}

TEST(ChildProcess, ChildGetsNullInputAndNoInheritedDescriptors) {
    // A descriptor opened without close-on-exec by other code must not reach the child.
    auto marker = std::filesystem::temp_directory_path() / ("pylonix-fd-marker-" + std::to_string(::getpid()));
    // Opened without O_CLOEXEC, so only the runner's own cleanup can keep this descriptor out of
    // the child.
    int leaky = ::open(marker.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(leaky, 0);
    auto r = runChildProcess("/bin/ls", {"-l", "/proc/self/fd/"});
    ::close(leaky);
    std::filesystem::remove(marker);
    ASSERT_TRUE(r.succeeded()) << r.launchError << r.standardError;
    // Descriptor 0 in the child points at /dev/null. That is also why cat below sees end-of-file
    // at once.
    EXPECT_NE(r.standardOutput.find(" 0 -> /dev/null"), std::string::npos) << r.standardOutput;
    EXPECT_EQ(r.standardOutput.find(marker.filename().string()), std::string::npos) << r.standardOutput;

    // Reading standard input ends at once instead of waiting on a terminal.
    auto cat = runChildProcess("/bin/cat", {}, {.timeout = 10s});
    EXPECT_TRUE(cat.succeeded());
    EXPECT_EQ(cat.standardOutput, "");
}

TEST(ChildProcess, ConcurrentRunsKeepTheirOwnOutputsAndLeakNoDescriptors) {
    const size_t before = openDescriptorCount();
    // 8 threads × 6 runs give 48 launches. Each run's exit status and echoed tag must belong to
    // that run alone.
    constexpr int threads = 8, runsPerThread = 6;
    std::vector<std::string> failures(threads);
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t, &failures] {
                for (int i = 0; i < runsPerThread; ++i) {
                    const std::string tag = std::to_string(t) + "-" + std::to_string(i);
                    auto r = runChildProcess(fixture("exit-with"), {std::to_string(t % 4), tag}, {.timeout = 30s});
                    if (r.exitStatus != t % 4 || r.standardOutput != "args:" + std::to_string(t % 4) + " " + tag + "\n")
                        failures[t] += tag + " ";
                }
            });
        }
    }
    for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    EXPECT_EQ(openDescriptorCount(), before);
}

// Does nothing; it exists only to make SIGALRM interrupt blocking calls.
void ignoreAlarm(int) {}

TEST(ChildProcess, InterruptingSignalsDoNotBreakARun) {
    // A handler without SA_RESTART makes poll, read and waitpid return EINTR again and again.
    struct sigaction action {}, previous{};
    action.sa_handler = ignoreAlarm;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
    // Fires every 1000 µs from 1000 µs on, so signals keep arriving for the whole of both runs.
    itimerval timer{{0, 1000}, {0, 1000}}, stopped{};
    ::setitimer(ITIMER_REAL, &timer, nullptr);

    auto big = runChildProcess(fixture("two-streams"), {"300000", "700000"}, {.timeout = 60s});
    auto slow = runChildProcess(fixture("sleep-then-print"), {"0.3"}, {.timeout = 60s});

    ::setitimer(ITIMER_REAL, &stopped, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);

    EXPECT_TRUE(big.succeeded());
    EXPECT_EQ(big.standardOutput.size(), 700000u + 9);
    EXPECT_EQ(big.standardError.size(), 300000u + 9);
    EXPECT_TRUE(slow.succeeded());
    EXPECT_EQ(slow.standardOutput, "awake\n");
}

TEST(ChildProcess, ChildStartsWithDefaultSignalDispositions) {
    // This process ignores SIGTERM; a child must still be ended by it on a time-out.
    struct sigaction ignore {}, previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // With SIGTERM ignored here, the child must have its signal dispositions reset to default, or
    // the time-out's SIGTERM would not end it.
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &previous), 0);
    auto r = runChildProcess(fixture("sleep-then-print"), {"5"}, {.timeout = 200ms, .killGrace = 10s});
    ::sigaction(SIGTERM, &previous, nullptr);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.terminatingSignal, SIGTERM);
}

TEST(ChildProcess, UnusableTimeoutsMeanNoDeadline) {
    // Zero, negative, NaN, huge and infinite durations all mean no deadline. A 0.05 s sleeper must
    // therefore finish normally under each of them.
    for (double seconds : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e300,
                           std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(seconds);
        auto r = runChildProcess(fixture("sleep-then-print"), {"0.05"},
                                 {.timeout = std::chrono::duration<double>(seconds),
                                  .killGrace = std::chrono::duration<double>(seconds)});
        EXPECT_TRUE(r.succeeded());
        EXPECT_FALSE(r.timedOut);
    }
}

}  // namespace
}  // namespace pylonix
