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
        {{"monitor", "--interval", "inf"}, Action::command, "monitor"},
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

}  // namespace
}  // namespace pylonix
