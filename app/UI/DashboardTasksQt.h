#pragma once
// The dashboard's background seams over threads and Qt timers.
#include <memory>
#include <QObject>
#include <QTimer>
#include "UI/ViewModels/DashboardTasks.h"

namespace pylonix::dashboard {

// Each job runs on a thread of its own (a helper installation may wait two
// minutes for an administrator), then reports back on the GUI thread through
// a receiver that the job keeps alive, so a window closed meanwhile is never
// touched: the report's own guards find it gone.
class ThreadRunner final : public BackgroundRunner {
public:
    ThreadRunner();
    void run(std::function<void()> work, std::function<void()> done) override;

private:
    std::shared_ptr<QObject> receiver_;
};

class QtDelayTimer final : public DelayTimer {
public:
    QtDelayTimer();
    void start(double seconds, std::function<void()> fire) override;
    void cancel() override;

private:
    QTimer timer_;
    std::function<void()> fire_;
};

}  // namespace pylonix::dashboard
