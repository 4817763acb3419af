#pragma once
// Stored sessions for the History tab's tests, screenshots and benchmarks:
// an evening on a laptop (on battery under a changing load, then charging),
// and quick sessions of every status.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Models/NetworkModels.h"
#include "Sessions/Store/PowerSessionStore.h"
#include "support/DateArithmetic.h"
#include "support/FixtureMachines.h"

namespace pylonix::scenes {

// What a recording stores of the network on Linux: the interfaces' counters
// and rates, no per-process rows.
inline NetworkSnapshot recordedNetwork(const char* interface, Date at, int step, double inPerSec, double outPerSec) {
    NetworkSnapshot network;
    network.interfaces = {{2, interface, 9'876'543'210ull + static_cast<std::uint64_t>(step) * 900'000,
                           1'234'567'890ull + static_cast<std::uint64_t>(step) * 120'000, inPerSec, outPerSec}};
    network.timestamp = at;
    return network;
}

// The evening's battery: what a full charge of the laptop's holds
// (energy_full of sysfs-intel-laptop), and its charge at the start.
inline constexpr double eveningFullWattHours = 48.12;
inline constexpr double eveningStartPercent = 82;

// The evening's draw on battery at `step`, in W.
inline double eveningLoad(int step) { return 14 + 8 * std::sin(step / 9.0) + (step % 7 == 0 ? 6 : 0); }
// The charge input at `step`, in W.
inline double eveningChargeInput(int step) { return 38.0 - step % 5; }

// The energy taken from the battery over the first `steps` steps (10 s each)
// and put into it from `from` to `to`, in Wh; closed forms, so that a long
// session's states cost no more than a short one's.
inline double eveningDrawnWattHours(int steps) {
    const double n = steps;
    // The sum of sin(k / 9) for k < n.
    const double sines = std::sin(n / 18.0) * std::sin((n - 1) / 18.0) / std::sin(1.0 / 18.0);
    return (14 * n + 8 * sines + 6.0 * ((steps + 6) / 7)) * 10.0 / 3600.0;
}
inline double eveningChargedWattHours(int from, int to) {
    const auto remainders = [](int m) { return 10.0 * (m / 5) + (m % 5) * (m % 5 - 1) / 2.0; };  // sum of k % 5, k < m
    return (38.0 * (to - from) - (remainders(to) - remainders(from))) * 10.0 / 3600.0;
}

// One state of the evening on the Intel laptop (sysfs-intel-laptop) at `step`
// (10 s apart): about 80 % of it on battery at 8-26 W, the rest charging at
// about 36 W. The battery's percentage follows the energy drawn and put in.
inline SystemPowerState eveningState(Date start, int step, int steps) {
    static const SystemPowerState laptop = fixtures::readMachine("sysfs-intel-laptop");
    auto state = laptop;
    state.timestamp = addSeconds(start, 10.0 * step);
    const int plugged = steps * 4 / 5;
    const bool charging = step >= plugged;
    const double load = eveningLoad(step);
    auto& battery = *state.battery;
    battery.acConnected = charging;
    battery.isCharging = charging;
    fixtures::draw(battery, charging ? eveningChargeInput(step) : -load);
    const double stored = eveningStartPercent / 100 * eveningFullWattHours -
                          eveningDrawnWattHours(std::min(step, plugged)) +
                          (charging ? eveningChargedWattHours(plugged, step) : 0.0);
    // (A benchmark's evening of many hours runs past an empty battery: it stays at 0.)
    const double charged = std::clamp(stored / eveningFullWattHours, 0.0, 1.0);
    battery.chargePercent = static_cast<int>(std::lround(100 * charged));
    battery.currentCapacity = static_cast<int>(std::lround(battery.maxCapacity * charged));
    if (charging) {
        battery.timeRemaining =
            static_cast<int>(std::lround((1 - charged) * eveningFullWattHours / eveningChargeInput(step) * 60));
        battery.timeRemainingKind = BatteryTimeRemainingKind::untilFull;
    }
    state.power->cpuPower = 0.4 * load;
    state.power->gpuPower = 0.9 + 0.05 * load;
    state.power->systemPower = state.power->cpuPower + state.power->gpuPower;
    fixtures::warm(state, "coretemp", 1.1 * load - 12);
    state.fans[0].currentRPM = static_cast<int>(1800 + load * 60);
    state.network = recordedNetwork("wlan0", state.timestamp, step, 90000 + 60000 * std::sin(step / 5.0),
                                    12000 + 8000 * std::cos(step / 7.0));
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
        state.timestamp = state.network->timestamp = addSeconds(start, 5.0 * step);
        store.appendSample(session, state, {}, std::nullopt);
    }
    const Date end = addSeconds(start, 5.0 * steps);
    if (status == PowerSessionStatus::interrupted) store.interruptSession(session, end);
    if (status == PowerSessionStatus::completed) store.stopSession(session, end);
    return session;
}

// A build in a virtual machine, where the readers find no battery, energy
// counters, fans or sensors (sysfs-empty): only the network and the processes.
inline PowerSession recordWithoutReadings(PowerSessionStore& store, const std::string& title, Date start,
                                          int steps = 60) {
    static const SystemPowerState bare = fixtures::readMachine("sysfs-empty");
    auto session = store.startSession(title, PowerSessionSource::cli, 5, start);
    for (int step = 0; step < steps; ++step) {
        auto state = bare;
        state.timestamp = addSeconds(start, 5.0 * step);
        state.network = recordedNetwork("enp1s0", state.timestamp, step, 40000 + 30000 * std::sin(step / 4.0), 6000);
        const std::vector<ProcessActivityInfo> build{{7310 + step, "cc1plus", 96.0 - step % 9, 2, 1'800'000, std::nullopt, 9},
                                                     {7022, "make", 1.4, 12, 0, std::nullopt, 1},
                                                     {6120, "ld", 12.5 + step % 4, 1, 9'400'000, std::nullopt, 3}};
        store.appendSample(session, state, build, std::nullopt);
    }
    store.stopSession(session, addSeconds(start, 5.0 * steps));
    return session;
}

// The history of the screenshots: the evening (the newest) and four older
// sessions, one of them interrupted, one recorded in a virtual machine.
inline void recordHistory(PowerSessionStore& store, Date evening) {
    recordWithoutReadings(store, "Build in a virtual machine", addSeconds(evening, -86400 * 3));
    recordShort(store, "Idle overnight", addSeconds(evening, -86400 * 2), PowerSessionStatus::interrupted);
    recordShort(store, "Kernel build", addSeconds(evening, -86400), PowerSessionStatus::completed, 30);
    recordShort(store, "Power Session Jan 15, 2027 at 5:00 AM", addSeconds(evening, -7200),
                PowerSessionStatus::completed, 20);
    recordEvening(store, "Video call on battery", evening);
}

}  // namespace pylonix::scenes
