/*
 * Implements the dashboard's one-shot delay timer on a single-shot precise QTimer. start stores
 * the callback and arms the timer, and a timeout or cancel drops the callback.
 */
#include "UI/DashboardTasksQt.h"

#include <algorithm>
#include <cmath>

namespace pylonix::dashboard {

QtDelayTimer::QtDelayTimer() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        // The callback is taken out before it is called, so it may start the timer again.
        if (auto fire = std::exchange(fire_, nullptr)) fire();
    });
}

void QtDelayTimer::start(double seconds, std::function<void()> fire) {
    fire_ = std::move(fire);
    // A NaN or infinite delay fires at once, and a finite one is clamped to a day, which fits an
    // int; e.g. 0.35 s gives 350 ms.
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000, 0.0, 86'400'000.0) : 0.0;
    timer_.start(static_cast<int>(std::lround(ms)));
}

void QtDelayTimer::cancel() {
    timer_.stop();
    fire_ = nullptr;
}

}  // namespace pylonix::dashboard
