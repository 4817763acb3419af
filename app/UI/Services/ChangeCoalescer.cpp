/*
 * Collects raised flags and posts one queued delivery to the context's thread; further raises
 * before it runs only add flags.
 */
#include "UI/Services/ChangeCoalescer.h"

#include <memory>
#include <utility>

namespace pylonix {

ChangeCoalescer::ChangeCoalescer(QObject* context, std::function<void(unsigned)> deliver)
    : context_(context), deliver_(std::move(deliver)), self_(std::make_shared<ChangeCoalescer*>(this)) {}

ChangeCoalescer::~ChangeCoalescer() {
    *self_ = nullptr;
}

void ChangeCoalescer::raise(unsigned flags) {
    const bool scheduled = pending_ != 0;
    pending_ |= flags;
    if (scheduled || !context_) return;
    QMetaObject::invokeMethod(
        context_,
        [self = std::weak_ptr(self_)] {
            // The destructor clears the shared pointer, so a delivery still queued after
            // destruction does nothing.
            if (auto owner = self.lock(); owner && *owner) (*owner)->deliver();
        },
        Qt::QueuedConnection);
}

void ChangeCoalescer::deliver() {
    const unsigned flags = std::exchange(pending_, 0);
    if (flags) deliver_(flags);
}

}  // namespace pylonix
