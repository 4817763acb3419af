/*
 * Tests the settings helpers: parsing the graph mode's raw string, normalising and applying the
 * refresh interval, its short text, the poll-utilisation warning, and the "--" fallback for
 * non-finite figures.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "UI/ViewModels/DropdownBasics.h"
#include "UI/ViewModels/DropdownControls.h"

namespace pylonix::Dropdown {
namespace {

// Only an exact, case-sensitive match picks a face; an empty string, a trailing space or other
// capitals fall back to power. rawValue and graphMode round-trip for all three modes.
TEST(DropdownGraphMode, OnlyTheExactRawValuesSelectAFace) {
    const struct {
        const char* raw;
        GraphMode mode;
    } cases[] = {{"power", GraphMode::power},        {"temperature", GraphMode::temperature},
                 {"network", GraphMode::network},    {"Network", GraphMode::power},
                 {"", GraphMode::power},             {"network ", GraphMode::power},
                 {"TEMPERATURE", GraphMode::power}};
    for (const auto& c : cases) EXPECT_EQ(graphMode(c.raw), c.mode) << '"' << c.raw << '"';
    for (auto mode : {GraphMode::power, GraphMode::temperature, GraphMode::network})
        EXPECT_EQ(graphMode(rawValue(mode)), mode);
}

TEST(DropdownRefreshInterval, NormalisesToHalfSecondsWithinRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double stored;
        double normalised;
    } cases[] = {{0.2, 0.5}, {2.3, 2.5}, {2.25, 2.5}, {0.74, 0.5}, {75, 60}, {3.0, 3.0}, {0.75, 1.0},
                 {-4, 0.5},  {60.2, 60}, {std::nan(""), 2.0}, {inf, 2.0}, {-inf, 2.0}, {1e300, 60}};
    for (const auto& c : cases) EXPECT_EQ(normaliseRefreshInterval(c.stored), c.normalised) << c.stored;
}

// The result names which of the two places to write. The setting is written when the stored value
// is not already normal. The engine is written when its value differs from the normalised one.
TEST(DropdownRefreshInterval, WritesOnlyWhatDiffersAndASecondPassWritesNothing) {
    // Stored 2.3 with the engine at 2.0: both are written.
    const auto first = applyRefreshInterval(2.3, 2.0);
    EXPECT_EQ(first, (RefreshIntervalWrites{2.5, 2.5}));
    // Storing fires the change handler again; now nothing differs.
    EXPECT_EQ(applyRefreshInterval(*first.setting, *first.engine), RefreshIntervalWrites{});
    // A stored value already normal, engine elsewhere: only the engine.
    EXPECT_EQ(applyRefreshInterval(3.0, 2.0), (RefreshIntervalWrites{std::nullopt, 3.0}));
    EXPECT_EQ(applyRefreshInterval(3.0, 3.0), RefreshIntervalWrites{});
    // Garbage in settings becomes the default in both places.
    EXPECT_EQ(applyRefreshInterval(std::nan(""), 2.0), (RefreshIntervalWrites{2.0, std::nullopt}));
}

// The text is based on the normalised value: 1.2 becomes 1.0 and prints "1s", 2.75 becomes 3, and
// NaN becomes 2.
TEST(DropdownRefreshInterval, ShortTextOfTheNormalisedValue) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0.1, "0.5s"}, {0.5, "0.5s"}, {1.2, "1s"},   {1.25, "1.5s"},
                 {2, "2s"},     {2.75, "3s"},  {75, "60s"},   {std::nan(""), "2s"}};
    for (const auto& c : cases) EXPECT_EQ(formatRefreshInterval(c.seconds), c.text) << c.seconds;
}

// The warning appears only above 0.3; exactly 0.3 and NaN give none. The percentage rounds half
// away from zero, so 0.305 gives 31. It is capped at 999, so 12 (1200 %) and infinity both print
// 999.
TEST(DropdownPollWarning, ShownAboveThirtyPercentWithTheCappedPercentage) {
    const std::string tail = "% of interval \u2014 consider a longer interval or low-impact mode.";
    EXPECT_EQ(pollUtilizationWarning(std::nullopt), std::nullopt);
    EXPECT_EQ(pollUtilizationWarning(0.3), std::nullopt);
    EXPECT_EQ(pollUtilizationWarning(std::nan("")), std::nullopt);
    EXPECT_EQ(pollUtilizationWarning(0.45), "Sampling at ~45" + tail);
    EXPECT_EQ(pollUtilizationWarning(0.305), "Sampling at ~31" + tail);  // halves away from zero
    EXPECT_EQ(pollUtilizationWarning(12), "Sampling at ~999" + tail);
    EXPECT_EQ(pollUtilizationWarning(std::numeric_limits<double>::infinity()), "Sampling at ~999" + tail);
}

// finiteFigure takes a printf-style format and prints "--" for NaN or an infinity; byteRateText
// falls back the same way.
TEST(DropdownFigures, NonFiniteNumbersPrintAsDashes) {
    EXPECT_EQ(finiteFigure("%.1f", std::nan("")), "--");
    EXPECT_EQ(finiteFigure("%.1f", -std::numeric_limits<double>::infinity()), "--");
    EXPECT_EQ(finiteFigure("%.1f", 12.34), "12.3");
    EXPECT_EQ(byteRateText(std::nan("")), "--");
    EXPECT_EQ(byteRateText(1536), "1.5 KB/s");
}

}  // namespace
}  // namespace pylonix::Dropdown
