#include "Utilities/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pylonix {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Longer than this counts as "no deadline"; keeps the time point arithmetic in range.
constexpr double maxTimeoutSeconds = 1e9;
constexpr double maxGraceSeconds = 3600;
// Without a pollable process handle, how often to look whether the child has exited.
constexpr int exitCheckMilliseconds = 10;
constexpr size_t drainSliceBytes = 1 << 20;
// A pipe holds at most 1 MiB (the system's largest pipe size by default), so
// this takes all an exited child left behind.
constexpr size_t finalDrainBytes = 4 << 20;

std::string errorText(int code) { return std::strerror(code); }

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Descriptor readEnd;
    Descriptor writeEnd;
};

// Both ends close on exec, so a concurrent spawn on another thread never
// inherits them; the child gets its end through dup2, which clears the flag.
int openPipe(Pipe& pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    pipe.readEnd.reset(fds[0]);
    pipe.writeEnd.reset(fds[1]);
    int flags = ::fcntl(fds[0], F_GETFL);
    if (flags < 0 || ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    return 0;
}

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actionsReady = false;
    bool attributesReady = false;

    ~SpawnSetup() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attributesReady) posix_spawnattr_destroy(&attributes);
    }
};

// Reads what the pipe holds now, at most `limit` bytes so that a child that
// writes without pause cannot keep us from watching the deadline; false once
// the pipe reached end of file or failed.
bool drainAvailable(int fd, std::string& into, size_t limit) {
    char buffer[65536];
    for (size_t taken = 0; taken < limit;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            taken += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;  // end of file or a read error: nothing more will come
    }
    return true;
}

int openProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) return static_cast<int>(fd);
#else
    (void)pid;
#endif
    return -1;
}

std::optional<SteadyClock::time_point> deadlineAfter(double seconds, SteadyClock::time_point from) {
    if (!(seconds > 0) || seconds > maxTimeoutSeconds) return std::nullopt;
    return from + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

// Milliseconds poll may wait until `deadline`, rounded up so it never spins.
int pollTimeout(std::optional<SteadyClock::time_point> deadline, SteadyClock::time_point now) {
    if (!deadline) return -1;
    if (*deadline <= now) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

void recordStatus(int status, ChildProcessResult& result) {
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.terminatingSignal = WTERMSIG(status);
}

// Waits for the child without blocking; true once it has been reaped.
bool reapIfExited(pid_t pid, ChildProcessResult& result) {
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            recordStatus(status, result);
            return true;
        }
        if (r < 0 && errno == EINTR) continue;
        // ECHILD: someone else reaped it (a SIGCHLD handler set to ignore); nothing more to wait for.
        return r < 0;
    }
}

void reapBlocking(pid_t pid, ChildProcessResult& result) {
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, 0);
        if (r == pid) {
            recordStatus(status, result);
            return;
        }
        if (r < 0 && errno == EINTR) continue;
        return;
    }
}

// Ends and reaps a child the run leaves early (an allocation failure while
// collecting its output), so no process or zombie outlives the call.
struct ChildReaper {
    pid_t pid;
    bool reaped = false;

    ~ChildReaper() {
        if (reaped) return;
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
};

bool validArgument(const std::string& text) { return text.find('\0') == std::string::npos; }

}  // namespace

