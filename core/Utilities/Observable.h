#pragma once
// A value that tells observers when it is assigned. Values of types that
// compare by value notify only when they change; other types notify on every
// assignment. Single-threaded: the value, its assignments and the callbacks
// all belong to the thread that owns the object holding it.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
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

namespace detail {
// Where a subscription removes its observer. Subscriptions hold it weakly,
// so either side may go first.
class ObserverRegistry {
public:
    virtual ~ObserverRegistry() = default;
    virtual void remove(std::uint64_t id) noexcept = 0;
};
}  // namespace detail

// Keeps one observer registered for as long as it lives: destroying it (or
// cancel()) removes the observer, so a callback never outlives what it
// captured. Move-only. Belongs to the observable's thread; one that outlives
// its observable does nothing.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept : registry_(std::move(other.registry_)), id_(other.id_) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            registry_ = std::move(other.registry_);
            id_ = other.id_;
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel() noexcept {
        if (const auto registry = registry_.lock()) registry->remove(id_);
        registry_.reset();
    }
    // The observer is still registered.
    bool active() const { return !registry_.expired(); }

private:
    template <class, bool>
    friend class Observable;
    Subscription(std::weak_ptr<detail::ObserverRegistry> registry, std::uint64_t id)
        : registry_(std::move(registry)), id_(id) {}

    std::weak_ptr<detail::ObserverRegistry> registry_;
    std::uint64_t id_ = 0;
};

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

    // Stores `value` (always) and notifies by the rule above. Every observer
    // is called even when one throws; the first exception is then rethrown.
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

    // The callback gets the new value until the subscription goes. Observers
    // may be added or removed from inside a callback; one added there is
    // first called on the next change.
    Subscription observe(Callback callback) const {
        const std::uint64_t id = registry_->add(std::move(callback));
        return Subscription(registry_, id);
    }
    std::size_t observerCountForTesting() const { return registry_->count(); }

private:
    struct Registry final : detail::ObserverRegistry {
        struct Entry {
            std::uint64_t id;
            Callback callback;
            bool removed;
        };
        std::vector<Entry> observers;
        std::vector<Entry> added;  // observers added during a notification
        std::uint64_t lastId = 0;
        int depth = 0;

        std::uint64_t add(Callback callback) {
            const std::uint64_t id = ++lastId;
            (depth > 0 ? added : observers).push_back({id, std::move(callback), false});
            return id;
        }
        void remove(std::uint64_t id) noexcept override {
            // During a notification only mark it: the callback may be running.
            for (auto* list : {&observers, &added})
                for (auto& entry : *list)
                    if (entry.id == id) entry.removed = true;
            if (depth == 0) std::erase_if(observers, [](const Entry& e) { return e.removed; });
        }
        std::size_t count() const {
            std::size_t n = 0;
            for (auto* list : {&observers, &added})
                for (const auto& entry : *list) n += entry.removed ? 0 : 1;
            return n;
        }
        void compact() {
            std::erase_if(observers, [](const Entry& e) { return e.removed; });
            for (auto& entry : added)
                if (!entry.removed) observers.push_back(std::move(entry));
            added.clear();
        }
    };

    void notify() {
        std::exception_ptr failure;
        {
            Registry& r = *registry_;
            struct Depth {
                Registry& r;
                explicit Depth(Registry& registry) : r(registry) { ++r.depth; }
                ~Depth() {
                    if (--r.depth == 0) r.compact();
                }
            } depth(r);
            // By index: an observer added meanwhile goes to `added`, never here.
            for (std::size_t i = 0; i < r.observers.size(); ++i) {
                if (r.observers[i].removed) continue;
                try {
                    r.observers[i].callback(value_);
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                }
            }
        }
        if (failure) std::rethrow_exception(failure);
    }

    T value_{};
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

}  // namespace pylonix
