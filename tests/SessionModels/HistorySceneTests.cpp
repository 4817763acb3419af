// The stored evening the History screenshots show agrees with itself: what
// the battery's percentage did matches the energy drawn from it and put in,
// over the session and in each power phase.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "support/DateArithmetic.h"
#include "support/SessionHistoryScenes.h"

namespace pylonix {
namespace {

TEST(HistoryScene, TheEveningsBatteryFollowsItsEnergy) {
    PowerSessionStore store("0.14.0", std::nullopt, true);
    const PowerSession evening =
        scenes::recordEvening(store, "Video call on battery", dateFromSecondsSinceEpoch(1'800'000'000));
    const PowerSessionReport report = store.report(evening);
    ASSERT_EQ(report.phases.size(), 2u);
    ASSERT_TRUE(report.summary.batteryPercentDelta);

    // The energy a full charge of the fixture's battery holds, in Wh.
    double fullMicroWattHours = 0;
    std::ifstream(fixtures::fixtureTree("sysfs-intel-laptop") / "sys/class/power_supply/BAT0/energy_full") >>
        fullMicroWattHours;
    ASSERT_GT(fullMicroWattHours, 0);
    const double fullWh = fullMicroWattHours / 1e6;

    std::int64_t phasesDelta = 0;
    for (const auto& phase : report.phases) {
        SCOPED_TRACE(phase.sourceLabel);
        ASSERT_TRUE(phase.batteryPercentDelta && phase.totalWattHours);
        phasesDelta += *phase.batteryPercentDelta;
        EXPECT_EQ(*phase.batteryPercentDelta < 0, phase.sourceKind == "batteryDischarge");
        // The battery these figures imply is the fixture's, give or take the whole percents.
        const double impliedWh = *phase.totalWattHours / std::abs(static_cast<double>(*phase.batteryPercentDelta)) * 100;
        EXPECT_NEAR(impliedWh, fullWh, fullWh * 0.15)
            << *phase.totalWattHours << " Wh for " << *phase.batteryPercentDelta << " %";
    }
    // The step from one phase to the next is a single sample's.
    EXPECT_NEAR(static_cast<double>(phasesDelta), static_cast<double>(*report.summary.batteryPercentDelta), 1.0);
}

}  // namespace
}  // namespace pylonix
