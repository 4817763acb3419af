/*
 * Checks one PowerMetrics poll against each optional rail limit and collects an Alert, with a
 * formatted message, for every rail over its limit.
 */
#include "Models/PowerBudgetMonitor.h"

#include "Utilities/Format.h"

namespace pylonix {

std::vector<PowerBudgetMonitor::Alert> PowerBudgetMonitor::check(const PowerMetrics& metrics) const {
    std::vector<Alert> alerts;
    auto test = [&](const std::optional<double>& threshold, double watts, const char* component) {
        // Written as !(watts > limit) rather than watts <= limit, so a NaN reading, for which
        // every comparison is false, is skipped along with an unset limit.
        if (!threshold || !(watts > *threshold)) return;
        alerts.push_back(Alert{component, watts, *threshold,
                               format("%s power (%.1fW) exceeds threshold (%.1fW)", component, watts, *threshold)});
    };
    test(cpuThreshold, metrics.cpuPower, "CPU");
    test(gpuThreshold, metrics.gpuPower, "GPU");
    test(aneThreshold, metrics.anePower, "ANE");
    test(systemThreshold, metrics.systemPower, "System");
    return alerts;
}

}  // namespace pylonix
