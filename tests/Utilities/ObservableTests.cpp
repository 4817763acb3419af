#include "Utilities/Observable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace pylonix;

namespace {

struct NoEquality {
    int value = 0;
};

static_assert(ComparesByValue<int>::value);
static_assert(ComparesByValue<std::optional<double>>::value);
static_assert(ComparesByValue<std::vector<std::string>>::value);
static_assert(!ComparesByValue<NoEquality>::value);
static_assert(!ComparesByValue<std::vector<NoEquality>>::value);  // vector's == would not compile
static_assert(!ComparesByValue<std::optional<NoEquality>>::value);

TEST(ObservableTest, ValuesWithEqualityNotifyOnlyOnChange) {
    Observable<std::optional<double>> duration;
    std::vector<std::optional<double>> seen;
    duration.observe([&](const auto& v) { seen.push_back(v); });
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
    history.observe([&](const auto& v) {
        ++count;
        lastSize = v.size();
    });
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
    v.observe([&](double) { ++count; });
    v.set(-0.0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(std::signbit(v.get()));
}

TEST(ObservableTest, ObserversAddedOrRemovedDuringANotification) {
    Observable<int> v{0};
    std::vector<std::string> log;
    ObserverId second = 0;
    ObserverId first = v.observe([&](int x) {
        log.push_back("first " + std::to_string(x));
        v.removeObserver(first);  // itself, while it runs
        v.observe([&](int y) { log.push_back("late " + std::to_string(y)); });
    });
    second = v.observe([&](int x) { log.push_back("second " + std::to_string(x)); });
    v.set(1);
    EXPECT_EQ(log, (std::vector<std::string>{"first 1", "second 1"}));
    log.clear();
    v.set(2);
    EXPECT_EQ(log, (std::vector<std::string>{"second 2", "late 2"}));
    EXPECT_EQ(v.observerCount(), 2u);
    v.removeObserver(second);
    EXPECT_EQ(v.observerCount(), 1u);
}

TEST(ObservableTest, AssignmentFromACallbackNotifiesAgainWithTheNewValue) {
    Observable<int> v{0};
    std::vector<int> seen;
    v.observe([&](int x) {
        seen.push_back(x);
        if (x < 3) v.set(x + 1);
    });
    v.set(1);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(v.get(), 3);
}

}  // namespace
