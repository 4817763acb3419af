/*
 * Runs the built program as a child process for tests and collects what it writes. runPylonix
 * builds argv from PYLONIX_BINARY plus the given arguments and an environment from
 * environmentWith, connects standard output to a pipe, a pseudo-terminal, a pipe with no reader, a
 * closed descriptor or /dev/full, always pipes standard error, then polls the read ends until they
 * close or a deadline passes. Along the way it can send one signal once the output holds a chosen
 * text a given number of times, counted with countOf, and at the end it reaps the child to record
 * its exit status or signal.
 */
#include "App/PylonixProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// The process environment, walked directly because posix_spawn takes an explicit envp array.
extern char** environ;

namespace pylonix::testing {

namespace {

// The test's environment without NO_COLOR, with `extra` entries added or replacing those of
// the same name; an entry without "=" only removes that variable.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // The name keeps its "=", so "PATH=" cannot match "PATHEXT=..."; e.g. the entry
        // "TERM=xterm" gives "TERM=", which an extra "TERM=dumb" replaces and an extra bare "TERM"
        // removes.
        const std::string name = text.substr(0, text.find('=') + 1);
        // NO_COLOR from the test runner never reaches the child; a test that wants it passes it in
        // extra.
        bool replaced = name == "NO_COLOR=";
        for (const auto& e : extra) replaced = replaced || e.starts_with(name) || e + "=" == name;
        if (!replaced) entries.push_back(text);
    }
    // Only extra entries holding "=" are appended, after the kept ones; bare names already did
    // their work as removals above.
    for (const auto& e : extra)
        if (e.find('=') != std::string::npos) entries.push_back(e);
    return entries;
}

// Each pointer points into a string's own buffer, so texts must stay alive and unchanged until
// posix_spawn has used them; the trailing null ends the argv or envp array.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A pseudo-terminal pair in raw mode (no line-feed translation): {master, slave}, or -1s.
std::pair<int, int> openTerminal() {
    // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal;
    // O_CLOEXEC keeps the master out of the child, which gets only the slave, through dup2.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return {-1, -1};
    char name[128];
    // The slave's name is known only after granting and unlocking; any failure closes the master
    // and reports {-1, -1}.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return {-1, -1};
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Raw mode turns off output processing, so a "\n" the program writes reaches the master as one
    // byte rather than "\r\n".
    termios mode{};
    if (slave < 0 || ::tcgetattr(slave, &mode) != 0) {
        ::close(master);
        if (slave >= 0) ::close(slave);
        return {-1, -1};
    }
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
    return {master, slave};
}

}  // namespace

// Unlike environmentWith, this keeps NO_COLOR and matches exact names: each inherited entry whose
// name is a key is dropped, then keys with a value are appended, so a nullopt only removes; e.g.
// {"HOME": nullopt, "LANG": "C"} drops both and adds "LANG=C".
std::vector<std::string> environmentWithChanges(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!changes.contains(text.substr(0, text.find('=')))) entries.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

std::size_t countOf(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    // Counts non-overlapping matches, since the search resumes past each one: "aa" is found twice
    // in "aaaa", not three times.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
    return count;
}

