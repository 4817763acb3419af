#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "IOReport/IOReportBridge.h"
#include "Models/PowerMetrics.h"

namespace pylonix {

// The clock behind the silicon reader's sampling window; tests replace it so they need not wait
// (and can change the counters while it "sleeps").
struct PowerSamplingClock {
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::steady_clock::duration)> sleep = [](std::chrono::steady_clock::duration d) {
        std::this_thread::sleep_for(d);
    };
};

// Measures silicon power from the energy report: two samples about 0.1 s apart, watts from the
// energy between them over the time actually measured. Keeps its subscription for its lifetime;
// one caller at a time.
class PowerService final {
public:
    static constexpr std::chrono::milliseconds kWindow{100};

    explicit PowerService(const std::filesystem::path& root = "/");
    explicit PowerService(IOReportBridge bridge, PowerSamplingClock clock = {});

    // Blocks for the sampling window when there are channels to read; absent when there are none.
    std::optional<PowerMetrics> read();

    // Watts per rail from one delta over `intervalSeconds`; absent when no channel is recognised.
    static std::optional<PowerMetrics> parseEnergyDelta(const IOReportBridge& bridge, const IOReportDelta& delta,
                                                        double intervalSeconds);

private:
    IOReportBridge bridge_;
    PowerSamplingClock clock_;
    std::optional<IOReportSubscription> cachedSubscription_;
};

}  // namespace pylonix
