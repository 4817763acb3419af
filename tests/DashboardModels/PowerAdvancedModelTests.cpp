/*
 * Tests the advanced power metrics model. formatAge renders a sample's age as text.
 * valueUnchangedDescription reports how long the current power reading has held its value.
 * advancedMetricsModel builds the source rows, the RAPL row, the process activity rows and the
 * privileged helper block. All times are measured from one fixed instant, now. drawing builds
 * battery-draw samples and silicon builds RAPL samples, each placed a given number of seconds
 * before now, so every expected age is exact.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/DashboardFakes.h"
#include "UI/ViewModels/PowerAdvancedModel.h"
#include "support/DateArithmetic.h"

using namespace pylonix;
using namespace pylonix::dashboard;
using pylonix::dashboard::testing::at;

namespace {

// One fixed instant, so every age computed from addSeconds is deterministic.
const Date now = at(1'800'000'000);

// Battery draw is stored as negative wattage, so drawing(8.0, ...) yields the "-8.0W" seen in the
// raw battery row.
SystemPowerState drawing(double watts, double secondsAgo) {
    SystemPowerState s;
    s.battery = BatteryInfo{};
    s.battery->wattage = -watts;
    s.timestamp = addSeconds(now, -secondsAgo);
    return s;
}

// Puts the figure in the first channel and in the total, with the other channels zero. The sample
// reads as silicon power only, with no battery info.
SystemPowerState silicon(double watts, double secondsAgo) {
    SystemPowerState s;
    s.power = PowerMetrics{watts, 0, 0, 0, watts, 0, std::nullopt, true};
    s.timestamp = addSeconds(now, -secondsAgo);
    return s;
}

// Binds the fixed now, so tests pass only the state, the history and an optional helper snapshot.
std::string unchanged(const SystemPowerState& state, const std::vector<SystemPowerState>& history,
                      const std::optional<ProTelemetrySnapshot>& pro = std::nullopt) {
    return valueUnchangedDescription(PowerInputs{state, history, pro, now});
}

TEST(PowerAdvanced, AgeFormat) {
    // Negative, sub-second and NaN ages all give "<1s". Other ages round to the nearest second, so
    // 2.5 gives "3s" and 59.6 gives "60s" while still in the seconds form. From 60 the text is
    // minutes and seconds, and minutes are never folded into hours (3725 gives "62m 5s"). A huge
    // value such as 1e300 gives the fixed text listed, not an overflow.
    for (auto [seconds, text] : std::vector<std::pair<double, const char*>>{{-3, "<1s"},
                                                                            {0.4, "<1s"},
                                                                            {1, "1s"},
                                                                            {2.5, "3s"},
                                                                            {59.6, "60s"},
                                                                            {60, "1m 0s"},
                                                                            {125.7, "2m 5s"},
                                                                            {3725, "62m 5s"},
                                                                            {std::nan(""), "<1s"},
                                                                            {1e300, "53333333m 20s"}})
        EXPECT_EQ(formatAge(seconds), text) << seconds;
}

TEST(PowerAdvanced, ValueUnchangedCountsFromTheStartOfTheCurrentRun) {
    // Steps of 0.03 W stay within 0.05 W of their neighbour, but the drift
    // from the run's first reading is a change.
    const std::vector<SystemPowerState> drift{drawing(10.00, 40), drawing(10.03, 30), drawing(10.06, 20),
                                              drawing(10.09, 10)};
    // Expected 20s: the current run begins with the 10.06 sample. The 10.03 sample is 0.06 from
    // the later 10.09 readings, over the 0.05 tolerance.
    EXPECT_EQ(unchanged(drawing(10.09, 0), drift), "20s");

    const std::vector<SystemPowerState> steady{drawing(10.00, 40), drawing(10.02, 30), drawing(10.04, 20)};
    // All three readings lie within 0.04 of each other, so the run covers the whole history and
    // the oldest sample, 40s ago, dates it.
    EXPECT_EQ(unchanged(drawing(10.04, 0), steady), "40s");

    const std::vector<SystemPowerState> step{drawing(10.00, 30), drawing(10.06, 20)};
    // A single 0.06 step is over the tolerance, so the run starts at the 10.06 sample 20s ago.
    EXPECT_EQ(unchanged(drawing(10.06, 0), step), "20s");

    // A new current figure dates the change to the sample itself.
    EXPECT_EQ(unchanged(drawing(12.0, 3), steady), "3s");
}

TEST(PowerAdvanced, ValueUnchangedSeesKindChangesAndSkipsSamplesWithoutReadings) {
    const std::vector<SystemPowerState> kinds{drawing(5.0, 50), silicon(5.0, 40), silicon(5.0, 30)};
    // The battery and silicon readings share the figure 5.0 W, but a change of reading kind still
    // ends the run, so it starts at the first silicon sample, 40s ago.
    EXPECT_EQ(unchanged(silicon(5.0, 0), kinds), "40s");

    const std::vector<SystemPowerState> gaps{drawing(5.0, 50), SystemPowerState{}, drawing(5.0, 30)};
    // The empty sample has no reading and is skipped rather than breaking the run, so the run
    // reaches back to the 5.0 W draw 50s ago.
    EXPECT_EQ(unchanged(drawing(5.0, 0), gaps), "50s");

    // With no history the run is the current sample alone, so the answer is that sample's own age.
    EXPECT_EQ(unchanged(drawing(5.0, 7), {}), "7s");
    // A current state with neither battery nor silicon reading has no value to track.
    EXPECT_EQ(unchanged(SystemPowerState{}, kinds), "N/A");
}

// The headline comes from the helper's CPU figure, which history never holds. So the 5.0 W silicon
// sample does not extend the run, and the answer is the state's own age, 4s, not the helper's 2s.
TEST(PowerAdvanced, HelperHeadlineNeverMatchesHistory) {
    SystemPowerState state;
    state.battery = BatteryInfo{};
    state.battery->acConnected = true;
    state.timestamp = addSeconds(now, -4);
    ProTelemetrySnapshot pro;
    pro.isAvailable = true;
    pro.sampledAt = addSeconds(now, -2);
    pro.cpuPowerWatts = 5.0;
    EXPECT_EQ(unchanged(state, {silicon(5.0, 20)}, pro), "4s");
}

// The sample is 0.4s old, so both age rows read "<1s". Voltage and amperage show three decimals,
// so 12.3456 becomes "12.346". With no silicon reading, the RAPL row says that no channels were
// returned.
TEST(PowerAdvanced, SourceAndTrustRows) {
    SystemPowerState state = drawing(8.0, 0.4);
    state.battery->voltage = 12.3456;
    state.battery->amperage = -0.648;
    const std::vector<SystemPowerState> history;
    const std::optional<ProTelemetrySnapshot> none;
    auto m = advancedMetricsModel(PowerInputs{state, history, none, now}, {}, std::nullopt);
    EXPECT_EQ(m.sourceRows, (std::vector<MetricRow>{
                                {"Source", "Battery draw"},
                                {"Sample age", "<1s"},
                                {"Value unchanged", "<1s"},
                                {"Raw battery", "12.346V x -0.648A = -8.0W"},
                                {"RAPL", "No CPU/GPU/DRAM energy channels returned"},
                            }));
    EXPECT_EQ(m.activityPlaceholder, "No process activity sample yet");
    EXPECT_FALSE(m.proTelemetry);

    SystemPowerState bare;
    bare.power = PowerMetrics{1.25, 0.5, 0, 0.75, 2.5, 0, std::nullopt, true};
    bare.timestamp = now;
    m = advancedMetricsModel(PowerInputs{bare, history, none, now}, {}, std::nullopt);
    // Without a battery there is no raw battery row, which leaves four rows with RAPL last. The
    // rounding to one decimal turns 1.25 into "1.2" and 0.75 into "0.8".
    EXPECT_EQ(m.sourceRows.size(), 4u);  // no battery row
    EXPECT_EQ(m.sourceRows[3], (MetricRow{"RAPL", "CPU 1.2W, GPU 0.5W, ANE 0.0W, DRAM 0.8W"}));
    // Channels the machine has no counter for are not listed as 0 W.
    bare.power->channels = {true, true, false, false};
    m = advancedMetricsModel(PowerInputs{bare, history, none, now}, {}, std::nullopt);
    EXPECT_EQ(m.sourceRows[3], (MetricRow{"RAPL", "CPU 1.2W, GPU 0.5W"}));

    SystemPowerState nothing;
    nothing.timestamp = now;
    // A state with no readings at all gives "Unavailable" as the source and "N/A" for the
    // unchanged time.
    m = advancedMetricsModel(PowerInputs{nothing, history, none, now}, {}, std::nullopt);
    EXPECT_EQ(m.sourceRows[0], (MetricRow{"Source", "Unavailable"}));
    EXPECT_EQ(m.sourceRows[2], (MetricRow{"Value unchanged", "N/A"}));
}

TEST(PowerAdvanced, RaplRowInLowImpactMode) {
    const std::vector<SystemPowerState> history;
    const std::optional<ProTelemetrySnapshot> none;
    struct Case {
        bool carried;
        bool skipped;  // the engine's mark: low-impact mode skipped the read, nothing to carry
        std::string row;
    };
    // The skipped mark changes the text only when no reading is carried. A carried reading lists
    // only the flagged channel, so only CPU appears.
    for (const auto& c : std::vector<Case>{{false, true, "Not read in low-impact mode"},
                                           {false, false, "No CPU/GPU/DRAM energy channels returned"},
                                           {true, false, "CPU 1.5W"}}) {
        SystemPowerState state = drawing(8.0, 0.4);
        state.siliconPowerSkipped = c.skipped;
        if (c.carried) {
            state.power = PowerMetrics{1.5, 0, 0, 0, 1.5, 0, std::nullopt, true};
            state.power->channels = {true, false, false, false};
        }
        const auto m = advancedMetricsModel(PowerInputs{state, history, none, now}, {}, std::nullopt);
        EXPECT_EQ(m.sourceRows.back(), (MetricRow{"RAPL", c.row})) << c.carried << c.skipped;
    }
}

TEST(PowerAdvanced, ActivityRowsAndStatus) {
    const SystemPowerState state;
    const std::vector<SystemPowerState> history;
    const std::optional<ProTelemetrySnapshot> none;
    const PowerInputs in{state, history, none, now};
    // CPU percent rounds to whole numbers: 12.4 gives "12%" and 0.6 gives "1%". The 0.254 W
    // estimate shows two decimals. The fourth field is 0.5 for busy, which gives no wake text, and
    // 1.0 for chatty, which gives "1 wake/s".
    const std::vector<ProcessActivityInfo> activities{{10, "busy", 12.4, 0.5, 0, std::nullopt, 1},
                                                      {11, "chatty", 0.6, 1.0, 0, 0.254, 1}};
    auto m = advancedMetricsModel(in, activities, std::nullopt);
    ASSERT_EQ(m.activityRows.size(), 2u);
    EXPECT_EQ(m.activityRows[0], (ProcessActivityRow{10, "busy", std::nullopt, "12% CPU", std::nullopt}));
    EXPECT_EQ(m.activityRows[1], (ProcessActivityRow{11, "chatty", "0.25W est", "1% CPU", "1 wake/s"}));
    EXPECT_FALSE(m.activityPlaceholder);

    // Passing a placeholder replaces the rows entirely, even though activities are supplied.
    m = advancedMetricsModel(in, activities, std::string("Sampling process activity..."));
    EXPECT_EQ(m.activityPlaceholder, "Sampling process activity...");
    EXPECT_TRUE(m.activityRows.empty());
}

// The snapshot is 95s old ("1m 35s") and is still listed. The source, the raw keys and the error
// pass through unchanged. The kernel entry, whose last field is true, is an aggregate and never
// becomes a row. Of the eight ordinary processes, the first five appear in the order given, each
// labelled by pid. EI 12.34 shows as "EI 12.3" and CPU 4.6 shows as "5% CPU".
TEST(PowerAdvanced, HelperBlockListsFiveOrdinaryRowsWhateverItsAge) {
    ProTelemetrySnapshot pro;
    pro.isAvailable = true;
    pro.source = "powermetrics";
    pro.sampledAt = addSeconds(now, -95);
    pro.rawSampleSummary = "cpu_power gpu_power";
    pro.error = "partial sample";
    pro.processes.push_back({0, "kernel", 3.0, 1.0, {}, {}, true});
    for (int pid = 1; pid <= 8; ++pid)
        pro.processes.push_back({pid, "p" + std::to_string(pid), pid == 1 ? std::optional(12.34) : std::nullopt,
                                 pid == 2 ? std::optional(4.6) : std::nullopt, {}, {}, false});
    const SystemPowerState state;
    const std::vector<SystemPowerState> history;
    const std::optional<ProTelemetrySnapshot> snapshot = pro;
    auto block = *advancedMetricsModel(PowerInputs{state, history, snapshot, now}, {}, std::nullopt).proTelemetry;
    EXPECT_EQ(block.rows, (std::vector<MetricRow>{{"Source", "powermetrics"},
                                                  {"Sample age", "1m 35s"},
                                                  {"Power keys", "cpu_power gpu_power"}}));
    EXPECT_EQ(block.error, "partial sample");
    ASSERT_EQ(block.processes.size(), 5u);
    EXPECT_EQ(block.processes[0], (ProProcessRow{1, "p1", "EI 12.3", std::nullopt, "pid 1"}));
    EXPECT_EQ(block.processes[1], (ProProcessRow{2, "p2", std::nullopt, "5% CPU", "pid 2"}));
    EXPECT_EQ(block.processes[4].pid, 5);
    EXPECT_FALSE(block.emptyText);

    // When only the aggregate entry remains, the block gets an empty-text line instead of rows.
    pro.processes.resize(1);  // only the aggregate row
    const std::optional<ProTelemetrySnapshot> aggregates = pro;
    block = *advancedMetricsModel(PowerInputs{state, history, aggregates, now}, {}, std::nullopt).proTelemetry;
    EXPECT_TRUE(block.processes.empty());
    EXPECT_EQ(block.emptyText, "No privileged process energy rows returned");
}

}  // namespace
