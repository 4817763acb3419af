#include "Engine/TelemetrySources.h"

#include <utility>

namespace pylonix {

SystemPowerState TelemetryRead::stateWithNetwork() && {
    SystemPowerState result = std::move(state);
    result.network = NetworkSnapshot{std::move(interfaces), std::move(processes), NetworkAttributionSource::none,
                                     std::nullopt, result.timestamp};
    return result;
}

TelemetryRead readTelemetry(TelemetrySources& sources, const TelemetryReadOptions& options, const Clock& clock) {
    TelemetryRead read;
    SystemPowerState& state = read.state;
    const auto t0 = clock.monotonicNow();

    state.battery = sources.readBattery();
    state.thermal = sources.readThermal();
    state.power = options.lowImpactMode ? options.carriedPower : sources.readSiliconPower();
    state.fans = sources.readFans();
    state.sensors = sources.readSMCTemperatures();
    if (state.sensors.empty() && !options.lowImpactMode) {
        state.sensors = sources.readHelperTemperatures();
        if (state.sensors.empty()) state.sensors = sources.readHIDTemperatures();
    }
    read.interfaces = sources.readInterfaces();
    read.processes = sources.readNetworkProcesses();

    read.duration = Clock::seconds(clock.monotonicNow() - t0);
    state.timestamp = clock.wallNow();
    return read;
}

SystemPowerState readSystemPowerState(TelemetrySources& sources, const TelemetryReadOptions& options,
                                      const Clock& clock) {
    return readTelemetry(sources, options, clock).stateWithNetwork();
}

}  // namespace pylonix
