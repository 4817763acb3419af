#pragma once
// Runs a program by absolute path with an argument vector (never a shell),
// draining standard output and standard error while it runs, with a deadline
// on the monotonic clock after which it is sent SIGTERM and, after a short
// grace, SIGKILL. The child is always reaped and every descriptor closed.
// Standard input is /dev/null. A path that is not absolute is refused
// (launched false), never searched.
// Safe to call from several threads at once.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pylonix {

struct ChildProcessResult {
    bool launched = false;
    std::string launchError;            // why it could not be started
    std::optional<int> exitStatus;      // when it exited normally
    std::optional<int> terminatingSignal;
    bool timedOut = false;
    std::string standardOutput;
    std::string standardError;
    int launchErrorCode = 0;            // errno of a failed launch (ENOENT: no such program)

    // Launched, exited with status 0 and did not time out.
    bool succeeded() const { return launched && !timedOut && exitStatus == 0; }
};

struct ChildProcessOptions {
    // Zero, negative or not a number: no deadline.
    std::chrono::duration<double> timeout{0};
    // Time between SIGTERM and SIGKILL after a time-out; clamped to 0...3600 s.
    std::chrono::duration<double> killGrace{0.5};
};

// `arguments` excludes the program path (argv[0] is set to `path`).
ChildProcessResult runChildProcess(const std::string& path, const std::vector<std::string>& arguments,
                                   const ChildProcessOptions& options = {});

}  // namespace pylonix
