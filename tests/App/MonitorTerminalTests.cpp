// The monitor on real terminal screens: tmux runs it over the laptop fixture tree at several
// sizes, and what the pane shows must be the formatter's frame for the same reading, cut to the
// rows and columns that fit.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "CLI/CLINetworkSampler.h"
#include "CLI/Commands/MonitorCommand.h"
#include "CLI/Formatters/TableFormatter.h"
#include "Engine/LiveTelemetrySources.h"
#include "Utilities/ChildProcess.h"
#include "Utilities/Date.h"
#include "support/TemporaryDirectory.h"

namespace pylonix {
namespace {

constexpr const char* kTmux = "/usr/bin/tmux";

struct Size {
    int rows;
    int columns;
};

// A tmux server of its own (its own socket, no configuration, no status line), ended with the test.
class TmuxScreen {
public:
    TmuxScreen() {
        static int servers = 0;
        socket_ = "pylonix-monitor-test-" + std::to_string(::getpid()) + "-" + std::to_string(++servers);
    }
    ~TmuxScreen() { tmux({"kill-server"}); }
    TmuxScreen(const TmuxScreen&) = delete;
    TmuxScreen& operator=(const TmuxScreen&) = delete;

    bool start(Size size, const std::vector<std::string>& command) {
        std::vector<std::string> arguments{"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(size.columns),
                                           "-y", std::to_string(size.rows)};
        arguments.insert(arguments.end(), command.begin(), command.end());
        arguments.insert(arguments.end(), {";", "set", "-g", "status", "off"});
        return tmux(arguments).succeeded();
    }
    bool resize(Size size) {
        return tmux({"resize-window", "-x", std::to_string(size.columns), "-y", std::to_string(size.rows)}).succeeded();
    }
    // The pane's lines, without trailing blanks.
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        const std::string text = tmux({"capture-pane", "-p"}).standardOutput;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            out.push_back(trimmed(text.substr(start, end - start)));
            start = end + 1;
        }
        return out;
    }

    static std::string trimmed(std::string line) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }

private:
    ChildProcessResult tmux(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-L", socket_});
        return runChildProcess(kTmux, arguments, {.timeout = std::chrono::seconds(10)});
    }
    std::string socket_;
};

// `frame` as a terminal shows it: escapes gone, each line cut to `size.columns` cells and the
// frame to `size.rows` lines; lines without trailing blanks. A character takes one cell, but the
// CJK ideographs these tests use (U+4E00...U+9FFF, led by E4...E9) take two; one that does not
// fit is left out, with the rest of its line.
std::vector<std::string> onScreen(const std::string& frame, Size size) {
    std::vector<std::string> lines(1);
    std::size_t shown = 0;
    bool full = false;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const auto byte = static_cast<unsigned char>(frame[i]);
        if (frame[i] == '\n') {
            lines.emplace_back();
            shown = 0;
            full = false;
        } else if (frame[i] == '\x1b') {
            while (++i < frame.size() && !std::isalpha(static_cast<unsigned char>(frame[i]))) {
            }
        } else {
            if ((byte & 0xC0) != 0x80) {
                shown += byte >= 0xE4 && byte <= 0xE9 ? 2 : 1;
                full = full || shown > static_cast<std::size_t>(size.columns);
            }
            if (!full) lines.back() += frame[i];
        }
    }
    lines.resize(static_cast<std::size_t>(size.rows));
    for (auto& line : lines) line = TmuxScreen::trimmed(line);
    return lines;
}

// The frame the formatter draws for the fixture's reading at the time the pane's header shows.
std::vector<std::string> expectedScreen(const std::filesystem::path& root, const std::vector<std::string>& shown,
                                        Size size) {
    LiveTelemetrySources sources(root);
    CLINetworkSampler sampler(sources, systemClock());
    MonitorCommand::read(sources, sampler, systemClock());  // rates and power need a reading before
    SystemPowerState state = MonitorCommand::read(sources, sampler, systemClock());
    const auto stamp = shown.empty() ? std::string::npos : shown[0].find("20");
    if (stamp != std::string::npos) {
        if (const auto date = parseIso8601(shown[0].substr(stamp, 20))) state.timestamp = *date;
    }
    return onScreen(TableFormatter(true).formatMonitor(state), size);
}

