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
    // What a zone is assumed to draw at most when the kernel gives no maximum of its own: more
    // than any one package or DRAM zone draws, so a span it allows cannot hide a wrap.
    static constexpr double kPowerCeilingWatts = 1000;
    // The longest span measured across for a counter whose range is unknown: such a counter
    // cannot be followed across a wrap at all.
    static constexpr std::chrono::seconds kSpanWithoutRange{60};

    explicit PowerService(const std::filesystem::path& root = "/", const Clock& clock = systemClock());
    explicit PowerService(IOReportBridge bridge, const Clock& clock = systemClock());

    // Takes a window of its own. Blocks for it when there are channels to read; absent when
    // there are none or when `stop` is requested during the window.
    std::optional<PowerMetrics> read(std::stop_token stop = {});
    // For a caller that reads on a steady loop: measures from the previous read's closing sample,
    // so it waits only for what is left of the window (nothing, at the loop's pace) and gives the
    // average power over the whole time between the two. A loop's first read (`firstRead`), and
    // one without a previous sample to trust (after a failed read, across a suspend, or after
    // longer than longestSpan()), take a window of their own as read() does.
    std::optional<PowerMetrics> readSincePreviousRead(bool firstRead, std::stop_token stop = {});
    // The longest span between two reads measured across: no subscribed counter can have passed
    // its whole range in it, so a counter found lower has wrapped exactly once. Known once the
    // first read has subscribed.
    std::chrono::nanoseconds longestSpan() const { return longestSpan_; }
    // Energy counters exist but cannot be read by this process.
    bool needsReadAccess() const { return bridge_.countersNeedReadAccess(); }
    // There are counters read() would measure (found without sampling them).
    bool hasCounters() const { return bridge_.hasReadableChannels(kEnergyModelGroup); }

    // Watts per rail from one delta over `intervalSeconds`; absent when no channel is recognised.
    static std::optional<PowerMetrics> parseEnergyDelta(const IOReportBridge& bridge, const IOReportDelta& delta,
                                                        double intervalSeconds);

private:
    std::optional<PowerMetrics> measure(bool sincePrevious, std::stop_token stop);
    static std::chrono::nanoseconds spanWithinOneRange(const IOReportSubscription& subscription);

    IOReportBridge bridge_;
    const Clock* clock_;
    std::optional<IOReportSubscription> cachedSubscription_;
    IOReportSample first_, second_;  // kept so a reading reuses their storage
    IOReportDelta delta_;            // likewise
    std::chrono::nanoseconds longestSpan_{kSpanWithoutRange};
    // When first_ holds the last read's closing sample (readSincePreviousRead only): taken then.
    struct SampleTime {
        std::chrono::nanoseconds monotonic, continuous;
    };
    std::optional<SampleTime> lastSampleAt_;
};

}  // namespace pylonix
