/*
 * Tests of how CLIRunner reads the command line, driven by tables of argument lists.
 * CLIRunner::parse gives an action, a command word and the options (JSON, colour, interval and a
 * note on why a typed interval was not used). The help table checks which command a help request
 * names and when its topic is unknown. optionValue is checked for taking an option's last value,
 * and boundInterval for clamping the parsed interval and reporting why it moved.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "CLI/CLIRunner.h"
#include "CLI/Commands/SessionCommand.h"

namespace pylonix {
namespace {

using Action = CLIRunner::Invocation::Action;

// One row of the parse table. It is brace-initialised by position, so a row lists fields only up
// to the last one it changes. The defaults are what parse gives with no options: no JSON, colour
// on, a 2 s interval and no note.
struct ParseCase {
    std::vector<std::string> args;
    Action action;
    std::string command;
    bool json = false;
    bool noColor = false;
    double interval = 2.0;
    std::string intervalNote = {};  // why the typed interval is not used
};

// Builds the expected note, which must match the parser's text exactly because options are
// compared whole; notANumber("5s") gives "Using the default interval of 2 s: '5s' is not a number
// of seconds."
std::string defaulted(const std::string& why) { return "Using the default interval of 2 s: " + why; }
std::string notANumber(const std::string& typed) { return defaulted("'" + typed + "' is not a number of seconds."); }
// For values read as numbers but not above zero; the table gives "-1e-400" this note, while
// "1e-400" is kept as denorm_min.
std::string notPositive(const std::string& typed) {
    return defaulted("'" + typed + "' is not a positive number of seconds.");
}

// Rows expect out-of-range numbers such as "1e400" or "inf" to come through as HUGE_VAL with no
// note, since bounding belongs to boundInterval; only text that is not a number, nothing positive,
// or a missing value falls back to 2 s with a note.
TEST(CLIRunner, ParsesCommandsAndOptions) {
    const std::vector<ParseCase> cases{
        {{}, Action::command, "status"},
        {{"--json"}, Action::command, "status", true},
        {{"--no-color"}, Action::command, "status", false, true},
        {{"battery", "--json", "--no-color"}, Action::command, "battery", true, true},
        {{"status", "--version"}, Action::version, ""},
        {{"--help", "--version"}, Action::version, ""},
        {{"battery", "-h"}, Action::help, ""},
        {{"help"}, Action::help, ""},
        {{"help", "--json"}, Action::help, ""},
        {{"monitor", "--interval", "0.5"}, Action::command, "monitor", false, false, 0.5},
        {{"monitor", "--interval", "+1e-1"}, Action::command, "monitor", false, false, 0.1},
        // What is not a number keeps the default, and the commands that pace by it say why.
        {{"monitor", "--interval", "fast"}, Action::command, "monitor", false, false, 2, notANumber("fast")},
        {{"monitor", "--interval", "5s"}, Action::command, "monitor", false, false, 2, notANumber("5s")},
        {{"monitor", "--interval", "1,5"}, Action::command, "monitor", false, false, 2, notANumber("1,5")},
        {{"monitor", "--interval", " 3"}, Action::command, "monitor", false, false, 2, notANumber(" 3")},
        {{"monitor", "--interval", "abc"}, Action::command, "monitor", false, false, 2, notANumber("abc")},
        {{"monitor", "--interval", ""}, Action::command, "monitor", false, false, 2, notANumber("")},
        {{"monitor", "--interval", "1.5s"}, Action::command, "monitor", false, false, 2, notANumber("1.5s")},
        {{"monitor", "--interval", "+-1"}, Action::command, "monitor", false, false, 2, notANumber("+-1")},
        {{"monitor", "--interval", "0x10"}, Action::command, "monitor", false, false, 2, notANumber("0x10")},
        {{"monitor", "--interval", "nan"}, Action::command, "monitor", false, false, 2, notANumber("nan")},
        {{"monitor", "--interval"}, Action::command, "monitor", false, false, 2,
         defaulted("no number of seconds follows --interval.")},
        {{"monitor", "--interval", "0"}, Action::command, "monitor", false, false, 2, notPositive("0")},
        {{"monitor", "--interval", "-3"}, Action::command, "monitor", false, false, 2, notPositive("-3")},
        {{"monitor", "--interval", "-inf"}, Action::command, "monitor", false, false, 2, notPositive("-inf")},
        {{"monitor", "--interval", "-1e400"}, Action::command, "monitor", false, false, 2, notPositive("-1e400")},
        {{"monitor", "--interval", "-1e-400"}, Action::command, "monitor", false, false, 2, notPositive("-1e-400")},
        // Numbers, however far out, are left to the commands to bound (see below).
        {{"monitor", "--interval", "inf"}, Action::command, "monitor", false, false, HUGE_VAL},
        {{"monitor", "--interval", "1e400"}, Action::command, "monitor", false, false, HUGE_VAL},
        {{"monitor", "--interval", "1e-9"}, Action::command, "monitor", false, false, 1e-9},
        {{"monitor", "--interval", "1e-400"}, Action::command, "monitor", false, false,
         std::numeric_limits<double>::denorm_min()},
        // A repeated option takes its last value.
        {{"monitor", "--interval", "3", "--interval", "4"}, Action::command, "monitor", false, false, 4},
        {{"monitor", "--interval", "fast", "--interval", "4"}, Action::command, "monitor", false, false, 4},
        {{"monitor", "--interval", "4", "--interval", "fast"}, Action::command, "monitor", false, false, 2,
         notANumber("fast")},
        {{"monitor", "--interval", "4", "--interval"}, Action::command, "monitor", false, false, 2,
         defaulted("no number of seconds follows --interval.")},
        // Another option's value is not an "--interval".
        {{"monitor", "--output", "--interval", "--interval", "4"}, Action::command, "monitor", false, false, 4},
        // A value is never the command word; plain flags never swallow one.
        {{"--interval", "5", "monitor"}, Action::command, "monitor", false, false, 5},
        {{"--json", "session", "record", "Title"}, Action::command, "session", true},
        {{"--output", "x.jsonl", "session"}, Action::command, "session"},
        {{"--frobnicate", "battery"}, Action::command, "battery"},
        {{"foo", "status"}, Action::command, "foo"},
    };
    // Version and help rows check only the action, since the command and options those actions
    // carry are not compared here.
    for (const auto& c : cases) {
        // Prints the row's arguments with any failure, so the failing case can be found in the
        // table.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto invocation = CLIRunner::parse(c.args);
        EXPECT_EQ(invocation.action, c.action);
        if (c.action != Action::command) continue;
        EXPECT_EQ(invocation.command, c.command);
        // Options are compared with operator==, so the interval and its note must both match. The
        // fields are given in the order json, noColor, interval, note.
        EXPECT_EQ(invocation.options, (CLIRunner::Options{c.json, c.noColor, c.interval, c.intervalNote}));
    }
}

// "help" asks for the usage of the command named after it, as "--help" does after the command;
// a word after "help" that names no command is a topic it does not know.
TEST(CLIRunner, HelpNamesTheCommandWhoseUsageIsWanted) {
    // Each row is the arguments, the expected action and the expected command word. For an unknown
    // topic, the word is the topic that was not known, e.g. {"help", "foo"} gives unknownHelpTopic
    // and "foo".
    const std::vector<std::tuple<std::vector<std::string>, Action, std::string>> cases{
        {{"help"}, Action::help, "help"},
        {{"help", "session"}, Action::help, "session"},
        {{"help", "status"}, Action::help, "status"},
        {{"help", "help"}, Action::help, "help"},
        {{"help", "--interval", "5", "monitor"}, Action::help, "monitor"},
        {{"session", "--help"}, Action::help, "session"},
        {{"--help"}, Action::help, "status"},
        {{"help", "foo"}, Action::unknownHelpTopic, "foo"},
        {{"help", "--json", "foo", "session"}, Action::unknownHelpTopic, "foo"},
        {{"help", "Session"}, Action::unknownHelpTopic, "Session"},
        {{"help", "foo", "--version"}, Action::version, ""},
        // "session help" names a session command as "help" names a command.
        {{"session", "help"}, Action::help, "session"},
        {{"session", "help", "export"}, Action::help, "session"},
        {{"session", "--interval", "5", "help", "record"}, Action::help, "session"},
        {{"session", "help", "foo"}, Action::unknownSessionHelpTopic, "foo"},
        {{"session", "help", "foo", "--help"}, Action::unknownSessionHelpTopic, "foo"},
        {{"session", "help", "status"}, Action::unknownSessionHelpTopic, "status"},
        {{"session", "help", "foo", "--version"}, Action::version, ""},
        {{"session", "record", "help"}, Action::command, "session"},
        // One rule for a topic, whichever way help is asked for.
        {{"help", "session", "foo"}, Action::unknownSessionHelpTopic, "foo"},
        {{"session", "--help", "foo"}, Action::unknownSessionHelpTopic, "foo"},
        {{"help", "session", "show", "anything"}, Action::help, "session"},
        {{"session", "show", "anything", "-h"}, Action::help, "session"},
        {{"help", "status", "foo"}, Action::unknownHelpTopic, "foo"},
        {{"status", "help", "foo"}, Action::unknownHelpTopic, "foo"},
        {{"status", "foo", "--help"}, Action::unknownHelpTopic, "foo"},
        {{"help", "help", "foo"}, Action::unknownHelpTopic, "foo"},
        {{"foo", "--help"}, Action::unknownHelpTopic, "foo"},
        {{"status", "help"}, Action::help, "status"},
        {{"monitor", "--interval", "5", "help"}, Action::help, "monitor"},
        {{"battery", "-h"}, Action::help, "battery"},
    };
    for (const auto& [args, action, command] : cases) {
        const auto invocation = CLIRunner::parse(args);
        EXPECT_EQ(invocation.action, action) << ::testing::PrintToString(args);
        // Rows with --version anywhere expect the version action, and their command word is not
        // compared.
        if (action != Action::version) {
            EXPECT_EQ(invocation.command, command) << ::testing::PrintToString(args);
        }
    }
}

// The value of an option given twice is the last one, for every option that takes one.
TEST(CLIRunner, ARepeatedOptionTakesItsLastValue) {
    // Traced: "--output" at index 2 takes "a.jsonl" and "--interval" at 4 takes the "--output" at
    // 5 as its value. The "--output" at 6 then takes "b.jsonl", so the last value wins and a
    // consumed value is never read as an option.
    const std::vector<std::string> args{"session", "export", "--output", "a.jsonl", "--interval", "--output",
                                        "--output", "b.jsonl"};
    EXPECT_EQ(CLIRunner::optionValue(args, "--output"), std::optional<std::string>("b.jsonl"));
    EXPECT_EQ(CLIRunner::optionValue(args, "--interval"), std::optional<std::string>("--output"));
    // An option that ends the list has no value, which gives nullopt rather than an empty string.
    EXPECT_EQ(CLIRunner::optionValue({"--output"}, "--output"), std::nullopt);
    EXPECT_EQ(CLIRunner::optionValue({"--json"}, "--output"), std::nullopt);
    // SessionCommand's own optionValue gives the same answer as CLIRunner's for these arguments.
    EXPECT_EQ(SessionCommand(args, {}, "0.14.0").optionValue("--output"), std::optional<std::string>("b.jsonl"));
}

// boundInterval raises an interval below the given minimum to that minimum and lowers one above
// 3600 s to 3600. A value already in range keeps an empty note, and the note names the command,
// e.g. 3600.5 becomes 3600 with "the longest session record allows".
TEST(CLIRunner, BoundsTheIntervalACommandUses) {
    const struct {
        double interval;
        double seconds;
        std::string note;
    } cases[] = {
        {1e-9, 0.5, "Using an interval of 0.5 s, the shortest session record allows."},
        {0.4999, 0.5, "Using an interval of 0.5 s, the shortest session record allows."},
        {0.5, 0.5, ""},
        {2, 2, ""},
        {3600, 3600, ""},
        {3600.5, 3600, "Using an interval of 3600 s, the longest session record allows."},
        {1e308, 3600, "Using an interval of 3600 s, the longest session record allows."},
        {HUGE_VAL, 3600, "Using an interval of 3600 s, the longest session record allows."},
    };
    for (const auto& c : cases) {
        // The minimum is 0.5 here, so 1e-9 and 0.4999 both become 0.5, and 0.5 itself passes
        // unchanged.
        const auto bounded = CLIRunner::boundInterval(c.interval, 0.5, "session record");
        EXPECT_EQ(bounded.seconds, c.seconds) << c.interval;
        EXPECT_EQ(bounded.note, c.note) << c.interval;
    }
    // A value that was not taken: the default and the parser's note, as every command that paces by it says.
    for (const char* command : {"monitor", "session record"}) {
        // The parser refused "5s", so the options hold the 2 s default and the parser's note. The
        // overload taking Options passes that note on instead of writing a bounds note, whatever
        // the command.
        const auto options = CLIRunner::parse({"--interval", "5s"}).options;
        const auto bounded = CLIRunner::boundInterval(options, 0.5, command);
        EXPECT_EQ(bounded.seconds, 2.0);
        EXPECT_EQ(bounded.note, notANumber("5s"));
        // "1e400" parses to HUGE_VAL without a note, so the note here is the bound's own and names
        // whichever command was given.
        EXPECT_EQ(CLIRunner::boundInterval(CLIRunner::parse({"--interval", "1e400"}).options, 0.1, command).note,
                  "Using an interval of 3600 s, the longest " + std::string(command) + " allows.");
    }
}

}  // namespace
}  // namespace pylonix
