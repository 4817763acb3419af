#pragma once
// Ctrl-C (and SIGTERM, SIGHUP, handled alike) for the long-running commands
// and the tray app. The handler only sets a flag and writes one byte to a
// self-pipe (both async-signal-safe); the command's loop notices it between
// steps and can wait on the pipe, so a pause ends at once, and the app's
// event loop watches the pipe. By default the handler is one-shot per
// signal: a second one ends the process the default way.
#include <chrono>
#include <stop_token>
#include <thread>

namespace pylonix {

class InterruptSignal final {
public:
    // What a signal after the first one does.
    enum class Repeat {
        endsProcess,  // the way out of a loop that does not notice the first
        ignored,      // for work that must finish its clean-up (completing a recording)
    };

    // Installs the handlers; the previous ones are restored on destruction.
    // Only one instance may exist at a time.
    explicit InterruptSignal(Repeat repeat = Repeat::endsProcess);
    ~InterruptSignal();
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

    // Whether one of the signals has arrived since the handlers were installed.
    bool interrupted() const;

    // Waits `seconds` on the monotonic clock or until a signal, whichever comes
    // first; returns true when interrupted. With an `output` descriptor the
    // wait also ends (returning false) once nobody can take what is written
    // there (its pipe's reader gone, its terminal hung up), so that the next
    // write fails now rather than after the pause; this costs no system call.
    bool waitFor(std::chrono::duration<double> seconds, int output = -1) const;

    // Readable from the first signal on, for a poll or an event loop to watch;
    // -1 when no pipe could be made (a signal then only sets the flag). It is
    // never drained: it stays readable. Owned by this object.
    int descriptor() const { return readFd_; }

    // Requested once one of the signals arrives, for blocking reads that take
    // a stop token. The first call starts a thread that watches for the
    // signal (a handler cannot request a stop itself: that takes a lock).
    std::stop_token stopToken();

private:
    int readFd_ = -1;
    std::stop_source stop_;
    std::jthread watcher_;
};

}  // namespace pylonix
