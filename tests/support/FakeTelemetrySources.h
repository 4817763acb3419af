#pragma once
// Scripted telemetry sources for tests and benchmarks: each read hands out
// what the script holds and is logged by name. Reads may run on another
// thread than the one changing the script, hence the lock.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "Engine/TelemetrySources.h"
#include "support/ManualClock.h"

namespace pylonix::testing {

class FakeTelemetrySources final : public TelemetrySources {
public:
    struct Script {
        std::optional<BatteryInfo> battery;
        ThermalInfo thermal;
        std::optional<PowerMetrics> power;
        // The machine has energy counters (whatever a read of them gives).
        bool counters = true;
        std::vector<FanInfo> fans;
        std::vector<TemperatureSensor> smc, helper, hid;
        std::vector<NetworkInterfaceStats> interfaces;
        // Handed out one per read, front first, before `interfaces` applies.
        std::deque<std::vector<NetworkInterfaceStats>> interfaceReads;
        // Seconds the clock (when there is one) moves during each battery
        // read, so every read is stamped later than the one before.
        double readCost = 0.1;
        // Reads (by name, as in calls()) that throw instead of answering.
        std::vector<std::string> throwing;
    };

    // Holds every silicon power read at its start until released or until
    // the read's stop is requested. Shared, so a test can look at it or
    // release it from another thread while the fake is destroyed.
    struct Gate {
        std::mutex mutex;
        std::condition_variable_any changed;
        bool held = false;
        int waiting = 0;
        bool sawStop = false;  // a held read ended by its stop request

        void release();
        void pass(std::stop_token stop);
    };

    FakeTelemetrySources() = default;
    // Battery reads advance `clock` by the script's read cost.
    explicit FakeTelemetrySources(ManualClock& clock) : clock_(&clock) {}

    void update(const std::function<void(Script&)>& change);

    // The reads so far, by name: "battery", "thermal", "power", "fans",
    // "smc", "helper", "hid", "interfaces".
    std::vector<std::string> calls() const;
    int count(const std::string& name) const;
    void clearCalls();
    // The most reads that were in progress at once (battery to interfaces).
    int maxConcurrentReads() const;

    std::shared_ptr<Gate> gate() const { return gate_; }
    void hold();
    void release() { gate_->release(); }
    bool readIsHeld() const;
    // The threads the reads ran on.
    std::set<std::thread::id> readingThreads() const;
    bool measuresPowerBetweenReads() const;

    std::optional<BatteryInfo> readBattery() override;
    ThermalInfo readThermal() override { return record("thermal", &Script::thermal); }
    std::optional<PowerMetrics> readSiliconPower(std::stop_token stop) override;
    void measurePowerBetweenReads() override;
    // Not a read: not logged.
    bool hasSiliconPowerCounters() override {
        std::lock_guard lock(mutex_);
        return script_.counters;
    }
    std::vector<FanInfo> readFans() override { return record("fans", &Script::fans); }
    std::vector<TemperatureSensor> readSMCTemperatures() override { return record("smc", &Script::smc); }
    std::vector<TemperatureSensor> readHelperTemperatures(std::stop_token) override {
        return record("helper", &Script::helper);
    }
    std::vector<TemperatureSensor> readHIDTemperatures() override { return record("hid", &Script::hid); }
    std::vector<NetworkInterfaceStats> readInterfaces() override;

private:
    // Logs the read; throws when the script says so. Call with the lock held.
    void log(const char* name);
    template <class T>
    T record(const char* name, T Script::*field) {
        std::lock_guard lock(mutex_);
        log(name);
        return script_.*field;
    }

    ManualClock* clock_ = nullptr;
    mutable std::mutex mutex_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    Script script_;
    std::vector<std::string> calls_;
    std::set<std::thread::id> readingThreads_;
    bool betweenReads_ = false;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
};

}  // namespace pylonix::testing
