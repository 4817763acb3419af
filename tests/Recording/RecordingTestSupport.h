#pragma once
// Live states, a controllable pair of tick reads and a recorder over a store
// file in a temporary directory, for the recording tests.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "Recording/PowerSessionRecorder.h"
#include "Utilities/Executor.h"
#include "support/DateArithmetic.h"
#include "support/TemporaryDirectory.h"

namespace pylonix::testing {

inline Date at(double seconds) { return dateFromSecondsSinceEpoch(1'800'000'000.0 + seconds); }

// A laptop on battery drawing `watts`, with a fan, a sensor and, when
// `rateIn` is given, a network snapshot with that receive rate.
inline SystemPowerState liveState(double seconds, double watts = 10, std::int64_t percent = 80,
                                  std::optional<double> rateIn = std::nullopt) {
    SystemPowerState state;
    BatteryInfo battery;
    battery.chargePercent = percent;
    battery.voltage = 12;
    battery.wattage = -watts;
    battery.amperage = -watts / 12;
    state.battery = battery;
    state.thermal.pressure = 1;
    state.fans = {{0, "Fan", 1800 + static_cast<int>(seconds), 1200, 6000}};
    state.sensors = {{"cpu", "CPU", 40 + seconds / 10}};
    if (rateIn) {
        NetworkSnapshot network;
        network.interfaces = {{2, "eth0", 1000, 500, *rateIn, *rateIn / 4}};
        network.timestamp = at(seconds);
        state.network = network;
    }
    state.timestamp = at(seconds);
    return state;
}

inline ProTelemetrySnapshot helperSnapshot(double sampledAtSeconds, bool available = true) {
    ProTelemetrySnapshot snapshot;
    snapshot.isAvailable = available;
    snapshot.source = "powermetrics";
    snapshot.sampledAt = at(sampledAtSeconds);
    snapshot.sampleIntervalMilliseconds = 1000;
    if (available) snapshot.processes = {{42, "compiler", 30.0, std::nullopt, std::nullopt, std::nullopt, false}};
    else snapshot.error = "Helper did not return telemetry";
    return snapshot;
}

// Counts the tick reads and can hold them until released, to put a stop
// (or the recorder's end) in the middle of a process tick.
struct FakeReads {
    std::mutex mutex;
    std::condition_variable_any changed;
    bool held = false;
    int processReads = 0;

    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }
    void pass(std::stop_token stop) {
        std::unique_lock lock(mutex);
        changed.wait(lock, stop, [&] { return !held; });
    }

    static RecorderReads bind(const std::shared_ptr<FakeReads>& fake) {
        return {
            .sampleTopProcesses =
                [fake](std::stop_token stop) {
                    fake->pass(stop);
                    std::lock_guard lock(fake->mutex);
                    ++fake->processReads;
                    return std::vector<ProcessActivityInfo>{{7, "builder", 50, 0, 0, std::nullopt, 4.5}};
                },
        };
    }
};

struct RecorderFixture {
    TemporaryDirectory dir{"pylonix-recording"};
    std::filesystem::path path = dir / "sessions.store";
    QueueExecutor owner;
    std::shared_ptr<FakeReads> reads = std::make_shared<FakeReads>();

    std::unique_ptr<PowerSessionStore> openStore() {
        return std::make_unique<PowerSessionStore>("0.14.0", path, false);
    }
    std::unique_ptr<PowerSessionRecorder> makeRecorder(double processSampleInterval = 10) {
        return std::make_unique<PowerSessionRecorder>(openStore(), owner, processSampleInterval,
                                                      FakeReads::bind(reads));
    }
    // Records one state and runs the owner's queue until it is stored or dropped.
    void record(PowerSessionRecorder& recorder, SystemPowerState state,
                std::optional<ProTelemetrySnapshot> proTelemetry = std::nullopt) {
        bool done = false;
        recorder.record(std::move(state), std::move(proTelemetry), [&] { done = true; });
        owner.runUntilForTesting([&] { return done; }, std::chrono::seconds(10));
    }
};

}  // namespace pylonix::testing