[[maybe_unused]] std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The pane once three frames have passed; looked at again (a few times at most) only when it was
// caught between two frames.
[[maybe_unused]] std::vector<std::string> settledScreen(TmuxScreen& tmux, const std::filesystem::path& root, Size size,
                                       std::vector<std::string>& expected) {
    std::vector<std::string> shown;
    int looks = 0;
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // three frames at 0.2 s
        shown = tmux.lines();
        expected = expectedScreen(root, shown, size);
    } while (shown != expected && ++looks < 4);
    return shown;
}

// Terminals shorter than the frame (24, 30 and 36 rows against the laptop's 36), one taller, and
// a window resized while the monitor runs: the screen shows the frame's first rows, nothing
// scrolled, no stale or misplaced row.
TEST(MonitorTerminal, ThePaneShowsTheFrameCutToTheScreen) {
#ifndef PYLONIX_MONITOR_AT_ROOT
    GTEST_SKIP() << "built without the benchmark programs";
#else
    if (::access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed (scripts/install-deps)";
    const std::filesystem::path root = std::string(PYLONIX_FIXTURES_DIR) + "/sysfs-laptop";
    struct Case {
        Size size;
        std::optional<Size> resizedTo;
    };
    const Case cases[] = {
        {{24, 80}, {}}, {{30, 100}, {}}, {{36, 100}, {}}, {{50, 120}, {}},
        {{50, 120}, Size{24, 80}}, {{24, 80}, Size{40, 30}},
    };
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.size.rows) + "x" + std::to_string(c.size.columns) +
                                 (c.resizedTo ? " resized to " + std::to_string(c.resizedTo->rows) + "x" +
                                                    std::to_string(c.resizedTo->columns)
                                              : "");
        TmuxScreen tmux;
        ASSERT_TRUE(tmux.start(c.size, {PYLONIX_MONITOR_AT_ROOT, root.string(), "0.2"})) << name;
        std::vector<std::string> expected;
        auto shown = settledScreen(tmux, root, c.size, expected);
        EXPECT_EQ(joined(shown), joined(expected)) << name;
        if (!c.resizedTo) continue;
        ASSERT_TRUE(tmux.resize(*c.resizedTo)) << name;
        shown = settledScreen(tmux, root, *c.resizedTo, expected);
        EXPECT_EQ(joined(shown), joined(expected)) << name;
    }
#endif
}

// A sensor labelled in a wide script on a narrow terminal: its row is cut by the cells it takes,
// so nothing wraps and every row below stays in place.
TEST(MonitorTerminal, AWideSensorNameIsCutToTheScreenToo) {
#ifndef PYLONIX_MONITOR_AT_ROOT
    GTEST_SKIP() << "built without the benchmark programs";
#else
    if (::access(kTmux, X_OK) != 0) GTEST_SKIP() << "tmux is not installed (scripts/install-deps)";
    const testing::TemporaryDirectory dir("pylonix-wide-labels");
    const std::filesystem::path root = dir / "sysfs";
    std::filesystem::copy(std::string(PYLONIX_FIXTURES_DIR) + "/sysfs-laptop", root,
                          std::filesystem::copy_options::recursive);
    std::ofstream(root / "sys/class/hwmon/hwmon4/temp2_label") << "核心 0 温度\n";
    for (const Size size : {Size{40, 40}, Size{40, 120}}) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
        TmuxScreen tmux;
        ASSERT_TRUE(tmux.start(size, {PYLONIX_MONITOR_AT_ROOT, root.string(), "0.2"}));
        std::vector<std::string> expected;
        const auto shown = settledScreen(tmux, root, size, expected);
        EXPECT_NE(joined(shown).find("核心 0 温度"), std::string::npos);
        EXPECT_EQ(joined(shown), joined(expected));
    }
#endif
}

}  // namespace
}  // namespace pylonix
