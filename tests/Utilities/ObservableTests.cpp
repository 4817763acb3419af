/*
 * Checks Observable through small scenarios. Whether set and modify notify depends on
 * ComparesByValue, which holds only when the value type's equality really compiles, including
 * inside vector and optional. Observers live as long as their Subscription handles, and the
 * observer list may change while a notification runs. A throwing observer still lets the value be
 * stored and later observers see it, and a set from inside a callback starts a new notification.
 */
#include "Utilities/Observable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

using namespace pylonix;

namespace {

struct NoEquality {
    int value = 0;
};

// Suppressing equal assignments needs an operator== that instantiates, so the trait must look
// inside containers and optionals at their element type.
static_assert(ComparesByValue<int>::value);
static_assert(ComparesByValue<std::optional<double>>::value);
static_assert(ComparesByValue<std::vector<std::string>>::value);
static_assert(!ComparesByValue<NoEquality>::value);
static_assert(!ComparesByValue<std::vector<NoEquality>>::value);  // vector's == would not compile
static_assert(!ComparesByValue<std::optional<NoEquality>>::value);

TEST(ObservableTest, ValuesWithEqualityNotifyOnlyOnChange) {
    Observable<std::optional<double>> duration;
    std::vector<std::optional<double>> seen;
    const auto subscription = duration.observe([&](const auto& v) { seen.push_back(v); });
    // The default is an empty optional, so this first set is equal and silent; of the six
    // assignments only those to 0.25, 0.5 and 1.0 change anything.
    duration.set(std::nullopt);
    duration.set(0.25);
    duration.set(0.25);
    duration.set(0.5);
    duration.modify([](auto& v) { v = 0.5; });
    duration.modify([](auto& v) { v = 1.0; });
    EXPECT_EQ(seen, (std::vector<std::optional<double>>{0.25, 0.5, 1.0}));
    EXPECT_EQ(duration.get(), 1.0);
}

TEST(ObservableTest, ValuesWithoutEqualityNotifyOnEveryAssignment) {
    Observable<std::vector<NoEquality>> history;
    int count = 0;
    std::size_t lastSize = 0;
    const auto subscription = history.observe([&](const auto& v) {
        ++count;
        lastSize = v.size();
    });
    // With no equality a repeat cannot be told apart, so both empty assignments and the modify
    // notify, three in all.
    history.set({});
    history.set({});
    history.modify([](auto& v) { v.push_back({1}); });
    EXPECT_EQ(count, 3);
    EXPECT_EQ(lastSize, 1u);
    EXPECT_EQ(history->front().value, 1);
}

TEST(ObservableTest, EqualValueIsStillStored) {
    // Equal but distinguishable: -0.0 == 0.0.
    Observable<double> v{0.0};
    int count = 0;
    const auto subscription = v.observe([&](double) { ++count; });
    // -0.0 compares equal to 0.0, so no observer runs, yet signbit shows the new value was still
    // written.
    v.set(-0.0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(std::signbit(v.get()));
}

TEST(ObservableTest, ObserversAddedOrRemovedDuringANotification) {
    Observable<int> v{0};
    std::vector<std::string> log;
    Subscription late;
    Subscription first = v.observe([&](int x) {
        log.push_back("first " + std::to_string(x));
        first.cancel();  // itself, while it runs
        late = v.observe([&](int y) { log.push_back("late " + std::to_string(y)); });
    });
    Subscription second = v.observe([&](int x) { log.push_back("second " + std::to_string(x)); });
    // The first observer cancels itself and adds another mid-notification; the second still hears
    // 1, and the newcomer only hears later values.
    v.set(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "second 1"}));
    log.clear();
    // Only the second and the late observer remain, called in the order they subscribed.
    v.set(2);
    EXPECT_EQ(log, (std::vector<std::string>{"second 2", "late 2"}));
    EXPECT_EQ(v.observerCountForTesting(), 2u);
    EXPECT_FALSE(first.active());
    second = {};  // assigning over a subscription ends it
    EXPECT_EQ(v.observerCountForTesting(), 1u);
}

TEST(ObservableTest, ASubscriptionEndsItsObserverWhenItGoes) {
    // A view that observes for as long as it lives.
    struct View {
        std::vector<int> shown;
        Subscription subscription;
        explicit View(const Observable<int>& value)
            : subscription(value.observe([this](int x) { shown.push_back(x); })) {}
    };
    Observable<int> v{0};
    auto view = std::make_unique<View>(v);
    v.set(1);
    EXPECT_EQ(view->shown, std::vector<int>{1});

    // Moving hands the observation over: the moved-from handle goes inactive while the view keeps
    // receiving values.
    Subscription moved = std::move(view->subscription);  // moved out: still observing
    EXPECT_FALSE(view->subscription.active());
    v.set(2);
    EXPECT_EQ(view->shown, (std::vector<int>{1, 2}));
    moved = {};
    view.reset();
    // Both handles are gone, so the observer was removed before the view was freed.
    v.set(3);  // the view is gone; nothing may call into it
    EXPECT_EQ(v.observerCountForTesting(), 0u);

    Subscription outliving;
    {
        Observable<int> shortLived{0};
        outliving = shortLived.observe([](int) {});
        EXPECT_TRUE(outliving.active());
    }
    EXPECT_FALSE(outliving.active());
    outliving.cancel();  // harmless after the observable went
}

TEST(ObservableTest, AThrowingObserverDoesNotKeepTheOthersFromTheValue) {
    Observable<int> v{0};
    std::vector<int> seen;
    const auto thrower = v.observe([](int x) {
        if (x == 1) throw std::runtime_error("observer failed");
    });
    const auto other = v.observe([&](int x) { seen.push_back(x); });
    // The value is stored first, and the second observer still gets 1 before the exception reaches
    // set's caller.
    EXPECT_THROW(v.set(1), std::runtime_error);
    EXPECT_EQ(v.get(), 1);
    EXPECT_EQ(seen, std::vector<int>{1});
    v.set(2);  // notification still works afterwards
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(ObservableTest, AssignmentFromACallbackNotifiesAgainWithTheNewValue) {
    Observable<int> v{0};
    std::vector<int> seen;
    const auto subscription = v.observe([&](int x) {
        seen.push_back(x);
        // Each nested set notifies with its own value: 1 leads to set(2), 2 to set(3), and 3
        // stops, so the observer sees 1, 2, 3.
        if (x < 3) v.set(x + 1);
    });
    v.set(1);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(v.get(), 3);
}

}  // namespace
