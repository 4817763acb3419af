#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "App/PylonixProcess.h"
#include "CLI/Commands/MonitorCommand.h"
#include "support/FakeTelemetrySources.h"

namespace pylonix {
namespace {

using FakeSources = testing::FakeTelemetrySources;

// Runs `body` with standard output sent to a temporary file; returns what it wrote.
template <class F>
std::string captureStdout(F&& body) {
    std::FILE* file = std::tmpfile();
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(file), STDOUT_FILENO);
    body();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    std::string out;
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) out.append(buffer, n);
    std::fclose(file);
    return out;
}

// A fair thermal state, helper and zone temperatures the monitor must not
// ask for, and 4000 more bytes on every interface read.
void script(FakeSources& sources) {
    sources.update([](auto& s) {
        s.thermal = {ThermalState::fair, 1, false};
        s.helper = {{"h", "Helper", 50}};
        s.hid = {{"z", "Zone", 50}};
        for (std::uint64_t bytes : {5000, 9000, 13000}) s.interfaceReads.push_back({{2, "eth0", bytes, 0, 0, 0}});
    });
}

TEST(MonitorCommand, FramesUseSMCSensorsOnlyAndMeasuredRates) {
    ManualClock clock;
    FakeSources sources(clock);
    script(sources);
    sources.update([](auto& s) { s.readCost = 2.0; });
    const std::string out = captureStdout([&] {
        EXPECT_EQ(MonitorCommand({.json = true, .noColor = false, .interval = 0.01}).run(sources, clock, 2), 0);
    });
    EXPECT_EQ(sources.count("helper") + sources.count("hid"), 0);  // no fallback in the monitor
    const auto second = out.find("}\n{");
    ASSERT_NE(second, std::string::npos);
    const auto first = nlohmann::json::parse(out.substr(0, second + 1));
    const auto next = nlohmann::json::parse(out.substr(second + 2));
    EXPECT_FALSE(first.contains("sensors"));
    EXPECT_EQ(first["thermal"]["state"], "fair");
    EXPECT_EQ(first["network"]["interfaces"][0]["bytesInPerSec"], 0.0);
    EXPECT_EQ(next["network"]["interfaces"][0]["bytesInPerSec"], 2000.0);  // 4000 B over 2 s
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

// Runs `body` with standard output on a pseudo-terminal of `size`; returns what it wrote.
// `onOutput` sees the output so far after each read, with the terminal's other end.
std::string captureTerminal(const std::function<void()>& body, winsize size = {24, 100, 0, 0},
                            const std::function<void(const std::string&, int)>& onOutput = {}) {
    int master = -1;
    int terminal = -1;
    if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    std::string out;
    std::atomic<bool> finished{false};
    std::thread reader([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp && !(finished && out.ends_with("\x1b[?25h"))) {
            pollfd ready{master, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            char buffer[4096];
            const auto count = ::read(master, buffer, sizeof buffer);
            if (count <= 0) break;
            out.append(buffer, static_cast<std::size_t>(count));
            if (onOutput) onOutput(out, master);
        }
    });
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(terminal, STDOUT_FILENO);
    body();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    finished = true;
    reader.join();
    ::close(terminal);
    ::close(master);
    return out;
}

// Into a file each frame is written whole and plain, one after another (what the reader of a log
// or a pipe wants); on a terminal later frames write only the rows that changed, in place.
TEST(MonitorCommand, FramesAreWholeInAFileAndRedrawnOnATerminal) {
    const auto threeFrames = [] {
        ManualClock clock;
        FakeSources sources(clock);
        script(sources);
        EXPECT_EQ(MonitorCommand({.json = false, .noColor = false, .interval = 0.01}).run(sources, clock, 3), 0);
    };

    const std::string file = captureStdout(threeFrames);
    EXPECT_EQ(file.find('\x1b'), std::string::npos);
    EXPECT_EQ(testing::countOf(file, "  Pylonix Monitor  "), 3u);
    EXPECT_EQ(testing::countOf(file, "╭─ Thermal "), 3u);
    EXPECT_EQ(testing::countOf(file, "eth0"), 3u);
    // Frames follow each other with an empty line between them.
    EXPECT_EQ(testing::countOf(file, "╯\n\n  Pylonix Monitor  "), 2u);
    EXPECT_TRUE(file.ends_with("╯\n")) << file;

    const std::string terminal = captureTerminal(threeFrames);
    EXPECT_EQ(terminal.rfind("\x1b[?25h\x1b[2J\x1b[H\x1b[?25l\x1b[32m  Pylonix Monitor  ", 0), 0u);
    // The clock stands still: later frames rewrite only the changed rates, not the header.
    EXPECT_EQ(testing::countOf(terminal, "  Pylonix Monitor  "), 1u);
    EXPECT_EQ(testing::countOf(terminal, "eth0"), 3u);
    EXPECT_TRUE(terminal.ends_with("\x1b[?25h"));  // the cursor comes back even without Ctrl-C
}

// A terminal resized between frames (it sends SIGWINCH) gets the whole frame again; the size
// is asked only then, not every frame.
TEST(MonitorCommand, AResizedTerminalGetsTheWholeFrameAgain) {
    ManualClock clock;
    FakeSources sources(clock);
    script(sources);
    int status = -1;
    bool resized = false;
    const std::string out = captureTerminal(
        [&] { status = MonitorCommand({.json = false, .noColor = true, .interval = 0.05}).run(sources, clock, 20); },
        {24, 100, 0, 0},
        [&](const std::string& shown, int master) {
            if (resized || shown.find("eth0") == std::string::npos) return;
            // The first frame is out: the window narrows.
            const winsize narrower{30, 90, 0, 0};
            ::ioctl(master, TIOCSWINSZ, &narrower);
            ::kill(::getpid(), SIGWINCH);
            resized = true;
        });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testing::countOf(out, "\x1b[H\x1b[2J"), 1u);  // the one whole frame after the first
}

}  // namespace
}  // namespace pylonix
