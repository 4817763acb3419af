/*
 * Tests the power section model. powerSectionModel chooses a headline source: battery draw,
 * battery charge input, fresh helper silicon power, or none. It also sets the headline tone, a
 * breakdown kind and component bars scaled to a shared maximum. maxComponentWatts, colorForWatts,
 * componentTone, powerBar and totalPowerHistory are also checked on their own. Fixture bundles a
 * state, a history and an optional helper snapshot with the fixed now into PowerInputs, so each
 * test sets only the fields its case needs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/DashboardFakes.h"
#include "UI/ViewModels/PowerSectionModel.h"
#include "support/DateArithmetic.h"

using namespace pylonix;
using namespace pylonix::dashboard;
using pylonix::dashboard::testing::at;

namespace power_section_model_tests {

// Helper snapshots are dated from this instant, so their age, and with it whether they are fresh,
// is exact.
const Date now = at(1'800'000'000);

// Charge is fixed at 60%. A negative wattage means draw while unplugged, and a positive one means
// charge input.
BatteryInfo battery(double watts, bool ac, bool charging = false) {
    BatteryInfo b;
    b.chargePercent = 60;
    b.wattage = watts;
    b.acConnected = ac;
    b.isCharging = charging;
    return b;
}

// The total is the sum of the four channels. complete=false marks the channels as not covering the
// whole of silicon power.
PowerMetrics silicon(double cpu, double gpu, double ane, double ram, bool complete = true) {
    return PowerMetrics{cpu, gpu, ane, ram, cpu + gpu + ane + ram, 0, std::nullopt, complete};
}

// Each helper figure is optional, so a test can leave out a channel, which then gets no bar.
ProTelemetrySnapshot helper(double ageSeconds, std::optional<double> cpu, std::optional<double> gpu,
                            std::optional<double> ane) {
    ProTelemetrySnapshot s;
    s.isAvailable = true;
    s.source = "powermetrics";
    s.sampledAt = addSeconds(now, -ageSeconds);
    s.cpuPowerWatts = cpu;
    s.gpuPowerWatts = gpu;
    s.anePowerWatts = ane;
    return s;
}

struct Fixture {
    SystemPowerState state;
    std::vector<SystemPowerState> history;
    std::optional<ProTelemetrySnapshot> pro;
    PowerInputs inputs() const { return {state, history, pro, now}; }
    PowerSectionModel model() const { return powerSectionModel(inputs()); }
};

// Collects the bar labels in order, so one comparison checks both which bars appear and their
// order.
std::vector<std::string> labels(const PowerSectionModel& m) {
    std::vector<std::string> out;
    for (const auto& bar : m.bars) out.push_back(bar.label);
    return out;
}

// The 12 W draw is the scale: the headline bar is full, and CPU is 5/12 of it. Other is the draw
// minus the silicon total, 12 - 9.5 = 2.5 W. The value is orange because 12 W lies above 5 W and
// no higher than 15 W for a draw.
TEST(PowerSection, BatteryDrawWithSiliconShowsOtherScaledToTheHeadline) {
    Fixture f;
    f.state.battery = battery(-12.0, false);
    f.state.power = silicon(5.0, 2.0, 0.5, 2.0);
    auto m = f.model();
    EXPECT_EQ(m.title, "Battery draw");
    EXPECT_EQ(m.valueText, "12.0W");
    EXPECT_EQ(m.valueTone, Tone::orange);
    EXPECT_EQ(m.headlineBar, (PowerBar{"Battery", 1.0, Tone::green, "12.0W"}));
    EXPECT_EQ(m.breakdown, PowerBreakdown::components);
    EXPECT_EQ(labels(m), (std::vector<std::string>{"CPU", "GPU", "ANE", "DRAM", "Other"}));
    EXPECT_EQ(m.bars[4].valueText, "2.5W");
    EXPECT_DOUBLE_EQ(m.bars[0].fraction, 5.0 / 12.0);
    EXPECT_EQ(m.bars[0].tone, Tone::green);

    // When the channels are marked incomplete, the remainder is labelled "Other (incomplete)",
    // since it may include unmeasured silicon.
    f.state.power->siliconChannelsComplete = false;
    EXPECT_EQ(f.model().bars[4].label, "Other (incomplete)");
}

TEST(PowerSection, ChannelsWithoutACounterHaveNoBar) {
    Fixture f;
    f.state.battery = battery(-9.8, false);
    f.state.power = silicon(4.2, 1.1, 0, 0, false);
    // Channels flagged false get no bar at all, not a 0 W bar.
    f.state.power->channels = {true, true, false, false};  // RAPL on a laptop: no ANE, no DRAM
    EXPECT_EQ(labels(f.model()), (std::vector<std::string>{"CPU", "GPU", "Other (incomplete)"}));
}

// Silicon totals 6 W against a 4 W draw. Other is clamped to 0.0 W and an empty bar rather than
// going negative.
TEST(PowerSection, SiliconAboveTheBatteryDrawGivesAnEmptyOtherBar) {
    Fixture f;
    f.state.battery = battery(-4.0, false);
    f.state.power = silicon(3.0, 2.0, 0.0, 1.0);
    const auto m = f.model();
    ASSERT_EQ(m.bars.size(), 5u);
    EXPECT_EQ(m.bars[4], (PowerBar{"Other", 0.0, Tone::green, "0.0W"}));
}

// A charging battery gives a green value for 20 W and keeps the component bars, but has no Other
// bar, because the input is not a measure of consumption.
TEST(PowerSection, ChargingUsesTheChargeScaleAndHasNoOther) {
    Fixture f;
    f.state.battery = battery(20.0, true, true);
    f.state.power = silicon(3.0, 1.0, 0.0, 1.0);
    const auto m = f.model();
    EXPECT_EQ(m.title, "Battery charge input");
    EXPECT_EQ(m.valueTone, Tone::green);
    EXPECT_EQ(m.headlineBar->label, "Battery");
    EXPECT_EQ(labels(m), (std::vector<std::string>{"CPU", "GPU", "ANE", "DRAM"}));
}

// On AC with the battery at 0 W and no silicon reading, there is no value and no component
// attribution.
TEST(PowerSection, IdleOnAcWithoutReadingsUsesTheHelperOnlyWhileFresh) {
    Fixture f;
    f.state.battery = battery(0.0, true);
    auto m = f.model();
    EXPECT_EQ(m.title, "On AC, battery idle");
    EXPECT_EQ(m.summary, "Battery is full on AC; controller reports 0W");
    EXPECT_FALSE(m.valueText);
    EXPECT_EQ(m.breakdown, PowerBreakdown::attributionUnavailable);

    // A helper sample 10s old is fresh: CPU 2.0 plus GPU 1.0 becomes the 3.0 W silicon headline.
    // Only the channels it reports get bars.
    f.pro = helper(10, 2.0, 1.0, std::nullopt);
    m = f.model();
    EXPECT_EQ(m.title, "Pro Telemetry silicon power");
    EXPECT_EQ(m.summary, "Privileged helper CPU/GPU sample");
    EXPECT_EQ(m.valueText, "3.0W");
    EXPECT_EQ(m.valueTone, Tone::green);
    EXPECT_EQ(m.headlineBar->label, "Silicon");
    EXPECT_EQ(m.breakdown, PowerBreakdown::proTelemetry);
    EXPECT_EQ(labels(m), (std::vector<std::string>{"CPU", "GPU"}));
    EXPECT_EQ(powerSourceText(f.inputs()).title, "Pro Telemetry silicon power");

    // At 16s old the same sample is stale, and the model falls back to the idle-on-AC view.
    f.pro = helper(16, 2.0, 1.0, std::nullopt);
    m = f.model();
    EXPECT_EQ(m.title, "On AC, battery idle");
    EXPECT_EQ(m.breakdown, PowerBreakdown::attributionUnavailable);
}

TEST(PowerSection, NothingKnownIsUnavailableWithoutBreakdown) {
    Fixture f;
    const auto m = f.model();
    EXPECT_EQ(m.title, "Unavailable");
    EXPECT_EQ(m.summary, "No usable power source");
    EXPECT_EQ(m.breakdown, PowerBreakdown::none);
    EXPECT_TRUE(m.history.empty());
}

// Low-impact mode reads no RAPL counter: a state whose silicon power it
// skipped (none carried over from before, none found missing by an earlier
// read) says that instead of what a machine without them gets.
TEST(PowerSection, LowImpactModeSaysTheCountersAreNotRead) {
    // Each case sets whether a battery is present, whether a silicon reading was carried over, and
    // the engine's skip mark. It then checks which title, summary, breakdown and note result.
    struct Case {
        const char* name;
        bool battery;
        bool carried;  // a silicon reading from before the mode went on
        bool skipped;  // the engine's mark: the mode skipped the read, nothing to carry
        PowerBreakdown breakdown;
        std::string note;
        std::string title;
        std::string summary;
    };
    const std::string laptopTitle = "Battery draw", laptopSummary = "power_supply whole-system draw while unplugged";
    for (const auto& c : std::vector<Case>{
             {"laptop", true, false, true, PowerBreakdown::attributionUnavailable,
              "CPU/GPU/DRAM power is not read in low-impact mode", laptopTitle, laptopSummary},
             {"laptop, mode off or no RAPL found", true, false, false, PowerBreakdown::attributionUnavailable,
              "Component attribution unavailable for this source", laptopTitle, laptopSummary},
             {"laptop, reading carried", true, true, false, PowerBreakdown::components, "", laptopTitle,
              laptopSummary},
             {"desktop", false, false, true, PowerBreakdown::none, "", "Not read in low-impact mode",
              "The RAPL counters are skipped to lower Pylonix's own energy cost"},
             {"desktop, mode off or no RAPL found", false, false, false, PowerBreakdown::none, "", "Unavailable",
              "No usable power source"},
         }) {
        // Names the case in any failure, since the cases share one loop.
        SCOPED_TRACE(c.name);
        Fixture f;
        f.state.siliconPowerSkipped = c.skipped;
        if (c.battery) f.state.battery = battery(-9.0, false);
        if (c.carried) f.state.power = silicon(2, 1, 0, 0);
        const auto m = f.model();
        EXPECT_EQ(m.breakdown, c.breakdown);
        EXPECT_EQ(m.attributionNote, c.note);
        EXPECT_EQ(m.title, c.title);
        EXPECT_EQ(m.summary, c.summary);
    }
}

// The scale takes helper figures only when the helper's bars are the ones drawn. With a silicon
// reading present, even a fresh 30 W helper CPU figure is ignored, and the scale is the 5.0 W
// silicon total.
TEST(PowerSection, ScaleTakesHelperFiguresOnlyWhenTheyAreDrawn) {
    Fixture f;
    f.state.power = silicon(3.0, 1.0, 0.5, 0.5);
    f.pro = helper(60, 30.0, std::nullopt, std::nullopt);  // stale
    EXPECT_DOUBLE_EQ(maxComponentWatts(f.inputs()), 5.0);  // the silicon headline
    f.pro = helper(5, 30.0, std::nullopt, std::nullopt);   // fresh, but the silicon bars are drawn
    EXPECT_DOUBLE_EQ(maxComponentWatts(f.inputs()), 5.0);

    // With no silicon reading, a fresh helper supplies the bars, so the scale is its largest
    // figure or total, 8.5 W here.
    Fixture g;
    g.state.battery = battery(0.0, true);
    g.pro = helper(5, 8.0, 0.5, std::nullopt);
    EXPECT_DOUBLE_EQ(maxComponentWatts(g.inputs()), 8.5);
}

// The silicon total is only 0.6 W, so the scale is raised to 1 W, which makes the 0.4 W CPU bar's
// fraction exactly 0.4.
TEST(PowerSection, SmallFiguresUseTheOneWattFloor) {
    Fixture f;
    f.state.power = silicon(0.4, 0.1, 0.0, 0.1);
    EXPECT_DOUBLE_EQ(maxComponentWatts(f.inputs()), 1.0);
    EXPECT_DOUBLE_EQ(f.model().bars[0].fraction, 0.4);
}

TEST(PowerSection, HeadlineAndComponentTones) {
    struct Case {
        double watts;
        bool charging;
        Tone tone;
    };
    // For a draw, up to 5 W is green, above that up to 15 W is orange, and above 15 W is red. For
    // charging the scale is reversed: above 15 W is green, 15 W is orange and 5 W is red.
    for (const auto& c : std::vector<Case>{{6.0, false, Tone::orange},
                                           {5.0, false, Tone::green},
                                           {15.0, false, Tone::orange},
                                           {15.1, false, Tone::red},
                                           {15.1, true, Tone::green},
                                           {15.0, true, Tone::orange},
                                           {5.0, true, Tone::red}})
        EXPECT_EQ(colorForWatts(c.watts, c.charging), c.tone) << c.watts << " " << c.charging;
    EXPECT_EQ(componentTone(16), Tone::red);
    EXPECT_EQ(componentTone(5), Tone::green);
}

TEST(PowerSection, BarFractionIsClampedAndGuarded) {
    // A zero maximum, a negative value and NaN all give an empty bar, and a value above the
    // maximum fills it completely.
    EXPECT_DOUBLE_EQ(powerBar("CPU", 3, 0, Tone::green).fraction, 0);
    EXPECT_DOUBLE_EQ(powerBar("CPU", 3, 2, Tone::green).fraction, 1);
    EXPECT_DOUBLE_EQ(powerBar("CPU", -1, 2, Tone::green).fraction, 0);
    EXPECT_DOUBLE_EQ(powerBar("CPU", std::nan(""), 2, Tone::green).fraction, 0);
}

TEST(PowerSection, HistorySkipsSamplesWithoutAReading) {
    std::vector<SystemPowerState> history(3);
    history[0].battery = battery(-7.5, false);
    history[2].power = silicon(1, 1, 0, 0);
    // A battery draw of -7.5 W enters the history as 7.5, and a silicon reading enters as its
    // total of 2.0. Samples without either reading are dropped, so an all-empty history gives an
    // empty series.
    EXPECT_EQ(totalPowerHistory(history), (std::vector<double>{7.5, 2.0}));
    EXPECT_TRUE(totalPowerHistory(std::vector<SystemPowerState>(4)).empty());
}

}  // namespace
