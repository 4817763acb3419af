/*
 * Checks fanRow, which turns one FanInfo into a row with a tone, an optional gauge fraction and
 * speed texts, and fanSectionModel, which maps a list of fans to rows. The table walks a 1200 to
 * 6000 RPM range across the tone edges and past both ends.
 */
#include <gtest/gtest.h>

#include "UI/ViewModels/FanSectionModel.h"

using namespace pylonix;
using namespace pylonix::dashboard;

namespace {

struct FanCase {
    const char* name;
    int current;
    int min;
    int max;
    Tone tone;
    std::optional<double> gauge;  // absent: no gauge
};

class FanTable : public ::testing::TestWithParam<FanCase> {};

TEST_P(FanTable, ToneAndGaugeFollowThePositionInTheRange) {
    const auto& c = GetParam();
    const auto row = fanRow(FanInfo{0, "Left", c.current, c.min, c.max});
    EXPECT_EQ(row.tone, c.tone);
    ASSERT_EQ(row.gaugeFraction.has_value(), c.gauge.has_value());
    if (c.gauge) {
        EXPECT_DOUBLE_EQ(*row.gaugeFraction, *c.gauge);
    }
    // The speed text is the current RPM followed by " RPM", whether or not a range is known.
    EXPECT_EQ(row.rpmText, std::to_string(c.current) + " RPM");
    // Bounds only where the range is known: a fan without one shows its speed alone.
    EXPECT_EQ(row.minText, c.gauge ? std::to_string(c.min) : "");
    EXPECT_EQ(row.maxText, c.gauge ? std::to_string(c.max) : "");
}

// The fraction is (current - min) / (max - min), held within 0 and 1: 3601 gives 2401/4800, 7000
// gives 1.0 and 0 gives 0.0. Up to a half is green, up to four fifths yellow, and above that red.
// A zero or empty range gives secondary and no gauge.
INSTANTIATE_TEST_SUITE_P(
    Dashboard, FanTable,
    ::testing::Values(FanCase{"at_minimum", 1200, 1200, 6000, Tone::green, 0.0},
                      FanCase{"half", 3600, 1200, 6000, Tone::green, 0.5},
                      FanCase{"just_above_half", 3601, 1200, 6000, Tone::yellow, 2401.0 / 4800},
                      FanCase{"four_fifths", 5040, 1200, 6000, Tone::yellow, 0.8},
                      FanCase{"just_above_four_fifths", 5041, 1200, 6000, Tone::red, 3841.0 / 4800},
                      FanCase{"above_maximum", 7000, 1200, 6000, Tone::red, 1.0},
                      FanCase{"stopped_below_minimum", 0, 1200, 6000, Tone::green, 0.0},
                      // No range reported: neutral, without a gauge or "0 … 0" bounds.
                      FanCase{"no_range", 1800, 0, 0, Tone::secondary, std::nullopt},
                      FanCase{"max_equals_min", 2500, 2000, 2000, Tone::secondary, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FanSection, RowsKeepTheListOrder) {
    const auto rows = fanSectionModel({FanInfo{1, "Right", 5500, 1200, 6000}, FanInfo{0, "Left", 1300, 1200, 6000}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].tone, Tone::red);
    EXPECT_EQ(rows[1].name, "Left");
    EXPECT_EQ(rows[1].tone, Tone::green);
}

}  // namespace
