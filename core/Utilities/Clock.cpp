#include "Utilities/Clock.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <thread>

namespace pylonix {
namespace {

std::chrono::nanoseconds readClock(clockid_t id) {
    timespec ts{};
    ::clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// One timer and one wake-up descriptor per sleeping thread, made at its
// first interruptible sleep and closed when the thread ends: a loop that
// sleeps once per poll makes nothing per sleep.
struct SleepDescriptors {
    int timer = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    SleepDescriptors() = default;
    SleepDescriptors(const SleepDescriptors&) = delete;
    SleepDescriptors& operator=(const SleepDescriptors&) = delete;
    ~SleepDescriptors() {
        if (timer >= 0) ::close(timer);
        if (wake >= 0) ::close(wake);
    }
    bool usable() const { return timer >= 0 && wake >= 0; }
    // A stop of an earlier sleep may have signalled after that sleep ended.
    void drainWake() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(wake, &count, sizeof count);
    }
};

// Fallback where timerfd or eventfd is unavailable: short steady-clock
// slices, so a stop or a suspend is noticed within one slice.
bool sliceSleep(const Clock& clock, std::chrono::nanoseconds deadline, const std::stop_token& stop) {
    constexpr auto slice = std::chrono::milliseconds(20);
    while (!stop.stop_requested()) {
        const auto left = deadline - clock.continuousNow();
        if (left <= std::chrono::nanoseconds::zero()) return true;
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left, slice));
    }
    return false;
}

}  // namespace

Date SystemClock::wallNow() const { return currentDate(); }

std::chrono::nanoseconds SystemClock::monotonicNow() const { return readClock(CLOCK_MONOTONIC); }

std::chrono::nanoseconds SystemClock::continuousNow() const { return readClock(CLOCK_BOOTTIME); }

bool SystemClock::sleepUntil(std::chrono::nanoseconds deadline, std::stop_token stop) const {
    if (stop.stop_requested()) return false;
    if (continuousNow() >= deadline) return true;

    if (!stop.stop_possible()) {
        // Nothing can cut this sleep short: a plain absolute sleep on the same clock will do.
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(deadline);
        const timespec until{static_cast<time_t>(secs.count()), static_cast<long>((deadline - secs).count())};
        int result = 0;
        while ((result = ::clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &until, nullptr)) == EINTR) {
        }
        if (result == 0) return true;
    }

    // An absolute CLOCK_BOOTTIME timer fires on time even across a suspend;
    // the eventfd wakes the sleep as soon as a stop is requested.
    thread_local const SleepDescriptors descriptors;
    if (!descriptors.usable()) return sliceSleep(*this, deadline, stop);

    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(deadline);
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(secs.count());
    spec.it_value.tv_nsec = static_cast<long>((deadline - secs).count());
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;  // 0 would disarm
    // Setting the timer also clears an expiry left from the sleep before.
    if (::timerfd_settime(descriptors.timer, TFD_TIMER_ABSTIME, &spec, nullptr) != 0)
        return sliceSleep(*this, deadline, stop);

    const int wakeFd = descriptors.wake;
    std::stop_callback onStop(stop, [wakeFd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
    });

    pollfd fds[2] = {{descriptors.timer, POLLIN, 0}, {descriptors.wake, POLLIN, 0}};
    while (!stop.stop_requested()) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR) return sliceSleep(*this, deadline, stop);
        if (fds[0].revents & POLLIN) return true;
        if (fds[1].revents & POLLIN) descriptors.drainWake();
    }
    return false;
}

const Clock& systemClock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace pylonix
