/*
 * Checks the History screen's phase strip and legend models. colorForSource picks a Tone from a
 * phase's source kind and AC state. phaseSegments lays phases out as gapped segments across a bar
 * of a given width. phaseGroups and phaseLegend merge phases by source kind and AC state into rows
 * with a total duration and battery change. Phases come from the phase helper, and the expected
 * widths are worked out by hand from a gap of 2, a minimum of 3 per segment and the width left to
 * share. Bad durations and bars too narrow for every minimum are tested beside the normal cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "UI/ViewModels/PhaseStripModel.h"

using namespace pylonix;
using namespace pylonix::history;

namespace pylonix::history {
// gtest finds this by argument-dependent lookup in the segment's namespace, so a failed comparison
// prints x, width and tone rather than raw bytes.
void PrintTo(const PhaseSegment& s, std::ostream* os) {
    *os << "{x " << s.x << ", width " << s.width << ", tone " << static_cast<int>(s.tone) << "}";
}
}  // namespace pylonix::history

namespace {

PowerSessionPhaseDigest phase(std::string kind, std::optional<bool> ac, double seconds,
                              std::optional<std::int64_t> delta = std::nullopt, std::string label = "") {
    // A function-local static, so indexes keep rising across every test in the binary rather than
    // restarting per test.
    static std::int64_t next = 0;
    PowerSessionPhaseDigest p;
    p.index = next++;
    // Read before kind is moved out on the next line; the other order would fall back to a
    // moved-from string.
    p.sourceLabel = label.empty() ? kind : label;
    p.sourceKind = std::move(kind);
    p.acConnected = ac;
    p.durationSeconds = seconds;
    p.batteryPercentDelta = delta;
    return p;
}

// Every segment starts after the previous one and its gap, and none reaches
// past the bar.
void expectInsideBar(const std::vector<PhaseSegment>& segments, double barWidth) {
    // Starting at minus the gap lets the first segment begin at 0. The 1e-9 slack absorbs rounding
    // in the computed positions and widths.
    double previousEnd = -PhaseStrip::gap;
    for (const auto& s : segments) {
        EXPECT_GE(s.x, previousEnd + PhaseStrip::gap - 1e-9);
        EXPECT_GT(s.width, 0);
        EXPECT_LE(s.x + s.width, barWidth + 1e-9);
        previousEnd = s.x + s.width;
    }
}

TEST(ColorForSource, ExactKindThenAcState) {
    struct Case {
        const char* kind;
        std::optional<bool> ac;
        Tone tone;
    };
    // batteryDischarge is orange whatever the AC state, batteryChargeInput green,
    // batterySupplement yellow and ioReportSiliconPower blue. Any other kind is mint with AC on
    // and secondary with AC off or unknown, and kinds match case-sensitively.
    for (const auto& c : std::vector<Case>{{"batteryDischarge", false, Tone::orange},
                                           {"batteryDischarge", true, Tone::orange},
                                           {"batteryChargeInput", true, Tone::green},
                                           {"batterySupplement", std::nullopt, Tone::yellow},
                                           {"ioReportSiliconPower", true, Tone::blue},
                                           {"adapterInput", true, Tone::mint},
                                           {"adapterInput", false, Tone::secondary},
                                           {"adapterInput", std::nullopt, Tone::secondary},
                                           {"BatteryDischarge", true, Tone::mint},  // exact match only
                                           {"", std::nullopt, Tone::secondary}}) {
        EXPECT_EQ(colorForSource(c.kind, c.ac), c.tone) << c.kind;
    }
}

TEST(PhaseSegments, WidthsShareWhatIsLeftAfterGapsAndMinimums) {
    struct Case {
        const char* name;
        std::vector<double> durations;
        double barWidth;
        std::vector<double> widths;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 2 phases in 110: 2 gap + 6 minimum reserved, 102 shared.
    for (const auto& c : std::vector<Case>{
             {"one phase fills the bar", {60}, 200, {200}},
             {"shared by duration", {30, 10}, 110, {3 + 76.5, 3 + 25.5}},
             {"1 s in 10 h keeps its minimum", {36000, 1}, 110, {3 + 102 * 36000 / 36001.0, 3 + 102 / 36001.0}},
             {"all zero", {0, 0, 0}, 300, {3, 3, 3}},
             {"negative total", {-5, -1}, 300, {3, 3}},
             {"a negative phase counts 0", {-50, 100}, 110, {3, 105}},
             {"not-a-number counts 0", {nan, 100}, 110, {3, 105}},
             {"an infinite phase counts 0", {inf, 100}, 110, {3, 105}},
             {"an overflowing total shares nothing", {1e308, 1e308}, 110, {3, 3}},
             {"minimums that do not fit are cut at the bar", {1, 1, 1}, 10, {3, 3, 0}},
         }) {
        std::vector<PowerSessionPhaseDigest> phases;
        for (double d : c.durations) phases.push_back(phase("batteryDischarge", false, d));
        const auto segments = phaseSegments(phases, c.barWidth);
        std::vector<double> expected = c.widths;
        // A segment cut to nothing is left out.
        std::erase(expected, 0.0);
        ASSERT_EQ(segments.size(), expected.size()) << c.name;
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(segments[i].width, expected[i], 1e-9) << c.name;
        expectInsideBar(segments, c.barWidth);
    }
}

TEST(PhaseSegments, NeverOverflowTheBar) {
    // Many short phases beside a long one: raising the short ones to their
    // minimum must not push the strip past its end.
    std::vector<PowerSessionPhaseDigest> phases{phase("batteryDischarge", false, 36000)};
    for (int i = 0; i < 30; ++i) phases.push_back(phase("batteryChargeInput", true, 1));
    for (double barWidth : {0.0, 40.0, 150.0, 151.0, 400.0}) {
        const auto segments = phaseSegments(phases, barWidth);
        expectInsideBar(segments, barWidth);
        // 31 minimums of 3 and 30 gaps of 2 need 153, so only the 400 bar must hold every segment
        // and end exactly at its edge. The narrower bars are only checked not to overflow.
        if (barWidth >= 31 * 3 + 30 * 2) {
            ASSERT_EQ(segments.size(), phases.size()) << barWidth;
            EXPECT_NEAR(segments.back().x + segments.back().width, barWidth, 1e-9);
        }
    }
    // No phases, or a NaN bar width, give no segments at all.
    EXPECT_TRUE(phaseSegments({}, 200).empty());
    EXPECT_TRUE(phaseSegments(phases, std::nan("")).empty());
}

TEST(PhaseSegments, ColourAndPlacement) {
    const auto segments = phaseSegments({phase("batteryDischarge", false, 10), phase("batteryChargeInput", true, 10),
                                         phase("other", true, 10)},
                                        100);
    ASSERT_EQ(segments.size(), 3u);
    // 100 minus two gaps leaves 96. Minus three minimums that leaves 87, a third each is 29, so
    // each width is 32 and segments start at 0, 34 and 68.
    EXPECT_EQ(segments[0], (PhaseSegment{0, 32, Tone::orange}));
    EXPECT_EQ(segments[1], (PhaseSegment{34, 32, Tone::green}));
    EXPECT_EQ(segments[2], (PhaseSegment{68, 32, Tone::mint}));
    // The negative phase counts 0, so the total is 10, not 6.
    EXPECT_EQ(phaseTotalDuration({phase("a", true, 10), phase("b", true, -4)}), 10);
}

TEST(PhaseGroups, MergeBySourceAndAcState) {
    // Discharge, charge, discharge again: two segments of one legend row.
    const std::vector<PowerSessionPhaseDigest> phases{
        phase("batteryDischarge", false, 600, -5, "On battery"),
        phase("batteryChargeInput", true, 300, 3, "Charging"),
        phase("batteryDischarge", false, 900, -7, "Battery (2)"),
        phase("batteryDischarge", std::nullopt, 120, std::nullopt, "Battery, AC unknown"),
        phase("batteryChargeInput", true, 60, std::nullopt),
    };
    // Segments are never merged, so all five phases stay apart on the strip.
    EXPECT_EQ(phaseSegments(phases, 400).size(), 5u);
    const auto groups = phaseGroups(phases);
    ASSERT_EQ(groups.size(), 3u);
    // The id is the kind, a dash, then true, false or nil. Non-adjacent phases merge, and the
    // first phase's label wins: 600 + 900 = 1500 s and -5 + -7 = -12.
    EXPECT_EQ(groups[0], (PhaseGroup{"batteryDischarge-false", "batteryDischarge", "On battery", false, 1500, -12}));
    // A missing delta leaves the sum alone, so 300 + 60 = 360 s with +3.
    EXPECT_EQ(groups[1], (PhaseGroup{"batteryChargeInput-true", "batteryChargeInput", "Charging", true, 360, 3}));
    EXPECT_EQ(groups[2], (PhaseGroup{"batteryDischarge-nil", "batteryDischarge", "Battery, AC unknown",
                                     std::nullopt, 120, std::nullopt}));

    const auto legend = phaseLegend(phases);
    ASSERT_EQ(legend.size(), 3u);
    // 1500 s shows as 25m 0s; falling percentages are orange and rising ones green.
    EXPECT_EQ(legend[0], (PhaseLegendRow{"batteryDischarge-false", Tone::orange, "On battery", "25m 0s", "-12%",
                                         Tone::orange}));
    EXPECT_EQ(legend[1], (PhaseLegendRow{"batteryChargeInput-true", Tone::green, "Charging", "6m 0s", "+3%",
                                         Tone::green}));
    // The "false" and "nil" rows share a colour but stay apart.
    EXPECT_EQ(legend[2].tone, Tone::orange);
    EXPECT_EQ(legend[2].deltaText, std::nullopt);
}

TEST(PhaseGroups, BatteryDeltasAndDurations) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::int64_t>> deltas;
        std::optional<std::string> text;
        Tone tone;
    };
    const auto max = std::numeric_limits<std::int64_t>::max();
    // Deltas sum while skipping missing ones. A zero sum shows +0% in green, only a negative sum
    // is orange, and all-missing gives no text. A sum past the int64 limit stays at the maximum.
    for (const auto& c : std::vector<Case>{
             {"changes that cancel show +0% in green", {-7, 7}, "+0%", Tone::green},
             {"a phase without a change leaves the sum", {-4, std::nullopt, -1}, "-5%", Tone::orange},
             {"no change at all shows none", {std::nullopt, std::nullopt}, std::nullopt, Tone::green},
             {"a rise", {12}, "+12%", Tone::green},
             {"a corrupt sum saturates", {max, 1}, "+9223372036854775807%", Tone::green},
         }) {
        std::vector<PowerSessionPhaseDigest> phases;
        for (auto d : c.deltas) phases.push_back(phase("batteryDischarge", false, 10, d));
        const auto legend = phaseLegend(phases);
        ASSERT_EQ(legend.size(), 1u) << c.name;
        EXPECT_EQ(legend[0].deltaText, c.text) << c.name;
        if (c.text) {
            EXPECT_EQ(legend[0].deltaTone, c.tone) << c.name;
        }
    }
    // A negative phase takes no time from its group.
    const auto groups = phaseGroups({phase("x", true, 100), phase("x", true, -40), phase("x", true, std::nan(""))});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].durationSeconds, 100);
    EXPECT_TRUE(phaseGroups({}).empty());
}

TEST(PhaseGroups, LongestFirstAndTiesInFirstSeenOrder) {
    const auto groups = phaseGroups({phase("a", true, 10), phase("b", true, 30), phase("c", true, 10),
                                     phase("d", false, 30), phase("a", true, 25)});
    std::vector<std::string> ids;
    for (const auto& g : groups) ids.push_back(g.id);
    // Totals are a 35, b 30, d 30 and c 10. b and d tie, and b was seen first, even though d has a
    // different AC state.
    EXPECT_EQ(ids, (std::vector<std::string>{"a-true", "b-true", "d-false", "c-true"}));
}

}  // namespace
