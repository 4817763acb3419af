/*
 * Pins the text of formatDuration and formatTimeLeftMinutes. Seconds are rounded half away from
 * zero to whole seconds, then shown as seconds, as minutes and seconds, or as hours and minutes.
 * Negative input shows as "0s" and non-finite input as "--". formatTimeLeftMinutes takes whole
 * minutes and switches to hours from 60.
 */
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "UI/ViewModels/DurationText.h"

namespace pylonix {
namespace {

// The one duration text of the dropdown, the session panel and the History view.
TEST(FormatDuration, WholeSecondsMinutesAndHours) {
    struct Case {
        double seconds;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Rounding comes before the split into units, so 3599.6 becomes 3600 and reads "1h 0m", and
    // 59.5 carries into "1m 0s". The 1e300 expectation works out to about 1e15 seconds
    // (277777777777 × 3600 + 46 × 60), so huge inputs are capped near there.
    for (const auto& c : std::vector<Case>{{0, "0s"},
                                           {42, "42s"},
                                           {59.4, "59s"},
                                           {59.5, "1m 0s"},  // half away from zero
                                           {0.5, "1s"},
                                           {125, "2m 5s"},
                                           {303, "5m 3s"},
                                           {3599.4, "59m 59s"},
                                           {3599.6, "1h 0m"},
                                           {3600, "1h 0m"},
                                           {3725, "1h 2m"},
                                           {3929, "1h 5m"},
                                           {36000, "10h 0m"},
                                           {90061, "25h 1m"},
                                           {-12, "0s"},
                                           {-0.5, "0s"},
                                           {1e300, "277777777777h 46m"},  // clamped, never overflowing
                                           {nan, "--"},
                                           {inf, "--"},
                                           {-inf, "--"}}) {
        // Streaming c.seconds names the failing case in the test output.
        EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
    }
}

// The battery's time left, in the dropdown and the dashboard's battery section alike.
TEST(FormatTimeLeftMinutes, HoursAboveFiftyNineMinutes) {
    // 125 minutes splits into 2h and 5m; 59 stays in minutes.
    for (auto [minutes, text] : std::vector<std::pair<int, const char*>>{
             {0, "0m"}, {59, "59m"}, {60, "1h 0m"}, {125, "2h 5m"}})
        EXPECT_EQ(formatTimeLeftMinutes(minutes), text) << minutes;
}

}  // namespace
}  // namespace pylonix
