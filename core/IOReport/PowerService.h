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
    // Between reads, the longest span measured from the previous read's sample: a counter can
    // wrap only once unnoticed, so longer gaps take a window of their own.
    static constexpr std::chrono::seconds kLongestSpan{60};

    explicit PowerService(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    explicit PowerService(IOReportBridge bridge, const Clock& clock = systemClock());

    // Blocks for the sampling window when there are channels to read; absent when there are none
    // or when `stop` is requested during the window.
    std::optional<PowerMetrics> read(std::stop_token stop = {});
    // For a caller that reads on a steady loop: from now on a read measures from the previous
    // read's last sample, so it waits only for what is left of the window (nothing, at the
    // loop's pace) and gives the power over the whole time between the two. The first read,
    // one after a failed one, after more than kLongestSpan, or across a suspend still takes a
    // window of its own.
    void measureBetweenReads() { betweenReads_ = true; }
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
    IOReportDelta delta_;            // likewise
    bool betweenReads_ = false;
    // When first_ holds the last read's closing sample (betweenReads_ only): taken then.
    struct SampleTime {
        std::chrono::nanoseconds monotonic, continuous;
    };
    std::optional<SampleTime> lastSampleAt_;
};

}  // namespace pylonix
