// The line a long first listing writes on a terminal's standard error.
#include <cerrno>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "CLI/SummarisingProgress.h"
#include "support/ManualClock.h"

namespace pylonix {
namespace {

// Everything written to the other end of `fd` so far.
std::string drained(int fd) {
    // Reads until read returns zero or fails; the master end is non-blocking, so an empty buffer
    // ends the loop at once instead of waiting.
    std::string out;
    char buffer[4096];
    for (;;) {
        const auto count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) break;
        out.append(buffer, static_cast<std::size_t>(count));
    }
    return out;
}

// A pseudo-terminal pair: the code under test writes to `terminal` and the test reads it back from
// `master`. If openpty fails, both stay -1 and the test stops at its assertion.
struct Terminal {
    int master = -1;
    int terminal = -1;
    Terminal() {
        if (::openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return;
        termios raw{};
        ::tcgetattr(terminal, &raw);
        ::cfmakeraw(&raw);  // bytes as written: no "\r" added before a line feed
        ::tcsetattr(terminal, TCSANOW, &raw);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal() {
        ::close(terminal);
        ::close(master);
    }
};

TEST(SummarisingProgress, OnATerminalSaysSoOnlyAfterASecondAndEndsItsLine) {
    Terminal tty;
    ASSERT_GE(tty.terminal, 0) << "no pseudo-terminal";
    ManualClock clock;
    {
        SummarisingProgress progress(clock, tty.terminal);
        progress(0, 10'000);
        clock.advance(std::chrono::milliseconds(900));
        progress(64, 10'000);
        EXPECT_EQ(drained(tty.master), "") << "a listing over within a second says nothing";
        clock.advance(std::chrono::milliseconds(200));
        progress(3'400, 10'000);
        EXPECT_EQ(drained(tty.master), "\rSummarising 10,000 sessions: 3,400");
        progress(10'000, 10'000);
        EXPECT_EQ(drained(tty.master), "\rSummarising 10,000 sessions: 10,000");
    }
    EXPECT_EQ(drained(tty.master), "\n") << "the line ends before the list or an error is written";

    {
        // A fresh clock moved two seconds ahead makes the first call show at once; a total of one
        // reads "session", not "sessions".
        ManualClock later;
        SummarisingProgress one(later, tty.terminal);
        later.advanceSeconds(2);
        one(1, 1);
    }
    EXPECT_EQ(drained(tty.master), "\rSummarising 1 session: 1\n");

    {
        // This shares the clock already at 1.1 s, yet shows nothing: the second is counted from
        // when this progress object was made.
        SummarisingProgress quick(clock, tty.terminal);
        quick(10, 10);
    }
    EXPECT_EQ(drained(tty.master), "") << "nothing shown, so no line to end";
}

// A pipe is not a terminal, so nothing is written even five seconds in.
TEST(SummarisingProgress, WritesNothingWhereStandardErrorIsNotATerminal) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_NONBLOCK), 0);
    ManualClock clock;
    {
        SummarisingProgress progress(clock, pipeEnds[1]);
        clock.advanceSeconds(5);
        progress(3'400, 10'000);
    }
    EXPECT_EQ(drained(pipeEnds[0]), "");
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// grouped puts a comma before every three digits from the right, up to the largest size_t.
TEST(SummarisingProgress, GroupsThousands) {
    const std::pair<std::size_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1'000, "1,000"}, {10'000, "10,000"}, {999'999, "999,999"}, {1'234'567, "1,234,567"},
        {std::numeric_limits<std::size_t>::max(), "18,446,744,073,709,551,615"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(SummarisingProgress::grouped(count), text) << count;
}

}  // namespace
}  // namespace pylonix
