#pragma once
// Runs the built `pylonix` with arguments and captures what it writes, so the
// command line is tested exactly as a user or a script sees it.
#include <chrono>
#include <csignal>
#include <functional>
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

// Where the program's standard output goes.
enum class StandardOutput {
    pipe,        // captured in `out`
    terminal,    // a pseudo-terminal in raw mode, captured in `out`
    closed,      // descriptor 1 closed
    full,        // /dev/full: every write fails with "no space"
    brokenPipe,  // a pipe whose reading end is already closed
};

struct PylonixRunOptions {
    // Send `interruptSignal` once standard output has contained `text` this many times.
    std::optional<std::string> interruptAfter;
    int interruptAfterCount = 1;
    int interruptSignal = SIGINT;
    // How long to wait after the text before sending the signal.
    std::chrono::milliseconds interruptDelay{0};
    // When set, the signal also waits (checked every 50 ms) until this holds: for a count of
    // steps that a slow machine reaches later than the delay.
    std::function<bool()> interruptOnceTrue;
    StandardOutput standardOutput = StandardOutput::pipe;
    bool closeStandardInput = false;
    bool ignoreBrokenPipes = false;        // started with SIGPIPE ignored, as some service managers do
    // "NAME=value" entries (a bare "NAME" removes it) over the test's own environment, from which NO_COLOR is
    // always taken, so colour depends on these options alone.
    std::vector<std::string> environment;
    std::chrono::milliseconds timeout{20000};  // then SIGKILL
};

// The test's environment with `changes`: a value sets the variable, none removes it.
std::vector<std::string> environmentWithChanges(const std::map<std::string, std::optional<std::string>>& changes);

PylonixRun runPylonix(const std::vector<std::string>& arguments, const PylonixRunOptions& options = {});

// Occurrences of `needle` in `text`.
std::size_t countOf(const std::string& text, const std::string& needle);

}  // namespace pylonix::testing
