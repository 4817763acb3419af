// The built program, run as a user or a script runs it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "App/PylonixProcess.h"
#include "CLI/Commands/SessionCommand.h"
#include "Utilities/ChildProcess.h"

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

// Runs the program with each case's arguments and compares what it printed and its status.
void expectRuns(const std::vector<TextCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto run = runPylonix(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
    }
}

TEST(CommandLine, VersionUsageAndUnknownCommands) {
    const std::vector<TextCase> cases{
        {{"--version"}, "Pylonix 0.14.0\n", "", 0},
        {{"status", "--version"}, "Pylonix 0.14.0\n", "", 0},
        {{"--help", "--version"}, "Pylonix 0.14.0\n", "", 0},
        {{"--help"}, kUsage, "", 0},
        {{"help"}, kUsage, "", 0},
        {{"help", "--json"}, kUsage, "", 0},
        {{"battery", "-h"}, kUsage, "", 0},
        {{"help", "status"}, kUsage, "", 0},
        {{"help", "foo"}, kUsage, "Error: Unknown help topic: foo\n", 2},
        {{"help", "--json", "foo", "status"}, kUsage, "Error: Unknown help topic: foo\n", 2},
        {{"help", "\x1b[31mfoo"}, kUsage, "Error: Unknown help topic:  [31mfoo\n", 2},
        {{"foo"}, kUsage, "Error: Unknown command: foo\n", 2},
        {{"--json", "foo", "status"}, kUsage, "Error: Unknown command: foo\n", 2},
        // Neither escape sequences nor direction overrides of the word reach the terminal.
        {{"\x1b[31mfoo\u202E\u2066oof\x07"}, kUsage, "Error: Unknown command:  [31mfoooof \n", 2},
    };
    expectRuns(cases);
}

// Help is asked for as "help <command>", "<command> help" or "<command> --help"
// (or -h); whichever form, a topic after the command is answered by one rule:
// one the command has (a session command) gives the command's usage, any
// other word is refused with that usage and the status of a misuse.
TEST(CommandLine, EveryFormOfHelpAnswersATopicAlike) {
    const std::string sessionUsage = SessionCommand::usageText() + "\n";
    const std::string unknownFoo = "Error: Unknown help topic: foo\n";
    const std::vector<TextCase> cases{
        {{"help", "session", "foo"}, sessionUsage, unknownFoo, 2},
        {{"session", "help", "foo"}, sessionUsage, unknownFoo, 2},
        {{"session", "--help", "foo"}, sessionUsage, unknownFoo, 2},
        {{"session", "foo", "-h"}, sessionUsage, unknownFoo, 2},
        {{"help", "status", "foo"}, kUsage, unknownFoo, 2},
        {{"status", "help", "foo"}, kUsage, unknownFoo, 2},
        {{"status", "foo", "--help"}, kUsage, unknownFoo, 2},
        {{"help", "monitor", "--json", "foo"}, kUsage, unknownFoo, 2},
        {{"battery", "help", "foo"}, kUsage, unknownFoo, 2},
        {{"help", "help", "foo"}, kUsage, unknownFoo, 2},
        {{"help", "foo"}, kUsage, unknownFoo, 2},
        {{"foo", "--help"}, kUsage, unknownFoo, 2},
        // The topics there are, and words after a topic (an id, a title).
        {{"help", "session", "record"}, sessionUsage, "", 0},
        {{"help", "session", "show", "8C0EFBFD-F751-4C11-B359-37F805EA579F"}, sessionUsage, "", 0},
        {{"session", "show", "8C0EFBFD-F751-4C11-B359-37F805EA579F", "--help"}, sessionUsage, "", 0},
        {{"help", "status"}, kUsage, "", 0},
        {{"status", "help"}, kUsage, "", 0},
        {{"monitor", "--interval", "5", "help"}, kUsage, "", 0},
        {{"help", "help"}, kUsage, "", 0},
    };
    expectRuns(cases);
}

// Without arguments it is the tray app, which needs a display: without one
// it says so, points to the command line and fails, without loading Qt.
TEST(CommandLine, WithoutArgumentsNeedsADisplay) {
    PylonixRunOptions options;
    options.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
    const auto run = runPylonix({}, options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Error: No display found (neither DISPLAY nor WAYLAND_DISPLAY is set). The Pylonix tray app needs a "
              "desktop session; in a terminal, run `pylonix status` (or `pylonix --help`) instead.\n");
}

