// The built program, run as a user or a script runs it.
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "App/PylonixProcess.h"

namespace pylonix::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kUsage =
    "Pylonix 0.14.0\n"
    "\n"
    "USAGE: pylonix <command> [options]\n"
    "\n"
    "COMMANDS:\n"
    "  status      One-shot system power snapshot (default)\n"
    "  battery     Detailed battery information\n"
    "  monitor     Live-updating power metrics (Ctrl+C to stop)\n"
    "  session     Record, list, show, export, and delete measurement sessions\n"
    "\n"
    "OPTIONS:\n"
    "  --json           Output as JSON\n"
    "  --interval <s>   Sampling interval in seconds (monitor only, default: 2)\n"
    "  --no-color       Disable colored output\n"
    "  --version        Print version and exit\n"
    "  --help           Show help\n";

struct TextCase {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exitStatus;
};

TEST(CommandLine, VersionUsageAndUnknownCommands) {
    const std::vector<TextCase> cases{
        {{"--version"}, "Pylonix 0.14.0\n", "", 0},
        {{"status", "--version"}, "Pylonix 0.14.0\n", "", 0},
        {{"--help", "--version"}, "Pylonix 0.14.0\n", "", 0},
        {{"--help"}, kUsage, "", 0},
        {{"battery", "-h"}, kUsage, "", 0},
        {{"foo"}, kUsage, "Error: Unknown command: foo\n", 2},
        {{"--json", "foo", "status"}, kUsage, "Error: Unknown command: foo\n", 2},
        {{"session"}, "", "Error: The session command is not available yet.\n", 1},
        {{"session", "list", "--json"}, "", "Error: The session command is not available yet.\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto run = runPylonix(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
    }
}

// Without arguments it is the tray app, which needs a display: without one
// it says so, points to the command line and fails, without loading Qt.
TEST(CommandLine, WithoutArgumentsNeedsADisplay) {
    PylonixRunOptions options;
    options.environment = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    const auto run = runPylonix({}, options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Error: No display found (neither DISPLAY nor WAYLAND_DISPLAY is set). The Pylonix tray app needs a "
              "desktop session; in a terminal, run `pylonix status` (or `pylonix --help`) instead.\n");
}

// A value after --interval is not a command word, and unknown options are ignored.
TEST(CommandLine, OptionValuesAreNotTakenForTheCommand) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--interval", "5", "status", "--json"},
                                                 {"--json", "--interval", "status"},
                                                 {"--frobnicate", "--json"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto run = runPylonix(args);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(nlohmann::json::parse(run.out).is_object());
    }
}

void expectNoNull(const nlohmann::json& value) {
    EXPECT_FALSE(value.is_null());
    if (value.is_structured())
        for (const auto& element : value) expectNoNull(element);
}

TEST(CommandLine, StatusJsonShape) {
    const auto run = runPylonix({"status", "--json"});
    ASSERT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);

    const auto state = nlohmann::json::parse(run.out);
    ASSERT_TRUE(state.is_object());
    expectNoNull(state);
    // The printed text is the sorted, two-space form of itself.
    EXPECT_EQ(run.out, state.dump(2) + "\n");
    EXPECT_TRUE(std::regex_match(state.at("timestamp").get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    EXPECT_TRUE(state.at("powerReadings").is_object());
    EXPECT_THAT(state.at("thermal").at("state").get<std::string>(),
                ::testing::AnyOf("nominal", "fair", "serious", "critical"));
    EXPECT_FALSE(state.contains("battery"));  // this machine has none
    if (state.contains("network")) {
        for (const auto& row : state["network"]["interfaces"]) {
            EXPECT_NE(row["name"], "lo");
            EXPECT_NE(row["name"], "lo0");
            EXPECT_EQ(row["bytesInPerSec"], 0);  // one read: no rates yet
        }
    }
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("\"lo\"")));
}

