#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "CLI/CLIRunner.h"

namespace pylonix {
namespace {

using Action = CLIRunner::Invocation::Action;

struct ParseCase {
    std::vector<std::string> args;
    Action action;
    std::string command;
    bool json = false;
    bool noColor = false;
    double interval = 2.0;
};

TEST(CLIRunner, ParsesCommandsAndOptions) {
    const std::vector<ParseCase> cases{
        {{}, Action::command, "status"},
        {{"--json"}, Action::command, "status", true},
        {{"--no-color"}, Action::command, "status", false, true},
        {{"battery", "--json", "--no-color"}, Action::command, "battery", true, true},
        {{"status", "--version"}, Action::version, ""},
        {{"--help", "--version"}, Action::version, ""},
        {{"battery", "-h"}, Action::help, ""},
        {{"monitor", "--interval", "0.5"}, Action::command, "monitor", false, false, 0.5},
        {{"monitor", "--interval", "+1e-1"}, Action::command, "monitor", false, false, 0.1},
        {{"monitor", "--interval", "fast"}, Action::command, "monitor"},
        {{"monitor", "--interval"}, Action::command, "monitor"},
        {{"monitor", "--interval", "0"}, Action::command, "monitor"},
        {{"monitor", "--interval", "-3"}, Action::command, "monitor"},
        // Left to the commands to bound (see below).
        {{"monitor", "--interval", "inf"}, Action::command, "monitor", false, false, HUGE_VAL},
        {{"monitor", "--interval", "1e-9"}, Action::command, "monitor", false, false, 1e-9},
        {{"monitor", "--interval", "nan"}, Action::command, "monitor"},
        {{"monitor", "--interval", "1.5s"}, Action::command, "monitor"},
        {{"monitor", "--interval", "+-1"}, Action::command, "monitor"},
        {{"monitor", "--interval", " 3"}, Action::command, "monitor"},
        {{"monitor", "--interval", "3", "--interval", "4"}, Action::command, "monitor", false, false, 3},
        // A value is never the command word; plain flags never swallow one.
        {{"--interval", "5", "monitor"}, Action::command, "monitor", false, false, 5},
        {{"--json", "session", "record", "Title"}, Action::command, "session", true},
        {{"--output", "x.jsonl", "session"}, Action::command, "session"},
        {{"--frobnicate", "battery"}, Action::command, "battery"},
        {{"foo", "status"}, Action::command, "foo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto invocation = CLIRunner::parse(c.args);
        EXPECT_EQ(invocation.action, c.action);
        if (c.action != Action::command) continue;
        EXPECT_EQ(invocation.command, c.command);
        EXPECT_EQ(invocation.options, (CLIRunner::Options{c.json, c.noColor, c.interval}));
    }
}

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
        const auto bounded = CLIRunner::boundInterval(c.interval, 0.5, "session record");
        EXPECT_EQ(bounded.seconds, c.seconds) << c.interval;
        EXPECT_EQ(bounded.note, c.note) << c.interval;
    }
}

}  // namespace
}  // namespace pylonix
