#pragma once
// Turns the change callbacks of core observables into one delivery per event
// loop turn: a poll that sets the state, the history and the totals makes
// the views refresh once, not three times.
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

#include "Utilities/Observable.h"

namespace pylonix {

class ChangeCoalescer final {
public:
    // `deliver` gets the union of the flags raised since the last delivery;
    // it runs on `context`'s thread from the event loop.
    ChangeCoalescer(QObject* context, std::function<void(unsigned flags)> deliver);
    // Stops watching.
    ~ChangeCoalescer();
    ChangeCoalescer(const ChangeCoalescer&) = delete;
    ChangeCoalescer& operator=(const ChangeCoalescer&) = delete;

    // Raises `flag` whenever `observable` notifies.
    template <class T, bool OnlyOnChange>
    void watch(const Observable<T, OnlyOnChange>& observable, unsigned flag) {
        subscriptions_.push_back(observable.observe([this, flag](const T&) { raise(flag); }));
    }

    void raise(unsigned flags);

private:
    void deliver();

    QPointer<QObject> context_;
    std::function<void(unsigned)> deliver_;
    std::vector<Subscription> subscriptions_;
    unsigned pending_ = 0;
    // Shared with the queued delivery, which must not outlive this object.
    std::shared_ptr<ChangeCoalescer*> self_;
};

}  // namespace pylonix
