#include "Utilities/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Utilities/UnicodeSpace.h"

extern char** environ;

namespace pylonix {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Longer than this counts as "no deadline"; keeps the time point arithmetic in range.
constexpr double maxTimeoutSeconds = 1e9;
constexpr double maxGraceSeconds = 3600;
// Without a pollable process handle, how often to look whether the child has exited (or a stop came).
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

// Reads what the pipe holds now, about `limit` bytes at most so that a child
// that writes without pause cannot keep us from watching the deadline; false
// once the pipe reached end of file or failed.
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

// One output stream of the child: what was kept of it, whether its pipe is still read.
struct Stream {
    Pipe pipe;
    std::string& text;
    bool open = true;

    // Drains up to `slice` bytes; past `keep` bytes the text is cut there and
    // the pipe closed (the child then gets EPIPE). True when it overflowed.
    bool collect(size_t slice, size_t keep) {
        if (!open) return false;
        open = drainAvailable(pipe.readEnd.get(), text, std::min(slice, keep - std::min(keep, text.size()) + 1));
        if (text.size() <= keep) return false;
        text.resize(keep);
        open = false;
        pipe.readEnd.reset();
        return true;
    }
};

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

    if (options.stop.stop_requested()) {
        result.stopped = true;
        return fail(ECANCELED, "stopped before it was started");
    }
    Stream out{{}, result.standardOutput}, err{{}, result.standardError};
    if (int e = openPipe(out.pipe)) return fail(e, "cannot create a pipe: " + errorText(e));
    if (int e = openPipe(err.pipe)) return fail(e, "cannot create a pipe: " + errorText(e));

    SpawnSetup setup;
    if (int e = posix_spawn_file_actions_init(&setup.actions))
        return fail(e, "cannot prepare the launch: " + errorText(e));
    setup.actionsReady = true;
    if (int e = posix_spawnattr_init(&setup.attributes)) return fail(e, "cannot prepare the launch: " + errorText(e));
    setup.attributesReady = true;

    int e = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!e) e = posix_spawn_file_actions_adddup2(&setup.actions, out.pipe.writeEnd.get(), STDOUT_FILENO);
    if (!e) e = posix_spawn_file_actions_adddup2(&setup.actions, err.pipe.writeEnd.get(), STDERR_FILENO);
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
    out.pipe.writeEnd.reset();
    err.pipe.writeEnd.reset();

    // The pid stays ours until we reap it, so the handle cannot name another process.
    Descriptor processHandle(openProcessHandle(pid));
    // Wakes the wait below as soon as a stop is requested.
    Descriptor wake(options.stop.stop_possible() ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1);
    const int wakeFd = wake.get();
    std::stop_callback onStop(options.stop, [wakeFd] {
        if (wakeFd < 0) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
    });
    const auto deadline = deadlineAfter(options.timeout.count(), started);
    const double grace = std::isnan(options.killGrace.count()) ? 0
                         : std::min(std::max(options.killGrace.count(), 0.0), maxGraceSeconds);
    std::optional<SteadyClock::time_point> killAt;
    bool ending = false, reaped = false;
    const auto endChild = [&](SteadyClock::time_point now) {
        ending = true;
        ::kill(pid, SIGTERM);
        killAt = now + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(grace));
    };

    while (!reaped) {
        const auto now = SteadyClock::now();
        if (!ending && deadline && now >= *deadline) {
            result.timedOut = true;
            endChild(now);
        }
        if (!ending && options.stop.stop_requested()) {
            result.stopped = true;
            endChild(now);
        }
        if (!ending && result.outputOverflowed) endChild(now);
        if (killAt && now >= *killAt) {
            ::kill(pid, SIGKILL);
            killAt.reset();
        }

        pollfd fds[4];
        nfds_t count = 0;
        auto watch = [&](bool wanted, int fd) {
            if (!wanted) return -1;
            fds[count] = {fd, POLLIN, 0};
            return static_cast<int>(count++);
        };
        const int outIndex = watch(out.open, out.pipe.readEnd.get());
        const int errIndex = watch(err.open, err.pipe.readEnd.get());
        const int processIndex = watch(processHandle.get() >= 0, processHandle.get());
        watch(!ending && wakeFd >= 0, wakeFd);

        int timeout = pollTimeout(ending ? killAt : deadline, now);
        // Without a process handle (or a wake descriptor for a stop) nothing wakes us: look now and then.
        const bool mustLook = processHandle.get() < 0 || (!ending && options.stop.stop_possible() && wakeFd < 0);
        if (mustLook && (timeout < 0 || timeout > exitCheckMilliseconds)) timeout = exitCheckMilliseconds;

        // With nothing left to watch, poll only sleeps until the next exit check.
        int ready = ::poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) {
            // poll itself failed (out of memory); do not leave a child behind.
            ::kill(pid, SIGKILL);
            break;
        }
        if (ready > 0) {
            if (outIndex >= 0 && fds[outIndex].revents && out.collect(drainSliceBytes, options.outputLimit))
                result.outputOverflowed = true;
            if (errIndex >= 0 && fds[errIndex].revents && err.collect(drainSliceBytes, options.outputLimit))
                result.outputOverflowed = true;
            if (processIndex >= 0 && fds[processIndex].revents) reaped = reapIfExited(pid, result);
        }
        if (processHandle.get() < 0) reaped = reapIfExited(pid, result);
    }
    if (!reaped) reapBlocking(pid, result);
    reaper.reaped = true;

    // Everything the child wrote before it exited is in the pipes now; a
    // grandchild still holding them open must not keep us waiting.
    for (Stream* stream : {&out, &err})
        if (stream->collect(finalDrainBytes, options.outputLimit)) result.outputOverflowed = true;
    return result;
}

std::string firstLineOf(std::string_view output, std::size_t maxBytes) {
    std::string_view line = trimUnicodeSpace(output);
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (lineBreakAt(line, at) > 0) {
            line = trimUnicodeSpace(line.substr(0, at));
            break;
        }
    }
    if (line.size() <= maxBytes) return std::string(line);
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return std::string(line.substr(0, cut)) + "\u2026";
}

}  // namespace pylonix
