#include "Shared/InterruptSignal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace pylonix {

namespace {

// Atomics rather than a volatile flag: the watcher thread reads them too
// (lock-free, so the handler may use them).
std::atomic<bool> gInterrupted{false};
std::atomic<int> gWakeFd{-1};
// Handlers between taking the descriptor and writing to it. The handler may run
// on any thread, so the teardown waits for these before it closes the pipe:
// a late write would land in whatever file next gets that number.
std::atomic<int> gWritersInFlight{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
// Ctrl-C, and the polite ends a service manager or a closing terminal sends: each stops the
// loop the same way, so the terminal is put back in order.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kSignals)] {};

// Makes the pipe readable, waking whoever polls it; async-signal-safe.
void wakeWaiters() {
    gWritersInFlight.fetch_add(1);
    if (const int fd = gWakeFd.load(); fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto ignored = ::write(fd, &byte, 1);
    }
    gWritersInFlight.fetch_sub(1);
}

extern "C" void onInterrupt(int) {
    const int savedErrno = errno;
    gInterrupted.store(true);
    wakeWaiters();
    errno = savedErrno;
}

}  // namespace

InterruptSignal::InterruptSignal(Repeat repeat) {
    gInterrupted.store(false);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        readFd_ = fds[0];
        gWakeFd.store(fds[1]);
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | (repeat == Repeat::endsProcess ? SA_RESETHAND : 0);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        // A signal ignored on entry stays ignored (nohup, a background job).
        if (::sigaction(kSignals[i], nullptr, &gPrevious[i]) == 0 && gPrevious[i].sa_handler == SIG_IGN) continue;
        ::sigaction(kSignals[i], &action, &gPrevious[i]);
    }
}

InterruptSignal::~InterruptSignal() {
    if (watcher_.joinable()) {
        watcher_.request_stop();
        watcher_.join();
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    if (const int fd = gWakeFd.exchange(-1); fd >= 0) {
        // A handler counted in before the exchange may still hold fd; one
        // counted in after it sees -1. The write is non-blocking, so this is short.
        while (gWritersInFlight.load() != 0) std::this_thread::yield();
        ::close(fd);
    }
    if (readFd_ >= 0) ::close(readFd_);
}

bool InterruptSignal::interrupted() const { return gInterrupted.load(); }

std::stop_token InterruptSignal::stopToken() {
    if (!watcher_.joinable() && readFd_ >= 0) {
        watcher_ = std::jthread([this](std::stop_token ending) {
            // The destructor wakes the poll the way a signal does.
            const std::stop_callback wakeOnEnd(ending, wakeWaiters);
            pollfd pfd{readFd_, POLLIN, 0};
            while (!interrupted() && !ending.stop_requested()) ::poll(&pfd, 1, -1);
            if (interrupted()) stop_.request_stop();
        });
    }
    return stop_.get_token();
}

bool InterruptSignal::waitFor(std::chrono::duration<double> seconds, int output) const {
    using namespace std::chrono;
    // Deadline on the clock that keeps counting while the machine sleeps.
    auto now = [] {
        timespec ts{};
        ::clock_gettime(CLOCK_BOOTTIME, &ts);
        return duration<double>(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9);
    };
    const auto deadline = now() + seconds;
    while (!interrupted()) {
        const double remaining = (deadline - now()).count();
        if (!(remaining > 0)) return false;
        // ppoll takes at most a day at a time here; longer pauses loop.
        const double step = std::min(remaining, 86400.0);
        const auto whole = static_cast<time_t>(step);
        timespec timeout{whole, static_cast<long>((step - static_cast<double>(whole)) * 1e9)};
        // A descriptor of -1 is left out: without the pipe the handler's EINTR still cuts the
        // wait short. POLLERR and POLLHUP come without being asked for (a file or /dev/null never
        // reports them), POLLNVAL for a descriptor that is not open.
        pollfd fds[2] = {{readFd_, POLLIN, 0}, {output, 0, 0}};
        if (::ppoll(fds, 2, &timeout, nullptr) > 0 && (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return false;
    }
    return true;
}

}  // namespace pylonix
