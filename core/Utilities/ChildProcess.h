#pragma once
// Runs a program by absolute path with an argument vector (never a shell),
// draining standard output and standard error while it runs. It is ended
// (SIGTERM and, after a short grace, SIGKILL) at a deadline on the monotonic
// clock, when the caller's stop token is triggered, or when it writes more
// than the caller keeps. The child is always reaped and every descriptor closed.
// Standard input is /dev/null. A path that is not absolute is refused
// (launched false), never searched.
// Safe to call from several threads at once.
#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pylonix {

struct ChildProcessResult {
    bool launched = false;
    std::string launchError;            // why it could not be started
    std::optional<int> exitStatus;      // when it exited normally
    std::optional<int> terminatingSignal;
    bool timedOut = false;
    bool stopped = false;               // ended (or not started) because a stop was requested
    bool outputOverflowed = false;      // a stream passed the limit: ended, its output cut there
    std::string standardOutput;
    std::string standardError;
    int launchErrorCode = 0;            // errno of a failed launch (ENOENT: no such program)

    // Launched, exited with status 0 and was not ended early.
    bool succeeded() const { return launched && !timedOut && !stopped && !outputOverflowed && exitStatus == 0; }
};

struct ChildProcessOptions {
    // Zero, negative or not a number: no deadline.
    std::chrono::duration<double> timeout{0};
    // Time between SIGTERM and SIGKILL when the child is ended; clamped to 0...3600 s.
    std::chrono::duration<double> killGrace{0.5};
    // Ends the child when requested; a stop requested before the launch starts nothing.
    std::stop_token stop{};
    // Bytes kept of each stream; a child writing more is ended.
    std::size_t outputLimit = 4 << 20;
};

// `arguments` excludes the program path (argv[0] is set to `path`).
ChildProcessResult runChildProcess(const std::string& path, const std::vector<std::string>& arguments,
                                   const ChildProcessOptions& options = {});

// The first line of a child's output with the white space around it removed,
// at most `maxBytes` long (cut on a character boundary, "…" appended): what
// goes into an error message, however much the child wrote.
std::string firstLineOf(std::string_view output, std::size_t maxBytes = 240);

}  // namespace pylonix