PylonixRun runPylonix(const std::vector<std::string>& arguments, const PylonixRunOptions& options) {
    PylonixRun run;
    int outPipe[2] = {-1, -1};
    int errPipe[2];
    // Standard error is piped in every mode; if that pipe cannot be made, the run comes back
    // default-built with nothing spawned.
    if (::pipe2(errPipe, O_CLOEXEC) != 0) return run;
    // Only a pipe or terminal is read back; brokenPipe makes a pipe only to hand the child a write
    // end with no reader.
    const bool captured = options.standardOutput == StandardOutput::pipe ||
                          options.standardOutput == StandardOutput::terminal;
    if (options.standardOutput == StandardOutput::terminal) {
        std::tie(outPipe[0], outPipe[1]) = openTerminal();
    } else if (options.standardOutput == StandardOutput::pipe || options.standardOutput == StandardOutput::brokenPipe) {
        if (::pipe2(outPipe, O_CLOEXEC) != 0) outPipe[0] = outPipe[1] = -1;
        // With the read end closed before the spawn, the child's writes to standard output fail
        // with EPIPE, or raise SIGPIPE when it is not ignored.
        if (options.standardOutput == StandardOutput::brokenPipe && outPipe[0] >= 0) {
            ::close(outPipe[0]);
            outPipe[0] = -1;
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (options.standardOutput) {
        case StandardOutput::pipe:
        case StandardOutput::terminal:
        case StandardOutput::brokenPipe: posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO); break;
        case StandardOutput::closed: posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO); break;
        // /dev/full opens for writing but fails every write with ENOSPC, so the program meets a
        // full device on its output.
        case StandardOutput::full: posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0); break;
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (options.closeStandardInput) posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with the signals the tests send at their defaults whatever the test runner did.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
    // SIGPIPE is reset too unless the test wants it ignored, since a reset would undo the ignore
    // set just below.
    if (!options.ignoreBrokenPipes) sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // An empty mask unblocks any signal the runner had blocked, since the child would otherwise
    // inherit that mask.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // An ignored signal stays ignored across exec.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    // The ignore is held only for the span of the spawn call; the previous handler is put back
    // right after it.
    if (options.ignoreBrokenPipes) ::sigaction(SIGPIPE, &ignore, &previous);

    std::vector<std::string> argvStrings{PYLONIX_BINARY};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    auto argv = pointersTo(argvStrings);
    auto environmentStrings = environmentWith(options.environment);
    auto envp = pointersTo(environmentStrings);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, PYLONIX_BINARY, &actions, &attributes, argv.data(), envp.data());
    if (options.ignoreBrokenPipes) ::sigaction(SIGPIPE, &previous, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's copies of the write ends must close, or the read ends would never reach end of
    // file after the child exits and the loop would run to the deadline.
    if (outPipe[1] >= 0) ::close(outPipe[1]);
    ::close(errPipe[1]);
    // Outside pipe and terminal modes nothing is read back, so any read end left is closed now.
    if (!captured && outPipe[0] >= 0) ::close(outPipe[0]);
    // A failed spawn closes the remaining read ends and returns the run with no output and no
    // status.
    if (spawned != 0) {
        if (captured && outPipe[0] >= 0) ::close(outPipe[0]);
        ::close(errPipe[0]);
        return run;
    }

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool interruptSent = false;
    std::optional<std::chrono::steady_clock::time_point> interruptAt;
    // A descriptor of -1 makes poll skip that slot, so the output slot idles when nothing is
    // captured; open counts the ends still to reach end of file.
    pollfd fds[2] = {{captured ? outPipe[0] : -1, POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = captured && outPipe[0] >= 0 ? 2 : 1;
    while (open > 0) {
        const auto now = std::chrono::steady_clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // Time left is truncated to whole milliseconds, so under 1 ms already counts as timed out;
        // the child is killed and still reaped below.
        if (left.count() <= 0) {
            run.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        const bool due = interruptAt && !interruptSent && now >= *interruptAt;
        // When a predicate is set, the due signal waits until it returns true, rechecked on each
        // pass.
        if (due && (!options.interruptOnceTrue || options.interruptOnceTrue())) {
            ::kill(pid, options.interruptSignal);
            interruptSent = true;
        }
        // Before the signal is due, poll wakes at the due moment rounded up, so 120.4 ms ahead
        // waits 121 ms rather than waking early; once due but held back by the predicate, it
        // rechecks every 50 ms.
        auto wait = left;
        if (interruptAt && !interruptSent)
            wait = std::min(wait, due ? std::chrono::milliseconds(50)
                                      : std::chrono::ceil<std::chrono::milliseconds>(*interruptAt - now));
        if (::poll(fds, 2, static_cast<int>(wait.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            // A terminal's master end reads EIO once the program has gone.
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // A read of zero or less retires that descriptor and lowers open; the loop ends once
            // both are done.
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
        }
        // The trigger fires at most once, counting over all output so far: when the text has
        // appeared interruptAfterCount times, the signal is scheduled interruptDelay later.
        if (options.interruptAfter && !interruptAt &&
            countOf(run.out, *options.interruptAfter) >= static_cast<std::size_t>(options.interruptAfterCount)) {
            interruptAt = std::chrono::steady_clock::now() + options.interruptDelay;
            // With no delay and no predicate the signal goes at once instead of waiting for the
            // next pass.
            if (options.interruptDelay.count() == 0 && !options.interruptOnceTrue) {
                ::kill(pid, options.interruptSignal);
                interruptSent = true;
            }
        }
    }
    // Descriptors still open after a timeout or a poll error are closed here.
    for (auto& f : fds)
        if (f.fd >= 0) ::close(f.fd);

    int status = 0;
    // waitpid blocks and is retried on EINTR, so a child killed at the deadline is collected too.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit sets exitStatus and a death by signal sets signal; the other field keeps its
    // default.
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

}  // namespace pylonix::testing
