#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

#include "IOReport/IOReportBridge.h"
#include "Models/PowerMetrics.h"
#include "Utilities/Clock.h"

namespace pylonix {

// Measures silicon power from the energy report: two samples about 0.1 s apart, watts from the
// energy between them over the time actually measured. Keeps its subscription for its lifetime;
// one caller at a time. `clock` (sleep and measurement) must outlive the service.
class PowerService final {
public:
    static constexpr std::chrono::milliseconds kWindow{100};

    explicit PowerService(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    explicit PowerService(IOReportBridge bridge, const Clock& clock = systemClock());

    // Blocks for the sampling window when there are channels to read; absent when there are none
    // or when `stop` is requested during the window.
    std::optional<PowerMetrics> read(std::stop_token stop = {});
    // Energy counters exist but cannot be read by this process.
    bool needsReadAccess() const { return bridge_.countersNeedReadAccess(); }

    // Watts per rail from one delta over `intervalSeconds`; absent when no channel is recognised.
    static std::optional<PowerMetrics> parseEnergyDelta(const IOReportBridge& bridge, const IOReportDelta& delta,
                                                        double intervalSeconds);

private:
    IOReportBridge bridge_;
    const Clock* clock_;
    std::optional<IOReportSubscription> cachedSubscription_;
    IOReportSample first_, second_;  // kept so a reading reuses their storage
};

}  // namespace pylonix
