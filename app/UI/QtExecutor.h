#pragma once
// The core's Executor over Qt's event loop: work posted from any thread runs
// on the thread of `context`, in posting order. Work still queued when the
// context is destroyed is dropped.
#include <QObject>
#include <QPointer>

#include "Utilities/Executor.h"

namespace pylonix {

class QtExecutor final : public Executor {
public:
    // `context` must outlive every poster (the objects that post through
    // this executor are destroyed before it).
    explicit QtExecutor(QObject* context) : context_(context) {}

    void post(std::function<void()> work) override;

private:
    QObject* context_;
};

}  // namespace pylonix
