#pragma once
// Stored sessions for the History tab's tests, screenshots and benchmarks:
// an evening on a laptop (on battery under a changing load, then charging),
// and quick sessions of every status.
#include <cmath>
#include <string>
#include <vector>

#include "Sessions/PowerSessionStore.h"
#include "support/SessionFixtures.h"

namespace pylonix::scenes {

// One state of the evening at `step` (10 s apart): about 80 % of it on
// battery at 8-26 W, the rest charging at about 38 W.
inline SystemPowerState eveningState(Date start, int step, int steps) {
    auto state = fixtures::realisticState();
    state.timestamp = addSeconds(start, 10.0 * step);
    const bool charging = step >= steps * 4 / 5;
    const double load = 14 + 8 * std::sin(step / 9.0) + (step % 7 == 0 ? 6 : 0);
    auto& battery = *state.battery;
    battery.acConnected = charging;
    battery.isCharging = charging;
    battery.wattage = charging ? 38.0 - step % 5 : -load;
    battery.chargePercent = charging ? 58 + (step - steps * 4 / 5) / 3 : 82 - step / 4;
    for (std::size_t i = 0; i < state.sensors.size(); ++i)
        state.sensors[i].temperature = 44 + load * 1.1 + static_cast<double>(i);
    state.fans[0].currentRPM = static_cast<int>(1800 + load * 60);
    state.network->interfaces[1].bytesInPerSec = 90000 + 60000 * std::sin(step / 5.0);
    state.network->interfaces[1].bytesOutPerSec = 12000 + 8000 * std::cos(step / 7.0);
    state.network->interfaces[1].bytesIn += static_cast<std::uint64_t>(step) * 900000;
    state.network->interfaces[1].bytesOut += static_cast<std::uint64_t>(step) * 120000;
    for (std::size_t i = 0; i < state.network->processes.size(); ++i) {
        auto& process = state.network->processes[i];
        process.bytesIn += static_cast<std::uint64_t>(step) * 150000 / (i + 1);
        process.bytesOut += static_cast<std::uint64_t>(step) * 20000 / (i + 1);
    }
    state.network->timestamp = state.timestamp;
    return state;
}

inline std::vector<ProcessActivityInfo> eveningProcesses(int step) {
    return {{4211, "firefox-esr", 23.4 + step % 11, 310, 0, std::nullopt, 9},
            {1502, "Xorg", 6.1, 95, 0, std::nullopt, 4},
            {3120, "syncthing", 2.8, 14, 52000, std::nullopt, 2},
            {2210, "pipewire", 1.2, 182, 0, std::nullopt, 2},
            {5123, "signal-desktop", 3.5, 40, 0, std::nullopt, 3}};
}

// Records the evening (`steps` samples) and completes it.
inline PowerSession recordEvening(PowerSessionStore& store, const std::string& title, Date start, int steps = 180) {
    auto session = store.startSession(title, PowerSessionSource::app, 10, start);
    for (int step = 0; step < steps; ++step)
        store.appendSample(session, eveningState(start, step, steps), eveningProcesses(step), std::nullopt);
    store.stopSession(session, addSeconds(start, 10.0 * steps));
    return session;
}

// A short session with `status`: a few samples on battery.
inline PowerSession recordShort(PowerSessionStore& store, const std::string& title, Date start,
                                PowerSessionStatus status, int steps = 12) {
    auto session = store.startSession(title, PowerSessionSource::cli, 5, start);
    for (int step = 0; step < steps; ++step) {
        auto state = eveningState(start, step, steps * 10);
        state.timestamp = addSeconds(start, 5.0 * step);
        store.appendSample(session, state, {}, std::nullopt);
    }
    const Date end = addSeconds(start, 5.0 * steps);
    if (status == PowerSessionStatus::interrupted) store.interruptSession(session, end);
    if (status == PowerSessionStatus::completed) store.stopSession(session, end);
    return session;
}

// The history of the screenshots: the evening (the newest) and three
// older sessions, one of them interrupted.
inline void recordHistory(PowerSessionStore& store, Date evening) {
    recordShort(store, "Idle overnight", addSeconds(evening, -86400 * 2), PowerSessionStatus::interrupted);
    recordShort(store, "Kernel build", addSeconds(evening, -86400), PowerSessionStatus::completed, 30);
    recordShort(store, "Power Session Dec 14, 2026 at 4:04 PM", addSeconds(evening, -7200),
                PowerSessionStatus::completed, 20);
    recordEvening(store, "Video call on battery", evening);
}

}  // namespace pylonix::scenes