ChildProcessResult runChildProcess(const std::string& path, const std::vector<std::string>& arguments,
                                   const ChildProcessOptions& options) {
    ChildProcessResult result;
    auto fail = [&](int code, std::string text) {
        result.launchErrorCode = code;
        result.launchError = std::move(text);
        return result;
    };

    if (path.empty() || path.front() != '/') return fail(EINVAL, "not an absolute path: " + path);
    if (!validArgument(path)) return fail(EINVAL, "path contains a NUL character");
    for (const auto& argument : arguments)
        if (!validArgument(argument)) return fail(EINVAL, "argument contains a NUL character");

    Pipe out, err;
    if (int e = openPipe(out)) return fail(e, "cannot create a pipe: " + errorText(e));
    if (int e = openPipe(err)) return fail(e, "cannot create a pipe: " + errorText(e));

    SpawnSetup setup;
    if (int e = posix_spawn_file_actions_init(&setup.actions))
        return fail(e, "cannot prepare the launch: " + errorText(e));
    setup.actionsReady = true;
    if (int e = posix_spawnattr_init(&setup.attributes)) return fail(e, "cannot prepare the launch: " + errorText(e));
    setup.attributesReady = true;

    int e = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!e) e = posix_spawn_file_actions_adddup2(&setup.actions, out.writeEnd.get(), STDOUT_FILENO);
    if (!e) e = posix_spawn_file_actions_adddup2(&setup.actions, err.writeEnd.get(), STDERR_FILENO);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors other code opened without close-on-exec must not leak into the child either.
    if (!e) e = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#endif
    // The child starts with no blocked signals and default dispositions, whatever
    // this process ignores or handles (an ignored SIGPIPE or SIGTERM would otherwise carry over).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if (!e) e = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (!e) e = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (!e) e = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (e) return fail(e, "cannot prepare the launch: " + errorText(e));

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const auto started = SteadyClock::now();
    e = posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (e) return fail(e, path + ": " + errorText(e));
    result.launched = true;
    ChildReaper reaper{pid};
    out.writeEnd.reset();
    err.writeEnd.reset();

    // The pid stays ours until we reap it, so the handle cannot name another process.
    Descriptor processHandle(openProcessHandle(pid));
    const auto deadline = deadlineAfter(options.timeout.count(), started);
    const double grace = std::isnan(options.killGrace.count()) ? 0
                         : std::min(std::max(options.killGrace.count(), 0.0), maxGraceSeconds);
    std::optional<SteadyClock::time_point> killAt;
    bool outOpen = true, errOpen = true, reaped = false;

    while (!reaped) {
        const auto now = SteadyClock::now();
        if (deadline && !result.timedOut && now >= *deadline) {
            result.timedOut = true;
            ::kill(pid, SIGTERM);
            killAt = now + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(grace));
        }
        if (killAt && now >= *killAt) {
            ::kill(pid, SIGKILL);
            killAt.reset();
        }

        pollfd fds[3];
        nfds_t count = 0;
        auto watch = [&](bool wanted, int fd) {
            if (!wanted) return -1;
            fds[count] = {fd, POLLIN, 0};
            return static_cast<int>(count++);
        };
        const int outIndex = watch(outOpen, out.readEnd.get());
        const int errIndex = watch(errOpen, err.readEnd.get());
        const int processIndex = watch(processHandle.get() >= 0, processHandle.get());

        int timeout = pollTimeout(result.timedOut ? killAt : deadline, now);
        if (processHandle.get() < 0 && (timeout < 0 || timeout > exitCheckMilliseconds))
            timeout = exitCheckMilliseconds;

        // With nothing left to watch, poll only sleeps until the next exit check.
        int ready = ::poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) {
            // poll itself failed (out of memory); do not leave a child behind.
            ::kill(pid, SIGKILL);
            break;
        }
        if (ready > 0) {
            if (outIndex >= 0 && fds[outIndex].revents)
                outOpen = drainAvailable(out.readEnd.get(), result.standardOutput, drainSliceBytes);
            if (errIndex >= 0 && fds[errIndex].revents)
                errOpen = drainAvailable(err.readEnd.get(), result.standardError, drainSliceBytes);
            if (processIndex >= 0 && fds[processIndex].revents) reaped = reapIfExited(pid, result);
        }
        if (processHandle.get() < 0) reaped = reapIfExited(pid, result);
    }
    if (!reaped) reapBlocking(pid, result);
    reaper.reaped = true;

    // Everything the child wrote before it exited is in the pipes now; a
    // grandchild still holding them open must not keep us waiting.
    if (outOpen) drainAvailable(out.readEnd.get(), result.standardOutput, finalDrainBytes);
    if (errOpen) drainAvailable(err.readEnd.get(), result.standardError, finalDrainBytes);
    return result;
}

}  // namespace pylonix
