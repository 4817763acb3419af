#include "UI/QtExecutor.h"

#include <utility>

namespace pylonix {

void QtExecutor::post(std::function<void()> work) {
    // Thread-safe: a queued call is an event posted to the context's thread.
    QMetaObject::invokeMethod(context_, std::move(work), Qt::QueuedConnection);
}

}  // namespace pylonix
