/*
 * Tests PowerBudgetMonitor::check on metrics built by a local helper. A monitor with no thresholds
 * raises nothing, and an alert needs a reading strictly above its threshold. NaN readings and NaN
 * thresholds raise nothing. Alerts come in a fixed CPU, GPU, ANE, System order, with messages in
 * watts to one decimal.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Models/PowerBudgetMonitor.h"

using namespace pylonix;

namespace {
// Sets only the four rail fields; every other PowerMetrics field keeps its default.
PowerMetrics metrics(double cpu, double gpu, double ane, double system) {
    PowerMetrics m;
    m.cpuPower = cpu;
    m.gpuPower = gpu;
    m.anePower = ane;
    m.systemPower = system;
    return m;
}
}  // namespace

// A default-built monitor has no thresholds set, so even 1e9 W on every rail gives an empty list.
TEST(PowerBudgetMonitor, NoThresholdsNoAlerts) {
    EXPECT_TRUE(PowerBudgetMonitor{}.check(metrics(1e9, 1e9, 1e9, 1e9)).empty());
}

TEST(PowerBudgetMonitor, AlertsOnlyStrictlyAbove) {
    PowerBudgetMonitor monitor;
    monitor.cpuThreshold = 10;
    monitor.systemThreshold = 20;
    // Only CPU fires here: 12.34 > 10, while system 20 merely equals its threshold of 20.
    const auto alerts = monitor.check(metrics(12.34, 0, 0, 20));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], (PowerBudgetMonitor::Alert{"CPU", 12.34, 10, "CPU power (12.3W) exceeds threshold (10.0W)"}));

    EXPECT_TRUE(monitor.check(metrics(10, 0, 0, 20)).empty());
    // A NaN reading compares false against any threshold, so it never raises an alert.
    EXPECT_TRUE(monitor.check(metrics(std::nan(""), 0, 0, std::nan(""))).empty());
    monitor.cpuThreshold = std::nan("");
    EXPECT_TRUE(monitor.check(metrics(50, 0, 0, 0)).empty());
}

TEST(PowerBudgetMonitor, AllRailsInFixedOrder) {
    // Brace order sets the CPU, GPU, ANE and System thresholds to 1, 2, 3 and 4, as the messages
    // below confirm.
    const PowerBudgetMonitor monitor{1, 2, 3, 4};
    const auto alerts = monitor.check(metrics(1.05, 2.5, 3.25, 40));
    ASSERT_EQ(alerts.size(), 4u);
    // The message rounds to one decimal (1.05 shows as 1.1, 3.25 as 3.2), while currentWatts keeps
    // the exact value.
    EXPECT_EQ(alerts[0].message, "CPU power (1.1W) exceeds threshold (1.0W)");
    EXPECT_EQ(alerts[1].message, "GPU power (2.5W) exceeds threshold (2.0W)");
    EXPECT_EQ(alerts[2].message, "ANE power (3.2W) exceeds threshold (3.0W)");
    EXPECT_EQ(alerts[3].component, "System");
    EXPECT_EQ(alerts[3].message, "System power (40.0W) exceeds threshold (4.0W)");
    EXPECT_DOUBLE_EQ(alerts[2].currentWatts, 3.25);
    EXPECT_DOUBLE_EQ(alerts[2].thresholdWatts, 3);
}
