#include "UI/Services/QtExecutor.h"

#include <utility>

namespace pylonix {

void QtExecutor::post(std::function<void()> work) {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->items.push_back(std::move(work));
    }
    // Thread-safe: a queued call is an event posted to the context's thread.
    QMetaObject::invokeMethod(context_, [queue = queue_] { queue->runOldest(); }, Qt::QueuedConnection);
}

void QtExecutor::Queue::runOldest() {
    std::function<void()> work;
    {
        std::lock_guard lock(mutex);
        if (items.empty()) return;
        work = std::move(items.front());
        items.pop_front();
    }
    work();
}

}  // namespace pylonix