TEST(CommandLine, StatusWithoutColorHasNoEscapesAndEqualBoxWidths) {
    const auto run = runPylonix({"status", "--no-color"});
    ASSERT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_THAT(run.out, HasSubstr("╭─ Thermal "));

    // Every line of one box has the same number of characters.
    std::size_t boxWidth = 0;
    std::size_t start = 0;
    while (start < run.out.size()) {
        const auto end = run.out.find('\n', start);
        const std::string line = run.out.substr(start, end - start);
        start = end == std::string::npos ? run.out.size() : end + 1;
        std::size_t width = 0;
        for (unsigned char c : line) width += (c & 0xC0) != 0x80;
        if (line.starts_with("╭")) boxWidth = width;
        EXPECT_EQ(width, boxWidth) << line;
        EXPECT_GE(width, 41u);
    }
}

TEST(CommandLine, BatteryWithoutBattery) {
    for (const auto& args : {std::vector<std::string>{"battery"}, {"battery", "--json"}}) {
        const auto run = runPylonix(args);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Error: No battery found.\n");
        EXPECT_EQ(run.exitStatus, 1);
    }
}

TEST(CommandLine, MonitorTableStopsOnInterrupt) {
    // A long pause: the interrupt must end it at once, not after it.
    PylonixRunOptions options;
    options.interruptAfter = "(Ctrl+C to stop)";
    options.timeout = std::chrono::seconds(20);
    const auto started = std::chrono::steady_clock::now();
    const auto run = runPylonix({"monitor", "--interval", "60"}, options);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out, StartsWith("\x1b[?25h\x1b[2J\x1b[H\x1b[?25l\x1b[32m  Pylonix Monitor  "));
    EXPECT_THAT(run.out, ::testing::EndsWith("\x1b[?25h\x1b[0m\nStopped.\n"));
    // A frame fills 30 lines (the erase-line pieces make up what it lacks)
    // and is printed with a line feed.
    const auto frame = run.out.substr(0, run.out.find("\x1b[?25h\x1b[0m\nStopped."));
    EXPECT_EQ(countOf(frame, "\n"), 30u);
}

TEST(CommandLine, MonitorRedrawsFromTheTopLeft) {
    PylonixRunOptions options;
    options.interruptAfter = "(Ctrl+C to stop)";
    options.interruptAfterCount = 3;
    const auto run = runPylonix({"monitor", "--no-color", "--interval", "0.2"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_THAT(run.out, StartsWith("\x1b[?25h\x1b[2J\x1b[H\x1b[?25l  Pylonix Monitor  "));
    // Every frame after the first starts with cursor home.
    EXPECT_GE(countOf(run.out, "\x1b[H  Pylonix Monitor  "), 2u);
    EXPECT_EQ(countOf(run.out, "\x1b[32m"), 0u);
}

TEST(CommandLine, MonitorJsonIsAStreamOfObjectsWithoutTerminalSequences) {
    PylonixRunOptions options;
    options.interruptAfter = "\"timestamp\"";
    options.interruptAfterCount = 2;
    const auto run = runPylonix({"monitor", "--json", "--interval", "0.1"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    // Ctrl-C closes as in table mode; the frames themselves carry no sequences.
    const std::string closing = "\x1b[?25h\x1b[0m\nStopped.\n";
    ASSERT_THAT(run.out, ::testing::EndsWith(closing));
    const std::string stream = run.out.substr(0, run.out.size() - closing.size());
    EXPECT_EQ(stream.find('\x1b'), std::string::npos);

    // Objects one after another, each followed by a line feed.
    std::size_t objects = 0;
    std::size_t at = 0;
    while (at < stream.size()) {
        const auto end = stream.find("\n}\n", at);
        ASSERT_NE(end, std::string::npos);
        const auto object = nlohmann::json::parse(stream.substr(at, end + 2 - at));
        EXPECT_TRUE(object.contains("timestamp"));
        ++objects;
        at = end + 3;
    }
    EXPECT_GE(objects, 2u);
}

}  // namespace
}  // namespace pylonix::testing
