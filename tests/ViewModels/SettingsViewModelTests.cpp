/*
 * Checks SettingsViewModel's free functions. normalizedRefreshInterval rounds to the nearest half
 * second, with ties going up (0.75 → 1.0, 2.25 → 2.5), clamps to 0.5…60, and maps NaN and -inf to
 * 0.5. formatRefreshInterval normalizes before wording, so 1.1 reads "1 second" and 90 reads "60
 * seconds". pollUtilizationWarning returns text only above 0.3.
 */
#include "UI/ViewModels/SettingsViewModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pylonix {
namespace {

using namespace SettingsViewModel;

TEST(SettingsViewModel, NormalisesToTheHalfSecondGridWithinBounds) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        double stored, expected;
    } cases[] = {
        {0.2, 0.5},  {0.74, 0.5}, {0.75, 1.0}, {1.25, 1.5}, {2.2, 2.0}, {2.25, 2.5},   {2.3, 2.5},
        {3.0, 3.0},  {75, 60},    {100, 60},   {-3, 0.5},   {0, 0.5},   {59.76, 60.0}, {inf, 60},
        {-inf, 0.5}, {std::nan(""), 0.5},
    };
    // 59.76 rounds to 60.0, which is the upper bound itself, so it passes unchanged.
    for (const auto& c : cases) EXPECT_EQ(normalizedRefreshInterval(c.stored), c.expected) << c.stored;
}

TEST(SettingsViewModel, FormatsTheIntervalInWords) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {1, "1 second"},          {2, "2 seconds"},   {0.5, "0.5 seconds"}, {2.5, "2.5 seconds"},
        {0.2, "0.5 seconds"},     {90, "60 seconds"}, {1.1, "1 second"},    {59.5, "59.5 seconds"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatRefreshInterval(c.seconds), c.text) << c.seconds;
}

TEST(SettingsViewModel, WarnsOnlyAboveThirtyPercentOfTheInterval) {
    EXPECT_FALSE(pollUtilizationWarning(std::nullopt));
    EXPECT_FALSE(pollUtilizationWarning(0.3));
    // No reading, NaN and exactly thirty percent all give no warning.
    EXPECT_FALSE(pollUtilizationWarning(std::nan("")));
    const std::string tail = "% of interval — consider a longer interval or low-impact mode.";
    const struct {
        double fraction;
        const char* percent;
    } cases[] = {{0.31, "31"}, {1.0, "100"}, {15, "999"}, {9.99, "999"}};
    for (const auto& c : cases)
        EXPECT_EQ(pollUtilizationWarning(c.fraction), "Sampling at ~" + std::string(c.percent) + tail) << c.fraction;
}

}  // namespace
}  // namespace pylonix
