#pragma once
// Ctrl-C for the long-running commands. The handler only sets a flag and
// writes one byte to a self-pipe (both async-signal-safe); the command's loop
// notices it between steps and can wait on the pipe, so a pause ends at once.
// The handler is one-shot: a second Ctrl-C ends the process the default way.
#include <chrono>

namespace pylonix {

class InterruptSignal final {
public:
    // Installs the SIGINT handler; the previous one is restored on destruction.
    // Only one instance may exist at a time.
    InterruptSignal();
    ~InterruptSignal();
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

    // Whether SIGINT has arrived since the handler was installed.
    bool interrupted() const;

    // Waits `seconds` on the monotonic clock or until SIGINT, whichever comes
    // first; returns true when interrupted.
    bool waitFor(std::chrono::duration<double> seconds) const;

private:
    int readFd_ = -1;
};

}  // namespace pylonix
