#pragma once
#include <optional>

namespace pylonix {

// Silicon power figures of one poll, W.
struct PowerMetrics {
    double cpuPower = 0;
    double gpuPower = 0;
    double anePower = 0;
    double ramPower = 0;
    double systemPower = 0;  // sum of the four channels
    double cpuUsagePercent = 0;
    std::optional<double> gpuUsagePercent;
    bool siliconChannelsComplete = false;
};

}  // namespace pylonix
