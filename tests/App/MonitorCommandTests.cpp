#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "App/PylonixProcess.h"
#include "CLI/Commands/MonitorCommand.h"
#include "CLI/Commands/StatusCommand.h"
#include "Engine/LiveTelemetrySources.h"
#include "Services/SysfsFixtureSupport.h"
#include "support/FakeTelemetrySources.h"
#include "support/PacedLaptopSources.h"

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

// The frames of a JSON run, one object each.
std::vector<nlohmann::json> jsonFrames(const std::string& out) {
    std::vector<nlohmann::json> frames;
    for (std::size_t start = 0; start < out.size();) {
        const auto end = out.find("\n}\n", start);
        if (end == std::string::npos) break;
        frames.push_back(nlohmann::json::parse(out.substr(start, end + 2 - start)));
        start = end + 3;
    }
    return frames;
}

// A laptop tree of real size and shape (eight cores, nvme, ACPI and wireless sensors, a fan chip,
// RAPL, a battery beside a mouse's, and interfaces of containers and a tunnel in a device table
// padded as the kernel pads it): everything it has is shown, in order, and what moved between
// two frames is a rate.
TEST(MonitorCommand, ShowsWhatARealSizedLaptopHas) {
    testing::SysfsFixtureCopy tree("sysfs-laptop-full");
    ManualClock clock;
    int step = 0;
    const auto table = [&](std::uint64_t moved) {
        // As the kernel writes it: "%6s:%8llu %7llu ..." after two title lines.
        return "Inter-|   Receive                                                |  Transmit\n"
               " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls carrier compressed\n"
               "    lo: 18635471  152384    0    0    0     0          0         0 18635471  152384    0    0    0     0       0          0\n"
               "enp0s31f6:       0       0    0    0    0     0          0         0        0       0    0    0    0     0       0          0\n"
               "wlp0s20f3: " + std::to_string(4876543210 + 3'000'000 * moved) +
               " 3765432    0   41    0     0          0         0 398765432 1234567    0    0    0     0       0          0\n"
               "docker0: 1234567    9876    0    0    0     0          0         0 87654321   23456    0    2    0     0       0          0\n"
               "veth3f2a1b9:  765432    5432    0    0    0     0          0         0 12345678    8765    0    0    0     0       0          0\n"
               "veth81c0d4e:   98765     876    0    0    0     0          0         0  1765432    1543    0    0    0     0       0          0\n"
               "  tun0: 256789012  312345    0    0    0     0          0         0 " + std::to_string(34567890 + 500'000 * moved) +
               "  198765    0    0    0     0       0          0";
    };
    // The clock moves only in a frame's energy window, the one sleep of a frame: in each, 3 MB
    // are received over the wireless and 0.5 MB sent through the tunnel, and the cores use 4.5 J,
    // the graphics 1.25 J and the memory 0.75 J.
    clock.jumpOnSleep([&] {
        ++step;
        tree.write("proc/net/dev", table(step));
        const auto u = static_cast<std::uint64_t>(step);
        tree.write("sys/class/powercap/intel-rapl:0:0/energy_uj", std::to_string(31123456789 + 4'500'000 * u));
        tree.write("sys/class/powercap/intel-rapl:0:1/energy_uj", std::to_string(4012345678 + 1'250'000 * u));
        tree.write("sys/class/powercap/intel-rapl:0:2/energy_uj", std::to_string(9087654321 + 750'000 * u));
    });
    LiveTelemetrySources sources(tree.root(), clock);
    const auto start = clock.monotonicNow();
    const std::string out = captureStdout([&] {
        EXPECT_EQ(MonitorCommand({.json = true, .noColor = false, .interval = 0.01}).run(sources, clock, 3), 0);
    });
    const auto frames = jsonFrames(out);
    ASSERT_EQ(frames.size(), 3u) << out;
    ASSERT_EQ(step, 3);
    const double window = Clock::seconds(clock.monotonicNow() - start) / step;
    const auto& last = frames.back();

    // The laptop's own battery, not the mouse's.
    EXPECT_EQ(last["battery"]["chargePercent"], 64);
    EXPECT_EQ(last["battery"]["cycleCount"], 287);
    EXPECT_EQ(last["battery"]["wattage"], -9.87);
    EXPECT_EQ(last["battery"]["acConnected"], false);
    EXPECT_NEAR(last["power"]["cpuPower"].get<double>(), 4.5 / window, 0.01);
    EXPECT_NEAR(last["power"]["gpuPower"].get<double>(), 1.25 / window, 0.01);
    EXPECT_NEAR(last["power"]["ramPower"].get<double>(), 0.75 / window, 0.01);
    ASSERT_EQ(last["fans"].size(), 1u);
    EXPECT_EQ(last["fans"][0]["currentRPM"], 2890);

    // Every temperature of every chip, sorted by name, each keyed by its chip.
    std::vector<std::string> sensors;
    for (const auto& s : last["sensors"]) sensors.push_back(s["key"].get<std::string>() + " " + s["temperature"].dump());
    EXPECT_EQ(sensors, (std::vector<std::string>{
                           "nvme:Composite 38.85", "coretemp:Core 0 47.0", "coretemp:Core 1 49.0",
                           "coretemp:Core 2 46.0", "coretemp:Core 3 51.0", "coretemp:Core 4 45.0",
                           "coretemp:Core 5 48.0", "coretemp:Core 6 50.0", "coretemp:Core 7 47.0",
                           "coretemp:Package id 0 52.0", "nvme:Sensor 1 38.85", "nvme:Sensor 2 41.85",
                           "acpitz:acpitz temp1 50.0", "iwlwifi_1:iwlwifi_1 temp1 42.0",
                           "thinkpad:thinkpad temp1 52.0", "thinkpad:thinkpad temp2 40.0"}));

    // Every interface with traffic in the kernel's order, the loopback and the idle wired one
    // left out; the rates are what moved since the last frame.
    std::vector<std::string> interfaces;
    for (const auto& i : last["network"]["interfaces"])
        interfaces.push_back(i["name"].get<std::string>() + " " + i["bytesInTotal"].dump() + " " + i["bytesOutTotal"].dump());
    EXPECT_EQ(interfaces, (std::vector<std::string>{"wlp0s20f3 " + std::to_string(4876543210 + 3'000'000 * 3) + " 398765432",
                                                    "docker0 1234567 87654321", "veth3f2a1b9 765432 12345678",
                                                    "veth81c0d4e 98765 1765432",
                                                    "tun0 256789012 " + std::to_string(34567890 + 500'000 * 3)}));
    const auto& rows = last["network"]["interfaces"];
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_NEAR(rows[i]["bytesInPerSec"].get<double>(), i == 0 ? 3e6 / window : 0.0, 0.01) << i;
        EXPECT_NEAR(rows[i]["bytesOutPerSec"].get<double>(), i == 4 ? 5e5 / window : 0.0, 0.01) << i;
    }
    EXPECT_NEAR(last["network"]["totalBytesInPerSec"].get<double>(), 3e6 / window, 0.01);
    EXPECT_NEAR(last["network"]["totalBytesOutPerSec"].get<double>(), 5e5 / window, 0.01);
}

// In a loop the power is measured over the time since the last frame's reading, so a steady frame
// wakes once and not again 0.1 s later to close a window of its own; the first frame, with no
// reading before it, and a one-shot status still measure over a 0.1 s window.
TEST(MonitorCommand, AfterTheFirstFramePowerIsMeasuredBetweenFrames) {
    using Paced = testing::PacedLaptopSources;
    struct Case {
        const char* command;
        std::function<int(Paced&, const Clock&)> run;
        std::vector<double> cpuWatts;  // of each reading
    };
    const CLIRunner::Options json{.json = true, .noColor = false, .interval = 0.01};
    const std::vector<Case> cases{
        {"status", [&](Paced& sources, const Clock&) { return StatusCommand(json).run(sources); }, {Paced::windowWatts}},
        {"monitor", [&](Paced& sources, const Clock& clock) { return MonitorCommand(json).run(sources, clock, 4); },
         {Paced::windowWatts, Paced::pauseWatts, Paced::pauseWatts, Paced::pauseWatts}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ManualClock clock;
        Paced sources(clock);
        const std::string out = captureStdout([&] { EXPECT_EQ(c.run(sources, clock), 0); });
        std::vector<double> cpuWatts;
        for (const auto& frame : jsonFrames(out)) cpuWatts.push_back(frame["power"]["cpuPower"].get<double>());
        EXPECT_THAT(cpuWatts, ::testing::Pointwise(::testing::DoubleEq(), c.cpuWatts)) << out;
        EXPECT_EQ(clock.sleepCount(), 1u);  // the first reading's window, and no other
    }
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
