#pragma once
// The dashboard's timers over Qt timers (its background work runs on the
// app's JoinedRunner).
#include <memory>
#include <QObject>
#include <QTimer>
#include "UI/ViewModels/DashboardTasks.h"

namespace pylonix::dashboard {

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
