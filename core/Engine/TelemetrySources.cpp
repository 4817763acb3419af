/*
 * Runs one poll's reads in order against a TelemetrySources and packs the results into a
 * TelemetryRead. GuardedReads wraps each read so that a stop request or a thrown exception gives
 * an empty value, noting only the first failure in the read's error. readTelemetry times the
 * sequence on the monotonic clock and stamps the state with wall time once the reads are done.
 * stateWithNetwork then wraps the interface counters as a network snapshot, and
 * readSystemPowerState chains the two for one-shot callers.
 */
#include "Engine/TelemetrySources.h"

#include <type_traits>
#include <utility>

#include "Utilities/ExceptionText.h"

namespace pylonix {

SystemPowerState TelemetryRead::stateWithNetwork() && {
    SystemPowerState result = std::move(state);
    // The snapshot carries the state's own wall-clock stamp, no per-process rows and attribution
    // source none.
    result.network = NetworkSnapshot{std::move(interfaces), {}, NetworkAttributionSource::none, std::nullopt,
                                     result.timestamp};
    return result;
}

namespace {

// Runs the reads of one sequence: each gives an empty value once a stop is
// requested or when it throws (the first failure is noted).
class GuardedReads {
public:
    GuardedReads(std::stop_token stop, std::optional<std::string>& error) : stop_(std::move(stop)), error_(error) {}

    template <class F>
    std::invoke_result_t<F> operator()(const char* what, F&& read) {
        // Once stop is requested the reader is not called at all: the result is value-initialized
        // (nullopt, an empty list, false).
        if (stop_.stop_requested()) return {};
        try {
            return read();
        } catch (...) {
            // Only the first failure is kept, so the message names the earliest reader that threw
            // in this sequence.
            if (!error_) error_ = std::string(what) + " read failed: " + exceptionText(std::current_exception());
        }
        return {};
    }

private:
    std::stop_token stop_;
    std::optional<std::string>& error_;
};

}  // namespace

TelemetryRead readTelemetry(TelemetrySources& sources, const TelemetryReadOptions& options, const Clock& clock,
                            std::stop_token stop) {
    TelemetryRead read;
    SystemPowerState& state = read.state;
    GuardedReads reads(stop, read.error);
    const auto t0 = clock.monotonicNow();

    state.battery = reads("battery", [&] { return sources.readBattery(); });
    state.thermal = reads("thermal", [&] { return sources.readThermal(); });
    state.power = options.lowImpactMode ? options.carriedPower
                                        : reads("silicon power", [&] { return sources.readSiliconPower(stop); });
    // Only counters the machine has can be skipped: without any, the mode changes nothing said.
    state.siliconPowerSkipped = options.lowImpactMode && !state.power && options.carriedPowerUnread &&
                                reads("silicon power", [&] { return sources.hasSiliconPowerCounters(); });
    // Asked only when no figure was obtained, which includes low-impact mode with no carried
    // power.
    if (!state.power)
        state.siliconPowerNeedsReadAccess = reads("silicon power", [&] { return sources.siliconPowerNeedsReadAccess(); });
    if (options.oneShot) state.thermal = reads("thermal", [&] { return sources.readThermal(); });
    state.fans = reads("fan", [&] { return sources.readFans(); });
    state.sensors = reads("hwmon temperature", [&] { return sources.readSMCTemperatures(); });
    // The fallbacks run only when the SMC list is empty, and never in low-impact mode.
    if (state.sensors.empty() && !options.lowImpactMode) {
        state.sensors = reads("helper temperature", [&] { return sources.readHelperTemperatures(stop); });
        if (state.sensors.empty())
            state.sensors = reads("thermal zone temperature", [&] { return sources.readHIDTemperatures(); });
    }
    read.interfaces = reads("interface", [&] { return sources.readInterfaces(); });
    // The engine divides byte deltas by the time between two of these stamps.
    read.interfacesReadAt = clock.monotonicNow();

    read.duration = Clock::seconds(clock.monotonicNow() - t0);
    state.timestamp = clock.wallNow();
    return read;
}

SystemPowerState readSystemPowerState(TelemetrySources& sources, TelemetryReadOptions options, const Clock& clock) {
    options.oneShot = true;
    return readTelemetry(sources, options, clock).stateWithNetwork();
}

}  // namespace pylonix