// A machine without Qt (or a copy of the executable without its GUI module)
// still runs the command line, and says so when asked for the app.
TEST(CommandLine, WithoutTheGuiModuleOnlyTheAppFails) {
    const auto dir = std::filesystem::temp_directory_path() / ("pylonix-alone-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto copy = dir / "pylonix";
    std::filesystem::copy_file(PYLONIX_BINARY, copy, std::filesystem::copy_options::overwrite_existing);
    ::setenv("DISPLAY", ":97", 1);
    const auto app = runChildProcess(copy.string(), {});
    EXPECT_EQ(app.exitStatus, 1);
    EXPECT_TRUE(app.standardError.starts_with("Error: Cannot load the tray app (")) << app.standardError;
    EXPECT_NE(app.standardError.find("run `pylonix status`"), std::string::npos);
    EXPECT_EQ(runChildProcess(copy.string(), {"--version"}).standardOutput, "Pylonix 0.14.0\n");
    std::filesystem::remove_all(dir);
}

// The locale library is loaded only where an automatic session title is written: a command that
// writes none does not load it, in any locale (the dynamic loader tells what it loads).
TEST(CommandLine, CommandsWithoutATitleDoNotLoadTheLocaleLibrary) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"status", "--json"}}) {
        PylonixRunOptions options;
        options.environment = {"LD_DEBUG=files", "LC_ALL=de_DE.UTF-8"};
        const auto result = runPylonix(args, options);
        EXPECT_EQ(result.exitStatus, 0) << args.front();
        EXPECT_NE(result.err.find("libc.so"), std::string::npos) << "the loader said nothing: " << result.err;
        const auto icu = result.err.find("libicu");
        EXPECT_EQ(icu, std::string::npos) << args.front() << " loads " << result.err.substr(icu, 40);
    }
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

TEST(CommandLine, MonitorTableStopsOnInterruptOrTermination) {
    // A long pause: the signal must end it at once, not after it. SIGTERM (a
    // service manager) and SIGHUP (a closed terminal) put the terminal back too.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        PylonixRunOptions options;
        options.standardOutput = StandardOutput::terminal;
        options.interruptAfter = "(Ctrl+C to stop)";
        options.interruptSignal = signal;
        options.timeout = std::chrono::seconds(20);
        const auto started = std::chrono::steady_clock::now();
        const auto run = runPylonix({"monitor", "--interval", "60"}, options);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_THAT(run.out, StartsWith("\x1b[?25h\x1b[2J\x1b[H\x1b[?25l\x1b[32m  Pylonix Monitor  "));
        EXPECT_THAT(run.out, ::testing::EndsWith("\x1b[?25h\x1b[0m\nStopped.\n"));
        // A frame fills 30 lines (the erase-line pieces make up what it lacks)
        // and is printed with a line feed.
        const auto frame = run.out.substr(0, run.out.find("\x1b[?25h\x1b[0m\nStopped."));
        EXPECT_EQ(countOf(frame, "\n"), 30u);
    }
}

