#pragma once
// Runs the built `pylonix` with arguments and captures what it writes, so the
// command line is tested exactly as a user or a script sees it.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pylonix::testing {

struct PylonixRun {
    std::string out;
    std::string err;
    int exitStatus = -1;     // -1 when it did not exit normally
    int signal = 0;          // the terminating signal, if any
    bool timedOut = false;
};

struct PylonixRunOptions {
    // Send SIGINT once standard output has contained `text` this many times.
    std::optional<std::string> interruptAfter;
    int interruptAfterCount = 1;
    std::chrono::milliseconds timeout{20000};  // then SIGKILL
    // Changes to the test's environment: a value sets the variable, none
    // removes it.
    std::map<std::string, std::optional<std::string>> environment;
};

PylonixRun runPylonix(const std::vector<std::string>& arguments, const PylonixRunOptions& options = {});

// This process's environment ("NAME=value" entries) with `changes` applied.
std::vector<std::string> environmentWith(const std::map<std::string, std::optional<std::string>>& changes);

// Occurrences of `needle` in `text`.
std::size_t countOf(const std::string& text, const std::string& needle);

}  // namespace pylonix::testing
