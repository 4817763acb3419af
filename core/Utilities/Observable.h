#pragma once
// A value that tells observers when it is assigned. Values of types that
// compare by value notify only when they change; other types notify on every
// assignment. Single-threaded: the value, its assignments and the callbacks
// all belong to the thread that owns the object holding it.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pylonix {

// Whether T has a value equality. Containers declare operator== whatever
// their elements, so look through them to the element type.
template <class T>
struct ComparesByValue : std::bool_constant<std::equality_comparable<T>> {};
template <class T, class A>
struct ComparesByValue<std::vector<T, A>> : ComparesByValue<T> {};
template <class T>
struct ComparesByValue<std::optional<T>> : ComparesByValue<T> {};

using ObserverId = std::uint64_t;

template <class T, bool NotifyOnlyOnChange = ComparesByValue<T>::value>
class Observable {
public:
    using Callback = std::function<void(const T&)>;

    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // Stores `value` (always) and notifies by the rule above.
    void set(T value) {
        if constexpr (NotifyOnlyOnChange) {
            if (value == value_) {
                value_ = std::move(value);
                return;
            }
        }
        value_ = std::move(value);
        notify();
    }

    // Changes the value in place; counts as one assignment.
    template <class F>
    void modify(F&& change) {
        if constexpr (NotifyOnlyOnChange) {
            T before = value_;
            std::forward<F>(change)(value_);
            if (!(before == value_)) notify();
        } else {
            std::forward<F>(change)(value_);
            notify();
        }
    }

    // The callback gets the new value. Observers may be added or removed from
    // inside a callback; one added there is first called on the next change.
    ObserverId observe(Callback callback) const {
        const ObserverId id = ++lastId_;
        (depth_ > 0 ? added_ : observers_).push_back({id, std::move(callback), false});
        return id;
    }
    void removeObserver(ObserverId id) const {
        // During a notification only mark it: the callback may be running.
        for (auto* list : {&observers_, &added_})
            for (auto& entry : *list)
                if (entry.id == id) entry.removed = true;
        if (depth_ == 0) compact();
    }
    std::size_t observerCount() const {
        std::size_t n = 0;
        for (auto* list : {&observers_, &added_})
            for (const auto& entry : *list) n += entry.removed ? 0 : 1;
        return n;
    }

private:
    struct Entry {
        ObserverId id;
        Callback callback;
        bool removed;
    };

    void notify() {
        struct Depth {
            const Observable& self;
            explicit Depth(const Observable& o) : self(o) { ++self.depth_; }
            ~Depth() {
                if (--self.depth_ == 0) self.compact();
            }
        } depth(*this);
        for (auto& entry : observers_)
            if (!entry.removed) entry.callback(value_);
    }
    void compact() const {
        std::erase_if(observers_, [](const Entry& e) { return e.removed; });
        for (auto& entry : added_)
            if (!entry.removed) observers_.push_back(std::move(entry));
        added_.clear();
    }

    T value_{};
    mutable std::vector<Entry> observers_;
    mutable std::vector<Entry> added_;  // observers added during a notification
    mutable ObserverId lastId_ = 0;
    mutable int depth_ = 0;
};

}  // namespace pylonix
