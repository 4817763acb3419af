/*
 * Checks how a PowerSessionReport is told as a story: duration text, the headline for one source,
 * several phases, no phases or no power readings, each episode's narrative and highlights, and
 * clock-time ranges in a chosen zone and locale. Most tests build a report from PhaseSpec values
 * through phase() and compare story() output with exact strings. The clock tests change the
 * process time zone and locale, and skip the 12-hour case when that locale is not installed.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <locale.h>

#include "Sessions/Analysis/PowerSessionReport.h"
#include "Sessions/Analysis/PowerSessionStory.h"
#include "SessionTestSupport.h"

namespace pylonix {
namespace {

using test::at;
using namespace PowerSessionStoryGenerator;

// NaN is a figure that is present but not a number; the cases expect it handled like a missing
// one, such as an em dash for the duration or no watts in the headline.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Defaults describe a battery-discharge phase labelled "Battery draw" with every reading unset;
// cases override fields by designated initializers, which C++20 requires in declaration order, so
// reordering fields breaks the case tables.
struct PhaseSpec {
    std::string kind = "batteryDischarge";
    std::string label = "Battery draw";
    std::optional<bool> ac{};
    std::optional<double> average{};
    std::optional<double> max{};
    std::optional<double> wattHours{};
    std::optional<std::int64_t> delta{};
};

// Every phase spans at(0) to at(300); the clock test overwrites these times after building the
// report.
PowerSessionPhaseDigest phase(const PhaseSpec& s) {
    PowerSessionPhaseDigest p;
    p.sourceKind = s.kind;
    p.sourceLabel = s.label;
    p.acConnected = s.ac;
    p.averageWatts = s.average;
    p.maxWatts = s.max;
    p.totalWattHours = s.wattHours;
    p.batteryPercentDelta = s.delta;
    p.startedAt = at(0);
    p.endedAt = at(300);
    return p;
}

// The .at(0) throws if story() yields no episode, so that case fails instead of reading past the
// end.
PowerSessionStory::Episode episodeOf(const PhaseSpec& s) {
    PowerSessionReport report;
    report.phases = {phase(s)};
    return report.story().episodes.at(0);
}

// The user's locale, if installed here.
bool useLocale(const char* name) {
    // The probe covers only the time category and is freed at once, so a missing locale returns
    // false without touching the environment; LC_ALL is set only after it succeeds, so later
    // story() calls see it.
    const locale_t probe = newlocale(LC_TIME_MASK, name, nullptr);
    if (!probe) return false;
    freelocale(probe);
    ::setenv("LC_ALL", name, 1);
    return true;
}

// Minutes are truncated: 89.5 s gives "1m", 3659 s is 60 minutes and gives "1h" with the zero
// minutes dropped, and 3660 s gives "1h 1m". Negative input shows "0m"; NaN and infinity show an
// em dash.
TEST(StoryDuration, WholeHoursAndMinutes) {
    const std::pair<double, const char*> cases[] = {
        {0, "0m"},        {59, "0m"},       {89.5, "1m"},          {3599, "59m"},          {3600, "1h"},
        {3659, "1h"},     {3660, "1h 1m"},  {7325, "2h 2m"},       {-5, "0m"},             {29.5, "0m"},
        {nan, "\u2014"},  {std::numeric_limits<double>::infinity(), "\u2014"},             {1e300, "277777777777h 46m"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(formatHoursAndMinutes(seconds), text) << seconds;
}

TEST(StoryHeadline, SingleSource) {
    struct Case {
        std::optional<double> average;
        std::optional<std::int64_t> delta, end;
        const char* headline;
    };
    // 12.4 W is shown as 12W. A drop of 18% is told but one of 5% is not, and a gain of 7% is told
    // with the end level but a gain of 5% is not. With no usable average both the watts and the
    // battery note are left out.
    const Case cases[] = {
        {12.4, -18, 62, "1h 30m: battery draw \u00b7 12W avg, battery dropped 18%"},
        {12.4, -5, 75, "1h 30m: battery draw \u00b7 12W avg"},
        {12.4, 5, 85, "1h 30m: battery draw \u00b7 12W avg"},
        {12.4, 7, 93, "1h 30m: battery draw \u00b7 12W avg, charged to 93%"},
        {12.4, 7, std::nullopt, "1h 30m: battery draw \u00b7 12W avg, charged to 0%"},
        {12.4, std::nullopt, 80, "1h 30m: battery draw \u00b7 12W avg"},
        {std::nullopt, -18, 62, "1h 30m: battery draw"},
        {nan, -18, 62, "1h 30m: battery draw"},
        // A hostile stored figure tells its size, never a negated sign.
        {12.4, std::numeric_limits<std::int64_t>::min(), 0,
         "1h 30m: battery draw \u00b7 12W avg, battery dropped 9223372036854775808%"},
    };
    for (const auto& c : cases) {
        PowerSessionReport report;
        // 5400 s is 1h 30m.
        report.summary.durationSeconds = 5400;
        report.summary.averageWatts = c.average;
        report.summary.batteryPercentDelta = c.delta;
        report.summary.batteryPercentEnd = c.end;
        // Two phases of one kind are still a single source; the first label is told.
        report.phases = {phase({}), phase({.label = "Other label"})};
        EXPECT_EQ(report.story().headline, c.headline);
    }
}

// The label is told in lower case, but acronyms and names written with capitals inside keep them.
TEST(StoryHeadline, SingleSourceLabelKeepsAcronyms) {
    const std::pair<const char*, const char*> cases[] = {
        {"RAPL silicon power", "0m: RAPL silicon power"},
        {"IOReport silicon power", "0m: IOReport silicon power"},  // as older sessions stored it
        {"On AC, battery idle", "0m: on AC, battery idle"},
        {"Battery charge input", "0m: battery charge input"},
        {"Unavailable", "0m: unavailable"},
    };
    for (const auto& [label, headline] : cases) {
        PowerSessionReport report;
        report.phases = {phase({.kind = "ioReportSiliconPower", .label = label})};
        EXPECT_EQ(report.story().headline, headline);
    }
}

TEST(StoryHeadline, MultiPhase) {
    PowerSessionReport report;
    report.summary.durationSeconds = 7200;
    report.summary.maxWatts = 45.3;
    report.summary.averageWatts = 20;  // not told in this form, nor the battery note
    report.summary.batteryPercentDelta = -30;
    // Discharged energy sums the discharge phases, 10.2 + 3.1 = 13.3, shown as 13 Wh. The charge
    // phase's 20.7 is shown as 21 Wh, and the peak of 45.3 as 45W.
    report.phases = {phase({.wattHours = 10.2}),
                     phase({.kind = "batteryChargeInput", .label = "Battery charge input", .wattHours = 20.7}),
                     phase({.wattHours = 3.1}), phase({.kind = "batterySupplement", .wattHours = std::nullopt})};
    EXPECT_EQ(report.story().headline, "2h 4-phase session: 13 Wh discharged, 21 Wh charged, peak 45W");

    report.phases[0].totalWattHours = 0.2;
    report.phases[2].totalWattHours = 0.3;   // 0.5 in all: not more than 0.5
    report.phases[3].totalWattHours = nan;   // unknown, not summed
    // 0.6 Wh is above the limit and rounds to 1 Wh charged.
    report.phases[1].totalWattHours = 0.6;
    EXPECT_EQ(report.story().headline, "2h 4-phase session: 1 Wh charged, peak 45W");

    report.summary.maxWatts = std::numeric_limits<double>::infinity();
    report.phases[1].totalWattHours = std::nullopt;
    // When no part is left, the headline ends without a colon.
    EXPECT_EQ(report.story().headline, "2h 4-phase session");
}

TEST(StoryHeadline, NoPhasesGivesAValidStory) {
    PowerSessionReport report;
    report.summary.durationSeconds = 42;
    // 42 s shows as "0m". With no phases the story still has a headline, and its episode list is
    // empty.
    EXPECT_EQ(report.story(), (PowerSessionStory{"0m 0-phase session", {}}));
    report.summary.maxWatts = 9.6;
    // 9.6 W rounds to a 10W peak.
    EXPECT_EQ(report.story().headline, "0m 0-phase session: peak 10W");
    EXPECT_EQ(PowerSessionReport{}.story().headline, "0m 0-phase session");
}

// Samples without one power reading among them (a machine with none): the
// story says so, and names no source that was not measured.
TEST(StoryHeadline, ASessionWithoutPowerReadingsSaysSo) {
    PowerSessionReport report;
    report.summary.durationSeconds = 75;
    report.summary.sampleCount = 30;
    report.summary.wattSampleCount = 0;
    report.phases = {phase({.kind = "unavailable", .label = "Unavailable"})};
    // Thirty samples but no power readings give this headline and no episodes, even though a phase
    // exists; 75 s shows as "1m".
    EXPECT_EQ(report.story(), (PowerSessionStory{"1m: no power readings", {}}));
    // One reading is enough for the phases to tell.
    report.summary.wattSampleCount = 1;
    EXPECT_EQ(report.story().episodes.size(), 1u);
}

TEST(StoryEpisode, Narratives) {
    // The average picks the band: 8 and 9.9 are idle, 10 is moderate, 25 and 30.2 are heavy, 40
    // and 45 are a spike. 9.9 is placed as idle before it is rounded to "10W" for display. A
    // negative delta without a usable average reads "Battery discharging".
    const std::pair<PhaseSpec, const char*> cases[] = {
        {{.kind = "batteryChargeInput", .delta = 25}, "Charged 25%"},
        {{.kind = "batteryChargeInput", .delta = 1}, "Charged 1%"},
        {{.kind = "batteryChargeInput", .delta = 0}, "Charging"},
        {{.kind = "batteryChargeInput", .average = 30}, "Charging"},
        {{.kind = "ioReportSiliconPower", .average = 30.2}, "Heavy workload (30W avg, on AC)"},
        {{.kind = "ioReportSiliconPower", .ac = false}, "On AC"},
        {{.kind = "batteryDischarge", .ac = true, .average = 8}, "Idle / light usage (8W avg)"},
        {{.kind = "batterySupplement", .ac = true}, "Battery draw"},
        {{.kind = "somethingElse", .ac = true}, "On AC"},
        {{.kind = "somethingElse", .ac = true, .average = 45}, "Power spike (45W avg, on AC)"},
        {{.kind = "somethingElse", .ac = false, .average = 9.9}, "Idle / light usage (10W avg)"},
        {{.delta = -3}, "Battery discharging"},
        {{.delta = 0}, "Battery draw"},
        {{.average = nan, .delta = -3}, "Battery discharging"},
        {{.average = 10}, "Moderate workload (10W avg)"},
        {{.average = 25}, "Heavy workload (25W avg)"},
        {{.average = 40}, "Power spike (40W avg)"},
        {{.average = -4}, "Idle / light usage (-4W avg)"},
    };
    for (const auto& [plan, narrative] : cases) {
        const auto episode = episodeOf(plan);
        EXPECT_EQ(episode.narrative, narrative) << plan.kind;
        EXPECT_EQ(episode.phase, plan.label);  // unchanged, not lower-cased
    }
}

TEST(StoryEpisode, Highlights) {
    using List = std::vector<std::string>;
    // The peak is listed only above twice the average: 25 and 20.01 against 10 are listed, 20 is
    // not. Energy is listed only above 1 Wh, with one decimal: 1.01 shows "1.0 Wh" and 3.456 shows
    // "3.5 Wh".
    const std::pair<PhaseSpec, List> cases[] = {
        {{.average = 10, .max = 25, .wattHours = 3.456, .delta = -12}, {"Battery dropped 12%", "Peak ~25W", "Used 3.5 Wh"}},
        {{.average = 10, .max = 20, .wattHours = 1.0, .delta = 5}, {}},
        {{.average = 10, .max = 20.01, .wattHours = 1.01, .delta = -6}, {"Battery dropped 6%", "Peak ~20W", "Used 1.0 Wh"}},
        {{.kind = "batteryChargeInput", .delta = 6}, {"Charged 6%"}},
        {{.max = 50, .wattHours = nan, .delta = -5}, {}},  // no average to compare the peak with
        {{.average = nan, .max = 50}, {}},
        {{.average = 10, .max = std::numeric_limits<double>::infinity()}, {}},
        {{.delta = std::numeric_limits<std::int64_t>::min()}, {"Battery dropped 9223372036854775808%"}},
    };
    for (const auto& [plan, highlights] : cases) EXPECT_EQ(episodeOf(plan).highlights, highlights);
}

TEST(StoryClockTimes, ShortPatternOfALocalesTimeFormat) {
    const std::pair<const char*, const char*> cases[] = {
        {"%I:%M:%S %p", "%-I:%M %p"}, {"%H:%M:%S", "%H:%M"},     {"%T", "%H:%M"},
        {"%H.%M.%S", "%H.%M"},        {"%p %I:%M:%S", "%p %-I:%M"}, {"%l:%M:%S %p %Z", "%-I:%M %p %Z"},
        {"%H:%M", "%H:%M"},           {"", "%H:%M"},
    };
    for (const auto& [full, pattern] : cases) EXPECT_EQ(shortTimePattern(full), pattern) << full;
}

TEST(StoryClockTimes, TimeRangeInTheUsersZoneAndLocale) {
    const test::ScopedEnv zone("TZ", "XST-2");  // UTC+2, no zone database needed
    const test::ScopedEnv locale("LC_ALL", "C");
    PowerSessionReport report;
    report.phases = {phase({})};
    // The expected times place at(0) at 08:00 UTC, so this start is 08:05:59.9 UTC and 10:05 in
    // UTC+2.
    report.phases[0].startedAt = at(5 * 60 + 59.9);  // seconds never shown, never rounded up
    report.phases[0].endedAt = at(6 * 3600 + 40 * 60);
    // A German locale keeps the same 24-hour text as C.
    for (const char* name : {"C", "de_DE.UTF-8"}) {
        ASSERT_TRUE(useLocale(name)) << name;
        EXPECT_EQ(report.story().episodes.at(0).timeRange, "10:05 \u2013 16:40") << name;
    }
    // This nested override makes UTC apply for the rest of the test, giving 08:05 to 14:40.
    const test::ScopedEnv utc("TZ", "UTC0");
    EXPECT_EQ(report.story().episodes.at(0).timeRange, "08:05 \u2013 14:40");
    if (!useLocale("en_US.UTF-8")) GTEST_SKIP() << "no English US locale installed";
    // The US English pattern gives a 12-hour clock without a leading zero, so 14:40 UTC reads
    // "2:40 PM".
    EXPECT_EQ(report.story().episodes.at(0).timeRange, "8:05 AM \u2013 2:40 PM");
}

}  // namespace
}  // namespace pylonix
