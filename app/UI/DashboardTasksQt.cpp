#include "UI/DashboardTasksQt.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace pylonix::dashboard {

ThreadRunner::ThreadRunner()
    // Deleted on its own thread's event loop, whichever thread lets it go.
    : receiver_(new QObject, [](QObject* object) { object->deleteLater(); }) {}

void ThreadRunner::run(std::function<void()> work, std::function<void()> done) {
    std::thread([receiver = receiver_, work = std::move(work), done = std::move(done)]() mutable {
        work();
        QMetaObject::invokeMethod(receiver.get(), std::move(done), Qt::QueuedConnection);
    }).detach();
}

QtDelayTimer::QtDelayTimer() {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (auto fire = std::exchange(fire_, nullptr)) fire();
    });
}

void QtDelayTimer::start(double seconds, std::function<void()> fire) {
    fire_ = std::move(fire);
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000, 0.0, 86'400'000.0) : 0.0;
    timer_.start(static_cast<int>(std::lround(ms)));
}

void QtDelayTimer::cancel() {
    timer_.stop();
    fire_ = nullptr;
}

}  // namespace pylonix::dashboard
