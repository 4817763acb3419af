#pragma once
// Compares silicon power figures against optional per-rail limits.
#include <optional>
#include <string>
#include <vector>

#include "Models/PowerMetrics.h"

namespace pylonix {

struct PowerBudgetMonitor {
    struct Alert {
        std::string component;  // "CPU", "GPU", "ANE" or "System"
        double currentWatts = 0;
        double thresholdWatts = 0;
        std::string message;

        bool operator==(const Alert&) const = default;
    };

    std::optional<double> cpuThreshold;     // W
    std::optional<double> gpuThreshold;     // W
    std::optional<double> aneThreshold;     // W
    std::optional<double> systemThreshold;  // W

    // One alert per rail strictly above its limit, in the order CPU, GPU, ANE,
    // System; an equal or not-a-number value gives none.
    std::vector<Alert> check(const PowerMetrics& metrics) const;
};

}  // namespace pylonix
