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
    // The channels the machine has a counter for (RAPL has no neural-engine one, and many
    // machines no DRAM one): a channel without one reads 0 and is not a reading.
    struct Channels {
        bool cpu = true, gpu = true, ane = true, dram = true;
    };
    Channels channels{};
};

}  // namespace pylonix
