#pragma once
// The core's Executor over Qt's event loop: work posted from any thread runs
// on the thread of `context`, in posting order. Work still queued when the
// context is destroyed is dropped.
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Utilities/Executor.h"

namespace pylonix {

class QtExecutor final : public Executor {
public:
    // `context` must outlive every poster (the objects that post through
    // this executor are destroyed before it).
    explicit QtExecutor(QObject* context) : context_(context), queue_(std::make_shared<Queue>()) {}

    void post(std::function<void()> work) override;

private:
    // The work itself crosses threads through this mutex-guarded queue, not
    // inside Qt's event, so a thread sanitizer sees the hand-off; each queued
    // call runs the oldest item, which keeps the order of nested event loops too.
    struct Queue {
        std::mutex mutex;
        std::deque<std::function<void()>> items;
        void runOldest();
    };

    QObject* context_;
    std::shared_ptr<Queue> queue_;
};

}  // namespace pylonix