TEST(CommandLine, ColourOnlyOnATerminalWithoutNoColor) {
    struct Case {
        const char* what;
        StandardOutput output;
        std::vector<std::string> environment;
        std::vector<std::string> args;
        bool coloured;
    };
    const std::vector<Case> cases{
        {"terminal", StandardOutput::terminal, {}, {"status"}, true},
        {"terminal, empty NO_COLOR", StandardOutput::terminal, {"NO_COLOR="}, {"status"}, true},
        {"terminal, NO_COLOR", StandardOutput::terminal, {"NO_COLOR=1"}, {"status"}, false},
        {"terminal, --no-color", StandardOutput::terminal, {}, {"status", "--no-color"}, false},
        {"pipe", StandardOutput::pipe, {}, {"status"}, false},
        // An editor's shell buffer says it shows no escape sequences.
        {"dumb terminal", StandardOutput::terminal, {"TERM=dumb"}, {"status"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PylonixRunOptions options;
        options.standardOutput = c.output;
        options.environment = c.environment;
        const auto run = runPylonix(c.args, options);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_THAT(run.out, HasSubstr("╭─ Thermal "));
        EXPECT_EQ(run.out.find('\x1b') != std::string::npos, c.coloured);
    }
}

// Output nobody can read is an error, reported on standard error; the monitor
// stops at the first failed write instead of running on unseen.
TEST(CommandLine, FailedWritesAreReportedAndEndTheProgram) {
    struct Case {
        std::vector<std::string> args;
        StandardOutput output;
        bool ignoreBrokenPipes = false;
        std::string reason;
        // A misuse says so first, and keeps its own exit status.
        std::string misuse = {};
    };
    const std::vector<Case> cases{
        {{"status", "--json"}, StandardOutput::full, false, "No space left on device"},
        {{"status"}, StandardOutput::closed, false, "Bad file descriptor"},
        {{"--version"}, StandardOutput::full, false, "No space left on device"},
        {{"--help"}, StandardOutput::closed, false, "Bad file descriptor"},
        {{"monitor", "--interval", "0.1"}, StandardOutput::full, false, "No space left on device"},
        {{"monitor", "--json", "--interval", "0.1"}, StandardOutput::full, false, "No space left on device"},
        {{"monitor", "--json", "--interval", "0.1"}, StandardOutput::closed, false, "Bad file descriptor"},
        {{"monitor", "--interval", "0.1"}, StandardOutput::brokenPipe, true, "Broken pipe"},
        {{"foo"}, StandardOutput::full, false, "No space left on device", "Error: Unknown command: foo\n"},
        {{"help", "foo"}, StandardOutput::closed, false, "Bad file descriptor", "Error: Unknown help topic: foo\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " into output kind " + std::to_string(int(c.output)));
        PylonixRunOptions options;
        options.standardOutput = c.output;
        options.ignoreBrokenPipes = c.ignoreBrokenPipes;
        options.timeout = std::chrono::seconds(10);
        const auto run = runPylonix(c.args, options);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitStatus, c.misuse.empty() ? 1 : 2);
        EXPECT_EQ(run.err, c.misuse + "Error: Cannot write the output: " + c.reason + "\n");
    }
}

TEST(CommandLine, StartedWithStandardDescriptorsClosed) {
    // Nothing the program opens may take the place of standard output: the
    // monitor would write its frames into its own wake-up pipe and spin.
    PylonixRunOptions options;
    options.closeStandardInput = true;
    options.standardOutput = StandardOutput::closed;
    options.timeout = std::chrono::seconds(10);
    auto run = runPylonix({"monitor", "--interval", "0.1"}, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "Error: Cannot write the output: Bad file descriptor\n");

    // Standard input alone closed changes nothing.
    options.standardOutput = StandardOutput::pipe;
    run = runPylonix({"status", "--json"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(nlohmann::json::parse(run.out).is_object());
}

// A terminal gets the cursor sequences and later frames write their changed lines in place; a
// pipe, and a terminal that takes no escape sequences, get every frame whole and plain.
TEST(CommandLine, MonitorRedrawsOnATerminalAndWritesWholeFramesElsewhere) {
    struct Case {
        const char* what;
        StandardOutput output;
        std::vector<std::string> environment;
        bool redrawn;
    };
    const std::vector<Case> cases{
        {"terminal", StandardOutput::terminal, {"TERM=xterm"}, true},
        {"pipe", StandardOutput::pipe, {}, false},
        {"dumb terminal", StandardOutput::terminal, {"TERM=dumb"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PylonixRunOptions options;
        options.standardOutput = c.output;
        options.environment = c.environment;
        options.interruptAfter = "(Ctrl+C to stop)";
        options.interruptAfterCount = 3;
        const auto run = runPylonix({"monitor", "--interval", "0.2"}, options);
        EXPECT_EQ(run.exitStatus, 0);
        if (c.redrawn) {
            EXPECT_THAT(run.out, StartsWith("\x1b[?25h\x1b[2J\x1b[H\x1b[?25l\x1b[32m  Pylonix Monitor  "));
            // Later frames write their changed lines in place: the header (its time) at the top left.
            EXPECT_GE(countOf(run.out, "\x1b[1;1H\x1b[32m  Pylonix Monitor  "), 2u);
            continue;
        }
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
        EXPECT_THAT(run.out, StartsWith("  Pylonix Monitor  "));
        EXPECT_GE(countOf(run.out, "  Pylonix Monitor  "), 3u);
        EXPECT_EQ(countOf(run.out, "╭─ Thermal "), countOf(run.out, "  Pylonix Monitor  "));
        EXPECT_THAT(run.out, ::testing::EndsWith("╯\n\nStopped.\n"));
    }
}

// Too short a pause keeps a core busy, one too long (or infinite) never comes back: the pause
// is kept between a tenth of a second and an hour, and standard error says when it was moved.
// Zero, negative and what is not a number still mean the default 2 s, and standard error says so.
TEST(CommandLine, MonitorKeepsItsPauseBetweenATenthOfASecondAndAnHour) {
    const std::string raised = "Using an interval of 0.1 s, the shortest monitor allows.\n";
    const std::string lowered = "Using an interval of 3600 s, the longest monitor allows.\n";
    const auto defaulted = [](const std::string& why) { return "Using the default interval of 2 s: " + why + "\n"; };
    struct Case {
        std::string interval;
        std::string note;
        std::size_t mostFrames;  // in the second after the first frame
    };
    const std::vector<Case> cases{
        {"1e-9", raised, 14}, {"0.01", raised, 14}, {"inf", lowered, 1}, {"1e308", lowered, 1},
        {"1e400", lowered, 1},
        {"0", defaulted("'0' is not a positive number of seconds."), 1},
        {"nan", defaulted("'nan' is not a number of seconds."), 1},
        {"5s", defaulted("'5s' is not a number of seconds."), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        PylonixRunOptions options;
        options.interruptAfter = "\"timestamp\"";
        options.interruptDelay = std::chrono::milliseconds(1000);
        const auto run = runPylonix({"monitor", "--json", "--interval", c.interval}, options);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.err, c.note + "Stopped.\n");
        const std::size_t frames = countOf(run.out, "\"timestamp\"");
        EXPECT_GE(frames, 1u);
        EXPECT_LE(frames, c.mostFrames);
    }
}

// `pylonix monitor --interval 10 | head -3`: the reader goes away in the first pause, and the
// monitor ends then, by SIGPIPE as filters do, not at its next frame ten seconds later.
TEST(CommandLine, MonitorEndsWhenItsReaderGoesAwayDuringAPause) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "table");
        std::vector<std::string> args{"-c", "set -o pipefail; \"$0\" \"$@\" | head -3", PYLONIX_BINARY, "monitor",
                                      "--interval", "10"};
        if (json) args.push_back("--json");
        const auto started = std::chrono::steady_clock::now();
        const auto run = runChildProcess("/bin/bash", args, {.timeout = std::chrono::seconds(30)});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(run.exitStatus, 128 + SIGPIPE);
        EXPECT_EQ(run.standardError, "");
        EXPECT_EQ(std::count(run.standardOutput.begin(), run.standardOutput.end(), '\n'), 3);
    }
}

TEST(CommandLine, MonitorJsonIsAStreamOfObjectsAndNothingElse) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        PylonixRunOptions options;
        options.interruptAfter = "\"timestamp\"";
        options.interruptAfterCount = 2;
        options.interruptSignal = signal;
        const auto run = runPylonix({"monitor", "--json", "--interval", "0.1"}, options);
        EXPECT_EQ(run.exitStatus, 0);
        // The closing word is for the person watching; the stream stays JSON to its end.
        EXPECT_EQ(run.err, "Stopped.\n");
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos);

        // Objects one after another, each followed by a line feed, and nothing after them.
        std::size_t objects = 0;
        std::size_t at = 0;
        while (at < run.out.size()) {
            const auto end = run.out.find("\n}\n", at);
            ASSERT_NE(end, std::string::npos) << run.out.substr(at);
            const auto object = nlohmann::json::parse(run.out.substr(at, end + 2 - at));
            EXPECT_TRUE(object.contains("timestamp"));
            ++objects;
            at = end + 3;
        }
        EXPECT_GE(objects, 2u);
    }
}

}  // namespace
}  // namespace pylonix::testing
